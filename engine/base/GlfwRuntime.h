#pragma once

namespace cocos2d {

// Initialises GLFW once for the process (the clipboard and every window need it). False when
// there is no display; a later call tries again.
bool ensureGlfwInitialized();

}  // namespace cocos2d
