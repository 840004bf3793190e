-- What the class LuaExtand offers the scripts: equities, the constant answers, the description
-- of the machine, the user information of crash dumps, zip extraction and the image picker.
local M = {}

-- Cards are suit * 13 + rank (suits c d h s, ranks 2 .. A as 0 .. 12).
local function card(text)
    local rank = ("23456789TJQKA"):find(text:sub(1, 1), 1, true) - 1
    local suit = ("cdhs"):find(text:sub(2, 2), 1, true) - 1
    return suit * 13 + rank
end

-- A Hold'em request of 80 numbers: the players' hole cards, the board, then the game, the
-- players, their seats and the number of deals.
local function holdemRequest(players, board, deals)
    local request = {}
    for i = 1, 80 do request[i] = -1 end
    for i = 66, 69 do request[i] = 0 end
    request[70] = #players
    for block, holes in ipairs(players) do
        for slot, text in ipairs(holes) do request[5 * (block - 1) + slot] = card(text) end
        request[70 + block] = block - 1
    end
    for i = #players + 1, 9 do request[70 + i] = 0 end
    for slot, text in ipairs(board) do request[45 + slot] = card(text) end
    request[80] = deals
    return request
end

local function unpackDemoArchive(say)
    local lfs = require("lfs")
    local dest = (os.getenv("HOME") or "/tmp") .. "/.cache/tablehost-sample/"
    local ok = LuaExtand:uncompressDir("res/extand_demo.zip", dest)
    local file = io.open(dest .. "demo/hello.txt")
    say("unpacked: %s, %s", tostring(ok), file and file:read("*l") or "(no file)")
    if file then file:close() end
    os.remove(dest .. "demo/hello.txt")
    lfs.rmdir(dest .. "demo")
    lfs.rmdir(dest)
end

function M.show(say)
    local odds = LuaExtand:getOddsArray(holdemRequest({{"As", "Ah"}, {"Kd", "Kc"}},
                                                      {"Ks", "9d", "4c"}, 3000))
    say("AsAh against KdKc on Ks9d4c: %d%% and %d%%", odds[1], odds[2])
    say("screen kept on: %s, JIT off: %s", tostring(LuaExtand:haveSetScreenOn()),
        tostring(LuaExtand:needOffJit()))
    local info = LuaExtand:getCurOperatinSystemInfo()
    say("system: %s; processor: %s", info.os_name, info.cpu_type)
    LuaExtand:setUserInfo("sample", "lobby")
    say("crash dumps are now named (sample)(lobby)(<view>)(<time>).dmp")
    unpackDemoArchive(say)
end

-- Holds the game until the player has chosen a picture or cancelled.
function M.choosePicture(say)
    local path = LuaExtand:selectPhone()
    say("picture: %s", path == "" and "(none chosen)" or path)
end

return M
