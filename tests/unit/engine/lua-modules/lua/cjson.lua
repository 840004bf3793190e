-- "cjson" is lua-cjson's safe form: failures come back as nil plus a message.
local cjson = require "cjson"

return {
    {"round trip keeps nested values", function()
        local value = {name = "table 7", seats = {1, 2, 3}, open = true, blinds = {small = 0.5}}
        same_eq(cjson.decode(cjson.encode(value)), value, "decoded")
    end},
    {"strings with zero bytes survive", function()
        local s = "a\0b\0"
        eq(cjson.decode(cjson.encode({s}))[1], s, "string")
    end},
    {"bad text gives nil and a message instead of an error", function()
        for _, text in ipairs({"{", "[1,]", "nul", "{\"a\" 1}", ""}) do
            local value, message = cjson.decode(text)
            eq(value, nil, "value for " .. text)
            check(type(message) == "string" and #message > 0, "message for " .. text)
        end
    end},
    {"unencodable values give nil and a message", function()
        local value, message = cjson.encode({f = print})
        eq(value, nil, "value")
        check(message:find("function", 1, true), message)
    end},
    {"limits give nil and a message too", function()
        local value, message = cjson.decode(string.rep("[", 5000))
        eq(value, nil, "deep nesting")
        check(message:find("too many nested", 1, true), message)
        value, message = cjson.encode({[1] = 1, [1000] = 2})
        eq(value, nil, "sparse array")
        check(message:find("sparse", 1, true), message)
    end},
    {"null decodes to cjson.null, which encodes back to null", function()
        eq(cjson.decode("null"), cjson.null, "null")
        eq(cjson.decode("[1,null,3]")[2], cjson.null, "null in array")
        eq(cjson.encode({cjson.null}), "[null]", "encoded")
    end},
    {"the module is the safe one and not a global", function()
        eq(rawget(_G, "cjson"), nil, "global cjson")
        check(cjson.new ~= nil, "cjson.new")
    end},
}
