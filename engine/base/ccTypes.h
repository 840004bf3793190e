/*
 * Plain float value types for 2D sizes, points and rectangles, zero by default; a rectangle
 * combines a point with a size.
 */
#pragma once

namespace cocos2d {

struct Size {
    float width = 0.0f;
    float height = 0.0f;

    Size() = default;
    Size(float w, float h) : width(w), height(h) {}
    // Compares exactly, without a tolerance, so a NaN makes even a copy unequal.
    bool equals(const Size& other) const { return width == other.width && height == other.height; }
};

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    Vec2() = default;
    Vec2(float xx, float yy) : x(xx), y(yy) {}
    bool equals(const Vec2& other) const { return x == other.x && y == other.y; }
};

struct Rect {
    Vec2 origin;
    Size size;

    Rect() = default;
    Rect(float x, float y, float width, float height) : origin(x, y), size(width, height) {}
    Rect(const Vec2& o, const Size& s) : origin(o), size(s) {}
};

}  // namespace cocos2d
