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

// True when the process runs as this process's user and executes this program's file (the
// same file, by device and inode, whatever path or link started it): another copy of this
// program (or this process itself). False when it cannot be told.
bool runsThisProgramAsThisUser(pid_t pid);

// Every process that holds the socket with this inode among its open descriptors, in /proc
// order. Only processes whose descriptors this process may read are seen: its user's (but not
// those that made themselves undumpable), or all for root. Reads the descriptors of every such
// process: its cost grows with the machine's processes and their descriptors.
std::vector<pid_t> processesHoldingSocket(ino_t inode);

// The holders of the socket (processesHoldingSocket) when every one of them is a copy of this
// program run by this user, this process included; empty when none holds it or any other
// program holds it too (a socket handed to or inherited by another program).
std::vector<pid_t> copiesOfThisProgramAloneHoldingSocket(ino_t inode);

// True when the process holds the socket with this inode among its open descriptors.
bool holdsSocket(pid_t pid, ino_t inode);

}  // namespace platform
