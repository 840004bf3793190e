/*
 * Runs the frame loop of a desktop application and gives it a few services from its surroundings:
 * the user's language, opening URLs, the clipboard and saving pictures. The loop launches the
 * application, then alternates between drawing a frame through the Director and waiting until the
 * next one is due, and purges the Director once an end is asked for. The end flag and the current
 * instance are static, so they are shared across the process. The language queries rest on the
 * locale variables and one table, and saving a picture combines the small file helpers at the top.
 */
#include "base/CCApplication.h"

#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/CCDirector.h"
#include "base/CCFileUtils.h"
#include "base/CCGLView.h"
#include "base/CCLog.h"
#include "base/GlfwRuntime.h"
#include "base/UserDirs.h"

#ifndef TH_APP_VERSION
#define TH_APP_VERSION ""
#endif

// Declared at global scope so that it names the C library's variable; inside the namespace it
// would be a different one.
extern char** environ;

namespace cocos2d {

namespace {

struct LanguageCode {
    const char* code;
    LanguageType language;
};

// Read in both directions, code to language and language to code, so each language has one entry
// here; a second would never be returned by the reverse lookup.
const LanguageCode kLanguages[] = {
    {"en", LanguageType::ENGLISH},   {"zh", LanguageType::CHINESE},
    {"fr", LanguageType::FRENCH},    {"it", LanguageType::ITALIAN},
    {"de", LanguageType::GERMAN},    {"es", LanguageType::SPANISH},
    {"nl", LanguageType::DUTCH},     {"ru", LanguageType::RUSSIAN},
    {"ko", LanguageType::KOREAN},    {"ja", LanguageType::JAPANESE},
    {"hu", LanguageType::HUNGARIAN}, {"pt", LanguageType::PORTUGUESE},
    {"ar", LanguageType::ARABIC},    {"nb", LanguageType::NORWEGIAN},
    {"pl", LanguageType::POLISH},    {"tr", LanguageType::TURKISH},
    {"uk", LanguageType::UKRAINIAN}, {"ro", LanguageType::ROMANIAN},
    {"bg", LanguageType::BULGARIAN}, {"be", LanguageType::BELARUSIAN},
};

// The language part of the locale that names the messages' language ("zh" of "zh_CN.UTF-8").
std::string localeLanguage() {
    // The first non-empty variable wins, in the order POSIX gives them; one that is set but empty
    // is passed over.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        if (value && *value) {
            std::string locale(value);
            // A locale without a separator, such as "C", is returned whole and later matches no
            // table entry.
            return locale.substr(0, locale.find_first_of("_.@"));
        }
    }
    return std::string();
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a new file in dir named like name, "stem-N.ext" when name is taken. -1 on failure.
int createUniqueFile(const std::string& dir, const std::string& name, std::string* createdPath) {
    size_t dot = name.find_last_of('.');
    // "shot.png" becomes "shot-1.png", and "a.tar.gz" becomes "a.tar-1.gz". A name whose only dot
    // comes first, like ".png", counts as all stem and becomes ".png-1".
    std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    std::string ext = (dot == std::string::npos || dot == 0) ? "" : name.substr(dot);
    for (int n = 0; n < 10000; ++n) {
        std::string candidate = dir + "/" + (n == 0 ? name : stem + "-" + std::to_string(n) + ext);
        // O_EXCL makes the test for a taken name and the creation one step, so a file that another
        // process creates meanwhile is not overwritten.
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            *createdPath = candidate;
            return fd;
        }
        // Only a taken name is worth another try; a missing directory or a full disk would fail
        // for the next number too.
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool copyAll(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = read(from, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take less than it is given: if 4 of 10 bytes go out, the next pass sends the
        // remaining 6. An interrupted write adds nothing and is repeated.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                return false;
            }
            done += put > 0 ? put : 0;
        }
    }
}

}  // namespace

Application* Application::s_sharedApplication = nullptr;
std::atomic<bool> Application::s_endRequested{false};

Application::Application() {
    s_sharedApplication = this;
}

Application::~Application() {
    // When a newer instance has already taken the pointer over, destroying the older one leaves it
    // alone.
    if (s_sharedApplication == this) {
        s_sharedApplication = nullptr;
    }
}

Application* Application::getInstance() {
    return s_sharedApplication;
}

int Application::run() {
    configureGLContext();
    if (!onLaunch()) {
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    Director* director = Director::getInstance();
    // An hour in the past makes the first frame due at once; the stall rule below then sets the
    // pace from the present.
    Clock::time_point lastFrame = Clock::now() - std::chrono::hours(1);
    for (;;) {
        // Fetched anew on each pass, since a frame may replace or remove the view.
        GLView* view = director->getOpenGLView();
        if (s_endRequested.load() || director->isEnding() ||
            (view && view->windowShouldClose())) {
            break;
        }
        auto interval = std::chrono::duration<double>(director->getAnimationInterval());
        Clock::time_point now = Clock::now();
        if (now - lastFrame >= interval) {
            // Each frame is due one interval after the previous one was due, so frames keep
            // the set rate instead of losing the loop's lateness every time; after a stall of
            // more than a frame the pace starts again from now.
            const auto step = std::chrono::duration_cast<Clock::duration>(interval);
            // With a 16 ms interval and a frame due at 0, a pass at 17 ms sets the mark to 16, so
            // the next frame is due at 32, not 33. A pass at 40 ms is past two intervals and sets
            // the mark to 40, which avoids a burst of catch-up frames.
            lastFrame = now - lastFrame < 2 * step ? lastFrame + step : now;
            director->mainLoop();
            if (GLView* current = director->getOpenGLView()) {
                current->pollEvents();
            }
            continue;
        }
        // Positive here, because the frame was not yet due. Waking early does no harm: the loop
        // checks the time again.
        double remaining = std::chrono::duration<double>(lastFrame + interval - now).count();
        if (view) {
            view->waitEvents(remaining);
        } else {
            std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
        }
    }
    director->purgeDirector();
    return 0;
}

// Sets a flag that the loop reads at its next pass, so it can be called from another thread; a
// wait in progress is not cut short. Nothing here clears the flag.
void Application::requestEnd() {
    s_endRequested.store(true);
}

void Application::setAnimationInterval(float interval) {
    Director::getInstance()->setAnimationInterval(interval);
}

void Application::setAnimationInterval(float interval, SetIntervalReason) {
    setAnimationInterval(interval);
}

LanguageType Application::getCurrentLanguage() {
    std::string language = localeLanguage();
    // The table knows Norwegian only as "nb", so the other two codes are mapped by hand;
    // getCurrentLanguageCode then reports "nb" for all three.
    if (language == "no" || language == "nn") {
        return LanguageType::NORWEGIAN;
    }
    for (const LanguageCode& entry : kLanguages) {
        if (language == entry.code) {
            return entry.language;
        }
    }
    return LanguageType::ENGLISH;
}

const char* Application::getCurrentLanguageCode() {
    LanguageType language = getCurrentLanguage();
    for (const LanguageCode& entry : kLanguages) {
        if (entry.language == language) {
            return entry.code;
        }
    }
    return "en";
}

std::string Application::getVersion() {
    return TH_APP_VERSION;
}

bool Application::openURL(const std::string& url) {
    // A leading dash would make xdg-open take the text as an option.
    if (url.empty() || url[0] == '-') {
        return false;
    }
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(url.c_str()), nullptr};
    // No signal the process keeps blocked (its ending signals) stays blocked in xdg-open.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag the spawn ignores the mask set above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // Returns an error number rather than setting errno. The URL is passed as one argument with no
    // shell in between, so its special characters are not interpreted by one.
    const int started = posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (started != 0) {
        log("openURL: cannot start xdg-open");
        return false;
    }
    // xdg-open hands the URL on and exits; reap it so it does not linger as a zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool Application::copyToClipboard(const std::string& text) {
    // The clipboard call needs GLFW initialized, which may not have happened yet when no window
    // exists. GLFW allows that call on the main thread only.
    if (!ensureGlfwInitialized()) {
        return false;
    }
    glfwSetClipboardString(nullptr, text.c_str());
    return true;
}

std::string Application::getPicturesDirectory() {
    return userPicturesDirectory();
}

bool Application::saveToAlbum(const std::string& path) {
    struct stat st;
    // Only regular files pass: a directory cannot be copied this way, and opening a pipe could
    // block.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    std::string dir = getPicturesDirectory();
    if (!FileUtils::getInstance()->createDirectory(dir)) {
        return false;
    }
    int from = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        return false;
    }
    std::string target;
    int to = createUniqueFile(dir, baseName(path), &target);
    bool copied = to >= 0 && copyAll(from, to);
    close(from);
    // Some file systems report a failed write only at close, so an error here counts as a failed
    // copy.
    if (to >= 0 && close(to) != 0) {
        copied = false;
    }
    // Removes the partial file; target is filled in only when the file was created.
    if (!copied && to >= 0) {
        unlink(target.c_str());
    }
    return copied;
}

}  // namespace cocos2d
