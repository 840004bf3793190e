/*
 * Lists the names of the running processes by walking /proc, where an entry whose name is all
 * digits stands for a process. The name is the last part of the executable's path or, when that
 * link gives nothing, the kernel's short command name. A name appears once for each process that
 * has it, so the list can hold duplicates.
 */
#include "platform/ProcessList.h"

#include <dirent.h>

#include <cctype>

#include "ProcFiles.h"

namespace platform {

namespace {

constexpr size_t kCommandNameBytes = 64;

bool isProcessEntry(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        if (!std::isdigit(static_cast<unsigned char>(*c))) {
            return false;
        }
    }
    return true;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string processName(const std::string& folder) {
    std::string executable = readProcLink(folder + "/exe");
    if (!executable.empty()) {
        const std::string deleted = " (deleted)";  // the file was replaced while it runs
        // "/usr/bin/app (deleted)" is cut to "/usr/bin/app" and so gives "app", the same name as
        // before the file was replaced.
        if (executable.size() > deleted.size() &&
            executable.compare(executable.size() - deleted.size(), deleted.size(), deleted) == 0) {
            executable.resize(executable.size() - deleted.size());
        }
        return baseName(executable);
    }
    // Kernel threads have no executable, and the link of another user's process may be unreadable.
    // The comm text ends in a newline and is cut to 15 characters for ordinary programs.
    std::string command = readProcFile(folder + "/comm", kCommandNameBytes);
    if (!command.empty() && command.back() == '\n') {
        command.pop_back();
    }
    return command;
}

}  // namespace

std::vector<std::string> runningProcessNames() {
    std::vector<std::string> names;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(proc)) {
        if (!isProcessEntry(entry->d_name)) {
            continue;
        }
        std::string name = processName(std::string("/proc/") + entry->d_name);
        if (!name.empty()) {  // empty: the process ended while the list was made
            names.push_back(name);
        }
    }
    closedir(proc);
    return names;
}

}  // namespace platform
