-- The sample's lobby, in multi-window mode: the main window opens two table rooms, each in a
-- process of its own, greets them, reads their answers and the cache pairs they share, flashes
-- one of them, and closes them when the lobby closes. The same file runs in every process and
-- takes the part of the role it finds.
local lobby = {}

local ROOMS = {
    {uId = "1", roomId = "101", stakes = "1/2"},
    {uId = "2", roomId = "102", stakes = "5/10"},
}

local function say(fmt, ...)
    print(string.format("sample: " .. fmt, ...))
end

local function mainManager()
    return ManagerMainExport and ManagerMainExport:getInstance()
end

local function roomManager()
    return ManagerSubExport and ManagerSubExport:getInstance()
end

-- The main process: what it does with each message of its rooms.
local function runLobby(manager)
    local answered = 0
    manager:setCacheData("lobby.player", "sample-player")
    manager:registerLuaCallback(function(event)
        if event.msgType == 12 then
            say("lobby: room %s is up (uId %s)", event.roomId, event.uId)
            local greeting = "welcome to table " .. event.roomId
            manager:sendMsgByUid(tonumber(event.uId), greeting, #greeting)
        elseif event.msgType == 10 then
            say("lobby: room uId %d answered: %s", event.uId, event.msg)
            answered = answered + 1
            if answered == #ROOMS then
                for _, room in ipairs(ROOMS) do
                    say("lobby: cache table.%s = %s", room.roomId,
                        manager:getCacheData("table." .. room.roomId))
                end
                say("lobby: room 102 open: %s, game windows: %d",
                    tostring(manager:isSubExistByRoomId(102)), manager:getCurQuendalNum())
                say("lobby: flashed room 102: %s", tostring(manager:flashSubProcessWin(2, 102)))
                say("lobby: ready: close the lobby window to close its rooms")
            end
        elseif event.msgType == 11 then
            say("lobby: room uId %d has ended", event.uId)
        end
    end)
    for _, room in ipairs(ROOMS) do
        say("lobby: opening room %s: %s", room.roomId, tostring(manager:createSubProcess(room)))
    end
end

-- A room process: answers the lobby's greeting, and ends when the lobby is gone for good.
local function runRoom(manager)
    local params = ManagerSubExport:getStartUpParams()
    local roomId = params.roomId
    manager:registerLuaCallback(function(event)
        if event.msgType == 12 then
            say("room %s: connected to the lobby, stakes %s", roomId, tostring(params.stakes))
        elseif event.msgType == 10 then
            manager:setCacheData("table." .. roomId, "seated:" .. params.stakes)
            local answer = string.format("room %s seats %s after '%s'", roomId,
                                         manager:getCacheData("lobby.player"), event.msg)
            manager:sendMsgToMain(answer, #answer)
        elseif event.msgType == 13 then
            say("room %s: lost the lobby, trying again", roomId)
        elseif event.msgType == 11 then
            say("room %s: the lobby is gone", roomId)
            cc.Director:getInstance():endToLua()
        end
    end)
end

function lobby.start()
    local main, room = mainManager(), roomManager()
    if main then
        runLobby(main)
    elseif room then
        runRoom(room)
    end
end

-- Called when a window is closing: the lobby closes its rooms first.
function lobby.close()
    local main = mainManager()
    if main then
        main:closeSubProcess(0)
        say("lobby: rooms closed")
    end
end

return lobby
