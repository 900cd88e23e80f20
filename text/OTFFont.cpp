/*
 * Opens outline faces through FreeType and answers for their metrics, glyph images, character
 * mapping and kerning. A FaceData owns the FreeType library, the source of the bytes and the lock;
 * a font opens its face from it and works on that face under the lock. Open or OpenMemory comes
 * first, then SetSize or SetTransform, which scales the face and derives the line metrics. Glyphs
 * are drawn straight by FreeType or, with effects set, by an EffectRenderer working in a shared
 * buffer. A successful RenderGlyph returns with the lock still held, and ReleaseGlyphImage gives
 * it back.
 */
#include "text/OTFFont.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H

#include "core/io/IStream.h"
#include "core/runtime/Strings.h"
#include "core/runtime/TextConversion.h"
#include "text/EffectRenderer.h"

namespace QZText {

namespace {

// FreeType's read callback has two meanings. With a count of 0 it is a seek, where 0 means success
// and nonzero an error; otherwise the result is the number of bytes read. A short read is reported
// as 0 bytes, not as the part that arrived.
unsigned long ReadKitStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    auto* source = static_cast<QZ::IO::IStream*>(stream->descriptor.pointer);
    if (offset > UINT32_MAX || count > UINT32_MAX) return count ? 0 : 1;
    if (count == 0) return source->SetPosition(static_cast<int32_t>(offset)) ? 0 : 1;
    return FaceData::ReadCallback(source, buffer, static_cast<uint32_t>(offset), static_cast<uint32_t>(count)) == 0
               ? count
               : 0;
}

// A name of the 'name' table: platform 3 (UTF-16) with the given encoding and US English, or the
// Macintosh English name as 8-bit text.
bool FindName(FT_Face face, uint16_t nameId, uint16_t encoding, std::u16string* wide, std::string* narrow) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != nameId) continue;
        if (wide && name.platform_id == 3 && name.encoding_id == encoding && name.language_id == 0x409) {
            wide->clear();
            // Names are stored big-endian, so the bytes 00 41 become one unit, 0x41. An odd last
            // byte is dropped.
            for (FT_UInt k = 0; k + 1 < name.string_len; k += 2)
                wide->push_back(static_cast<char16_t>(name.string[k] << 8 | name.string[k + 1]));
            return true;
        }
    }
    // Reached when the whole table holds no matching wide name, so a Macintosh record placed
    // earlier in the table does not win over a wide one. A null narrow pointer skips this pass.
    for (FT_UInt i = 0; narrow && i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != nameId) continue;
        if (name.platform_id == 1 && name.encoding_id == 0 && name.language_id == 0) {
            narrow->assign(reinterpret_cast<const char*>(name.string), name.string_len);
            return true;
        }
    }
    return false;
}

std::u16string FromUtf8(const std::string& text) {
    char16_t units[kFamilyUnits] = {};
    // Text that does not convert as UTF-8 is widened byte by byte instead, cut to leave room for
    // the terminator, so a name in an 8-bit encoding still yields something to show.
    if (QZ::StdC::Utf8ToUtf16(units, text.c_str(), kFamilyUnits) < 0) {
        size_t i = 0;
        for (; i < text.size() && i < kFamilyUnits - 1; ++i) units[i] = static_cast<unsigned char>(text[i]);
        units[i] = 0;
    }
    return units;
}

bool Contains(const std::u16string& text, const char16_t* word) {
    return QZ::StdC::Stristr16(text.c_str(), word) != nullptr;
}

}  // namespace

// Face data.

FaceData::FaceData(ICoreAllocator* allocator, QZ::IO::IStream* stream, const void* data, uint32_t length)
    : mpStream(stream), mpData(data), mnLength(length), mpAllocator(allocator) {}

// FreeType also destroys the faces still open in a library when it is torn down, so no face may be
// used after the last reference to its data has gone.
FaceData::~FaceData() {
    if (mpLibrary) FT_Done_FreeType(mpLibrary);
}

// The stream is kept without a reference being taken, so it must outlive the data. The new object
// comes with one reference, which belongs to the caller. Null, empty or failing streams give null.
FaceData* FaceData::Create(ICoreAllocator* allocator, QZ::IO::IStream* stream) {
    if (!stream) return nullptr;
    const int32_t size = stream->GetSize();
    if (size <= 0) return nullptr;
    allocator = allocator ? allocator : GetDefaultAllocator();
    auto* data = QZ::Allocator::NewObject<FaceData>(allocator, "QZText/FaceData", allocator, stream, nullptr,
                                                    static_cast<uint32_t>(size));
    if (data && FT_Init_FreeType(&data->mpLibrary) != 0) {
        // Cleared so that the destructor, run by the Release below, does not tear down a library
        // that was not set up.
        data->mpLibrary = nullptr;
        data->Release();
        return nullptr;
    }
    return data;
}

// The bytes are used in place and not copied: they must stay valid until the last reference is
// released.
FaceData* FaceData::CreateMemory(ICoreAllocator* allocator, const void* bytes, uint32_t length) {
    if (!bytes || length == 0) return nullptr;
    allocator = allocator ? allocator : GetDefaultAllocator();
    auto* data = QZ::Allocator::NewObject<FaceData>(allocator, "QZText/FaceData", allocator, nullptr, bytes, length);
    if (data && FT_Init_FreeType(&data->mpLibrary) != 0) {
        data->mpLibrary = nullptr;
        data->Release();
        return nullptr;
    }
    return data;
}

int FaceData::AddRef() { return mnRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

// The acquire-release order makes the work of the other holders visible to the thread that
// destroys the object.
int FaceData::Release() {
    const int32_t count = mnRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) QZ::Allocator::DeleteObject(mpAllocator, this);
    return count;
}

// Returns 0 when the full length was read and -1 otherwise. The stream position is a signed 32-bit
// value, so offsets above INT32_MAX are refused before the cast could turn them negative.
int FaceData::ReadCallback(void* stream, void* destination, uint32_t offset, uint32_t length) {
    auto* source = static_cast<QZ::IO::IStream*>(stream);
    if (offset > INT32_MAX || !source->SetPosition(static_cast<int32_t>(offset))) return -1;
    return source->Read(destination, length) == static_cast<int32_t>(length) ? 0 : -1;
}

// Opens one face over the stream or the memory block, or returns null. The result has to go back
// through CloseFace, which also frees the stream record allocated here.
FT_FaceRec_* FaceData::OpenFace(long index) {
    if (!mpLibrary) return nullptr;
    FT_Open_Args args{};
    FT_Stream stream = nullptr;
    if (mpStream) {
        // Each face gets its own stream record: FreeType keeps a position in it.
        stream = static_cast<FT_Stream>(mpAllocator->Alloc(sizeof(FT_StreamRec), "QZText/FaceData", 0));
        if (!stream) return nullptr;
        *stream = FT_StreamRec{};
        stream->size = mnLength;
        stream->descriptor.pointer = mpStream;
        stream->read = ReadKitStream;
        args.flags = FT_OPEN_STREAM;
        args.stream = stream;
    } else {
        args.flags = FT_OPEN_MEMORY;
        args.memory_base = static_cast<const FT_Byte*>(mpData);
        args.memory_size = static_cast<FT_Long>(mnLength);
    }
    FT_Face face = nullptr;
    if (FT_Open_Face(mpLibrary, &args, index, &face) != 0) {
        // FreeType leaves a stream record passed in by the caller to the caller, on failure too.
        if (stream) mpAllocator->Free(stream, 0);
        return nullptr;
    }
    return face;
}

void FaceData::CloseFace(FT_FaceRec_* face) {
    if (!face) return;
    // The pointer is fetched before FT_Done_Face, which frees the face record, and the stream
    // record is freed after it, since FreeType still closes the stream there. A memory face has a
    // stream of FreeType's own, so it is left alone.
    FT_Stream stream = mpStream ? face->stream : nullptr;
    FT_Done_Face(face);
    if (stream) mpAllocator->Free(stream, 0);
}

// Outline face.

OTFFont::OTFFont(ICoreAllocator* allocator)
    : Font(allocator),
      mCache(0, std::hash<uint16_t>(), std::equal_to<uint16_t>(),
             QZ::Allocator::CoreStdAllocator<std::pair<const uint16_t, GlyphMetrics>>(mpAllocator)),
      mImagePixels(QZ::Allocator::CoreStdAllocator<uint8_t>(mpAllocator)),
      mLayout(mpAllocator),
      mCharGlyphs(mpAllocator),
      mKerning(mpAllocator) {}

// Close drops the face and the stream but keeps the layout tables, which are unloaded separately
// here.
OTFFont::~OTFFont() {
    Close();
    mLayout.Unload();
}

void OTFFont::SetAllocator(ICoreAllocator* allocator) {
    Font::SetAllocator(allocator);
    // Assignment between containers need not replace the allocator, so the entries are copied into
    // a container built on the new one and the member is then rebuilt from it in place. The pixel
    // buffer below is handled the same way.
    MetricsCache fresh(mCache, QZ::Allocator::CoreStdAllocator<std::pair<const uint16_t, GlyphMetrics>>(allocator));
    std::destroy_at(&mCache);
    std::construct_at(&mCache, std::move(fresh));
    decltype(mImagePixels) pixels(mImagePixels, QZ::Allocator::CoreStdAllocator<uint8_t>(allocator));
    std::destroy_at(&mImagePixels);
    std::construct_at(&mImagePixels, std::move(pixels));
    // The pixels have moved to new memory, so the image must point there.
    mImage.mpData = mImagePixels.empty() ? nullptr : mImagePixels.data();
    mCharGlyphs.SetAllocator(allocator);
    mKerning.SetAllocator(allocator);
}

// Data set here before opening is used by Open and OpenMemory in place of creating their own,
// which lets several fonts share one source, one FreeType library and one lock. The font holds its
// own reference.
void OTFFont::SetFaceData(FaceData* data) {
    if (data == mpFaceData) return;
    if (data) data->AddRef();
    if (mpFaceData) mpFaceData->Release();
    mpFaceData = data;
}

// Unknown ids and resolutions outside 1 to 65535 are ignored and leave the old value. A new
// resolution reaches the FreeType face at the next SetTransform. Returns the font itself, so calls
// can be chained.
Font* OTFFont::SetOption(int id, int32_t value) {
    switch (id) {
        case kOptionLoadLayoutTables: mbLoadLayoutTables = value != 0; break;
        case kOptionResolution:
            if (value > 0 && value <= 0xFFFF) mnResolution = static_cast<uint16_t>(value);
            break;
        case kOptionGridFit: mbGridFit = value != 0; break;
        case kOptionOutlineFlag4: mbOption4 = value != 0; break;
        case kOptionOutlineFlag5: mbOption5 = value != 0; break;
        default: break;
    }
    return this;
}

// A smooth value of exactly 1 selects grey pixels; other values select 1 bit, the same test as in
// RenderGlyph.
uint32_t OTFFont::GetGlyphImageFormat() {
    if (mDescription.mnEffects) return 32;
    return mDescription.mnSmooth == 1 ? 8 : 1;
}

bool OTFFont::Close() {
    if (mpRenderer) {
        // Buffer locks kept by images that were not released are given back before the renderer
        // goes.
        for (; mnEffectHolds > 0; --mnEffectHolds) EffectRenderBuffer::Get().Unlock();
        QZ::Allocator::DeleteObject(mpAllocator ? mpAllocator : GetDefaultAllocator(), mpRenderer);
        mpRenderer = nullptr;
        mbRendererPrepared = false;
    }
    if (mpFaceData) {
        QZ::Thread::Futex& futex = mpFaceData->GetFutex();
        futex.Lock();
        mpFaceData->CloseFace(mpFace);
        mpFace = nullptr;
        // Both memos hold answers of the face just closed; another face would number its glyphs
        // differently.
        mCharGlyphs.Clear();
        mKerning.Clear();
        // One unlock for each image still held, then one for the Lock above: with two images
        // outstanding the futex is unlocked three times.
        for (; mnRendersHeld > 0; --mnRendersHeld) futex.Unlock();
        futex.Unlock();
        // Comes after the last unlock because it may destroy the face data, and the futex with it.
        SetFaceData(nullptr);
    }
    mpFace = nullptr;
    mbOpen = false;
    // The stream goes last: closing the face and dropping its data may still use it.
    if (mpStream) {
        mpStream->Release();
        mpStream = nullptr;
    }
    return true;
}

// Has to run once the FutexLock scope of the caller has ended. On failure Close may destroy the
// face data, and that scope would then unlock a futex that no longer exists.
bool OTFFont::Finish(bool opened) {
    mbOpen = opened;
    if (!opened) Close();
    return opened;
}

// A font that is already open returns true without looking at the arguments. If face data was set
// beforehand, glyphs come from that data, while the stream given here is kept and used for the
// layout tables.
bool OTFFont::Open(QZ::IO::IStream* stream, uint32_t faceIndex) {
    if (mbOpen) return true;
    if (!stream || stream->GetAccessFlags() == 0) return Finish(false);
    if (!mpFaceData) {
        mpFaceData = FaceData::Create(mpAllocator, stream);
        if (!mpFaceData) return Finish(false);
    }
    bool opened;
    {
        QZ::Thread::FutexLock lock(mpFaceData->GetFutex());
        opened = SetUp(faceIndex);
        if (opened) {
            // The reference is taken after SetUp has succeeded, so a failed open leaves mpStream
            // unset and Close does not release a reference that was not acquired.
            stream->AddRef();
            mpStream = stream;
            // A file without usable layout tables still opens.
            if (mbLoadLayoutTables) mLayout.Load(stream);
        }
    }
    return Finish(opened);
}

// Loads no layout tables, whatever the option says. The memory must stay valid while the face data
// exists.
bool OTFFont::OpenMemory(const void* data, uint32_t length, uint32_t faceIndex) {
    if (mbOpen) return true;
    if (!mpFaceData) {
        mpFaceData = FaceData::CreateMemory(mpAllocator, data, length);
        if (!mpFaceData) return Finish(false);
    }
    bool opened;
    {
        QZ::Thread::FutexLock lock(mpFaceData->GetFutex());
        opened = SetUp(faceIndex);
    }
    return Finish(opened);
}

// Opens the face if needed and fills the description from its name, head and post tables. The
// caller holds the face lock. A face with no usable full name is refused, and Finish then closes
// it.
bool OTFFont::SetUp(uint32_t faceIndex) {
    if (!mpFace) {
        mpFace = mpFaceData->OpenFace(static_cast<long>(faceIndex));
        if (!mpFace) return false;
    }
    mnFaceCount = mpFace->num_faces > 0 ? static_cast<uint32_t>(mpFace->num_faces) : 0;
    std::u16string full;
    std::string narrow;
    uint16_t encoding = 1;
    // Name 4 is the full name and name 1 the family. This call accepts a Unicode name or, failing
    // that, a Macintosh one; encoding 0, for symbol fonts, is asked for when neither exists. The
    // family is then sought in the encoding that worked, and falls back to the full name.
    if (FindName(mpFace, 4, 1, &full, &narrow)) {
        if (!narrow.empty() && full.empty()) full = FromUtf8(narrow);
    } else if (FindName(mpFace, 4, 0, &full, nullptr)) {
        encoding = 0;
    } else {
        return false;
    }
    if (full.empty()) return false;
    std::u16string family;
    std::string familyNarrow;
    if (FindName(mpFace, 1, encoding, &family, &familyNarrow) && family.empty() && !familyNarrow.empty())
        family = FromUtf8(familyNarrow);
    if (family.empty()) family = full;

    // Resets smoothing and effects as well, so SetSmooth and SetEffect belong after opening.
    mDescription = FontDescription();
    QZ::StdC::Strlcpy16(mDescription.mFamily, family.c_str(), kFamilyUnits);
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(mpFace, FT_SFNT_HEAD));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(mpFace, FT_SFNT_POST));
    // Stays 0 without a head table; GetKerning then finds no pairs and SetTransform fails.
    mnUnitsPerEm = head ? head->Units_Per_EM : 0;
    mbHasKerning = FT_HAS_KERNING(mpFace);
    const uint16_t macStyle = head ? head->Mac_Style : 0;
    // Bit 0 of Mac_Style is bold and bit 1 italic, so a value of 3 gives style 2 and weight 700.
    // Where the bits are clear the full name decides. Weights in between are not told apart: a
    // light face reads 400.
    mDescription.mnStyle = (macStyle & 2) || Contains(full, u"italic") ? 2 : Contains(full, u"oblique") ? 1 : 0;
    mDescription.mfWeight = (macStyle & 1) || Contains(full, u"bold") ? 700.0f : 400.0f;
    mDescription.mnFixedPitch = post && post->isFixedPitch ? 1 : 0;
    mDescription.mnSmallCaps = Contains(full, u"smallcaps") ? 1 : 0;
    mbGridFitAllowed = true;
    UpdateScriptCoverage();
    mnDefaultGlyph = static_cast<uint16_t>(FT_Get_Char_Index(mpFace, u'_'));
    // Seeded with empty metrics so that GetGlyphMetrics answers for this pseudo glyph from the
    // cache and does not ask FreeType to load it.
    mCache.insert_or_assign(kGlyphIgnorable, GlyphMetrics{});
    return true;
}

// Splits the matrix into a size for FreeType and a remainder without scale, then rebuilds the line
// metrics in pixels. Needs an open face, and must succeed before metrics or images mean anything.
bool OTFFont::SetTransform(float xx, float xy, float yx, float yy) {
    if (!mpFaceData || !mpFace) return false;
    QZ::Thread::FutexLock lock(mpFaceData->GetFutex());
    // The matrix in 16.16, as the scaler takes it.
    const double m[4] = {std::trunc(xx * 65536.0) / 65536.0, std::trunc(xy * 65536.0) / 65536.0,
                         std::trunc(yx * 65536.0) / 65536.0, std::trunc(yy * 65536.0) / 65536.0};
    // The sizes are the lengths of the matrix columns. A quarter turn at size 12, (0, -12, 12, 0),
    // gives sx = sy = 12, passed on as 768 in 26.6 units, and leaves the rotation (0, -1, 1, 0)
    // for FT_Set_Transform.
    const double sx = std::hypot(m[0], m[2]);
    const double sy = std::hypot(m[1], m[3]);
    // Written as a negated test so that NaN, which fails each comparison, is refused along with
    // zero, infinite and oversized scales.
    if (!(sx > 0.0 && sy > 0.0 && sx < 16384.0 && sy < 16384.0)) return false;
    if (FT_Set_Char_Size(mpFace, static_cast<FT_F26Dot6>(std::lround(sx * 64)), static_cast<FT_F26Dot6>(std::lround(sy * 64)),
                         mnResolution, mnResolution) != 0)
        return false;
    // A plain positive scale is covered by the character size. The transform is still set to none,
    // because the face keeps the one from an earlier call. Mirrored scales take the other branch,
    // as the column lengths lose the sign.
    if (m[1] == 0.0 && m[2] == 0.0 && m[0] > 0.0 && m[3] > 0.0) {
        FT_Set_Transform(mpFace, nullptr, nullptr);
    } else {
        FT_Matrix matrix{static_cast<FT_Fixed>(m[0] / sx * 65536), static_cast<FT_Fixed>(m[1] / sy * 65536),
                         static_cast<FT_Fixed>(m[2] / sx * 65536), static_cast<FT_Fixed>(m[3] / sy * 65536)};
        FT_Set_Transform(mpFace, &matrix, nullptr);
    }
    for (int i = 0; i < 4; ++i) mfScale[i] = static_cast<float>(m[i]);

    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(mpFace, FT_SFNT_HEAD));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(mpFace, FT_SFNT_HHEA));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(mpFace, FT_SFNT_POST));
    const auto* vhea = static_cast<const TT_VertHeader*>(FT_Get_Sfnt_Table(mpFace, FT_SFNT_VHEA));
    if (!head || !hhea || head->Units_Per_EM == 0) return false;
    // Font units to pixels, without rounding.
    const double unitsX = sx * mnResolution / 72.0 / head->Units_Per_EM;
    // At size 12, resolution 96 and 2048 units per em the factor is 16 / 2048 = 0.0078125, so an
    // ascender of 1900 becomes 14.84 pixels.
    const double unitsY = sy * mnResolution / 72.0 / head->Units_Per_EM;
    const auto px = [](double value) { return static_cast<float>(value); };
    FontMetrics& f = mMetrics;
    f = FontMetrics();
    f.mnFixedPitch = mDescription.mnFixedPitch;
    f.mfHAdvanceXMax = px(hhea->advance_Width_Max * unitsX);
    f.mfAscent = px(hhea->Ascender * unitsY);
    // Forced to be negative whatever sign the font uses, so subtracting it in the line height
    // below adds its depth.
    f.mfDescent = -std::fabs(px(hhea->Descender * unitsY));
    f.mfLeading = px(hhea->Line_Gap * unitsY);
    f.mfBaseline = f.mfAscent + f.mfLeading;
    f.mfLineHeight = f.mfAscent + f.mfLeading - f.mfDescent;
    // A fractional baseline or descent can spill into one more pixel row. Ascent 14.84, no leading
    // and descent -4 give 18.84, raised to 19.84.
    if (f.mfBaseline != std::floor(f.mfBaseline) || f.mfDescent != std::floor(f.mfDescent)) f.mfLineHeight += 1.0f;
    // Both heights are estimates from the ascent; no table is consulted for them.
    f.mfXHeight = f.mfAscent / 2;
    f.mfCapsHeight = f.mfAscent;
    const float thickness = post ? px(post->underlineThickness * unitsY) : 0.0f;
    f.mfUnderlinePosition = post ? px(post->underlinePosition * unitsY) : 0.0f;
    f.mfUnderlineThickness = thickness;
    f.mfLinethroughPosition = f.mfAscent / 2;
    f.mfLinethroughThickness = thickness;
    f.mfOverlinePosition = f.mfAscent + 1 + thickness / 2;
    f.mfOverlineThickness = thickness;
    // Lines are at least one pixel thick. The clamp follows the overline position, which is
    // therefore based on the unclamped thickness.
    if (thickness < 1.0f) f.mfUnderlineThickness = f.mfLinethroughThickness = f.mfOverlineThickness = 1.0f;
    const bool vertical = (mpFace->face_flags & FT_FACE_FLAG_VERTICAL) && vhea && vhea->advance_Height_Max > 0;
    f.mfVAdvanceYMax = vertical ? px(vhea->advance_Height_Max * unitsY) : f.mfLineHeight;
    // The metrics have just been rebuilt without effect margins. With effects on, the mark stays
    // clear and the next GetMetrics adds them.
    mbMetricsAdjusted = mDescription.mnEffects == 0;
    return true;
}

bool OTFFont::SetSize(float size) {
    if (!SetTransform(size, 0, 0, size)) return false;
    mDescription.mfSize = size;
    // Set after SetTransform, which resets the metrics. A direct SetTransform leaves the size in
    // the description as it was.
    mMetrics.mfPixelSize = size;
    return true;
}

void OTFFont::SetSmooth(int32_t smooth) { mDescription.mnSmooth = smooth; }

void OTFFont::SetEffect(int32_t effects, float word1, float word2, int32_t word3, uint32_t word4, int32_t word5) {
    mDescription.mnEffects = effects;
    mDescription.mfEffect1 = word1;
    mDescription.mfEffect2 = word2;
    mDescription.mnEffect3 = word3;
    mDescription.mnEffect4 = word4;
    mDescription.mnEffect5 = word5;
    // The renderer is created at the first nonzero effect and kept when effects are switched off.
    // If it cannot be allocated, PreparedRenderer returns null and glyphs are drawn without
    // effects.
    if (effects && !mpRenderer) {
        ICoreAllocator* allocator = mpAllocator ? mpAllocator : GetDefaultAllocator();
        mpRenderer = QZ::Allocator::NewObject<EffectRenderer>(allocator, "QZText/EffectRenderer", allocator);
        if (mpRenderer) mpRenderer->Init();
    }
    mbRendererPrepared = false;
    mbMetricsAdjusted = false;
}

// Prepares the renderer on first use after SetEffect, so several settings in a row cost one
// preparation. Null tells the caller to take the plain path. The callers hold the face lock.
EffectRenderer* OTFFont::PreparedRenderer() {
    if (!mDescription.mnEffects || !mpRenderer) return nullptr;
    if (!mbRendererPrepared) {
        mpRenderer->Prepare(this);
        mbRendererPrepared = true;
    }
    return mpRenderer;
}

// Hands out FreeType's own bitmap without copying: it is valid until the next glyph is loaded into
// this face, and the caller must hold the face lock. Unlike RenderWithKit, it does not consult
// Hinted().
bool OTFFont::RenderKitGlyph(uint16_t glyph, bool grey, KitGlyph* out) {
    if (!mpFace || glyph >= mpFace->num_glyphs) return false;
    if (FT_Load_Glyph(mpFace, glyph, grey ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO) != 0) return false;
    FT_GlyphSlot slot = mpFace->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, grey ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
        return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
    out->mpBits = bitmap.buffer;
    // A blank glyph such as a space may have no buffer. It counts as a success with size 0, so its
    // advance still gets through.
    out->mnWidth = bitmap.buffer ? bitmap.width : 0;
    out->mnRows = bitmap.buffer ? bitmap.rows : 0;
    out->mnPitch = bitmap.pitch;
    // The offsets are given in 1/64 pixel, so a left bearing of 3 becomes 192, while the advance
    // is converted to whole pixels as a float: 640 becomes 10.0.
    out->mnLeft = slot->bitmap_left * 64;
    out->mnTop = slot->bitmap_top * 64;
    out->mfAdvance = static_cast<float>(slot->advance.x / 64.0);
    out->mbMono = mono;
    // Rows read upwards would need a negative pitch: not produced by these render modes.
    return bitmap.pitch >= 0;
}

bool OTFFont::GetDescription(FontDescription* description) {
    if (!mbOpen || !description) return false;
    *description = mDescription;
    return true;
}

bool OTFFont::GetMetrics(FontMetrics* metrics) {
    if (!mbOpen || !metrics) return false;
    if (mDescription.mnEffects && !mbMetricsAdjusted && mpFaceData) {
        QZ::Thread::FutexLock lock(mpFaceData->GetFutex());
        if (EffectRenderer* renderer = PreparedRenderer()) {
            int32_t left, top, right, bottom;
            // With margins of 2 above and 3 below, an ascent of 14 becomes 16, a descent of -4
            // becomes -7 and a line height of 18 becomes 23.
            renderer->GetMargins(&left, &top, &right, &bottom);
            FontMetrics& f = mMetrics;
            f.mfHAdvanceXMax += static_cast<float>(left + right);
            f.mfAscent += static_cast<float>(top);
            f.mfDescent -= static_cast<float>(bottom);
            f.mfBaseline += static_cast<float>(top);
            // Grown by both margins; the allowance for a fractional baseline stays.
            f.mfLineHeight += static_cast<float>(top + bottom);
            f.mfXHeight += static_cast<float>(top);
            f.mfCapsHeight += static_cast<float>(top);
            f.mfUnderlinePosition -= static_cast<float>(bottom);
            f.mfOverlinePosition += static_cast<float>(top);
        }
        // Set even when there was no renderer, so later calls do not try again.
        mbMetricsAdjusted = true;
    }
    *metrics = mMetrics;
    return true;
}

// Draws the glyph and reports its measures. The bitmap stays in the glyph slot of the face, where
// RenderGlyph picks it up, so the caller must hold the face lock across both steps.
bool OTFFont::RenderWithKit(uint16_t glyph, float xFraction, float yFraction, GlyphMetrics* metrics) {
    const bool mono = mDescription.mnSmooth != 1;
    FT_Int32 flags = Hinted() ? (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL) : FT_LOAD_NO_HINTING;
    if (glyph >= mpFace->num_glyphs || FT_Load_Glyph(mpFace, glyph, flags) != 0) return false;
    FT_GlyphSlot slot = mpFace->glyph;
    // The shift is in 26.6 units, so half a pixel is 32. It has to come before rasterising, and
    // embedded bitmaps cannot be shifted this way.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && (xFraction != 0.0f || yFraction != 0.0f))
        FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(xFraction * 64), static_cast<FT_Pos>(yFraction * 64));
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return false;
    metrics->mfWidth = static_cast<float>(slot->bitmap.width);
    metrics->mfHeight = static_cast<float>(slot->bitmap.rows);
    metrics->mfLeft = static_cast<float>(slot->bitmap_left);
    metrics->mfTop = static_cast<float>(slot->bitmap_top);
    metrics->mfAdvance = static_cast<float>(slot->advance.x / 64.0);
    return true;
}

// Measures a glyph by really drawing it, at no fractional offset, and remembers the result. A null
// metrics pointer just fills the cache.
bool OTFFont::GetGlyphMetrics(uint16_t glyph, GlyphMetrics* metrics) {
    if (!mpFaceData) return false;
    QZ::Thread::FutexLock lock(mpFaceData->GetFutex());
    const auto it = mCache.find(glyph);
    if (it != mCache.end()) {
        if (metrics) *metrics = it->second;
        return true;
    }
    GlyphMetrics rendered;
    if (!mpFace) return false;
    if (EffectRenderer* renderer = PreparedRenderer()) {
        EffectRenderBuffer& buffer = EffectRenderBuffer::Get();
        // The face lock is taken before the buffer lock, as in RenderGlyph; the reverse order
        // elsewhere could deadlock. The results are read after the unlock because they live in
        // this font's renderer, which the face lock covers.
        buffer.Lock(this, mpAllocator);
        renderer->Run(this, glyph);
        buffer.Unlock();
        rendered = GlyphMetrics{static_cast<float>(renderer->mnOutWidth), static_cast<float>(renderer->mnOutHeight),
                                renderer->mfOutLeft, renderer->mfOutTop, renderer->mfOutAdvance};
    } else if (!RenderWithKit(glyph, 0, 0, &rendered)) {
        return false;
    }
    mCache.emplace(glyph, rendered);
    if (metrics) *metrics = rendered;
    return true;
}

// On true, both the lock and the image stay with the caller until ReleaseGlyphImage, called once
// per success on the same thread. On false nothing is held. The font has one image, so the next
// render overwrites it. The ignorable glyph succeeds with an empty image.
bool OTFFont::RenderGlyph(GlyphImage** image, uint16_t glyph, float xFraction, float yFraction) {
    if (!mpFaceData) return false;
    QZ::Thread::Futex& futex = mpFaceData->GetFutex();
    futex.Lock();
    if (!mpFace) {
        futex.Unlock();
        return false;
    }
    mImage = GlyphImage();
    mImage.mnBitsPerPixel = mDescription.mnSmooth == 1 ? 8 : 1;
    EffectRenderer* renderer = glyph != kGlyphIgnorable ? PreparedRenderer() : nullptr;
    if (renderer) {
        EffectRenderBuffer& buffer = EffectRenderBuffer::Get();
        buffer.Lock(this, mpAllocator);
        renderer->Run(this, glyph);
        const GlyphMetrics metrics{static_cast<float>(renderer->mnOutWidth), static_cast<float>(renderer->mnOutHeight),
                                   renderer->mfOutLeft, renderer->mfOutTop, renderer->mfOutAdvance};
        mImage.mnBitsPerPixel = 32;
        mImage.mnWidth = renderer->mnOutWidth;
        mImage.mnHeight = renderer->mnOutHeight;
        mImage.mnPitch = static_cast<int32_t>(mImage.mnWidth * 4);
        mImagePixels.resize(size_t{mImage.mnWidth} * mImage.mnHeight * 4);
        // Cuts the glyph's box out of the shared buffer. With the box starting at column 4, row 2
        // and a size of 10 by 8, it copies 40 bytes from each of rows 2 to 9.
        for (uint32_t y = 0; y < mImage.mnHeight; ++y)
            std::memcpy(mImagePixels.data() + size_t{y} * mImage.mnPitch,
                        buffer.mImage32.Row(static_cast<uint32_t>(renderer->mBox[1]) + y) + renderer->mBox[0],
                        static_cast<size_t>(mImage.mnPitch));
        mImage.mpData = mImagePixels.empty() ? nullptr : mImagePixels.data();
        mImage.mMetrics = metrics;
        mCache.emplace(glyph, metrics);
        // The buffer lock is kept with the image, and this count tells ReleaseGlyphImage and Close
        // to give it back.
        ++mnEffectHolds;
    } else if (glyph != kGlyphIgnorable) {
        GlyphMetrics metrics;
        // Offsets are cut to 1/64 pixel, FreeType's own step: 0.3 becomes 19/64 = 0.296875.
        // Infinite and NaN offsets count as 0.
        const float fx = std::isfinite(xFraction) ? std::trunc(xFraction * 64) / 64 : 0.0f;
        const float fy = std::isfinite(yFraction) ? std::trunc(yFraction * 64) / 64 : 0.0f;
        if (!RenderWithKit(glyph, fx, fy, &metrics)) {
            futex.Unlock();
            return false;
        }
        const FT_Bitmap& bitmap = mpFace->glyph->bitmap;
        const uint32_t rowBytes = static_cast<uint32_t>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
        mImage.mnWidth = bitmap.width;
        mImage.mnHeight = bitmap.rows;
        mImage.mnPitch = static_cast<int32_t>(rowBytes);
        mImagePixels.resize(size_t{rowBytes} * bitmap.rows);
        for (uint32_t y = 0; bitmap.buffer && y < bitmap.rows; ++y) {
            // A negative pitch means rows stored from the bottom up. They are turned around here,
            // so of 3 rows the last stored becomes row 0 and the image gets a positive pitch.
            const uint8_t* row = bitmap.pitch < 0 ? bitmap.buffer + size_t{bitmap.rows - 1 - y} * rowBytes
                                                  : bitmap.buffer + size_t{y} * rowBytes;
            std::memcpy(mImagePixels.data() + size_t{y} * rowBytes, row, rowBytes);
        }
        mImage.mpData = mImagePixels.empty() ? nullptr : mImagePixels.data();
        mImage.mMetrics = metrics;
        mCache.emplace(glyph, metrics);
    }
    ++mnRendersHeld;
    if (image) *image = &mImage;
    return true;
}

// Undoes one successful RenderGlyph, buffer lock first and face lock last. The counters change
// before the face is unlocked, since that lock guards them. Without a held image the call does
// nothing.
void OTFFont::ReleaseGlyphImage() {
    if (!mpFaceData || mnRendersHeld == 0) return;
    if (mnEffectHolds > 0) {
        EffectRenderBuffer::Get().Unlock();
        --mnEffectHolds;
    }
    --mnRendersHeld;
    mpFaceData->GetFutex().Unlock();
}

OTLayout* OTFFont::GetLayoutTables() { return mLayout.IsLoaded() ? &mLayout : nullptr; }

// The caller holds the face lock, which also covers the memo. Missing characters are remembered
// too, as -1, and so are glyph indices that do not fit 16 bits. On false the output is left
// untouched.
bool OTFFont::LookupChar(uint32_t c, uint16_t* glyph) const {
    if (!mpFace) return false;
    const int32_t found = mCharGlyphs.Get(c, [&] {
        const FT_UInt index = FT_Get_Char_Index(mpFace, c);
        return index == 0 || index > 0xFFFF ? -1 : static_cast<int32_t>(index);
    });
    if (found < 0) return false;
    *glyph = static_cast<uint16_t>(found);
    return true;
}

uint32_t OTFFont::CharsToGlyphs(const char16_t* chars, uint32_t count, uint16_t* glyphs, bool useDefault,
                                uint32_t stride, bool emitMissing) {
    if (!mpFaceData || !mpFace) return 0;
    // Taken once for the whole run, which is why LookupChar does no locking itself.
    QZ::Thread::FutexLock lock(mpFaceData->GetFutex());
    return MapChars(chars, count, glyphs, useDefault, stride, emitMissing,
                    [this](uint32_t c, uint16_t* g) { return LookupChar(c, g); });
}

uint32_t OTFFont::CharsToGlyphs8(const char* chars, uint32_t count, uint16_t* glyphs, bool useDefault,
                                 uint32_t stride, bool emitMissing) {
    if (!mpFaceData || !mpFace) return 0;
    QZ::Thread::FutexLock lock(mpFaceData->GetFutex());
    return MapChars(chars, count, glyphs, useDefault, stride, emitMissing,
                    [this](uint32_t c, uint16_t* g) { return LookupChar(c, g); });
}

bool OTFFont::HasGlyphForChar(uint32_t c, int script) {
    // Here the lock is taken inside the lookup, so the rule itself runs without it.
    return HasGlyphForCharRule(c, script, [this](uint32_t ch, uint16_t* g) {
        if (!mpFaceData) return false;
        QZ::Thread::FutexLock lock(mpFaceData->GetFutex());
        return LookupChar(ch, g);
    });
}

bool OTFFont::GetKerning(uint16_t first, uint16_t second, float out[2], uint32_t flags) {
    float result[2] = {0.0f, 0.0f};
    bool found = false;
    if (mpFaceData && mpFace) {
        QZ::Thread::FutexLock lock(mpFaceData->GetFutex());
        if (mbHasKerning && mMetrics.mnFixedPitch != 1 && mnUnitsPerEm) {
            if (flags & kKerningReversed) std::swap(first, second);
            // Built after the swap, so a reversed query shares the entry of the plain one; glyphs
            // 3 and 5 give 0x00030005. The value is kept in font units, which lets it survive a
            // change of size.
            const int32_t kern = mKerning.Get(uint32_t{first} << 16 | second, [&] {
                FT_Vector unscaled{};
                return FT_Get_Kerning(mpFace, first, second, FT_KERNING_UNSCALED, &unscaled) == 0
                           ? static_cast<int32_t>(unscaled.x) : 0;
            });
            if (kern != 0) {
                // At resolution 96 and 2048 units per em, -100 units at size 12 give -0.78 pixels.
                // The second component is nonzero when the transform tilts the baseline.
                const double units = static_cast<double>(kern) * mnResolution / 72.0 / mnUnitsPerEm;
                result[0] = static_cast<float>(units * mfScale[0]);
                result[1] = static_cast<float>(units * mfScale[2]);
                found = true;
            }
        }
    }
    if (out) {
        out[0] = result[0];
        out[1] = result[1];
    }
    return found;
}

}  // namespace QZText
