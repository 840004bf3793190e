-- In multi-window mode the host leaves closing to the scripts: the lobby closes its rooms,
-- then the window ends.
require("app.lobby").close()
print("sample: the window is closing")
cc.Director:getInstance():endToLua()
