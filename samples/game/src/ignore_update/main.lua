-- The sample game: shows on the console what the host offers its scripts.
local function say(fmt, ...)
    print(string.format("sample: " .. fmt, ...))
end

say("version code %s, allowed game windows %s", tostring(WIN32_EXE_VERSION_CODE),
    tostring(MIN_CLIENT_NUMBER))
say("game windows on this display: %d, own mark %d", getWin32InstanceCount(), getWin32PropValue())
say("running processes: %d", #getAllWin32Processes())

for _, name in ipairs({"cjson", "zlib", "lfs", "lsqlite3", "pack", "socket", "pb", "protobuf.c"}) do
    local ok = pcall(require, name)
    say("module %-10s %s", name, ok and "loaded" or "missing")
end

local cjson = require("cjson")
say("cjson round trip: %s", cjson.encode(cjson.decode('{"seats":[1,2,3]}')))

local sqlite3 = require("lsqlite3")
local db = sqlite3.open_memory()
db:exec("CREATE TABLE hands(id INTEGER PRIMARY KEY, cards TEXT)")
local insert = db:prepare("INSERT INTO hands(cards) VALUES (?)")
for _, cards in ipairs({"AsKs", "QhQd"}) do
    insert:bind_values(cards)
    insert:step()
    insert:reset()
end
insert:finalize()
for row in db:nrows("SELECT id, cards FROM hands") do
    say("hand %d: %s", row.id, row.cards)
end
db:close()

local app = cc.Application:getInstance()
say("platform %s, language %s", tostring(app:getTargetPlatform()), app:getCurrentLanguageCode())

local extand = require("app.extand_demo")
extand.show(say)

-- A dropped file (from a file manager, or tablehost-send --drop) is shown and opens the image
-- picker. Menu commands reach "APP.EVENT" only for items of the window's menu, and the host
-- attaches none; command 32778 opens the About box without an event.
local dispatcher = cc.Director:getInstance():getEventDispatcher()
for _, name in ipairs({"APP.EVENT", "APP.EVENT.DROP"}) do
    local listener = cc.EventListenerCustom:create(name, function(event)
        say("%s: %s", event:getEventName(), event:getDataString())
        if name == "APP.EVENT.DROP" then extand.choosePicture(say) end
    end)
    dispatcher:addEventListenerWithFixedPriority(listener, 1)
end
say("ready: drop a file on the window to choose a picture, or close it to end")

require("app.lobby").start()
