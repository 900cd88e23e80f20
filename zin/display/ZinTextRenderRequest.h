#pragma once
// The text-render request: what the runtime asks the host to render for one text field (host slot
// 21) and what the host answers in it. Boxes are in movie units.

#include <cstdint>

struct ZinHostText;

namespace ZinTextWrap {
inline constexpr uint32_t kWordWrap = 1u << 0;
inline constexpr uint32_t kMultiline = 1u << 1;
}  // namespace ZinTextWrap

struct ZinTextRenderRequest {
    const char* mFontName = nullptr;  // a family name, or null for none
    const char* mText = "";           // UTF-8
    float mX0 = 0, mY0 = 0, mX1 = 0, mY1 = 0;  // the host may move x0 and x1 and sets y1
    int32_t mAlignment = 0;           // 0 left, 1 right, 2 centre
    int32_t mAutoSize = 3;            // 0 left, 1 right, 2 centre, 3 none
    uint32_t mWrap = 0;               // ZinTextWrap bits
    uint32_t mColour = 0;             // 0xAARRGGBB
    uint32_t mBackgroundColour = 0;   // with alpha 0xFF
    uint32_t mBorderColour = 0;       // with alpha 0xFF
    uint32_t mBackgroundOn = 0;
    uint32_t mBorderOn = 0;
    float mSize = 0;
    int32_t mFirstLine = 1;
    uint32_t mFlags = 0;              // the field's change flags; none of 0x406 asks only for a refresh
    uint32_t mStyle = 0;              // the text format's style flags, 0 without them
    int32_t mIndent = -1;
    int32_t mLeftMargin = -1;
    int32_t mRightMargin = -1;
    int32_t mLeading = 0;             // the record's two 24-bit layout values
    int32_t mLast = 0;
    ZinHostText* mHostText = nullptr;  // what an earlier render returned
    // Written by the host.
    float mTextWidth = 0;
    float mTextHeight = 0;
    float mConstant = 0;               // 1000.0
    int32_t mRenderResult = 1;
};
