#pragma once
// Picture downloads for one test: Python's stdlib file server on loopback serving a JPEG made by
// cjpeg ("pic.jpg") and a text ("note.txt"), an empty Caches folder, a run loop on a virtual
// clock and an operation queue.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/runloop/OperationQueue.h"
#include "social/data/PictureImageCache.h"
#include "tests/net/game/StaticFileServer.h"
#include "tests/support/TestSupport.h"

namespace QZTest::Pictures {

using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::OperationQueue;
using QZ::Social::PictureAction;
using QZ::Social::PictureCacheSettings;
using QZ::Social::PictureImageCache;
using QZTest::TempDir;

inline bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A 24 x 16 JPEG made by libjpeg's cjpeg from a plain PPM.
inline void MakeJpeg(const TempDir& work, const std::string& path) {
    std::string ppm = "P6 24 16 255\n";
    for (int i = 0; i < 24 * 16; ++i) ppm += {char(i), char(200), char(255 - i % 256)};
    ASSERT_TRUE(QZTest::WriteFileText(work / "in.ppm", ppm));
    const auto made = QZTest::RunShell("cjpeg -quality 90 '" + work / "in.ppm" + "' > '" + path + "'");
    ASSERT_EQ(made.mExitCode, 0);
}

inline std::string PythonMd5Upper(const std::string& text) {
    const auto result = QZTest::RunCommand(
        {QZTest::Python(), "-c", "import hashlib,sys;print(hashlib.md5(sys.argv[1].encode()).hexdigest().upper())", text});
    return result.mOutput.substr(0, result.mOutput.find('\n'));
}

struct Told {
    std::vector<Dictionary> answers;
};

struct PictureFixture {
    explicit PictureFixture(size_t maxBytes = size_t(4) << 20) {
        loop.UseVirtualClock(1767000000);
        MakeJpeg(work, served / "pic.jpg");
        QZTest::WriteFileText(served / "note.txt", "not a picture\n");
        settings.mCachesPath = caches.Path();
        settings.mLimits.mMaxBytes = maxBytes;
    }
    PictureImageCache& Cache() {
        if (!cache) cache = std::make_unique<PictureImageCache>(loop, queue, settings);
        return *cache;
    }
    std::string Url(const std::string& name) const { return server.Base() + "/" + name; }
    // Turns the loop until `done`, then a few more turns to catch anything extra.
    bool Wait(const std::function<bool()>& done) {
        const bool ok = loop.RunUntil(done, 10);
        loop.RunUntil([] { return false; }, 0.2);
        return ok;
    }
    PictureAction Record(Told& told) {
        return [&told](const Dictionary& answer) { told.answers.push_back(answer); };
    }

    TempDir work, served, caches;
    QZTest::StaticFileServer server{served.Path(), work};
    RunLoop loop;
    OperationQueue queue{loop};
    PictureCacheSettings settings;
    std::unique_ptr<PictureImageCache> cache;
};

}  // namespace QZTest::Pictures
