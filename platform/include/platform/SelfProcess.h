#pragma once

#include <string>

namespace platform {

// This process's command line: its arguments, argv[0] included, joined with one blank each.
std::string ownCommandLine();

// The full path of this program's executable file; empty when it cannot be read.
std::string ownExecutablePath();

}  // namespace platform
