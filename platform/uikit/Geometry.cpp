/*
 * Does the arithmetic of the affine transforms and prints rectangles as text. Results that pass
 * through sines, cosines or bounding boxes are rounded to nine decimals, so quarter turns give
 * whole numbers that compare equal and print short.
 */
#include "platform/uikit/Geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace QZ::Platform::UI {

namespace {

// Rounds away the last bits that sines and cosines leave (cos(pi/2) is 6e-17, not 0).
double Clean(double value) {
    // The comparison also turns a negative zero into plain 0, which would otherwise print as "-0".
    const double rounded = std::round(value * 1e9) / 1e9;
    return rounded == 0 ? 0 : rounded;
}

std::string Number(double value) {
    char buffer[32];
    // The shortest form of a double fits in 32 characters. No terminator is written, so the string
    // must be cut at result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Clean(value));
    return std::string(buffer, result.ptr);
}

}  // namespace

AffineTransform AffineTransform::Rotation(double radians) {
    const double cosine = Clean(std::cos(radians)), sine = Clean(std::sin(radians));
    return {cosine, sine, -sine, cosine, 0, 0};
}

AffineTransform AffineTransform::Concat(const AffineTransform& t) const {
    // Order matters: Translation(10, 0) then Scale(2, 2) gives tx 20, while the reverse gives tx
    // 10.
    return {a * t.a + b * t.c,        a * t.b + b * t.d,        c * t.a + d * t.c,
            c * t.b + d * t.d,        tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::Inverted() const {
    const double determinant = a * d - b * c;
    // Stops a division by a zero or nearly zero determinant, as Scale(0, 1) has.
    if (std::fabs(determinant) < 1e-12) return {};
    return {d / determinant,  -b / determinant, -c / determinant,
            a / determinant,  (c * ty - d * tx) / determinant, (b * tx - a * ty) / determinant};
}

Rect AffineTransform::Apply(const Rect& r) const {
    // All four corners are needed because a rotation can make any of them the extreme one. A 10 by
    // 20 rectangle at the origin, turned by pi/2, spans x -20 to 0 and y 0 to 10.
    const Point corners[] = {Apply(Point{r.MinX(), r.MinY()}), Apply(Point{r.MaxX(), r.MinY()}),
                             Apply(Point{r.MinX(), r.MaxY()}), Apply(Point{r.MaxX(), r.MaxY()})};
    double minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const Point& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return Rect::Make(Clean(minX), Clean(minY), Clean(maxX - minX), Clean(maxY - minY));
}

std::string Describe(const Rect& rect) {
    std::string out(1, '{');
    out += Number(rect.origin.x);
    out += ", ";
    out += Number(rect.origin.y);
    out += ", ";
    out += Number(rect.size.width);
    out += ", ";
    out += Number(rect.size.height);
    out += '}';
    return out;
}

}  // namespace QZ::Platform::UI
