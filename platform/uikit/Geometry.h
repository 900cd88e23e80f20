#pragma once
// Points, sizes, rectangles and affine transforms of the view layer, in points.

#include <string>

namespace QZ::Platform::UI {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// Room kept inside a frame (a button's title) or around content (a scroll view's).
struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    static Rect Make(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }
    double MinX() const { return origin.x; }
    double MinY() const { return origin.y; }
    double MaxX() const { return origin.x + size.width; }
    double MaxY() const { return origin.y + size.height; }
    double MidX() const { return origin.x + size.width / 2; }
    double MidY() const { return origin.y + size.height / 2; }
    // Half-open: the right and bottom edges are outside.
    bool Contains(Point p) const { return p.x >= MinX() && p.x < MaxX() && p.y >= MinY() && p.y < MaxY(); }
    bool operator==(const Rect&) const = default;
};

// [a b 0; c d 0; tx ty 1], applied to row vectors: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform Identity() { return {}; }
    static AffineTransform Rotation(double radians);
    static AffineTransform Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    bool IsIdentity() const { return *this == AffineTransform{}; }
    // This transform, then `then`.
    AffineTransform Concat(const AffineTransform& then) const;
    // Identity when the transform cannot be inverted.
    AffineTransform Inverted() const;
    Point Apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed rectangle.
    Rect Apply(const Rect& r) const;
    bool operator==(const AffineTransform&) const = default;
};

// "{x, y, w, h}" with shortest numbers.
std::string Describe(const Rect& rect);

}  // namespace QZ::Platform::UI
