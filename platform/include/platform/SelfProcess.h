#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// This process's command line: its arguments, argv[0] included, joined with one blank each.
std::string ownCommandLine();

// The full path of this program's executable file; empty when it cannot be read.
std::string ownExecutablePath();

// True when the process runs as this process's user and executes this program's file: another
// copy of this program (or this process itself). False when it cannot be told.
bool runsThisProgramAsThisUser(pid_t pid);

}  // namespace platform
