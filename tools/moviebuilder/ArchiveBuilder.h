#pragma once
// Builds what a movie archive holds besides its images, from the stored formats: pre-triangulated
// geometry (".geo"), the texture dictionary ("texdic.bin"), TGA atlases, and the ".big" archive
// itself ("BIGF" header, big-endian directory) with members stored plain or packed as raw deflate.

#include <cstdint>
#include <string>
#include <vector>

namespace MovieBuilder {

struct GeoPart {
    uint32_t kind = 1;             // 1 solid, 4 and 5 bitmap-filled, 6 lines
    std::vector<float> vertices;   // six floats a triangle
    uint32_t colour = 0xFF000000;  // 0xAARRGGBB
    float textureMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
    uint32_t bitmapSlot = 0;
};

struct GeoShape {
    uint32_t character = 0;
    std::vector<GeoPart> parts;
};

// The magic, the shape table, the part arrays, the part records and their vertices, little-endian.
std::vector<uint8_t> BuildGeometry(const std::vector<GeoShape>& shapes);

struct TextureEntry {
    int32_t textureId = 0;  // named "<id>.tga"
    uint8_t atlas = 0;      // in "image<atlas>.tga"
    int16_t x = 0, y = 0;
};

// The atlas count, then one 26-byte record a texture.
std::vector<uint8_t> BuildTextureDictionary(uint8_t atlasCount, const std::vector<TextureEntry>& entries);

// A TGA image of type 2 (8/16/24/32 bits), 3 (8 bits) or 10 (run-length, 24/32 bits). `pixels` are
// R, G, B(, A) for 24 and 32 bits (stored B, G, R(, A)), raw bytes otherwise; rows in stored order.
std::vector<uint8_t> BuildTga(uint8_t type, uint16_t width, uint16_t height, uint8_t bits,
                              const std::vector<uint8_t>& pixels);

struct ArchiveMember {
    std::string name;
    std::vector<uint8_t> data;
    bool packed = false;  // raw deflate behind a family-0x12 header
};

std::vector<uint8_t> BuildArchive(const std::vector<ArchiveMember>& members);

// A member's bytes packed as raw deflate with its header (4-byte size fields from 16 MiB on).
std::vector<uint8_t> PackDeflate(const std::vector<uint8_t>& data);

}  // namespace MovieBuilder
