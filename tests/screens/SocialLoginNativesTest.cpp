// The social, login, link, banner and telemetry natives over the recording glue: telemetry by the
// arguments given, the login's client time, tickers held while the glue replaces its list, the
// rating prompt and banners; at the fake game server, the game-server login's one request.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/GameData.h"
#include "game/GameSession.h"
#include "game/screens/SocialLoginNatives.h"
#include "tests/screens/support/ScreensFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using R = QZTest::ScreensRuntime;
using Lines = std::vector<std::string>;

// Shorthand over the fixture's runtime: Call runs a native by name and returns its result as text,
// and GlueCalls is the live list of recorded glue calls, returned by reference so that a test can
// clear it between steps.
class SocialLoginNativesTest : public QZTest::ScreensTest {
protected:
    std::string Call(const char* name, std::vector<ZinValue*> arguments = {}) { return mScreens.Call(name, arguments); }
    Lines& GlueCalls() { return mScreens.mGlue.mCalls; }
};

// The number of arguments picks the glue call: one gives AppTrackEvent0, three give AppTrackEvent1
// and five give AppTrackEvent. A zero in the second or fourth place drops the whole event, so 7,
// 15, "a", 0, "b" records nothing rather than falling back to the three-argument form.
TEST_F(SocialLoginNativesTest, LogToServerByArguments) {
    struct Case {
        // A function rather than a ready list, so the script values are made only when their case
        // runs.
        std::vector<ZinValue*> (*arguments)();
        Lines calls;
    };
    const Case cases[] = {
        {[] { return std::vector<ZinValue*>{}; }, {}},
        {[] { return std::vector<ZinValue*>{R::I(7)}; }, {"AppTrackEvent0(7)"}},
        {[] { return std::vector<ZinValue*>{R::I(7), R::I(15), R::S("menu")}; }, {"AppTrackEvent1(7,15,menu)"}},
        {[] { return std::vector<ZinValue*>{R::I(7), R::I(15), R::I(42)}; }, {"AppTrackEvent1(7,15,42)"}},
        {[] { return std::vector<ZinValue*>{R::I(7), R::I(15), R::S("a"), R::I(14), R::S("b")}; },
         {"AppTrackEvent(7,15,a,14,b)"}},
        {[] { return std::vector<ZinValue*>{R::I(7), R::I(0), R::S("a")}; }, {}},
        {[] { return std::vector<ZinValue*>{R::I(7), R::I(0), R::S("a"), R::I(14), R::S("b")}; }, {}},
        {[] { return std::vector<ZinValue*>{R::I(7), R::I(15), R::S("a"), R::I(0), R::S("b")}; }, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The recorder appends, so calls left from the previous case would break the exact
        // comparison.
        GlueCalls().clear();
        Call("LogToServer", cases[i].arguments());
        EXPECT_EQ(GlueCalls(), cases[i].calls) << "case " << i;
    }
}

TEST_F(SocialLoginNativesTest, ClientTimeInMilliseconds) {
    EXPECT_EQ(ScreenNatives::ClientTimeMs(9007199254740992.0), 9007199254);  // 2^53 ns
    // Nanoseconds are cut down to whole milliseconds, not rounded: 1.999999 ms gives 1.
    EXPECT_EQ(ScreenNatives::ClientTimeMs(1999999.0), 1);
    // Negative, NaN and oversized readings all give 0; 1e40 ns would be 1e34 ms, far beyond a
    // 64-bit integer.
    EXPECT_EQ(ScreenNatives::ClientTimeMs(-5e6), 0);
    EXPECT_EQ(ScreenNatives::ClientTimeMs(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(ScreenNatives::ClientTimeMs(1e40), 0);
}

TEST_F(SocialLoginNativesTest, LoginWithoutAccountSendsNothing) {
    Call("DoLoginOnGameServer");
    EXPECT_FALSE(Data().loginPending);
    EXPECT_EQ(GlueCalls(), Lines{});
}

TEST_F(SocialLoginNativesTest, TickersBannersAndPrompt) {
    QZTest::ScreenGlueRecorder& glue = mScreens.mGlue;
    EXPECT_EQ(Call("GetTickersZin"), "undefined");
    auto tickers = std::make_shared<std::vector<TickerRecord>>();
    tickers->push_back({3, "Cup final tonight"});
    tickers->push_back({9, "Double coins"});
    glue.mpTickers = tickers;
    glue.mTickerCount = 5;  // never read past the list
    // A second owner of the first list, kept so the test can look at it after the glue has moved
    // on to another.
    const TickerListRef held = glue.mpTickers;
    tickers.reset();
    EXPECT_EQ(Call("GetTickersZin"), "[3, \"Cup final tonight\", 9, \"Double coins\"]");
    // The glue's pointer is swapped for a new list instead of the old one being edited, which is
    // why the held list still has its second entry below.
    glue.mpTickers = std::make_shared<std::vector<TickerRecord>>(std::vector<TickerRecord>{{1, "New"}});
    glue.mTickerCount = 1;
    EXPECT_EQ(Call("GetTickersZin"), "[1, \"New\"]");
    EXPECT_EQ((*held)[1].mText, "Double coins");  // a list handed out stays whole

    Call("OnBannerClick");
    // With no banner showing, a click must not reach the glue; the same click after mbBanner is
    // set opens the link.
    EXPECT_EQ(GlueCalls(), Lines{});
    glue.mbBanner = true;
    EXPECT_EQ(Call("GetBannerVisible"), "true");
    Call("OnBannerClick");
    EXPECT_EQ(GlueCalls(), Lines{"AppOpenBannerLink"});

    GlueCalls().clear();
    // Both pieces of prompt state start out set, so the checks below prove that RateThisGame
    // resets the slot from 4 to 0 and lowers the shown flag.
    ScreensContext::Current().SetRatingPromptSlot(4);
    GameSession::Peek()->mbRatePromptShown = true;
    Call("RateThisGame", {R::I(2)});
    EXPECT_EQ(ScreensContext::Current().GetRatingPromptSlot(), 0);
    EXPECT_FALSE(GameSession::Peek()->mbRatePromptShown);
    Call("OpenUrl", {R::I(1)});
    // Without an argument no page is opened, so the list below holds a single AppOpenLegalPage
    // entry.
    Call("OpenUrl");
    EXPECT_EQ(GlueCalls(), (Lines{"AppRateThisGame(2)", "AppOpenLegalPage(1)"}));
    EXPECT_EQ(Call("GetLoggingDisable"), "[false]");
}

// Against the fake game server.
class LoginRequestTest : public QZTest::ScreensServerTest {};

TEST_F(LoginRequestTest, LoginSendsOneRequestWithoutSessionHeaders) {
    mServer->SetRoutes(R"({"/tq/games/*": {"body": "{\"ServerResponse\":{\"status\":0}}"}})");
    // Requests already recorded are skipped by count, which also makes this the index of the login
    // request.
    mBaseline = mServer->Requests().size();
    QZTest::ScreenGlueRecorder& glue = mScreens.mGlue;
    glue.mAccount.mpSocialUserId = "su1";
    glue.mAccount.mpLastHardwareId = "hw";
    glue.mAccount.mpKeystoneId = "4242";
    glue.mAccount.mpBundleVersion = "1.2";
    // Holds characters with a meaning of their own in a query string; they must arrive as
    // a%2Bb%2Fc%3D%26, or the & would end the parameter early.
    glue.mAccount.mpAuthToken = "a+b/c=&";
    glue.mAccount.mpSellId = "7";
    glue.mClockNs = 9007199254740992.0;
    // Capture starts before the login and ends before the first ASSERT, since a failed ASSERT
    // returns at once and would leave the output captured.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mScreens.Call("DoLoginOnGameServer");
    const bool reached = RequestsReach(mBaseline + 1);
    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reached);
    EXPECT_TRUE(GameData::GetInstance()->loginPending);
    // The comparison is exact, so the order of these three calls matters too.
    EXPECT_EQ(glue.mCalls, (Lines{"AppSetLoginEnded", "AppTouchAppUser", "AppHideNimbusUI"}));
    const auto requests = mServer->Requests();
    const QZTest::RecordedRequest& login = requests[mBaseline];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(login.mPath.rfind("/tq/games/zorbmarquee/users?udid=", 0), 0u) << login.mPath;
    EXPECT_NE(login.mPath.find("&sid=su1&hid=hw&nid=4242&ver=1.2&token=a%2Bb%2Fc%3D%26&sellid=7&clienttime=9007199254"),
              std::string::npos)
        << login.mPath;
    EXPECT_EQ(login.Header("tq_session_key"), nullptr);
    EXPECT_EQ(login.Header("tq_uid"), nullptr);
    // The token must not show up in the output, neither as given nor in its percent-encoded form.
    EXPECT_EQ(output.find("a+b/c"), std::string::npos);
    EXPECT_EQ(output.find("a%2Bb"), std::string::npos);
}

}  // namespace
