// Control records end where their kind says: each kind, on the root's or a sprite's first frame,
// moved to the very end of the record image and cut to the bytes its kind holds, is accepted and
// then played (placing, frame actions, init actions, looping back) and shut down without a read
// past the image; one word fewer is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/zin/display/ZinMovieHost.h"
#include "tests/zin/vm/ZinVmFixture.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinPlayer.h"
#include "zin/vm/ZinVariables.h"

namespace MB = MovieBuilder;

namespace {

using Bytes = std::vector<uint8_t>;

using QZTest::U32;

struct Case {
    uint32_t kind;
    uint32_t size;  // the record's bytes as the format lays them out
    bool inSprite;  // on the sprite's first frame, else on the root's
};

std::string Name(const ::testing::TestParamInfo<Case>& info) {
    return "Kind" + std::to_string(info.param.kind) + (info.param.inSprite ? "InSprite" : "InRoot");
}

class ZinControlRecordTest : public ZinRuntimeFixture, public ::testing::WithParamInterface<Case> {
protected:
    // The movie: the root places a two-frame sprite (which loops back, rebuilding its frame 0),
    // and the record under test comes last on the first frame of one of them.
    void Build(Bytes* record, Bytes* constants, uint32_t* slot) {
        MB::Movie movie(100, 100, 33);
        const int32_t shape = movie.AddShape({0, 0, 10, 10});
        const int32_t sound = movie.AddSound();
        const int32_t sprite = movie.AddSprite();
        movie.SpriteFrames(sprite).resize(2);
        movie.RootFrames().resize(1);
        movie.RootFrames()[0].Place2(QZTest::Named(sprite, 1, "s"));
        MB::Frame& frame = GetParam().inSprite ? movie.SpriteFrames(sprite)[0] : movie.RootFrames()[0];
        switch (GetParam().kind) {
        case 1: frame.DoAction(QZTest::TraceEnd("action")); break;
        case 2: frame.Label("label"); break;
        case 3: frame.Place2(QZTest::Shape(shape, 5)); break;
        case 4: frame.Remove(5); break;
        case 5: frame.Background(0x112233); break;
        case 6: frame.StartSound(sound); break;
        case 8: frame.DoInitAction(sprite, QZTest::TraceEnd("init")); break;
        case 9: frame.Place3(QZTest::Shape(shape, 6)); break;
        default: frame.Other(GetParam().kind, 0); break;
        }
        ASSERT_TRUE(movie.Build(record, constants));
        const uint32_t root = U32(*constants, 20);
        const uint32_t character = U32(*record, U32(*record, root + 32) + 4 * uint32_t(GetParam().inSprite ? sprite : 0));
        const uint32_t list = U32(*record, character + 20);
        ASSERT_GT(U32(*record, list), 0u);
        *slot = U32(*record, list + 4) + 4 * (U32(*record, list) - 1);
        ASSERT_EQ(U32(*record, U32(*record, *slot)), GetParam().kind);
        ASSERT_EQ(record->size() % 4, 0u);
    }

    // The image with the record copied to its end, `size` bytes of it, in a block of exactly that
    // size so that the sanitizer sees a read past it.
    static Bytes MovedToEnd(const Bytes& record, uint32_t slot, uint32_t size) {
        Bytes out(record.size() + size);
        std::memcpy(out.data(), record.data(), record.size());
        std::memcpy(out.data() + record.size(), record.data() + U32(record, slot), size);
        const uint32_t at = uint32_t(record.size());
        std::memcpy(out.data() + slot, &at, 4);
        return out;
    }

    // Torn down after the runtime, which reads the images until its shutdown.
    QZTest::Host mHost;
    QZTest::ZinCapturingPrint mPrint;
};

TEST_P(ZinControlRecordTest, PlaysAtTheImageEndWithinItsKind) {
    const Case c = GetParam();
    EXPECT_EQ(ZinControlSize(c.kind), c.size);
    Bytes record, constants;
    uint32_t slot = 0;
    Build(&record, &constants, &slot);

    {
        Bytes cut = MovedToEnd(record, slot, c.size - 4);
        EXPECT_EQ(ZinMovie::Attach(cut.data(), cut.size(), constants.data(), constants.size(), kZinNoHostContext,
                                   nullptr, nullptr),
                  nullptr);
    }

    QZTest::Host::Images& images = mHost.mImages["MAIN"];
    images.record = MovedToEnd(record, slot, c.size);
    images.constants = constants;
    images.context = kZinNoHostContext;
    ZinLoadMovie("Main", "_level0");
    for (int frame = 0; frame < 5; ++frame) mHost.Frame();
    ASSERT_NE(ZinGetLevel(0), nullptr);
    ZinLoadMovie("", "_level0");
    mHost.Frame();
    ZinLoadMovie("Main", "_level0");  // init actions run again once the clip that showed the movie went
    for (int frame = 0; frame < 3; ++frame) mHost.Frame();
    const std::vector<std::string> traces = QZTest::Lines(mPrint.Text());
    if (c.kind == 1) {
        EXPECT_FALSE(traces.empty());
    }
    if (c.kind == 8) {
        EXPECT_EQ(traces, std::vector<std::string>({"init", "init"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ZinControlRecordTest,
                         ::testing::Values(Case{1, 8, false}, Case{1, 8, true}, Case{2, 8, true}, Case{3, 64, false},
                                           Case{3, 64, true}, Case{4, 8, true}, Case{5, 8, false}, Case{6, 8, true},
                                           Case{7, 4, false}, Case{7, 4, true}, Case{8, 12, false},
                                           Case{8, 12, true}, Case{9, 76, true}, Case{10, 4, true}),
                         Name);

}  // namespace
