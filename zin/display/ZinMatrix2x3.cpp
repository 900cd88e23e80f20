/*
 * Composes and inverts 2x3 affine matrices and grows float rectangles by points or by the corners
 * of a transformed rectangle.
 */
#include "zin/display/ZinMatrix2x3.h"

const ZinMatrix2x3 ZinMatrix2x3::kIdentity{};

void ZinMatrix2x3::Multiply(const ZinMatrix2x3& m, const ZinMatrix2x3& n, ZinMatrix2x3* out) {
    // Built whole before the store, because out may be the same matrix as m or n.
    const ZinMatrix2x3 r{m.a * n.a + m.b * n.c,           m.a * n.b + m.b * n.d,
                         m.c * n.a + m.d * n.c,           m.c * n.b + m.d * n.d,
                         m.tx * n.a + m.ty * n.c + n.tx, m.tx * n.b + m.ty * n.d + n.ty};
    *out = r;
}

int ZinMatrix2x3::Invert(ZinMatrix2x3* out, const ZinMatrix2x3& m) {
    const float det = m.a * m.d - m.b * m.c;
    if (det == 0) return 0;
    const ZinMatrix2x3 r{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.ty * m.c - m.d * m.tx) / det,
                         (m.tx * m.b - m.ty * m.a) / det};
    *out = r;
    return 1;
}

void ZinRect::Include(float x, float y) {
    // Empty() starts with xMin at the largest float and xMax at the lowest, so the first point
    // must be able to set both sides.
    if (x < xMin) xMin = x;
    if (x > xMax) xMax = x;
    if (y < yMin) yMin = y;
    if (y > yMax) yMax = y;
}

void ZinRect::UnionTransformed(const ZinRect& rect, const ZinMatrix2x3* m, ZinRect* bounds) {
    const float xs[2] = {rect.xMin, rect.xMax}, ys[2] = {rect.yMin, rect.yMax};
    for (float x : xs) {
        for (float y : ys) {
            float px = x, py = y;
            // This compares addresses, so an equal copy of the identity goes through Apply
            // instead.
            if (m == &ZinMatrix2x3::kIdentity) {
                px += m->tx;
                py += m->ty;
            } else if (m) {
                m->Apply(x, y, &px, &py);
            }
            bounds->Include(px, py);
        }
    }
}
