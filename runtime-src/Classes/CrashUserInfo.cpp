/*
 * Stores the two user texts in process-wide strings and passes each new pair to the platform's
 * crash handler.
 */
#include "CrashUserInfo.h"

#include "platform/CrashHandler.h"

std::string crashUserInfo1;
std::string crashUserInfo2;

void setCrashUserInfo(const std::string& userInfo1, const std::string& userInfo2) {
    crashUserInfo1 = userInfo1;
    crashUserInfo2 = userInfo2;
    platform::setCrashUserInfo(crashUserInfo1, crashUserInfo2);
}
