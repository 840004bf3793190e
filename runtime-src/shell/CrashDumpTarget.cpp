/*
 * Passes the dump folder and name parts to the crash handler, taking the view name from the
 * start-up configuration when the caller gives none.
 */
#include "CrashDumpTarget.h"

#include "StartupConfig.h"
#include "base/CCFileUtils.h"
#include "platform/CrashHandler.h"

void updateCrashDumpTarget(const std::string& viewName) {
    platform::setCrashDumpFolder(cocos2d::FileUtils::getInstance()->getWritablePath() +
                                 "log/error/");
    platform::setCrashDumpNameParts(crashUserInfo1, crashUserInfo2, viewName);
}

void updateCrashDumpTarget() { updateCrashDumpTarget(StartupConfig::getInstance()->getViewName()); }
