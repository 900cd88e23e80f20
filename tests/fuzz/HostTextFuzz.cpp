// Text fields on the UI host: a render request from the input (flags, alignment, auto-size, wrap,
// box, size, then the text as UTF-8), rendered without fonts or GL (keys, the free list, placement,
// the shared-texture map), refreshed, released; the text also widened and decoded.
#include <string>

#include "tests/fuzz/FuzzTarget.h"
#include "zin/display/ZinTextRenderRequest.h"
#include "zin/host/ZinGlyphBatch.h"
#include "zin/host/ZinHostText.h"

namespace {

float Float(QZFuzz::Input& input) {
    const uint32_t word = input.Word();
    float f;
    std::memcpy(&f, &word, sizeof(f));
    return f;
}

}  // namespace

QZ_FUZZ_TARGET(hosttext) {
    QZFuzz::Input input(data, size);
    ZinTextRenderRequest request;
    request.mFlags = input.Word();
    request.mAlignment = int32_t(input.Byte() % 6);
    request.mAutoSize = int32_t(input.Byte() % 5);
    request.mWrap = input.Byte() & 3;
    request.mX0 = Float(input);
    request.mY0 = Float(input);
    request.mX1 = Float(input);
    request.mY1 = Float(input);
    request.mSize = Float(input);
    request.mFirstLine = int32_t(input.Byte());
    const std::string font = input.Bytes(40);
    const std::string text = input.Rest();
    request.mFontName = font.c_str();
    request.mText = text.c_str();
    ZinHostResetTexts();
    ZinHostText* first = ZinHostTextRender(&request);
    ZinTextRenderRequest refresh = request;
    refresh.mFlags = 0;
    refresh.mHostText = first;
    (void)ZinHostTextRender(&refresh);
    ZinHostText* second = ZinHostTextRender(&request);
    ZinHostTextRelease(first, 2);
    ZinHostTextRelease(second, 2);
    ZinHostTextRelease(first, 2);
    char16_t* wide = nullptr;
    WidenString(text.c_str(), &wide);
    FreeWidenedString(wide);
    (void)ZinHostTextKey(text.c_str(), 0, 0, 0, 0);
    ZinHostResetTexts();
    return 0;
}
