local zlib = require "zlib"

local function deflate(data, level)
    return (zlib.deflate(level)(data, "finish"))
end

local function inflate(data)
    return (zlib.inflate()(data))
end

return {
    {"deflate and inflate round trip", function()
        local inputs = {"", "x", string.rep("poker ", 1000), "\0\1\2\255\0"}
        for _, input in ipairs(inputs) do
            for _, level in ipairs({1, 6, 9}) do
                eq(inflate(deflate(input, level)), input, "level " .. level .. " #" .. #input)
            end
        end
    end},
    {"repetitive text really shrinks", function()
        local input = string.rep("abc", 10000)
        check(#deflate(input, 9) < #input / 50, "compressed size")
    end},
    {"streamed inflate in pieces", function()
        local input = string.rep("0123456789", 500)
        local packed = deflate(input, 6)
        local stream, out = zlib.inflate(), {}
        for i = 1, #packed, 7 do out[#out + 1] = stream(packed:sub(i, i + 6)) end
        eq(table.concat(out), input, "inflated")
    end},
    {"corrupt input raises an error", function()
        check(not pcall(inflate, "this is not zlib data at all"), "inflate of garbage")
    end},
    {"checksums", function()
        eq(zlib.crc32()("hello"), 0x3610a686, "crc32")
        eq(zlib.adler32()("hello"), 0x062c0215, "adler32")
    end},
}
