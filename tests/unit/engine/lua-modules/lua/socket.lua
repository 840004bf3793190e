local socket = require "socket"

local TIMEOUT = 5

return {
    {"every LuaSocket module loads from the binary", function()
        for _, name in ipairs({"socket", "socket.core", "mime", "mime.core", "ltn12",
                               "socket.url", "socket.http", "socket.ftp", "socket.smtp",
                               "socket.tp", "socket.headers", "socket.mbox"}) do
            check(package.preload[name], "preload " .. name)
            check(require(name), "require " .. name)
        end
        check(socket._VERSION:find("LuaSocket", 1, true), socket._VERSION)
    end},
    {"loopback TCP echo", function()
        local server = assert(socket.bind("127.0.0.1", 0))
        server:settimeout(TIMEOUT)
        local host, port = server:getsockname()
        eq(host, "127.0.0.1", "host")
        check(tonumber(port) > 0, "port")
        local client = assert(socket.connect("127.0.0.1", port))
        client:settimeout(TIMEOUT)
        local peer = assert(server:accept())
        peer:settimeout(TIMEOUT)
        local message = "deal\0cards"
        assert(client:send(message .. "\n"))
        local line = assert(peer:receive("*l"))
        eq(line, message, "server received")
        assert(peer:send(line:upper() .. "\n"))
        eq(assert(client:receive("*l")), message:upper(), "client received")
        peer:close()
        eq(select(2, client:receive("*l")), "closed", "end of stream")
        client:close()
        server:close()
    end},
    {"mime and url helpers work", function()
        local mime = require "mime"
        eq((mime.b64("hello")), "aGVsbG8=", "b64")
        eq((mime.unb64("aGVsbG8=")), "hello", "unb64")
        local url = require "socket.url"
        local parsed = url.parse("http://user@127.0.0.1:8080/a/b?x=1#f")
        eq(parsed.host, "127.0.0.1", "host")
        eq(parsed.port, "8080", "port")
        eq(parsed.path, "/a/b", "path")
        eq(parsed.query, "x=1", "query")
    end},
    {"ltn12 pumps a source into a sink", function()
        local ltn12 = require "ltn12"
        local out = {}
        assert(ltn12.pump.all(ltn12.source.string("abc"), (ltn12.sink.table(out))))
        eq(table.concat(out), "abc", "pumped")
    end},
}
