/*
 * Keeps one process-wide set of context attributes for windows created later; the base
 * setFrameSize only stores the size and touches no window.
 */
#include "base/CCGLView.h"

namespace cocos2d {

GLContextAttrs GLView::s_glContextAttrs = {8, 8, 8, 8, 24, 8, 0};

GLView::GLView() = default;

GLView::~GLView() = default;

void GLView::setGLContextAttrs(GLContextAttrs& glContextAttrs) {
    s_glContextAttrs = glContextAttrs;
}

GLContextAttrs GLView::getGLContextAttrs() {
    return s_glContextAttrs;
}

void GLView::setFrameSize(float width, float height) {
    _screenSize = Size(width, height);
}

}  // namespace cocos2d
