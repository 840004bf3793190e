#include "base/GlfwRuntime.h"

#include <GLFW/glfw3.h>

#include <cstdlib>

#include "base/CCLog.h"

namespace cocos2d {

namespace {
bool g_initialized = false;

void logGlfwError(int code, const char* description) {
    log("GLFW error %d: %s", code, description ? description : "");
}
}  // namespace

bool ensureGlfwInitialized() {
    if (!g_initialized) {
        glfwSetErrorCallback(logGlfwError);
        g_initialized = glfwInit() == GLFW_TRUE;
        if (g_initialized) {
            // At the end GLFW hands the clipboard's text to the clipboard manager, if any.
            atexit(glfwTerminate);
        }
    }
    return g_initialized;
}

}  // namespace cocos2d
