#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// This process's command line: its arguments, argv[0] included, joined with one blank each.
std::string ownCommandLine();

// The full path of this program's executable file; empty when it cannot be read.
std::string ownExecutablePath();

// Gives the process the name of its executable file (as ps and top show it, at most 15 bytes),
// whatever path started it: a copy started through /proc/self/exe would be named "exe".
void nameProcessAfterProgram();

// True when the process runs as this process's user and executes this program's file: another
// copy of this program (or this process itself). False when it cannot be told.
bool runsThisProgramAsThisUser(pid_t pid);

// The copies of this program run by this user (this process included) that hold the socket
// with this inode among their open descriptors, in /proc order.
std::vector<pid_t> copiesOfThisProgramHoldingSocket(ino_t inode);

// True when the process holds the socket with this inode among its open descriptors.
bool holdsSocket(pid_t pid, ino_t inode);

}  // namespace platform
