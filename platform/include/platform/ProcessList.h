#pragma once

#include <string>
#include <vector>

namespace platform {

// The executable file name (without its folder) of every running process, one entry per
// process in /proc order, so a program that runs twice is listed twice. The name comes from
// the process's executable; where that cannot be read (another user's process, a kernel
// thread) from the kernel's command name.
std::vector<std::string> runningProcessNames();

}  // namespace platform
