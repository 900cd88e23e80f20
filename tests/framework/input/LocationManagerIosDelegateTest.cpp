/*
 * Drives the location delegate from both sides: settings go in through its setters and are read
 * back from its platform location manager, while fixes and errors are reported on that manager and
 * come out as posted messages. The fixture makes a message server the delegate's dispatcher, and a
 * recorder keeps what arrives. Messages wait in the queue until ProcessQueue runs, so a test has
 * to call it before it looks for them.
 */
#include "framework/input/LocationManagerIosDelegate.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/app/EventMessage.h"
#include "framework/app/MessageServer.h"
#include "tests/core/io/RecordingAllocator.h"

namespace {

using namespace QZMCore;
namespace LocationManagerIosDelegateP = QZ::Platform;

struct Fix {
    uint32_t mId;
    double mLatitude;
    double mLongitude;
    float mAccuracy;
    uint8_t mByte;
};

class LocationManagerIosDelegateRecorder : public QZ::Messaging::IHandler {
public:
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override {
        const auto* record = static_cast<EventMessage*>(message);
        // Messages are read the same way whatever their id: latitude at byte 0, longitude at 8,
        // accuracy at 16. mByte overlaps the first byte of the latitude, so it has meaning for the
        // refusal message and the other fields for a fix.
        mSeen.push_back({id, record->GetPayload<double>(0), record->GetPayload<double>(8),
                         record->GetPayload<float>(16), record->GetPayload<uint8_t>(0)});
        return true;
    }
    std::vector<Fix> mSeen;
};

class LocationManagerIosDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        mServer.Init(&mAllocator);
        for (uint32_t id : {kMsgLocationFix, kMsgLocationOldFix, kMsgLocationDenied})
            mServer.AddHandler(&mRecorder, id, false, 0);
        mDelegate.SetDispatcher(&mServer);
        mDelegate.SetAllocator(&mAllocator);
    }
    // The recorder is declared after the server and so is destroyed first; clearing here drops its
    // handlers before that.
    void TearDown() override { mServer.Clear(); }
    LocationManagerIosDelegateP::LocationManager& Manager() { return *mDelegate.GetIosLocationManager(); }

    QZTest::RecordingAllocator mAllocator;
    QZ::Messaging::Server mServer;
    LocationManagerIosDelegate mDelegate;
    LocationManagerIosDelegateRecorder mRecorder;
};

TEST_F(LocationManagerIosDelegateTest, SettingsReachTheManager) {
    EXPECT_EQ(Manager().GetDelegate(), &mDelegate);
    // Zero selects the platform's constant for no filter, and below, for accuracy, the one for
    // best; 25 and 100 pass through unchanged.
    mDelegate.SetMinDistance(0);
    EXPECT_EQ(Manager().GetDistanceFilter(), LocationManagerIosDelegateP::kDistanceFilterNone);
    mDelegate.SetMinDistance(25);
    EXPECT_EQ(Manager().GetDistanceFilter(), 25.0);
    mDelegate.SetAccuracy(0);
    EXPECT_EQ(Manager().GetDesiredAccuracy(), LocationManagerIosDelegateP::kLocationAccuracyBest);
    mDelegate.SetAccuracy(100);
    EXPECT_EQ(Manager().GetDesiredAccuracy(), 100.0);
    mDelegate.SetPurposeMessage("to find matches nearby");
    EXPECT_EQ(Manager().GetPurpose(), "to find matches nearby");
    mDelegate.SetEnabled(true);
    EXPECT_TRUE(Manager().IsUpdatingLocation());
    mDelegate.SetEnabled(false);
    EXPECT_FALSE(Manager().IsUpdatingLocation());
}

TEST_F(LocationManagerIosDelegateTest, FixesArePostedByAgeAndOnlyARefusalIsAFailure) {
    const double now = LocationManagerIosDelegateP::CurrentLocationTime();
    Manager().ReportLocation({48.85, 2.35, 10, now});
    EXPECT_TRUE(mRecorder.mSeen.empty()) << "not updating";

    mDelegate.SetEnabled(true);
    // A negative age makes a timestamp ahead of the clock: -30 lies half a minute in the future
    // and is reported as an old fix, like 16.
    struct Case {
        double mAge;
        uint32_t mId;
    };
    // Whole seconds: 14.9 s old is still 14.
    for (const Case& c : {Case{0, kMsgLocationFix}, Case{14.9, kMsgLocationFix}, Case{16, kMsgLocationOldFix},
                          Case{-30, kMsgLocationOldFix}}) {
        const size_t before = mRecorder.mSeen.size();
        Manager().ReportLocation({48.85, 2.35, 65.5, LocationManagerIosDelegateP::CurrentLocationTime() - c.mAge});
        EXPECT_EQ(mRecorder.mSeen.size(), before) << "posted, delivered with the queue";
        mServer.ProcessQueue();
        ASSERT_EQ(mRecorder.mSeen.size(), before + 1);
        EXPECT_EQ(mRecorder.mSeen.back().mId, c.mId) << c.mAge;
        EXPECT_EQ(mRecorder.mSeen.back().mLatitude, 48.85);
        EXPECT_EQ(mRecorder.mSeen.back().mLongitude, 2.35);
        // 65.5 has an exact float form, so narrowing it from double loses nothing and equality
        // holds.
        EXPECT_EQ(mRecorder.mSeen.back().mAccuracy, 65.5f);
    }
    mRecorder.mSeen.clear();

    // Domain and code must both match. The first error has the right code in another domain and
    // the second the right domain with code 0, so just the third is posted.
    Manager().ReportError("NSURLErrorDomain", LocationManagerIosDelegateP::kLocationErrorDenied);
    Manager().ReportError(LocationManagerIosDelegateP::kLocationErrorDomain, 0);
    Manager().ReportError(LocationManagerIosDelegateP::kLocationErrorDomain, LocationManagerIosDelegateP::kLocationErrorDenied);
    mServer.ProcessQueue();
    ASSERT_EQ(mRecorder.mSeen.size(), 1u);
    EXPECT_EQ(mRecorder.mSeen[0].mId, kMsgLocationDenied);
    EXPECT_EQ(mRecorder.mSeen[0].mByte, 0);
}

}  // namespace
