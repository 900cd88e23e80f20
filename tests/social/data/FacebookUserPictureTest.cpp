// A Facebook user's picture through the picture cache.
#include "social/data/FacebookUser.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/bundle/Bundle.h"
#include "tests/social/support/PictureFixture.h"

namespace {

using namespace QZ::Social;
using namespace QZTest::Pictures;
using QZTest::TempDir;

TEST(FacebookUser, PictureArrivesThroughTheCacheOrIsTheBundlesDefault) {
    // Each call stores what loadedPicture() gives at that moment, so the vector's size counts the
    // calls and its order shows which load told what.
    struct Delegate final : FacebookUserDelegate {
        void facebookUserDidChangePicture(FacebookUser& user) override { changes.push_back(user.loadedPicture()); }
        std::vector<std::shared_ptr<const QZ::Platform::UI::Image>> changes;
    };
    PictureFixture f;
    ASSERT_GT(f.server.Port(), 0);
    TempDir bundleDir;
    MakeJpeg(f.work, bundleDir / "defaultPic.png");
    const QZ::Platform::Foundation::Bundle bundle(bundleDir.Path());

    Delegate delegate;
    auto user = std::make_shared<FacebookUser>();
    user->pic_square = f.Url("pic.jpg");
    user->loadPictureWithDelegate(&delegate, f.Cache(), bundle);
    // The load must not call the delegate before it returns; until the loop has run, picture() has
    // to answer from the bundle.
    EXPECT_TRUE(delegate.changes.empty());
    EXPECT_NE(user->picture(bundle), nullptr);  // the default while loading
    ASSERT_TRUE(f.Wait([&] { return !delegate.changes.empty(); }));
    ASSERT_EQ(delegate.changes.size(), 1u);
    EXPECT_EQ(delegate.changes[0]->Width(), 24);
    // The cached file is named by the md5 of the URL with "_thumb" appended, then ".jpg".
    EXPECT_TRUE(std::ifstream(f.caches / (PictureImageCache::md5(*user->pic_square + "_thumb") + ".jpg")).good());

    // A picture already there is told at once; no picture URL gives the default.
    user->loadPictureWithDelegate(&delegate, f.Cache(), bundle);
    // There is no Wait before this check, so the second call must come from inside
    // loadPictureWithDelegate.
    EXPECT_EQ(delegate.changes.size(), 2u);
    auto plain = std::make_shared<FacebookUser>();
    plain->loadPictureWithDelegate(&delegate, f.Cache(), bundle);
    ASSERT_EQ(delegate.changes.size(), 3u);
    EXPECT_EQ(delegate.changes[2]->Height(), 16);

    // A record let go before its picture arrives hears nothing.
    auto dropped = std::make_shared<FacebookUser>();
    // The added query makes a different URL and so a different cache key; the plain URL is already
    // cached and would not leave a load pending to drop.
    dropped->pic_square = f.Url("pic.jpg") + "?again";
    dropped->loadPictureWithDelegate(&delegate, f.Cache(), bundle);
    dropped.reset();
    // Finishing the queue is not enough, since a result may still be waiting on the loop. The
    // predicate never becomes true, so the loop runs its full 0.3 and a late call would raise the
    // count above 3.
    f.queue.WaitUntilAllOperationsAreFinished();
    f.loop.RunUntil([] { return false; }, 0.3);
    EXPECT_EQ(delegate.changes.size(), 3u);
}

}  // namespace
