// Also built with ThreadSanitizer: faces on two threads rendering effect glyphs share one buffer.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/io/FileStream.h"
#include "text/EffectRenderer.h"
#include "text/FontServer.h"
#include "text/OTFFont.h"

namespace {

QZText::OTFFont* OpenEffectFace(float size, int32_t effects) {
    auto* face = new QZText::OTFFont();
    face->SetAllocator(nullptr);  // made with new: deleted by the test, never by Release
    auto* file = new QZ::IO::FileStream("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    file->AddRef();
    const bool opened = file->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0) &&
                        face->Open(file, 0);
    file->Release();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(face->SetSize(size));
    face->SetSmooth(1);
    face->SetEffect(effects, 2.0f, 2.0f, -1, 0xFF000000u, -1);
    return face;
}

}  // namespace

TEST(EffectThreads, TwoFacesShareTheBufferAndTheLastRendererFreesIt) {
    // A face with effects that the font server keeps unused (as another test leaves it) renders
    // too: it goes first, so that these two faces are the only renderers.
    if (QZText::FontServer* server = QZText::GetFontServer(false)) server->PurgeUnusedFaces();
    {
        QZText::OTFFont* faces[2] = {OpenEffectFace(16.0f, 1), OpenEffectFace(20.0f, 2)};
        std::vector<uint32_t> sums[2];
        auto work = [&](int i) {
            for (int round = 0; round < 2; ++round) {
                for (uint16_t glyph = 30; glyph < 70; ++glyph) {
                    QZText::GlyphImage* image = nullptr;
                    if (!faces[i]->RenderGlyph(&image, glyph, 0, 0)) continue;
                    uint32_t sum = image->mnWidth * 1000 + image->mnHeight;
                    for (uint32_t y = 0; y < image->mnHeight; ++y)
                        for (uint32_t x = 0; x < image->mnWidth; ++x)
                            sum += reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->mpData) +
                                                                     y * image->mnPitch)[x] >> 24;
                    faces[i]->ReleaseGlyphImage();
                    if (round == 0)
                        sums[i].push_back(sum);
                    else
                        EXPECT_EQ(sums[i][glyph - 30], sum);
                }
            }
        };
        std::thread a(work, 0), b(work, 1);
        a.join();
        b.join();
        EXPECT_EQ(sums[0].size(), 40u);
        EXPECT_NE(sums[0], sums[1]);
        EXPECT_GT(QZText::EffectRenderBuffer::Get().mImage8.Capacity(), 0u);
        for (QZText::OTFFont* face : faces) delete face;
    }
    EXPECT_EQ(QZText::EffectRenderBuffer::Get().mImage8.Capacity(), 0u);
    EXPECT_EQ(QZText::EffectRenderBuffer::Get().mImage32.Capacity(), 0u);
}
