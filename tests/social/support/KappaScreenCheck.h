#pragma once
// A screen's checks: its tree dump against a golden file of tests/data/social/ui (rewritten when
// QZ_UPDATE_GOLDEN is set), and its window rendered to PNG for colour probes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/uikit/Renderer.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

inline void ExpectGoldenTree(const QZ::Platform::UI::View& root, const std::string& name) {
    const std::string dump = QZ::Platform::UI::DumpTree(root);
    const std::string path = std::string(QZ_TEST_DATA_DIR "/social/ui/") + name + ".golden";
    if (std::getenv("QZ_UPDATE_GOLDEN")) {
        ASSERT_TRUE(WriteFileText(path, dump));
    }
    const auto golden = ReadFileBytes(path);
    EXPECT_EQ(dump, std::string(golden.begin(), golden.end())) << dump;
}

// The window drawn (and written as PNG, so the drawing is checked to encode).
struct RenderedWindow {
    RenderedWindow(QZ::Platform::UI::TextMetrics& text, const QZ::Platform::UI::View& window, const std::string& name)
        : renderer(text) {
        EXPECT_TRUE(renderer.Render(window));
        EXPECT_TRUE(renderer.WritePng(out / (name + ".png")));
    }
    void Probe(int x, int y, std::vector<int> rgb) {
        const std::vector<uint8_t> p = renderer.PixelAt(x, y);
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), rgb) << x << "," << y;
    }

    QZ::Platform::UI::Renderer renderer;
    TempDir out;
};

}  // namespace QZTest
