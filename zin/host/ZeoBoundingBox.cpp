/*
 * Answers hit tests for scripts, writing 1 or 0 into the result object and returning undefined.
 * The box test builds a rectangle from the clip's own members and shifts it by its parents'
 * positions; the polygon test counts edge crossings. Both work in whole numbers read through
 * ZeoMembers, where a missing member counts as 0.
 */
#include "zin/host/ZeoBoundingBox.h"

#include <cstdio>

#include "zin/host/ZeoMembers.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinRuntime.h"

namespace {

// Parent chains and vertex counts come from scripts.
constexpr int kMaxParents = 256;
// Vertices are looked up by index from 0, so a script's length beyond the largest array index is
// cut here.
constexpr int32_t kMaxVertices = kZinMaxArrayIndex + 1;

// Script numbers wrap as 32-bit integers.
int32_t Product(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
// The detour through unsigned gives the wrap, since signed overflow is undefined in C++:
// 2147483647 + 1 becomes -2147483648.
int32_t Sum(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Difference(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

}  // namespace

void ZeoBoundingBox::RegisterNatives() {
    AddMember("IsInBoundingBox", ZinCreateNativeFunction(&ZeoNativeIsInBoundingBox));
    AddMember("IsInBoundingPoly", ZinCreateNativeFunction(&ZeoNativeIsInBoundingPoly));
}

ZinValue* ZeoNativeIsInBoundingBox(ZinValue*, int32_t argumentCount) {
    using namespace ZeoMembers;
    // An argument left out is absent: below the arguments lie the caller's own values.
    const int32_t x = ZinToInteger(ZinGetArgument(0, argumentCount));
    const int32_t y = ZinToInteger(ZinGetArgument(1, argumentCount));
    ZinValue* clip = ZinGetArgument(2, argumentCount);
    ZinValue* result = ZinGetArgument(3, argumentCount);
    const int32_t cx = Int(clip, "_x"), cy = Int(clip, "_y");
    const int32_t width = Int(clip, "_width"), height = Int(clip, "_height");
    // A mirrored clip extends back from its position. With _x 100, _width 40 and a negative
    // _xscale it covers 60 to 100 instead of 100 to 140.
    int32_t left = Int(clip, "_xscale") < 0 ? Difference(cx, width) : cx;
    int32_t right = Int(clip, "_xscale") < 0 ? cx : Sum(cx, width);
    int32_t top = Int(clip, "_yscale") < 0 ? Difference(cy, height) : cy;
    int32_t bottom = Int(clip, "_yscale") < 0 ? cy : Sum(cy, height);
    // The parents' positions up to _root (not its own); a clip outside _root's tree stops at its top.
    ZinValue* root = Live(clip, "_root");
    ZinValue* p = Live(clip, "_parent");
    // The limit ends a parent chain that loops back on itself. Only positions are added; a
    // parent's scale does not change the box.
    for (int i = 0; p && p != root && i < kMaxParents; ++i) {
        const int32_t px = Int(p, "_x"), py = Int(p, "_y");
        left = Sum(left, px);
        right = Sum(right, px);
        top = Sum(top, py);
        bottom = Sum(bottom, py);
        p = Live(p, "_parent");
    }
    // All four edges belong to the box.
    const bool inside = top <= y && y <= bottom && left <= x && x <= right;
    SetInt(result, "isInBound", inside ? 1 : 0);
    return ZinGetUndefined();
}

ZinValue* ZeoNativeIsInBoundingPoly(ZinValue*, int32_t argumentCount) {
    using namespace ZeoMembers;
    ZinValue* point = ZinGetArgument(0, argumentCount);
    ZinValue* polygon = ZinGetArgument(1, argumentCount);
    ZinValue* result = ZinGetArgument(2, argumentCount);
    const int32_t px = Int(point, "x"), py = Int(point, "y");
    int32_t n = Int(polygon, "length");
    if (n > kMaxVertices) n = kMaxVertices;
    bool inside = false;
    auto vertex = [polygon](int32_t i, int32_t* vx, int32_t* vy) {
        char name[16];
        // Array elements are read as members named by their index; 16 bytes hold any 32-bit number
        // with its terminator.
        std::snprintf(name, sizeof(name), "%d", int(i));
        ZinValue* element = Live(polygon, name);
        *vx = Int(element, "x");
        *vy = Int(element, "y");
    };
    // Starting j at the last vertex closes the polygon. A length of zero or less skips the loop
    // and answers 0.
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        int32_t xi, yi, xj, yj;
        vertex(j, &xj, &yj);
        vertex(i, &xi, &yi);
        // The ray runs from the point towards larger x, so an edge wholly to the left cannot cross
        // it.
        if (xj < px && xi < px) continue;
        const int32_t lhs = Product(Difference(xi, xj), Difference(py, yj));
        const int32_t rhs = Product(Difference(yi, yj), Difference(px, xj));
        // Cross-multiplying avoids a division. The lower end is excluded and the upper included,
        // so a vertex shared by two rising edges counts once and level edges never count. For the
        // point 5,5 in a square from 0 to 10, the right edge gives 0 >= -50 and flips the answer
        // once.
        if (yj < py && py <= yi && lhs >= rhs) inside = !inside;
        if (yi < py && py <= yj && lhs <= rhs) inside = !inside;
    }
    SetInt(result, "isInBound", inside ? 1 : 0);
    return ZinGetUndefined();
}
