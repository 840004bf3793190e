#pragma once

#include <string>

// The user information that scripts set for crash-dump names (LuaExtand:setUserInfo), empty
// until they do. The crash-dump target of the shell reads them.
extern std::string crashUserInfo1;
extern std::string crashUserInfo2;

// Sets both texts and hands them to the crash handler, which cannot read them when the process
// fails.
void setCrashUserInfo(const std::string& userInfo1, const std::string& userInfo2);
