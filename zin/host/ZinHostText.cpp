/*
 * Turns the strings of text fields into GL textures and gives each rendered field a slot from a
 * fixed pool. A render converts the UTF-8 text to UTF-16 in visual order, measures it, takes the
 * lowest free slot and finds or makes the shared texture under a key of text, font, size,
 * alignment and box width. A release undoes this once the slot's last reference is gone. Slots,
 * free list and texture map are plain globals without locks. ZinHostResetTexts must run before the
 * first render, because it is what chains the free list.
 */
#include "zin/host/ZinHostText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/runtime/TextConversion.h"
#include "graphics/IOpenGLES11.h"
#include "text/BidiLevels.h"
#include "text/CharProperties.h"
#include "text/OutlineRasterizer.h"
#include "text/TextLayout.h"
#include "text/TextLayouter.h"
#include "text/TextStyle.h"
#include "zin/display/ZinTextRenderRequest.h"
#include "zin/host/ZinGlyphBatch.h"
#include "zin/host/ZinHostState.h"

const void* gZinLayouterSelector = nullptr;

namespace {

// With none of these bits set, a render only reports the sizes already kept and a release does
// nothing.
constexpr uint32_t kRenderFlags = 0x406;
constexpr int32_t kMargin = 4;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr const char* kLayouterName = "QZMZinManager::ZinImplementation::AllocateStringFF";

struct TextureKey {
    std::string mText;
    int32_t mFont, mSize, mAlignment, mWidth;
    // Must be ZinHostTextKey of the other fields. It is the map's hash, so a key built with
    // another value would miss its entry.
    uint32_t mHash;
    // mHash is left out on purpose: texts whose hashes collide share a bucket but keep their own
    // textures.
    bool operator==(const TextureKey& o) const {
        return mFont == o.mFont && mSize == o.mSize && mAlignment == o.mAlignment && mWidth == o.mWidth && mText == o.mText;
    }
};
struct TextureKeyHash {
    size_t operator()(const TextureKey& key) const { return key.mHash; }
};
struct SharedTexture {
    uint32_t mGlName;
    // One for each slot whose mHasTexture is set; DropTexture deletes the texture when this
    // reaches 0.
    int32_t mUsers;
};

ZinHostText gTexts[kZinHostTexts];
// Free slots are chained through mNextFree in rising index order, and kZinHostTexts as an index
// ends the chain.
int32_t gFreeHead = 0;
std::unordered_map<TextureKey, SharedTexture, TextureKeyHash> gTextures;
uint32_t (*gKeyOverride)(uint32_t) = nullptr;

ICoreAllocator* HostAllocator() {
    return gZinHostAllocator ? gZinHostAllocator : QZ::Allocator::GetDefaultAllocator();
}

int32_t FontCount() { return gZinHostFontTable ? gZinHostFontTable->mCount : 0; }

// Half the GL's largest texture side: the most a box may be in movie units.
float MaxBoxSide() {
    // The limit is asked once for each new graphics interface, and 2048 stands in until one
    // answers. A limit of 4096 pixels gives boxes of at most 2048 units.
    static QZ::Graphics::IOpenGLES11* asked = nullptr;
    static GLint largest = 2048;
    if (gZinHostGraphics && gZinHostGraphics != asked) {
        asked = gZinHostGraphics;
        GLint value = 0;
        gZinHostGraphics->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
        if (value >= 2) largest = value;
    }
    return float(largest) / kZinTextScale;
}

// A float as a whole number, truncated; outside the 32-bit range it saturates, NaN gives 0 (boxes and
// sizes come from movies).
int32_t Whole(float value) {
    if (!(value == value)) return 0;
    // This is the greatest float below 2^31. From 2^31 up the cast below would be undefined.
    if (value >= 2147483520.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

// Within [1, largest], NaN as 1.
float ClampSide(float value, float largest) { return value >= 1.0f ? std::min(value, largest) : 1.0f; }

// The smallest power of two of at least `pixels` (at least 2).
float PowerOfTwo(float pixels) {
    // Subtracting 1 keeps exact powers as they are: 64 gives log2(63), floor 5, 2 << 5 = 64, while
    // 65 gives floor 6 and so 128.
    const double n = double(pixels) - 1.0;
    return n < 1.0 ? 2.0f : float(2 << int(std::floor(std::log2(n))));
}

// A family name (at most 128 units) as UTF-8; empty when it is not well-formed.
std::string Utf8OfUtf16(const char16_t* units) {
    // 128 units take at most 3 bytes each, 384 in all, so a full name and its terminator fit in
    // the 512 bytes.
    char out[ZinFontTable::kNameBytes * 2];
    return QZ::StdC::Utf16ToUtf8(out, units, sizeof(out)) >= 0 ? std::string(out) : std::string();
}

void DropTexture(const TextureKey& key) {
    auto it = gTextures.find(key);
    // The count drops inside the condition: an unknown key leaves at once, and a texture with
    // users left stays.
    if (it == gTextures.end() || --it->second.mUsers > 0) return;
    if (gZinHostGraphics && it->second.mGlName) gZinHostGraphics->glDeleteTextures(1, &it->second.mGlName);
    gTextures.erase(it);
}

template <typename T, typename... Args>
T* NewHost(uint32_t flags, Args&&... args) {
    void* block = HostAllocator()->Alloc(uint32_t(sizeof(T)), kLayouterName, flags, 8, 0);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void DeleteHost(T* object) {
    // No allocator is stored with the object, unlike in host buffers, so the host allocator must
    // be the same here as it was in NewHost. Null is accepted, which lets callers clean up after a
    // partial failure.
    if (!object) return;
    object->~T();
    HostAllocator()->Free(object, 0);
}

// The batch and layout of a host text going back to the free list.
void ReleaseLayoutPart(ZinHostText* t) {
    if (t->mLayout) t->mLayout->Clear();
    // The batch was handed the layout through SetLayout, so it goes first and the layout after it.
    // Both pointers end up null, which LayOut relies on when it overwrites them without freeing.
    if (t->mGlyphBatch) {
        t->mGlyphBatch->ReleaseMemory();
        DeleteHost(t->mGlyphBatch);
        t->mGlyphBatch = nullptr;
    }
    DeleteHost(t->mLayout);
    t->mLayout = nullptr;
}

// The layouter path: the request's text laid out in its box into a glyph batch the host text keeps.
void LayOut(ZinHostText* t, const ZinTextRenderRequest& request) {
    // The layouter and the style live only for this call; the batch and the layout stay in the
    // slot until ReleaseLayoutPart. If either of the first two can't be allocated, the slot simply
    // gets no batch and its texture is unaffected.
    QZText::TextLayouter* layouter = NewHost<QZText::TextLayouter>(0, nullptr);
    QZText::TextStyle* style = NewHost<QZText::TextStyle>(0);
    if (!layouter || !style) {
        DeleteHost(layouter);
        DeleteHost(style);
        return;
    }
    layouter->SetAllocator(HostAllocator());
    layouter->GetLineLayout().Clear();
    layouter->Reset(true);
    layouter->GetSettings().mfYDirection = -1.0f;
    // The numbering differs between the two sides: request alignment 1 keeps the right edge and 2
    // centres, as the switch in ZinHostTextRender shows, and these two trade numbers in the style.
    switch (request.mAlignment) {
    case 1: style->mnHAlign = 2; break;
    case 2: style->mnHAlign = 1; break;
    case 4: style->mnHAlign = 3; break;
    default: style->mnHAlign = 0; break;
    }
    // The rasteriser's vertical size factor (1.0) applies from its size threshold (15) on.
    style->mfSize = request.mSize;
    char16_t* family = nullptr;
    WidenString(request.mFontName, &family);
    if (family) {
        // A name too long for the style is cut.
        size_t n = 0;
        // The n + 1 leaves room for the terminator written after the loop.
        for (; family[n] && n + 1 < QZText::kFamilyUnits; ++n) style->mFamily[0][n] = family[n];
        style->mFamily[0][n] = 0;
        FreeWidenedString(family);
    }
    t->mGlyphBatch = NewHost<ZinGlyphBatch>(1);
    t->mLayout = NewHost<QZText::TextLayout>(1, nullptr);
    if (t->mLayout) t->mLayout->SetAllocator(HostAllocator());
    // If just one of the two was made, it stays in the slot unused and is freed with it.
    if (t->mGlyphBatch && t->mLayout) {
        ZinGlyphBatch& batch = *t->mGlyphBatch;
        batch.Init(HostAllocator(), gZinHostGraphics, GetGlyphCache());
        batch.SetStyleColours(0);
        // Moves alpha from the top byte to the bottom one: 0xFF336699 becomes 0x336699FF.
        batch.SetColour(request.mColour << 8 | request.mColour >> 24);
        char16_t* text = nullptr;
        WidenString(request.mText, &text);
        if (text) {
            t->mLayout->Clear();
            uint32_t n = 0;
            while (text[n]) ++n;
            // The layouter gets the text in its logical order, not in the visual order made for
            // the rasteriser.
            layouter->LayoutText(text, n, request.mX0, request.mY0, request.mX1, request.mY1, style, t->mLayout,
                                 QZText::kLayoutAll);
            batch.SetLayout(t->mLayout);
            batch.Build();
            FreeWidenedString(text);
        }
    }
    DeleteHost(style);
    DeleteHost(layouter);
}

}  // namespace

namespace {

bool RightToLeft(char16_t unit) {
    const uint8_t c = QZText::GetBidiClass(unit);
    return c == QZText::kBidiR || c == QZText::kBidiAL;
}

// One line [start, end) of `logical` into the same place of `visual`, by rules L1, L2 and L4.
void ReorderLine(const std::u16string& logical, size_t start, size_t end, std::u16string& visual) {
    const size_t n = end - start;
    if (n == 0) return;
    std::vector<QZText::CharRecord> records(n, QZText::CharRecord{0, nullptr, 0});
    QZText::ResolveBidiLevels(0, logical.data() + start, records.data(), uint32_t(n));
    std::vector<uint8_t> levels(n);
    // 0xFF means that no odd level was seen, in which case the reversal loop below does not run.
    uint8_t highest = 0, lowestOdd = 0xFF;
    for (size_t i = 0; i < n; ++i) levels[i] = uint8_t(QZText::RecordLevel(records[i]));
    // L1: blanks at the end of the line take the paragraph's level.
    for (size_t i = n; i > 0; --i) {
        const uint8_t c = QZText::GetBidiClass(logical[start + i - 1]);
        if (c != QZText::kBidiWS && c != QZText::kBidiS) break;
        levels[i - 1] = 0;
    }
    for (uint8_t level : levels) {
        highest = std::max(highest, level);
        if (level & 1) lowestOdd = std::min(lowestOdd, level);
    }
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    // L2: from the highest level down to the lowest odd one, reverse every run at that level or above.
    for (int level = highest; lowestOdd != 0xFF && level >= lowestOdd; --level) {
        for (size_t i = 0; i < n;) {
            // Levels are looked up through `order`, because earlier passes have already moved the
            // units.
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < n && levels[order[j]] >= level) ++j;
            std::reverse(order.begin() + ptrdiff_t(i), order.begin() + ptrdiff_t(j));
            i = j;
        }
    }
    for (size_t k = 0; k < n; ++k) {
        const char16_t unit = logical[start + order[k]];
        // A bracket in a right-to-left run has to face the other way once its run is reversed.
        visual[start + k] = (levels[order[k]] & 1) ? QZText::GetMirroredChar(unit) : unit;
    }
}

}  // namespace

std::u16string ZinHostVisualOrder(const std::u16string& logical) {
    if (std::none_of(logical.begin(), logical.end(), RightToLeft)) return logical;
    // Starting from a copy leaves the line breaks in place, since ReorderLine writes only the
    // units between them. The empty line between a CR and an LF returns at once.
    std::u16string visual = logical;
    for (size_t start = 0; start < logical.size();) {
        size_t end = start;
        while (end < logical.size() && logical[end] != u'\n' && logical[end] != u'\r') ++end;
        ReorderLine(logical, start, end, visual);
        start = end + 1;
    }
    return visual;
}

std::u16string ZinUtf8ToUtf16(const char* text) {
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        // `need` counts the continuation bytes that must follow, and `min` is the smallest code
        // point allowed at that length, which catches overlong forms such as C0 80.
        uint32_t c = *p, need = 0, min = 0;
        if (c < 0x80) {
            need = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F, need = 1, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F, need = 2, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07, need = 3, min = 0x10000;
        } else {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        uint32_t k = 1;
        // The terminating zero is not a continuation byte, so a sequence cut short at the end of
        // the text stops here and is not read past.
        for (; k <= need && (p[k] & 0xC0) == 0x80; ++k) c = c << 6 | (p[k] & 0x3F);
        if (k <= need || c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out += u'\uFFFD';
            // Only the bytes taken so far are skipped, so the byte that broke the sequence is read
            // afresh: E2 82 41 gives U+FFFD and then 'A'.
            p += k;
            continue;
        }
        p += k;
        if (c >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits
            // give D83D and whose lower ten give DE00.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

uint32_t ZinHostTextKey(const char* text, int32_t font, int32_t wholeSize, int32_t alignment, int32_t pixelWidth) {
    uint32_t h = 0x811C9DC5u;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) h = (h * kFnvPrime) ^ *p;
    h *= kFnvPrime;
    uint32_t key = (h ^ uint32_t(font)) * kFnvPrime ^ uint32_t(wholeSize);
    key = (key * kFnvPrime ^ uint32_t(alignment)) * kFnvPrime ^ uint32_t(pixelWidth);
    // Slots store the result, so a release still finds its texture if the override has changed
    // since the render.
    return gKeyOverride ? gKeyOverride(key) : key;
}

int32_t ZinHostFindFont(const char* name) {
    const ZinFontTable* fonts = gZinHostFontTable;
    if (!fonts || !name) return FontCount();
    // All English names are tried before the Japanese ones: an English match at index 5 wins over
    // a Japanese match at index 0.
    for (char16_t* const* names : {fonts->mEnglishNames, fonts->mJapaneseNames}) {
        for (int32_t i = 0; i < fonts->mCount; ++i) {
            if (names[i] && Utf8OfUtf16(names[i]) == name) return i;
        }
    }
    return fonts->mCount;
}

// Renders the request into a newly taken slot with one reference and writes the final box, text
// size and result back into the request. It does not release the slot the request already holds. A
// returned pointer may therefore be the old one, when only a refresh was asked for or the pool is
// full.
ZinHostText* ZinHostTextRender(ZinTextRenderRequest* request) {
    if (!request) return nullptr;
    ZinTextRenderRequest& r = *request;
    if (!(r.mFlags & kRenderFlags)) {
        // A refresh reports the sizes the host text keeps, in movie units like a full render.
        if (ZinHostText* t = r.mHostText; ZinHostTextIsLive(t)) {
            r.mTextWidth = t->mTextWidth / kZinTextScale;
            r.mTextHeight = t->mTextHeight / kZinTextScale;
            r.mConstant = 1000.0f;
            r.mRenderResult = t->mRenderResult;
        }
        return r.mHostText;
    }
    // With every host text in use the field keeps the one it has.
    if (gFreeHead < 0 || gFreeHead >= kZinHostTexts) return r.mHostText;

    float w = r.mX1 - r.mX0, h = r.mY1 - r.mY0;
    // Kept apart from pw, which the measuring may overwrite, so that the key depends on the box as
    // requested. A box 100.7 units wide gives 200 pixels.
    const int32_t boxWidth = Whole(std::trunc(w) * kZinTextScale);
    int32_t pw = boxWidth, ph = Whole(std::trunc(h) * kZinTextScale);
    const int32_t font = ZinHostFindFont(r.mFontName);
    // The rasteriser draws units left to right: right-to-left text goes to it in visual order.
    const std::u16string text = ZinHostVisualOrder(ZinUtf8ToUtf16(r.mText));
    const bool fonts = gZinHostFontTable != nullptr;
    const int32_t pixelSize = Whole(std::trunc(r.mSize) * kZinTextScale);
    QZText::OutlineRasterizer& rasterizer = QZText::OutlineRasterizer::Get();
    // Auto size 3 skips the measuring, so the box keeps the size it came with.
    if (fonts && r.mAutoSize != 3) {
        rasterizer.MeasureString(font, text.c_str(), pixelSize, &pw, &ph, kMargin, 0, int32_t(r.mWrap), int32_t(r.mStyle),
                                 Whole(w * kZinTextScale));
        r.mY1 = float(ph) / kZinTextScale;
        w = float(pw) / kZinTextScale;
        h = float(ph) / kZinTextScale;
    }
    const float largest = MaxBoxSide();
    // A width of 100 units makes 200 pixels and a texture side of 256. The clamp comes before the
    // doubling, so with a limit of 2048 pixels a side stops at 1024 units, which is exactly 2048.
    const float tw = PowerOfTwo(kZinTextScale * ClampSide(w, largest));
    const float th = PowerOfTwo(kZinTextScale * ClampSide(h, largest));

    // Takes the head of the free list, which is the lowest free index. From here on the slot must
    // be filled completely, as its fields may be left over from an earlier text.
    ZinHostText* t = &gTexts[gFreeHead];
    gFreeHead = t->mNextFree;
    t->mRefCount = 1;
    t->mIndex = int32_t(t - gTexts);
    t->mKeyText = r.mText ? r.mText : "";
    t->mKeyFont = font;
    // Truncated in the same way as pixelSize, so 12.2 and 12.9 both rasterise at 24 pixels and
    // share one key.
    t->mKeySize = Whole(r.mSize);
    t->mKeyAlignment = r.mAlignment;
    t->mKeyWidth = boxWidth;
    t->mKey = ZinHostTextKey(r.mText, font, t->mKeySize, r.mAlignment, boxWidth);
    t->mGlName = 0;
    t->mHasTexture = false;
    t->mTextWidth = t->mTextHeight = 0;
    t->mRenderResult = 1;

    std::vector<uint8_t> coverage;
    bool fresh = false;
    if (fonts) {
        const TextureKey key{t->mKeyText, font, t->mKeySize, r.mAlignment, boxWidth, t->mKey};
        auto it = gTextures.find(key);
        if (it != gTextures.end()) {
            ++it->second.mUsers;
            t->mGlName = it->second.mGlName;
        } else {
            // Only the first user of a key rasterises and uploads; `fresh` carries that decision
            // to the upload further down.
            fresh = true;
            coverage.assign(size_t(tw) * size_t(th), 0);
            GLuint name = 0;
            if (QZ::Graphics::IOpenGLES11* gl = gZinHostGraphics) {
                gl->glGenTextures(1, &name);
                gl->glBindTexture(GL_TEXTURE_2D, name);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            }
            // The entry is made even without graphics, with name 0, so the user counts stay
            // balanced; DropTexture then skips the GL call.
            gTextures.emplace(key, SharedTexture{name, 1});
            t->mGlName = name;
        }
        t->mHasTexture = true;
        int32_t outWidth = 0, outHeight = 0;
        float baseline = 0;
        // This also runs for a shared texture, with null instead of a coverage buffer, because the
        // text size and the result are needed for every slot.
        t->mRenderResult = rasterizer.RenderString(font, text.c_str(), pixelSize, uint32_t(tw), uint32_t(th),
                                                   fresh ? coverage.data() : nullptr, &outWidth, &outHeight, &baseline,
                                                   kMargin, 0, 0, int32_t(r.mWrap), int32_t(r.mStyle), pw, ph,
                                                   r.mAlignment, r.mFirstLine);
        t->mTextWidth = float(outWidth);
        t->mTextHeight = float(outHeight);
        r.mTextWidth = float(outWidth) / kZinTextScale;
        r.mTextHeight = float(outHeight) / kZinTextScale;
    }
    r.mConstant = 1000.0f;
    r.mRenderResult = t->mRenderResult;

    t->mX0 = r.mX0;
    t->mX1 = r.mX1;
    // Fits the box to the measured width around the edge that the alignment fixes. For a box from
    // 10 to 110 and a width of 60, alignment 0 gives 10 to 70, 1 gives 50 to 110 and 2 gives 30 to
    // 90. A centred text that wraps changes only the slot and leaves the request's box alone.
    switch (r.mAlignment) {
    case 0: r.mX1 = t->mX1 = r.mX0 + w; break;
    case 1: r.mX0 = t->mX0 = r.mX1 - w; break;
    case 2: {
        const float middle = (r.mX0 + r.mX1) * 0.5f;
        t->mX0 = middle - w * 0.5f;
        t->mX1 = middle + w * 0.5f;
        if (r.mWrap == 0) {
            r.mX0 = t->mX0;
            r.mX1 = t->mX1;
        }
        break;
    }
    default: break;
    }
    t->mColour = r.mColour;
    t->mY0 = std::trunc(r.mY0 + 2.0f);
    t->mY1 = r.mY1 + 2.0f;
    // The slot's left and top are cut to whole units, while the request keeps its fractions.
    t->mX0 = std::trunc(t->mX0);
    t->mTextureWidth = tw;
    t->mTextureHeight = th;

    if (fresh && gZinHostGraphics && t->mGlName) {
        // Luminance 255, alpha twice the coverage (full from half coverage on).
        std::vector<uint8_t> texels(coverage.size() * 2);
        for (size_t i = 0; i < coverage.size(); ++i) {
            texels[2 * i] = 255;
            texels[2 * i + 1] = uint8_t(std::min(255, 2 * int(coverage[i])));
        }
        QZ::Graphics::IOpenGLES11* gl = gZinHostGraphics;
        gl->glBindTexture(GL_TEXTURE_2D, t->mGlName);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GLsizei(tw), GLsizei(th), 0, GL_LUMINANCE_ALPHA,
                         GL_UNSIGNED_BYTE, texels.data());
        // Back to the GL default, since this setting is shared by later uploads.
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    // Comes last because it uses the request's box as the alignment step left it.
    if (gZinLayouterSelector) LayOut(t, r);
    return t;
}

void ZinHostTextRelease(ZinHostText* text, uint32_t flags) {
    // The order of the tests matters: the count drops only for a live slot and a release that
    // carries a render flag, so markers and stale pointers are never written to.
    if (!(flags & kRenderFlags) || !ZinHostTextIsLive(text) || --text->mRefCount > 0) return;
    if (text->mHasTexture) {
        DropTexture(TextureKey{text->mKeyText, text->mKeyFont, text->mKeySize, text->mKeyAlignment, text->mKeyWidth,
                               text->mKey});
        text->mHasTexture = false;
    }
    ReleaseLayoutPart(text);
    // Back into the free list at its place in index order: the lowest index is taken first.
    const int32_t index = text->mIndex;
    // Covers an empty list as well as an index before the head; in both cases the slot becomes the
    // new head.
    if (gFreeHead >= kZinHostTexts || index < gFreeHead) {
        text->mNextFree = gFreeHead;
        gFreeHead = index;
        return;
    }
    // Walks to the last free slot before this one. With 3 -> 7 free and 5 released, the walk stops
    // at 3 and the list becomes 3 -> 5 -> 7.
    int32_t at = gFreeHead;
    while (gTexts[at].mNextFree < index && gTexts[at].mNextFree < kZinHostTexts) at = gTexts[at].mNextFree;
    text->mNextFree = gTexts[at].mNextFree;
    gTexts[at].mNextFree = index;
}

int32_t ZinHostMeasureString(const char* fontName, float size, const char* text, int32_t* width, int32_t* height,
                             int32_t wrap, int32_t style, float boxWidth, int32_t firstLine) {
    (void)firstLine;
    // These stay 0 without a font table, and so do the outputs and the return value.
    int32_t w = 0, h = 0;
    if (gZinHostFontTable) {
        const std::u16string units = ZinHostVisualOrder(ZinUtf8ToUtf16(text));
        QZText::OutlineRasterizer::Get().MeasureString(ZinHostFindFont(fontName), units.c_str(),
                                                       Whole(std::trunc(size) * kZinTextScale), &w, &h, kMargin, 0,
                                                       wrap, style, Whole(boxWidth * kZinTextScale));
        // Adding 1 before halving rounds odd pixel counts up: 201 pixels give 101 units and 200
        // give 100.
        w = int32_t(float(w + 1) / kZinTextScale);
        h = int32_t(float(h + 1) / kZinTextScale);
    }
    if (width) *width = w;
    if (height) *height = h;
    return w;
}

// Ignores all user and reference counts. Slot pointers still held elsewhere stop being live, so a
// later release of one does nothing until the slot is taken again.
void ZinHostResetTexts() {
    for (auto& [key, texture] : gTextures) {
        if (gZinHostGraphics && texture.mGlName) gZinHostGraphics->glDeleteTextures(1, &texture.mGlName);
    }
    gTextures.clear();
    for (int32_t i = 0; i < kZinHostTexts; ++i) {
        ZinHostText& t = gTexts[i];
        // Must come before the slot is overwritten, or the batch and the layout would be lost.
        ReleaseLayoutPart(&t);
        t = ZinHostText{};
        t.mIndex = i;
        // The last slot links to kZinHostTexts, the end mark.
        t.mNextFree = i + 1;
    }
    gFreeHead = 0;
}

bool ZinHostTextIsLive(const ZinHostText* text) {
    // The pointer may be a marker that points at no slot, so its address is checked as a number
    // before it is read. The remainder test refuses addresses inside a slot.
    const uintptr_t at = reinterpret_cast<uintptr_t>(text), first = reinterpret_cast<uintptr_t>(gTexts);
    if (at < first || at >= first + sizeof(gTexts) || (at - first) % sizeof(ZinHostText) != 0) return false;
    return text->mRefCount > 0;
}

int32_t ZinHostTextFreeHead() { return gFreeHead; }
ZinHostText* ZinHostTextAt(int32_t index) { return index >= 0 && index < kZinHostTexts ? &gTexts[index] : nullptr; }
size_t ZinHostSharedTextureCount() { return gTextures.size(); }
void ZinSetTextKeyOverride(uint32_t (*override)(uint32_t key)) { gKeyOverride = override; }
