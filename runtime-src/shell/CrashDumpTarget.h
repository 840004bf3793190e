#pragma once

#include <string>

#include "CrashUserInfo.h"

// Hands the crash handler the dump folder ("log/error/" below the writable path) and the
// name parts (the two user-information texts and the view name). The handler may not
// compute them when the process fails, so this runs whenever one of them changes.
void updateCrashDumpTarget(const std::string& viewName);
void updateCrashDumpTarget();
