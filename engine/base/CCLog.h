#pragma once

namespace cocos2d {

// The engine log: one line per call on standard error, printf-style.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cocos2d
