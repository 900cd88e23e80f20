/*
 * Serialises geometry, texture dictionaries, TGA images and the archive that holds them into byte
 * vectors. Where a count or offset comes before the data it describes, its space is reserved first
 * and patched through the Put helpers once the value is known. Positions are kept as indexes
 * rather than pointers, because growing a vector may move its storage. BuildArchive runs the
 * members marked packed through PackDeflate and lays all bodies out behind one directory.
 */
#include "tools/moviebuilder/ArchiveBuilder.h"

#include <zlib.h>

#include <cstring>

namespace MovieBuilder {

namespace {

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    PutLe32(out, out.size() - 4, v);
}
void AppendFloat(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    AppendLe32(out, v);
}
void AppendBe(std::vector<uint8_t>& out, uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutBe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * (3 - i)));
}

}  // namespace

std::vector<uint8_t> BuildGeometry(const std::vector<GeoShape>& shapes) {
    // The text is 23 characters with the 0x1A, so its terminating NUL completes the 24 bytes
    // copied below.
    static const char kMagic[24] = "Zin PCGL geometry file\x1A";
    std::vector<uint8_t> out(kMagic, kMagic + 24);
    AppendLe32(out, uint32_t(shapes.size()));
    // Offset of the shape table: 24 bytes of magic plus two 4-byte words, the same value `table`
    // takes next.
    AppendLe32(out, 32);
    const size_t table = out.size();
    out.resize(table + 12 * shapes.size());
    for (size_t s = 0; s < shapes.size(); ++s) {
        const GeoShape& shape = shapes[s];
        const size_t array = out.size();
        out.resize(array + 4 * shape.parts.size());
        PutLe32(out, table + 12 * s, shape.character);
        PutLe32(out, table + 12 * s + 4, uint32_t(shape.parts.size()));
        PutLe32(out, table + 12 * s + 8, uint32_t(array));
        for (size_t p = 0; p < shape.parts.size(); ++p) {
            const GeoPart& part = shape.parts[p];
            const size_t record = out.size();
            // A part record is 88 bytes: four words, sixteen floats, two words. Its vertices
            // follow directly, so the word at record + 8 ends up as record + 88.
            PutLe32(out, array + 4 * p, uint32_t(record));
            AppendLe32(out, part.kind);
            AppendLe32(out, uint32_t(part.vertices.size() / 6));
            AppendLe32(out, 0);  // the vertices' offset, below
            AppendLe32(out, part.colour);
            for (float f : part.textureMatrix) AppendFloat(out, f);
            AppendLe32(out, part.bitmapSlot);
            AppendLe32(out, 0);  // the texture record, filled at bind time
            PutLe32(out, record + 8, uint32_t(out.size()));
            for (float f : part.vertices) AppendFloat(out, f);
        }
    }
    return out;
}

std::vector<uint8_t> BuildTextureDictionary(uint8_t atlasCount, const std::vector<TextureEntry>& entries) {
    std::vector<uint8_t> out{atlasCount};
    for (const TextureEntry& e : entries) {
        uint8_t record[26] = {};
        const std::string name = std::to_string(e.textureId) + ".tga";
        // Copying at most 15 bytes keeps byte 15 as the NUL. The longest int32_t name,
        // "-2147483648.tga", is exactly 15 characters.
        std::memcpy(record, name.c_str(), name.size() < 15 ? name.size() : 15);
        record[16] = e.atlas;
        record[18] = uint8_t(uint16_t(e.x));
        record[19] = uint8_t(uint16_t(e.x) >> 8);
        record[20] = uint8_t(uint16_t(e.y));
        record[21] = uint8_t(uint16_t(e.y) >> 8);
        out.insert(out.end(), record, record + 26);
    }
    return out;
}

std::vector<uint8_t> BuildTga(uint8_t type, uint16_t width, uint16_t height, uint8_t bits,
                              const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out(18, 0);
    out[2] = type;
    out[12] = uint8_t(width);
    out[13] = uint8_t(width >> 8);
    out[14] = uint8_t(height);
    out[15] = uint8_t(height >> 8);
    out[16] = bits;
    out[17] = bits == 32 ? 8 : 0;
    const size_t bpp = bits / 8;
    std::vector<uint8_t> stored = pixels;
    if (bpp >= 3) {
        // Swaps the first and third bytes of whole pixels only; green and a fourth alpha byte stay
        // where they are.
        for (size_t i = 0; i + bpp <= stored.size(); i += bpp) std::swap(stored[i], stored[i + 2]);
    }
    if (type != 10) {
        out.insert(out.end(), stored.begin(), stored.end());
        return out;
    }
    const size_t count = stored.size() / bpp;
    auto same = [&](size_t a, size_t b) { return std::memcmp(&stored[a * bpp], &stored[b * bpp], bpp) == 0; };
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            // The low seven bits hold the length less one: two equal pixels give 0x81, the limit
            // of 128 gives 0xFF. One copy of the pixel follows.
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), stored.begin() + long(i * bpp), stored.begin() + long((i + 1) * bpp));
            i += run;
            continue;
        }
        size_t literal = 1;
        // Stops before a pixel that equals its successor, so that the pair opens a run packet. A B
        // C C becomes 0x01 A B, then 0x81 C.
        while (i + literal < count && literal < 128 && !(i + literal + 1 < count && same(i + literal, i + literal + 1))) {
            ++literal;
        }
        out.push_back(uint8_t(literal - 1));
        out.insert(out.end(), stored.begin() + long(i * bpp), stored.begin() + long((i + literal) * bpp));
        i += literal;
    }
    return out;
}

std::vector<uint8_t> PackDeflate(const std::vector<uint8_t>& data) {
    // Three size bytes reach 16,777,215, so 1 << 24 is the first size that needs four. A size of
    // 0x012345 gives the header 12 FB 01 23 45.
    const bool wide = data.size() >= (1u << 24);
    std::vector<uint8_t> out{uint8_t(wide ? 0x92 : 0x12), 0xFB};
    AppendBe(out, uint32_t(data.size()), wide ? 4 : 3);
    z_stream z{};
    // Negative window bits make zlib emit raw deflate, without the zlib header and checksum.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after initialisation because it depends on the stream's settings; it
    // leaves room for the single Z_FINISH call to complete.
    std::vector<uint8_t> packed(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

std::vector<uint8_t> BuildArchive(const std::vector<ArchiveMember>& members) {
    std::vector<std::vector<uint8_t>> bodies;
    size_t directory = 0;
    for (const ArchiveMember& m : members) {
        bodies.push_back(m.packed ? PackDeflate(m.data) : m.data);
        directory += 8 + m.name.size() + 1;
    }
    const uint32_t headerSize = uint32_t(16 + directory);
    std::vector<uint8_t> out{'B', 'I', 'G', 'F'};
    out.resize(16);
    PutBe32(out, 8, uint32_t(members.size()));
    PutBe32(out, 12, headerSize);
    // Bodies start on 4-byte boundaries. A sole member named "x.dat" has a 14-byte entry, so the
    // header is 30 bytes and the body starts at 32.
    size_t offset = (headerSize + 3) & ~size_t(3);
    std::vector<size_t> offsets;
    for (size_t i = 0; i < members.size(); ++i) {
        offsets.push_back(offset);
        AppendBe(out, uint32_t(offset), 4);
        AppendBe(out, uint32_t(bodies[i].size()), 4);
        out.insert(out.end(), members[i].name.begin(), members[i].name.end());
        out.push_back(0);
        offset = (offset + bodies[i].size() + 3) & ~size_t(3);
    }
    // The directory is finished here, so growing to the final offset zero-fills the body area, and
    // the gaps between bodies keep those zeros.
    out.resize(offset, 0);
    for (size_t i = 0; i < members.size(); ++i) std::memcpy(out.data() + offsets[i], bodies[i].data(), bodies[i].size());
    PutBe32(out, 4, uint32_t(out.size()));
    return out;
}

}  // namespace MovieBuilder
