// Crash dumps: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) the process writes a
// minidump (MDMP, readable by lldb and other minidump tools) and then dies by that signal.
//
// The file is "<folder>(<user info 1>)(<user info 2>)(<view name>)(YYYYMMDDhhmmss).dmp" in local
// time. Everything the handler needs is prepared by the setters below, which run outside the
// handler; the handler itself makes async-signal-safe calls only. The folder must exist (the
// handler does not create it); a path longer than 259 characters gives no dump.
#pragma once

#include <string>

namespace platform {

// Installs the handlers for the fatal signals and an alternate signal stack for the calling
// thread. Call once, first thing in main. Returns false when a handler could not be installed.
bool installCrashHandler();

// Gives the calling thread an alternate signal stack of its own, so that a stack overflow on
// that thread still produces a dump; freed when the thread ends. Threads that never call it
// still get dumps for every other fault. Returns false when the stack could not be set up.
bool enableCrashHandlerOnCurrentThread();

// The folder that receives dumps ("/" is appended when missing). Empty: no dumps.
void setCrashDumpFolder(const std::string& folder);

// The three parts of the dump name. Characters that could leave the folder or garble the
// name ("/", "\", "..", control characters) are replaced by "_"; the formatted name is cut at
// 511 bytes.
void setCrashDumpNameParts(const std::string& userInfo1, const std::string& userInfo2,
                           const std::string& viewName);
void setCrashUserInfo(const std::string& userInfo1, const std::string& userInfo2);
void setCrashViewName(const std::string& viewName);

}  // namespace platform
