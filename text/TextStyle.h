#pragma once
// How a caller wants a text set: families to try, size and style, rendering and glyph effects,
// alignment, wrapping, masking and colour. A plain record, copied byte for byte.

#include <cstdint>

#include "text/Font.h"

namespace QZText {

struct TextStyle {
    TextStyle() { Construct(); }
    // Sets every field to its default; the families become empty.
    void Construct();

    char16_t mFamily[4][kFamilyUnits];  // tried in order
    float mfSize;                       // pixels
    int32_t mnStyle;                    // 0 normal, 1 oblique, 2 italic
    float mfWeight;
    int32_t mnSmallCaps;
    int32_t mnFixedPitch;
    int32_t mnSmooth;
    int32_t mnEffects;
    float mfEffect1;
    float mfEffect2;
    uint32_t mnColor;  // ARGB
    uint32_t mnReserved1;
    int32_t mnEffect3;
    uint32_t mnEffect4;
    int32_t mnEffect5;
    int32_t mnReserved2[3];
    int32_t mnHAlign;  // 0 line start, 1 centre, 2 line end, 3 justified
    int32_t mnVAlign;  // 0 top, 1 middle, 2 bottom
    int32_t mnReserved3;
    int32_t mnWrapMode;  // 0-4
    int32_t mnReserved4[4];
    int32_t mnMask;  // 1: every character shown as the mask character
    float mfStretch;
    float mfLetterSpacing;  // pixels added to advances
    int32_t mnReserved5;
    float mfLineHeight;  // 0 or less: from the line itself
};

}  // namespace QZText
