#pragma once
// Fixtures of the text-engine tests: fonts made by tools/textfont_writer.py, streams over bytes, a
// counting allocator and a texture listener that fills pages with their own coordinates.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/io/FileStream.h"
#include "core/io/QZStreamMemory.h"
#include "core/runtime/Allocator.h"
#include "tests/support/TestSupport.h"
#include "text/FontTexture.h"
#include "text/OTFFont.h"

namespace QZTextTest {

// Runs the writer over a JSON spec and returns the file it made.
inline std::vector<uint8_t> WriteFont(const std::string& specJson) {
    QZTest::TempDir dir;
    QZTest::WriteFileText(dir / "spec.json", specJson);
    const auto result = QZTest::RunCommand(
        {QZTest::Python(), QZTest::ToolPath("textfont_writer.py"), dir / "spec.json", dir / "font"});
    EXPECT_EQ(result.mExitCode, 0) << specJson;
    return QZTest::ReadFileBytes(dir / "font");
}

// One run of the writer for several specs, in order.
inline std::vector<std::vector<uint8_t>> WriteFonts(const std::vector<std::string>& specs) {
    QZTest::TempDir dir;
    std::string list = "[";
    for (size_t i = 0; i < specs.size(); ++i) list += (i ? "," : "") + specs[i];
    QZTest::WriteFileText(dir / "specs.json", list + "]");
    const auto result = QZTest::RunCommand(
        {QZTest::Python(), QZTest::ToolPath("textfont_writer.py"), dir / "specs.json", dir / "font"});
    EXPECT_EQ(result.mExitCode, 0);
    std::vector<std::vector<uint8_t>> fonts;
    for (size_t i = 0; i < specs.size(); ++i) fonts.push_back(QZTest::ReadFileBytes(dir / ("font." + std::to_string(i))));
    return fonts;
}

// A memory stream over a copy of the bytes, holding one reference.
class Stream {
public:
    explicit Stream(const std::vector<uint8_t>& bytes)
        : mpStream(new QZStreamMemory(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()))) {
        mpStream->AddRef();
    }
    ~Stream() { mpStream->Release(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    QZ::IO::IStream* get() const { return mpStream; }

private:
    QZStreamMemory* mpStream;
};

class CountingAllocator : public ICoreAllocator {
public:
    using ICoreAllocator::Alloc;
    void* Alloc(uint32_t size, const char*, uint32_t) override {
        ++mnLive;
        return std::malloc(size ? size : 1);
    }
    void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t, uint32_t) override {
        return Alloc(size, name, flags);
    }
    void Free(void* block, uint32_t) override {
        if (block) --mnLive;
        std::free(block);
    }
    std::atomic<int> mnLive{0};
};

// Fills each page it loads with a pattern telling where each pixel is: bytes (column, column >> 8,
// row, row >> 8). Pages larger than `maxSize` are refused.
class PatternListener : public QZText::TextureListener {
public:
    explicit PatternListener(uint32_t maxSize = 1024) : mnMaxSize(maxSize) {}
    void GlyphPlaced(QZText::Font*, uint16_t glyph, const QZText::GlyphTexCoords* coords) override {
        mPlaced.push_back({glyph, *coords});
    }
    uint32_t LoadTexture(QZText::FontTexture* page) override {
        ++mnLoads;
        if (!page->GetSourceStream() || page->GetSize() > mnMaxSize) return 0;
        const uint32_t size = page->GetSize();
        auto& pixels = page->Pixels();
        pixels.resize(size_t{size} * size * 4);
        for (uint32_t row = 0; row < size; ++row) {
            for (uint32_t column = 0; column < size; ++column) {
                uint8_t* p = &pixels[(size_t{row} * size + column) * 4];
                p[0] = static_cast<uint8_t>(column);
                p[1] = static_cast<uint8_t>(column >> 8);
                p[2] = static_cast<uint8_t>(row);
                p[3] = static_cast<uint8_t>(row >> 8);
            }
        }
        return 100 + mnLoads;
    }
    bool TextureChanged(QZText::FontTexture*, int changed, int loaded) override {
        mChanges.push_back(changed * 10 + loaded);
        return true;
    }

    struct Placed {
        uint16_t mGlyph;
        QZText::GlyphTexCoords mCoords;
    };
    std::vector<Placed> mPlaced;
    std::vector<int> mChanges;
    int mnLoads = 0;
    uint32_t mnMaxSize;
};

inline uint32_t PixelColumn(const uint8_t* p) { return p[0] | p[1] << 8; }
inline uint32_t PixelRow(const uint8_t* p) { return p[2] | p[3] << 8; }

}  // namespace QZTextTest

namespace QZTextTest {

// A face made from an allocator and held by one reference, as the font server holds its faces.
template <typename Face>
class FaceRef {
public:
    explicit FaceRef(ICoreAllocator* allocator = nullptr)
        : mpFace(QZ::Allocator::NewObject<Face>(allocator ? allocator : QZ::Allocator::GetDefaultAllocator(),
                                                "test face", allocator)) {
        mpFace->AddRef();
    }
    ~FaceRef() {
        if (mpFace) mpFace->Release();
    }
    FaceRef(const FaceRef&) = delete;
    FaceRef& operator=(const FaceRef&) = delete;
    Face* operator->() const { return mpFace; }
    Face* get() const { return mpFace; }

private:
    Face* mpFace;
};

}  // namespace QZTextTest

namespace QZTextTest {

// An outline face over a file at 72 dpi (size = pixels), optionally with its layout tables and hinting.
class FileFace {
public:
    FileFace(const std::string& path, float pixels, bool layoutTables = false, bool gridFit = false)
        : mpStream(new QZ::IO::FileStream(path.c_str())) {
        mpStream->AddRef();
        EXPECT_TRUE(mpStream->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0)) << path;
        mFace.SetAllocator(nullptr);
        mFace.SetOption(QZText::kOptionResolution, 72);
        if (!gridFit) mFace.SetOption(QZText::kOptionGridFit, 0);
        if (layoutTables) mFace.SetOption(QZText::kOptionLoadLayoutTables, 1);
        EXPECT_TRUE(mFace.Open(mpStream, 0)) << path;
        mFace.SetSize(pixels);
    }
    ~FileFace() {
        mFace.Close();
        mpStream->Release();
    }
    FileFace(const FileFace&) = delete;
    FileFace& operator=(const FileFace&) = delete;
    QZText::OTFFont* get() { return &mFace; }

private:
    QZ::IO::FileStream* mpStream;
    QZText::OTFFont mFace;
};

}  // namespace QZTextTest
