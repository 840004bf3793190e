#pragma once

#include <string>

// The user information that scripts set for crash-dump names (LuaExtand:setUserInfo).
extern std::string crashUserInfo1;
extern std::string crashUserInfo2;

// Hands the crash handler the dump folder ("log/error/" below the writable path) and the
// name parts (the two user-information texts and the view name). The handler may not
// compute them when the process fails, so this runs whenever one of them changes.
void updateCrashDumpTarget(const std::string& viewName);
void updateCrashDumpTarget();
