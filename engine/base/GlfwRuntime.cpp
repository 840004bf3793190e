#include "base/GlfwRuntime.h"

#include <GLFW/glfw3.h>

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
    }
    return g_initialized;
}

}  // namespace cocos2d
