#pragma once
// 2x3 affine matrices {a, b, c, d, tx, ty} mapping (x, y) to (a x + c y + tx, b x + d y + ty), and
// the float rectangles that bounds grow in.

#include <cstdint>

struct ZinMatrix2x3 {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static const ZinMatrix2x3 kIdentity;

    // out = A then B (a point goes through A first). out may alias either.
    static void Multiply(const ZinMatrix2x3& first, const ZinMatrix2x3& then, ZinMatrix2x3* out);
    // 1 and the inverse, or 0 with out untouched when the determinant is 0.
    static int Invert(ZinMatrix2x3* out, const ZinMatrix2x3& m);
    void Apply(float x, float y, float* outX, float* outY) const {
        *outX = a * x + c * y + tx;
        *outY = b * x + d * y + ty;
    }
};

// {x min, y min, x max, y max}; an empty rectangle has its minimums above its maximums.
struct ZinRect {
    float xMin, yMin, xMax, yMax;

    static ZinRect Empty() { return {3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f}; }
    bool IsEmpty() const { return xMin > xMax || yMin > yMax; }
    void Include(float x, float y);
    // Grows bounds by the four corners of rect, each transformed by the matrix (none: as they are).
    static void UnionTransformed(const ZinRect& rect, const ZinMatrix2x3* matrix, ZinRect* bounds);
};
