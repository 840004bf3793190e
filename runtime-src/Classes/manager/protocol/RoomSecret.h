#pragma once

#include <string>

// The secret this room process says in its hello, as its main process handed it over in an
// inherited descriptor. The first call reads the descriptor and closes it, so nothing the room
// starts inherits it; every call returns the kept value (empty when the process was given none:
// a room started by hand).
const std::string& takeRoomSecret();
