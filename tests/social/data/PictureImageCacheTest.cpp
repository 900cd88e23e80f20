// The picture cache and its download operation against Python's stdlib file server on loopback;
// built a second time under ThreadSanitizer.
#include "social/data/PictureImageCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/runloop/OperationQueue.h"
#include "tests/social/support/PictureFixture.h"

namespace {

using namespace QZ::Social;
using namespace QZTest::Pictures;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::OperationQueue;
using QZ::Platform::Foundation::Value;
using QZTest::TempDir;

// Runs one operation for each of three names and compares the dictionary handed back with the one
// given. All three get an answer, and the difference between success and failure is whether
// "image" was added to it.
TEST(ImageLoadingOperation, HandsBackTheCreatorsKeysAndAnImageOnlyWhenOneDecodes) {
    PictureFixture f;
    ASSERT_GT(f.server.Port(), 0);
    struct Case {
        std::string name;
        bool image;
    };
    for (const Case& c : {Case{"pic.jpg", true}, Case{"note.txt", false}, Case{"missing.png", false}}) {
        Dictionary info;
        info.Set("URL", f.Url(c.name));
        info.Set("imageID", "mine");
        // A number key with a dictionary as its value, which the download has no use for. It must
        // come back beside the text keys.
        info.Set(7, Value(Dictionary()));
        std::vector<Dictionary> heard;
        ImageLoadingOperation::Start(
            std::make_unique<ImageLoadingOperation>(info, [&](const Dictionary& back) { heard.push_back(back); },
                                                    ImageLoadLimits()),
            f.queue, nullptr);
        // Start may not answer from inside the call. The answer arrives while Wait runs the loop,
        // so a creator can finish its own setup first.
        EXPECT_TRUE(heard.empty());
        ASSERT_TRUE(f.Wait([&] { return !heard.empty(); })) << c.name;
        ASSERT_EQ(heard.size(), 1u) << c.name;
        const Dictionary& back = heard[0];
        EXPECT_EQ(back.Get("URL"), info.Get("URL"));
        EXPECT_EQ(back.Get("imageID"), Value("mine"));
        EXPECT_TRUE(back.Get(7).IsDictionary());
        EXPECT_EQ(ImageOf(back.Get("image")) != nullptr, c.image) << c.name;
        // Three keys go in. pic.jpg comes back with four, the text file and the missing file with
        // three, so a failure adds no key of its own.
        EXPECT_EQ(back.Size(), info.Size() + (c.image ? 1 : 0)) << c.name;
        if (c.image) {
            EXPECT_EQ(ImageOf(back.Get("image"))->Width(), 24);
        }
    }
}

// A second run of the program over the same Caches folder, started by the test below.
TEST(PictureImageCacheChild, DISABLED_FindsTheFileOfAnEarlierRun) {
    const char* caches = std::getenv("QZ_PICTURE_CACHES");
    const char* url = std::getenv("QZ_PICTURE_URL");
    // The parent test sets both variables just before it starts this process. A run without them
    // stops here.
    ASSERT_TRUE(caches && url);
    RunLoop loop;
    OperationQueue queue(loop);
    PictureImageCache cache(loop, queue, PictureCacheSettings{caches, ImageLoadLimits()});
    std::vector<Dictionary> told;
    // The address of told stands for the delegate, and the answers come through the function
    // beside it.
    cache.getImageWithDelegate(&told, [&](const Dictionary& answer) { told.push_back(answer); }, url);
    EXPECT_TRUE(told.empty());
    ASSERT_TRUE(loop.RunUntil([&] { return !told.empty(); }, 10));
    EXPECT_NE(ImageOf(told[0].Get("image")), nullptr);
}

// Four requests for one URL are made before the loop has run, so they must share a download. The
// rest of the test asks again from memory and then from a second process, while the server's list
// of paths shows that no further request was made.
TEST(PictureImageCache, OneDownloadForEveryWaiterAndAFileLaterRunsFind) {
    PictureFixture f;
    ASSERT_GT(f.server.Port(), 0);
    PictureImageCache& cache = f.Cache();
    const std::string url = f.Url("pic.jpg");
    Told a, b, c, cancelled;
    cache.getImageWithDelegate(&a, f.Record(a), url);
    cache.getImageWithDelegate(&b, f.Record(b), url);
    cache.getImageWithDelegate(&cancelled, f.Record(cancelled), url);
    cache.getImageWithDelegate(&c, f.Record(c), url);
    // The delegate is known by its address, so this withdraws one waiter and leaves the shared
    // download running for the other three.
    cache.cancelDelegate(&cancelled);
    EXPECT_TRUE(a.answers.empty());
    ASSERT_TRUE(f.Wait([&] { return !a.answers.empty() && !b.answers.empty() && !c.answers.empty(); }));
    for (const Told* told : {&a, &b, &c}) {
        ASSERT_EQ(told->answers.size(), 1u);
        EXPECT_EQ(told->answers[0].Get("url"), Value(url));
        const auto image = ImageOf(told->answers[0].Get("image"));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Width(), 24);
        EXPECT_EQ(image->Height(), 16);
    }
    EXPECT_TRUE(cancelled.answers.empty());
    // The whole list is compared, so a second request for the same path would fail here as well as
    // a wrong one.
    EXPECT_EQ(f.server.Paths(), std::vector<std::string>{"/pic.jpg"});

    // The file is named by the upper-case MD5 of the URL and holds a JPEG that djpeg reads.
    const std::string name = PythonMd5Upper(url);
    EXPECT_EQ(PictureImageCache::md5(url), name);
    const std::string path = f.caches / (name + ".jpg");
    ASSERT_TRUE(Exists(path));
    EXPECT_EQ(QZTest::RunCommand({"djpeg", "-outfile", "/dev/null", path}).mExitCode, 0);

    // A ready picture answers from memory, after the call has returned.
    Told late;
    // The picture is in memory by now, yet the answer still waits for the loop. Callers can count
    // on the same order in both cases.
    cache.getImageWithDelegate(&late, f.Record(late), url);
    EXPECT_TRUE(late.answers.empty());
    ASSERT_TRUE(f.Wait([&] { return !late.answers.empty(); }));
    EXPECT_EQ(late.answers.size(), 1u);

    // Another process over the same Caches finds the file and asks the server for nothing.
    setenv("QZ_PICTURE_CACHES", f.caches.Path().c_str(), 1);
    setenv("QZ_PICTURE_URL", url.c_str(), 1);
    // /proc/self/exe is this test program itself. The child test is disabled so that a normal run
    // skips it, hence the extra flag beside the filter.
    const auto child = QZTest::RunCommand({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                           "--gtest_filter=PictureImageCacheChild.DISABLED_FindsTheFileOfAnEarlierRun"});
    EXPECT_EQ(child.mExitCode, 0) << child.mOutput;
    // googletest also exits with 0 when the filter matches nothing. This line shows that the one
    // test did run, for example after somebody renames it.
    EXPECT_NE(child.mOutput.find("[  PASSED  ] 1 test"), std::string::npos) << child.mOutput;
    EXPECT_EQ(f.server.Paths().size(), 1u);
}

TEST(PictureImageCache, ANoPictureAnswerIsTriedAgainOnlyAMinuteLater) {
    PictureFixture f;
    ASSERT_GT(f.server.Port(), 0);
    PictureImageCache& cache = f.Cache();
    const std::string url = f.Url("note.txt");
    const std::string path = f.caches / (PictureImageCache::md5(url) + ".jpg");
    // Each call is a new delegate asking for the same URL. The checks are EXPECT and not ASSERT
    // because the lambda returns a value, and an empty dictionary stands in when no answer came.
    auto ask = [&] {
        Told told;
        cache.getImageWithDelegate(&told, f.Record(told), url);
        EXPECT_TRUE(f.Wait([&] { return !told.answers.empty(); }));
        EXPECT_EQ(told.answers.size(), 1u);
        return told.answers.empty() ? Dictionary() : told.answers[0];
    };

    const Dictionary text = ask();
    EXPECT_EQ(text.Get("url"), Value(url));
    EXPECT_FALSE(text.Contains("image"));
    EXPECT_FALSE(Exists(path));

    // 59 seconds after the failure the remembered answer is given again, so the server has still
    // seen one request.
    f.loop.Advance(59);
    EXPECT_FALSE(ask().Contains("image"));
    EXPECT_EQ(f.server.Paths().size(), 1u);

    // The server now has a picture there; a request a minute after the failure fetches it.
    ASSERT_EQ(std::rename((f.served / "pic.jpg").c_str(), (f.served / "note.txt").c_str()), 0);
    // 59 + 1 makes exactly 60 seconds, which is enough for a new try. The URL is unchanged, but
    // the file behind it is now the picture.
    f.loop.Advance(1);
    EXPECT_NE(ImageOf(ask().Get("image")), nullptr);
    EXPECT_EQ(f.server.Paths().size(), 2u);
    EXPECT_TRUE(Exists(path));
}

TEST(PictureImageCache, AnAnswerOverTheCapGivesNoPicture) {
    // The fixture passes 100 on as the cap, and pic.jpg is larger than that. The waiter is still
    // told, without an image, and no file is left behind.
    PictureFixture f(100);
    ASSERT_GT(f.server.Port(), 0);
    const std::string url = f.Url("pic.jpg");
    Told told;
    f.Cache().getImageWithDelegate(&told, f.Record(told), url);
    ASSERT_TRUE(f.Wait([&] { return !told.answers.empty(); }));
    EXPECT_FALSE(told.answers[0].Contains("image"));
    EXPECT_FALSE(Exists(f.caches / (PictureImageCache::md5(url) + ".jpg")));
}

TEST(PictureImageCache, IdRequestsNameTheirFileByTheIdsDigest) {
    PictureFixture f;
    ASSERT_GT(f.server.Port(), 0);
    PictureImageCache& cache = f.Cache();
    const std::string url = f.Url("pic.jpg");
    // Used as a file name, this id would lead out of the Caches folder and contain further
    // slashes. Its digest is a plain name.
    const std::string id = "../../" + url + "_thumb";
    Told target, gone;
    // Null means that the picture is not in memory yet and the answer will come through the
    // function. The two ids share a URL but not a download, which is why the server is asked twice
    // in all.
    EXPECT_EQ(cache.cachedImageWithID(id, url, &target, f.Record(target)), nullptr);
    EXPECT_EQ(cache.cachedImageWithID("other", url, &gone, f.Record(gone)), nullptr);
    cache.cancelDelegate(&gone);
    ASSERT_TRUE(f.Wait([&] { return !target.answers.empty(); }));
    ASSERT_EQ(target.answers.size(), 1u);
    EXPECT_TRUE(gone.answers.empty());
    const Dictionary& record = target.answers[0];
    // Answers to id requests spell the key "URL" and add "imageID", while getImageWithDelegate
    // answers under "url".
    EXPECT_EQ(record.Get("URL"), Value(url));
    EXPECT_EQ(record.Get("imageID"), Value(id));
    EXPECT_NE(ImageOf(record.Get("image")), nullptr);

    // Each id's file, in Caches under its digest; the cancelled target's file is written all the same.
    for (const std::string& name : {id, std::string("other")})
        EXPECT_TRUE(Exists(f.caches / (PythonMd5Upper(name) + ".jpg"))) << name;
    // With the picture in memory the image is the return value itself, so no wait is needed here.
    const auto now = cache.cachedImageWithID(id, url, &target, f.Record(target));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->Width(), 24);
    EXPECT_EQ(f.server.Paths().size(), 2u);
}

// The cache going away drops what its downloads would have told.
TEST(PictureImageCache, ADestroyedCacheTellsNobody) {
    PictureFixture f;
    ASSERT_GT(f.server.Port(), 0);
    Told told;
    f.Cache().getImageWithDelegate(&told, f.Record(told), f.Url("pic.jpg"));
    f.cache.reset();
    // The order matters: the cache goes first, then the download is given time to finish, then the
    // loop runs for 0.3 so that an answer already on its way would be heard. Without these waits
    // the check could pass merely by being early.
    f.queue.WaitUntilAllOperationsAreFinished();
    f.loop.RunUntil([] { return false; }, 0.3);
    EXPECT_TRUE(told.answers.empty());
}

}  // namespace
