// The PNG decoder: its own chunk walk, row filters and pixel conversion; zlib inflates. Every
// colour type and bit depth of the format is decoded, interlaced or not, as libpng does with the
// transforms of a texture upload (palette expanded with its tRNS alpha, grey to RGB, 16-bit samples
// cut to their high byte, alpha 255 where the image has none).

#include "graphics/TextureImage.h"

#include "core/io/IStream.h"

#include <emmintrin.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace QZ::Graphics {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

enum ColourType : uint8_t { kGrey = 0, kTruecolour = 2, kPalette = 3, kGreyAlpha = 4, kTruecolourAlpha = 6 };

uint32_t ReadBig32(const uint8_t* p) {
    // Reads big-endian, the byte order of PNG integers: 00 00 00 0D gives 13. Each byte is widened
    // before its shift, since a top byte of 0x80 or more shifted by 24 would not fit a signed int.
    // The caller must have checked that 4 bytes are readable.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool ChunkIs(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Samples per pixel. A palette pixel counts as one because the row holds its index, not its
// colour. The 0 for other types is not met while decoding, as DepthFitsType has refused them by
// then.
uint32_t ChannelCount(uint8_t colourType) {
    switch (colourType) {
    case kGrey: return 1;
    case kTruecolour: return 3;
    case kPalette: return 1;
    case kGreyAlpha: return 2;
    case kTruecolourAlpha: return 4;
    default: return 0;
    }
}

// Accepts just the depth and colour type pairs that Converter::Row can handle. Low depths exist
// only for single-channel types, so Sample never has to step over several channels.
bool DepthFitsType(uint8_t depth, uint8_t colourType) {
    switch (colourType) {
    case kGrey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kTruecolour:
    case kGreyAlpha:
    case kTruecolourAlpha: return depth == 8 || depth == 16;
    default: return false;
    }
}

struct Header {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint8_t mDepth = 0;
    uint8_t mColourType = 0;
    uint8_t mInterlace = 0;
};

// Bytes of one row of `width` pixels, without its filter byte.
size_t RowBytes(const Header& header, uint32_t width) {
    // Rows are padded to a whole byte, so the bit count is rounded up: 10 pixels of 1 bit are 10
    // bits, and (10 + 7) / 8 gives 2 bytes. The product is taken in 64 bits so that it cannot
    // wrap.
    const uint64_t bits = uint64_t{width} * header.mDepth * ChannelCount(header.mColourType);
    return static_cast<size_t>((bits + 7) / 8);
}

// The seven passes of Adam7: first column and row, column and row steps.
struct Pass {
    uint32_t mX0, mY0, mDx, mDy;
};
// The data stores the passes in this order, so the order of the table matters. Each pixel belongs
// to exactly one pass, so together they fill the image without overwriting one another.
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Counts the columns or rows a pass has on one side of the image, rounding up. For side 5, start
// 4, step 8 it is (1 + 7) / 8 = 1; for side 4 the pass starts outside the image and the result is
// 0, which also keeps the unsigned subtraction from wrapping.
uint32_t PassSide(uint32_t side, uint32_t start, uint32_t step) {
    return side > start ? (side - start + step - 1) / step : 0;
}

// Picks the neighbour (a left, b above, c above left) closest to a + b - c. Ties go to a, then b,
// and this order must be kept or rows decode wrongly. With a = 10, b = 20, c = 15 the estimate is
// 15, the distances are 5, 5 and 0, and c is chosen. The estimate can run from -255 to 510, hence
// int arguments.
uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    int pa = p - a, pb = p - b, pc = p - c;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Sub, Average and Paeth for pixels of 4 bytes, one pixel at a time in 16-bit lanes; the byte-wise
// loops below are several times slower on truecolour images with alpha. (For 3-byte pixels the
// byte-wise loops are as fast.)
void UnfilterPixels4(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t size) {
    const __m128i zero = _mm_setzero_si128();
    constexpr size_t kBpp = 4;
    // Copies exactly 4 bytes, so the last pixel does not read past the row and no alignment is
    // needed, then widens each byte to a 16-bit lane.
    auto load = [&](const uint8_t* p) {
        uint32_t word = 0;
        std::memcpy(&word, p, kBpp);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), zero);
    };
    auto store = [&](uint8_t* p, __m128i value) {
        const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(value, zero)));
        std::memcpy(p, &word, kBpp);
    };
    const __m128i low = _mm_set1_epi16(0xFF);
    // The left and upper-left neighbours start as zero, which is what the filters assume before
    // the first pixel. The first pixel thus needs no separate case, unlike in the byte-wise loops.
    __m128i a = zero;
    __m128i c = zero;
    for (size_t i = 0; i + kBpp <= size; i += kBpp) {
        const __m128i x = load(row + i);
        const __m128i b = load(previous + i);
        __m128i predictor;
        if (filter == 1) {
            predictor = a;
        } else if (filter == 3) {
            // The sum of two bytes reaches 510, which fits the 16-bit lane, so no carry is lost
            // before halving.
            predictor = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        } else {
            // With the estimate a + b - c, the distance to a is b - c, to b is a - c, and to c is
            // the sum of those two. The maximum of a value and its negation then gives the
            // absolute value, as SSE2 has no 16-bit instruction for it.
            __m128i pa = _mm_sub_epi16(b, c);
            __m128i pb = _mm_sub_epi16(a, c);
            __m128i pc = _mm_add_epi16(pa, pb);
            pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
            pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
            pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
            const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
            // The masks are made exclusive in the order a, b, c, which gives the same tie-breaking
            // as Paeth. Exactly one of them is set in each lane, so the three masked values can
            // simply be combined with OR.
            const __m128i isA = _mm_cmpeq_epi16(smallest, pa);
            const __m128i isB = _mm_andnot_si128(isA, _mm_cmpeq_epi16(smallest, pb));
            const __m128i isC = _mm_andnot_si128(_mm_or_si128(isA, isB), _mm_set1_epi16(-1));
            predictor = _mm_or_si128(_mm_or_si128(_mm_and_si128(isA, a), _mm_and_si128(isB, b)),
                                     _mm_and_si128(isC, c));
        }
        // Filter sums wrap modulo 256. Without this mask the saturating pack in store would turn a
        // sum such as 300 into 255 instead of 44, and the next pixel would start from a wrong left
        // neighbour.
        a = _mm_and_si128(_mm_add_epi16(x, predictor), low);
        c = b;
        store(row + i, a);
    }
}

// Undoes the filter of one row in place; `previous` is the row above, unfiltered, or null for
// the first row. A filter type above 4 leaves the row as it is.
void Unfilter(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t size, size_t bpp) {
    // A pixel is 4 bytes for 8-bit truecolour with alpha and also for 16-bit grey with alpha.
    // Filter 2 stays with the plain loop because it does not depend on the pixel to the left, and
    // a first row goes below because the vector version reads `previous`.
    if (previous && (filter == 1 || filter == 3 || filter == 4) && bpp == 4) {
        UnfilterPixels4(filter, row, previous, size);
        return;
    }
    switch (filter) {
    case 1:
        // Starts at bpp because the first pixel has no left neighbour and is stored as it is. The
        // loop must run forwards: row[i - bpp] has to be already unfiltered.
        for (size_t i = bpp; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
        break;
    case 2:
        if (!previous) break;
        for (size_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
        break;
    case 3:
        if (!previous) {
            for (size_t i = bpp; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + (row[i - bpp] >> 1));
            break;
        }
        for (size_t i = 0; i < bpp && i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + (previous[i] >> 1));
        for (size_t i = bpp; i < size; ++i) {
            // The sum is taken in unsigned, not in a byte: 200 and 101 give 301, halved to 150,
            // whereas a sum cut to 8 bits would give 22.
            row[i] = static_cast<uint8_t>(row[i] + ((unsigned{row[i - bpp]} + previous[i]) >> 1));
        }
        break;
    case 4:
        if (!previous) {
            // With nothing above, the predictor is always the left neighbour.
            for (size_t i = bpp; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
            break;
        }
        // For the first pixel the left and upper-left neighbours count as zero, so the predictor
        // is the byte above.
        for (size_t i = 0; i < bpp && i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
        for (size_t i = bpp; i < size; ++i) {
            row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - bpp], previous[i], previous[i - bpp]));
        }
        break;
    default:
        break;
    }
}

// Turns one unfiltered row of `count` pixels into words, the i-th going to out[i * step].
struct Converter {
    const Header& mHeader;
    // The full 256 entries are needed because an 8-bit index is looked up without a range check.
    const uint32_t* mPalette;  // 256 words

    void Row(const uint8_t* row, uint32_t count, uint32_t* out, uint32_t step) const {
        const uint8_t depth = mHeader.mDepth;
        switch (mHeader.mColourType) {
        case kTruecolourAlpha: {
            const size_t size = depth == 16 ? 8 : 4;
            // Distance between the high bytes of neighbouring samples. Samples of 16 bits are
            // big-endian, so the first byte is the high one: red is at row[0], green at row[2],
            // blue at row[4] and alpha at row[6].
            const size_t o = depth == 16 ? 2 : 1;
            // The common case without a step multiplication; it gives the same words as the
            // general loop below.
            if (depth == 8 && step == 1) {
                for (uint32_t x = 0; x < count; ++x, row += 4) {
                    out[x] = uint32_t{row[3]} << 24 | uint32_t{row[0]} << 16 | uint32_t{row[1]} << 8 | row[2];
                }
                return;
            }
            for (uint32_t x = 0; x < count; ++x, row += size) {
                out[size_t{x} * step] = uint32_t{row[3 * o]} << 24 | uint32_t{row[0]} << 16 |
                                        uint32_t{row[o]} << 8 | row[2 * o];
            }
            return;
        }
        case kTruecolour: {
            const size_t o = depth == 16 ? 2 : 1;
            for (uint32_t x = 0; x < count; ++x, row += 3 * o) {
                out[size_t{x} * step] = 0xFF000000u | uint32_t{row[0]} << 16 | uint32_t{row[o]} << 8 | row[2 * o];
            }
            return;
        }
        case kGreyAlpha: {
            const size_t o = depth == 16 ? 2 : 1;
            for (uint32_t x = 0; x < count; ++x, row += 2 * o) {
                const uint32_t g = row[0];
                out[size_t{x} * step] = uint32_t{row[o]} << 24 | g << 16 | g << 8 | g;
            }
            return;
        }
        case kGrey:
            if (depth >= 8) {
                const size_t o = depth == 16 ? 2 : 1;
                for (uint32_t x = 0; x < count; ++x, row += o) {
                    const uint32_t g = row[0];
                    out[size_t{x} * step] = 0xFF000000u | g << 16 | g << 8 | g;
                }
                return;
            }
            // Low depths scale to 8 bits by repeating their bits, as libpng expands them.
            for (uint32_t x = 0; x < count; ++x) {
                // For depth 2 the sample 2 (binary 10) becomes 2 * 0x55 = 0xAA, and for depth 4
                // the sample 9 becomes 0x99. The largest sample of each depth reaches 0xFF, so
                // white stays white.
                const uint32_t g = Sample(row, x) * (depth == 1 ? 0xFF : depth == 2 ? 0x55 : 0x11);
                out[size_t{x} * step] = 0xFF000000u | g << 16 | g << 8 | g;
            }
            return;
        case kPalette:
            if (depth == 8) {
                for (uint32_t x = 0; x < count; ++x) out[size_t{x} * step] = mPalette[row[x]];
                return;
            }
            for (uint32_t x = 0; x < count; ++x) out[size_t{x} * step] = mPalette[Sample(row, x)];
            return;
        default:
            return;
        }
    }

    // The x-th sample of a row of depth 1, 2 or 4, most significant bits first.
    uint32_t Sample(const uint8_t* row, uint32_t x) const {
        const uint32_t depth = mHeader.mDepth;
        const uint32_t bit = x * depth;
        // For depth 2 and x = 5 the bit offset is 10: byte 1, shift 8 - 2 - 2 = 4, then the mask
        // 3. Samples of these depths never straddle two bytes, so one byte is enough.
        const uint32_t shift = 8 - depth - (bit & 7);
        return (row[bit >> 3] >> shift) & ((1u << depth) - 1);
    }
};

// Inflates the IDAT chunks' data, read in place, a row at a time: only two rows are held.
class RowInflater {
public:
    explicit RowInflater(const std::vector<std::pair<const uint8_t*, uint32_t>>& pieces) : mPieces(pieces) {
        // The zeroed stream makes zlib use its own allocator. A failed start is remembered in
        // mReady, so Fill answers false and the destructor does not end a stream that was never
        // set up.
        mReady = inflateInit(&mStream) == Z_OK;
    }
    ~RowInflater() {
        if (mReady) inflateEnd(&mStream);
    }
    RowInflater(const RowInflater&) = delete;
    RowInflater& operator=(const RowInflater&) = delete;

    // Fills out[0, size) or answers false when the data ends or breaks first.
    bool Fill(uint8_t* out, size_t size) {
        if (!mReady) return false;
        mStream.next_out = out;
        mStream.avail_out = static_cast<uInt>(size);
        while (mStream.avail_out > 0) {
            if (mStream.avail_in == 0) {
                if (mNext == mPieces.size()) return false;
                // The cast is there for the type of zlib's next_in; inflate does not write to its
                // input.
                mStream.next_in = const_cast<Bytef*>(mPieces[mNext].first);
                mStream.avail_in = mPieces[mNext].second;
                ++mNext;
                continue;
            }
            // The call that completes the last row may report Z_STREAM_END rather than Z_OK, so a
            // result other than Z_OK still counts as success if the buffer was filled.
            if (inflate(&mStream, Z_NO_FLUSH) != Z_OK) return mStream.avail_out == 0;
        }
        return true;
    }

private:
    // Held by reference: the list, and the image data its pointers lead into, must outlive the
    // inflater.
    const std::vector<std::pair<const uint8_t*, uint32_t>>& mPieces;
    z_stream mStream{};
    size_t mNext = 0;
    bool mReady = false;
};

}  // namespace

// Returns 0 on success and -1 on failure, writing the outputs only on success. The caller then
// owns *pixels, an array from new[] of pow2Width * pow2Height words with rows pow2Width words
// apart. The words are always 32 bits, while bitsPerPixel describes the source: 64 for 16-bit
// truecolour with alpha, and 8 for 1-bit grey, since low depths count as a whole byte.
int DecodePngImage(const uint8_t* data, uint32_t length, uint32_t** pixels, int32_t* width,
                   int32_t* height, int32_t* pow2Width, int32_t* pow2Height, int32_t* bitsPerPixel,
                   const uint8_t* substitutePalette) {
    if (!data || length < 9 || std::memcmp(data, kSignature, 8) != 0) return -1;
    if (!pixels || !width || !height || !pow2Width || !pow2Height || !bitsPerPixel) return -1;

    Header header;
    bool haveHeader = false;
    uint32_t paletteCount = 0;
    const uint8_t* paletteBytes = nullptr;
    uint32_t alphaCount = 0;
    const uint8_t* alphaBytes = nullptr;
    // Pointers into `data` rather than copies, as are paletteBytes and alphaBytes, so the input
    // must stay valid until the function returns.
    std::vector<std::pair<const uint8_t*, uint32_t>> compressed;

    // Chunks: length, type, data, CRC (not checked). One that runs past the buffer fails the
    // image; so does a first chunk other than IHDR.
    uint64_t position = 8;
    bool first = true;
    while (position < length) {
        // 12 bytes is the smallest chunk: length, type and CRC with no body. This makes the reads
        // of size and type below stay inside the buffer.
        if (length - position < 12) return -1;
        const uint32_t size = ReadBig32(data + position);
        const uint8_t* type = data + position + 4;
        // Added in 64 bits: in 32 bits a size of 0xFFFFFFFF plus 12 would wrap to 11 and pass the
        // test.
        if (uint64_t{size} + 12 > length - position) return -1;
        const uint8_t* body = data + position + 8;
        if (first && !ChunkIs(type, "IHDR")) return -1;
        first = false;
        if (ChunkIs(type, "IHDR")) {
            // An IHDR of another size is passed over, which leaves haveHeader unset unless a
            // proper one follows, and the image is then refused after the walk.
            if (size == 13) {
                header.mWidth = ReadBig32(body);
                header.mHeight = ReadBig32(body + 4);
                header.mDepth = body[8];
                header.mColourType = body[9];
                header.mInterlace = body[12];
                haveHeader = true;
            }
        } else if (ChunkIs(type, "PLTE")) {
            // A length that is not a multiple of 3 cannot be RGB triples, and the chunk is
            // ignored. A palette image left without entries is refused further down.
            if (size % 3 == 0) {
                paletteCount = size / 3;
                paletteBytes = body;
            }
        } else if (ChunkIs(type, "IDAT")) {
            if (size > 0) compressed.emplace_back(body, size);
        } else if (ChunkIs(type, "tRNS")) {
            alphaCount = size;
            alphaBytes = body;
        } else if (ChunkIs(type, "IEND")) {
            break;
        }
        position += uint64_t{size} + 12;
    }

    // Checked after the walk and before any size is computed, since the row sizes and the
    // converter rely on a valid depth and type pair.
    if (!haveHeader || !DepthFitsType(header.mDepth, header.mColourType) || header.mInterlace > 1) {
        return -1;
    }
    if (header.mWidth == 0 || header.mHeight == 0 || header.mWidth > kMaxTextureImageSide ||
        header.mHeight > kMaxTextureImageSide) {
        return -1;
    }
    const bool palette = header.mColourType == kPalette;
    if (palette && (paletteCount < 1 || paletteCount > 256)) return -1;

    // Filtering works on whole bytes: the bytes of one pixel, at least one.
    const size_t channels = ChannelCount(header.mColourType);
    const size_t filterBpp = (header.mDepth < 8 ? 1 : header.mDepth / 8) * channels;

    // Indexes past the palette give opaque black.
    uint32_t paletteWords[256];
    for (uint32_t& word : paletteWords) word = 0xFF000000u;
    if (palette) {
        // A substitute palette has its RGB triples after 4 leading bytes and must hold 4 + 3 *
        // paletteCount bytes, 772 for a full palette. The entry count still comes from PLTE and
        // the alpha from tRNS.
        const uint8_t* colours = substitutePalette ? substitutePalette + 4 : paletteBytes;
        for (uint32_t i = 0; i < paletteCount; ++i) {
            // tRNS may be shorter than the palette, and the entries it does not reach are opaque.
            // Its surplus bytes are not read, as the loop ends at paletteCount.
            const uint32_t alpha = i < alphaCount ? alphaBytes[i] : 0xFF;
            paletteWords[i] = alpha << 24 | uint32_t{colours[i * 3]} << 16 |
                              uint32_t{colours[i * 3 + 1]} << 8 | colours[i * 3 + 2];
        }
    }

    const uint32_t p2w = PowerOfTwoSize(header.mWidth);
    const uint32_t p2h = PowerOfTwoSize(header.mHeight);
    uint32_t* out = new uint32_t[size_t{p2w} * p2h];
    // new[] leaves the words uninitialised and the loop below writes only inside the width and
    // height of the image, so the rest of the buffer depends on this call.
    ZeroTextureImagePadding(out, header.mWidth, header.mHeight, p2w, p2h);

    // Each pass (one without interlacing) is a run of rows, each a filter byte and its data.
    const Converter converter{header, paletteWords};
    // No pass is wider than the image, so one full row plus its filter byte is large enough for
    // all of them.
    const size_t largestRow = RowBytes(header, header.mWidth) + 1;
    std::unique_ptr<uint8_t[]> rowBuffers(new uint8_t[largestRow * 2]);
    RowInflater inflater(compressed);
    const uint32_t passCount = header.mInterlace ? 7 : 1;
    for (uint32_t p = 0; p < passCount; ++p) {
        const Pass pass = header.mInterlace ? kAdam7[p] : Pass{0, 0, 1, 1};
        const uint32_t passWidth = PassSide(header.mWidth, pass.mX0, pass.mDx);
        const uint32_t passHeight = PassSide(header.mHeight, pass.mY0, pass.mDy);
        // An empty pass has nothing in the data, not even filter bytes. Reading a row for it would
        // shift everything after it.
        if (passWidth == 0 || passHeight == 0) continue;
        const size_t rowBytes = RowBytes(header, passWidth);
        // Filtering starts afresh in each pass, so its first row must not refer to the last row of
        // the pass before.
        const uint8_t* previous = nullptr;
        for (uint32_t y = 0; y < passHeight; ++y) {
            // The two halves of the buffer alternate: row 0 uses the first, row 1 the second, row
            // 2 the first again. The row above therefore stays intact while the current one is
            // unfiltered.
            uint8_t* line = rowBuffers.get() + (y & 1) * largestRow;
            if (!inflater.Fill(line, rowBytes + 1)) {
                delete[] out;
                return -1;
            }
            uint8_t* row = line + 1;
            // Must come before the conversion. The converter writes only to `out`, so the
            // unfiltered bytes are still there to serve as `previous` for the next row.
            Unfilter(line[0], row, previous, rowBytes, filterBpp);
            // In the pass {2, 0, 4, 4}, row 1 lands on image row 4 and its pixels on columns 2, 6,
            // 10 and so on. PassSide keeps the last of them inside the image.
            const size_t outY = size_t{pass.mY0} + size_t{y} * pass.mDy;
            converter.Row(row, passWidth, out + outY * p2w + pass.mX0, pass.mDx);
            previous = row;
        }
    }

    *pixels = out;
    *width = static_cast<int32_t>(header.mWidth);
    *height = static_cast<int32_t>(header.mHeight);
    *pow2Width = static_cast<int32_t>(p2w);
    *pow2Height = static_cast<int32_t>(p2h);
    *bitsPerPixel = static_cast<int32_t>(filterBpp * 8);
    return 0;
}

bool LoadPngImageFromStream(QZ::IO::IStream* stream, TextureImage* image) {
    if (!stream || !image) return false;
    const int32_t size = stream->GetSize();
    if (size < 0) return false;
    // At least one byte is allocated; an empty stream skips the read loop and is then refused by
    // the decoder for its length.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size > 0 ? size : 1]);
    uint32_t got = 0;
    // Read may deliver fewer bytes than asked for, so it is repeated until the whole size has
    // arrived. A result of 0 or less fails the load, which also keeps the loop from running
    // forever on a stream that ends early.
    while (got < static_cast<uint32_t>(size)) {
        const int32_t n = stream->Read(buffer.get() + got, static_cast<uint32_t>(size) - got);
        if (n <= 0) return false;
        got += static_cast<uint32_t>(n);
    }
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0, pow2Width = 0, pow2Height = 0, bitsPerPixel = 0;
    if (DecodePngImage(buffer.get(), static_cast<uint32_t>(size), &pixels, &width, &height, &pow2Width,
                       &pow2Height, &bitsPerPixel, nullptr) != 0) {
        return false;
    }
    // The image is filled in only after a successful decode, so a failure leaves it as it was.
    // From here mPixels holds the array that DecodePngImage allocated with new[].
    image->mPixels = pixels;
    image->mWidth = width;
    image->mHeight = height;
    image->mPow2Width = pow2Width;
    image->mPow2Height = pow2Height;
    image->mBitsPerPixel = bitsPerPixel;
    return true;
}

}  // namespace QZ::Graphics
