require "pack"

local pack, unpack = string.pack, string.unpack

-- Packs the values with f, checks the bytes when given, unpacks them again.
local function round_trip(f, values, bytes)
    local packed = pack(f, _G.unpack(values))
    if bytes then eq(packed, bytes, "bytes of " .. f) end
    local out = {unpack(packed, f)}
    eq(out[1], #packed + 1, "next position for " .. f)
    for i, v in ipairs(values) do eq(out[i + 1], v, f .. " value " .. i) end
    eq(#out, #values + 1, "value count for " .. f)
end

return {
    {"integer letters, both byte orders", function()
        local cases = {
            {"<b", {255}, "\255"},
            {"<c", {-1}, "\255"},
            {"<h", {-2}, "\254\255"},
            {">h", {-2}, "\255\254"},
            {"<H", {65535}, "\255\255"},
            {">H", {0x1234}, "\018\052"},
            {"<i", {-123456}, nil},
            {">I", {0xDEADBEEF}, "\222\173\190\239"},
            {"<I", {0xDEADBEEF}, "\239\190\173\222"},
            {"<l", {-9007199254740991}, nil},
            {">L", {2 ^ 40 + 5}, "\0\0\1\0\0\0\0\5"},
            {"=i", {7}, nil},
        }
        for _, c in ipairs(cases) do round_trip(c[1], c[2], c[3]) end
    end},
    {"floating-point letters", function()
        round_trip("<d", {math.pi}, nil)
        round_trip(">n", {-1.5e300}, nil)
        round_trip("<f", {0.5}, "\0\0\0\63")
        round_trip(">f", {-2}, "\192\0\0\0")
        local _, f = unpack(pack("f", 0.1), "f")
        check(math.abs(f - 0.1) < 1e-7 and f ~= 0.1, "float precision")
        local _, big = unpack(pack("f", 1e300), "f")
        eq(big, math.huge, "float overflow")
    end},
    {"string letters", function()
        round_trip("z", {"abc"}, "abc\0")
        round_trip("p", {"hi"}, "\2hi")
        round_trip(">P", {"hey"}, "\0\3hey")
        round_trip("<P", {string.rep("x", 300)}, "\44\1" .. string.rep("x", 300))
        round_trip("<a", {"ab\0c"}, "\4\0\0\0\0\0\0\0ab\0c")
        eq(pack("A", "raw\0bytes"), "raw\0bytes", "A packs the whole string")
        local pos, s = unpack("raw\0bytes", "A5")
        eq(pos, 6, "A5 position")
        eq(s, "raw\0b", "A5 value")
        eq(select(2, unpack("xyz", "A")), "x", "A alone reads one byte")
        eq(select(2, unpack("xyz", "A0")), "", "A0 reads nothing")
    end},
    {"counts repeat letters, markers switch order mid-format", function()
        local packed = pack("<h2>h b3", 1, 2, 3, 4, 5, 6)
        eq(packed, "\1\0\2\0\0\3\4\5\6", "bytes")
        local out = {unpack(packed, "<h2>h b3")}
        same_eq(out, {10, 1, 2, 3, 4, 5, 6}, "values")
        eq(pack("A2", "ab", "cd"), "abcd", "A2 packs two strings")
        eq(pack("b, b", 1, 2), "\1\2", "blanks and commas are ignored")
    end},
    {"init and stepwise unpacking", function()
        local packed = pack(">Ph", "zz", 500)
        local pos, s = unpack(packed, ">P")
        eq(s, "zz", "string")
        local pos2, n = unpack(packed, ">h", pos)
        eq(n, 500, "short")
        eq(pos2, #packed + 1, "end")
        eq(unpack(packed, "b", 100), 100, "init past the end returns init")
        raises("initial position", unpack, packed, "b", 0)
        raises("initial position", unpack, packed, "b", -5)
    end},
    {"short input stops at the last whole value", function()
        local pos, a, b = unpack("\1\0\2", "<hh")
        eq(pos, 3, "position after the first short")
        eq(a, 1, "first")
        eq(b, nil, "second")
        eq(select("#", unpack("\1", "<i")), 1, "only the position")
        -- Length prefixes that claim more than is there read nothing.
        eq(select("#", unpack("\9ab", "p")), 1, "p too long")
        eq(select("#", unpack("\255\255\255\255\255\255\255\127", "<a")), 1, "a too long")
        local zpos, z = unpack("abc", "z")
        eq(z, "abc", "z without terminator")
        eq(zpos, 5, "z position")
        eq(select("#", unpack("", "z")), 1, "z of nothing")
        eq(select("#", unpack("ab", "A5")), 1, "A5 of two bytes")
    end},
    {"malformed formats and arguments raise errors", function()
        raises("bad code 'q'", pack, "q", 1)
        raises("bad code 'Z'", unpack, "abc", "Z")
        raises("count too large", pack, "b99999999999", 1)
        raises("count too large", unpack, "abc", "A99999999999")
        raises("bad argument", pack, "i", "not a number")
        raises("bad argument", pack, "i")
        raises("too long", pack, "p", string.rep("x", 256))
        raises("out of range", pack, "l", 2 ^ 70)
        eq(pack("b", 0 / 0), "\0", "NaN packs as 0")
        eq(pack("b", 300), "\44", "wraps modulo 256")
    end},
    {"many results are bounded by the stack check, not a crash", function()
        local packed = string.rep("\1", 5000)
        local out = {unpack(packed, "b5000")}
        eq(#out, 5001, "values")
    end},
}
