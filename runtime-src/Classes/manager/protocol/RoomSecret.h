#pragma once

#include <string>

// The secret this room process says in its hello, as its main process handed it over in the
// environment. The first call takes it out of the environment, so neither the game's scripts
// nor anything the room starts can read it; every call returns the kept value (empty when the
// process was given none).
const std::string& takeRoomSecret();
