// Who the game plays as, worked by hand in the windowed demo while a change of person overtakes
// what the earlier person still had out: Ann's start-up login held at the game server across her
// sign-out and kim's sign-in, and Ann's payment kept (its record unanswered) across kim's time in
// the game. Each step waits on what the window shows or what a server logged; the game server's
// log names the session every request rode on (" on gs-UID-N"), and so whose it was.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ByHand.h"

namespace QZByHand {
namespace identity {

constexpr const char* kLoginPath = "/tq/games/zorbmarquee/users";
constexpr const char* kCreditLine = "POST /tq/games/zorbmarquee/premium";
constexpr const char* kRecordPath = "/drm/api/iphone/recordPurchase";
// The account set-up of an address the identity service knows and this game does not: Continue
// under the user name it proposes.
constexpr Point kSetupContinue{240, 264};

class IdentityByHand : public GameScreensByHand {
protected:
    // Each case starts the demo itself.
    void SetUp() override {}

    // A server's control entries (a JSON list), in place at once (written whole, then renamed).
    bool Control(const std::string& server, const std::string& entries) const {
        const std::string file = Work(server + ".control");
        return QZTest::WriteFileText(file + ".new", entries) && std::rename((file + ".new").c_str(), file.c_str()) == 0;
    }
    // The game server's answers (the "ANSWER" lines of its log) holding every one of `parts`.
    std::vector<std::string> GameAnswers(const std::vector<std::string>& parts) const {
        std::vector<std::string> found;
        const std::string log = FileText(Work("game.log"));
        for (size_t at = 0, end; at < log.size(); at = end + 1) {
            end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(at, end - at);
            if (line.rfind("ANSWER ", 0) != 0) continue;
            bool all = true;
            for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
            if (all) found.push_back(line);
        }
        return found;
    }
    // The program's traces after the last `line`.
    std::string SinceLast(const std::string& line) const {
        const std::string output = Output();
        const size_t at = output.rfind(line);
        return at == std::string::npos ? std::string() : output.substr(at);
    }
    // Home shown with the team of `team` on the HUD, after the last restart.
    bool HomeOf(const std::string& team) const {
        const std::string since = SinceLast("zorbmq: trace RestartGame\n");
        const size_t hud = since.rfind("zorbmq: trace HUD " + team + ",");
        return hud != std::string::npos && since.find("zorbmq: trace Home\n", hud) != std::string::npos;
    }
    // The game restarted (a sign-out) and shows its Sign in, whose click opens the interface's.
    bool RestartedToSignIn(size_t restarts) {
        return WaitFor([&] {
                   return Printed("zorbmq: trace RestartGame\n") > restarts &&
                          SinceLast("zorbmq: trace RestartGame\n").find("zorbmq: trace SignIn\n") != std::string::npos;
               }) &&
               OpenGameSignIn();
    }
    // From the own profile: Sign out, until the game restarted and its Sign in opened the
    // interface's sign-in.
    bool SignOut() {
        const size_t restarts = Printed("zorbmq: trace RestartGame\n");
        OpenSocialTab();
        if (HasFatalFailure()) return false;
        return OpenOwnProfile() &&
               ClickUntil(kSignOut, [&] { return Printed("zorbmq: trace RestartGame\n") > restarts; }) &&
               RestartedToSignIn(restarts);
    }
    // Kim signs in for the first time in this game (its account set-up follows) and her Home shows.
    bool SignInKim() {
        return SignInWith("kim@zorbmq.example", "kimpass1") && AwaitRequest("/user/api/core/getAvailableUsername") &&
               ClickUntil(kSetupContinue, [&] { return !RequestsWith("/user/api/core/setUserName").empty(); }) &&
               WaitFor([&] { return HomeOf("Kim Rovers"); });
    }
    // The game's Store buys its first row; the purchase ends (credited, or told otherwise).
    bool BuyInTheStore() {
        const size_t listed = Printed("zorbmq: trace Item ");
        const size_t buys = Printed("zorbmq: trace Buy Bag of coins\n");
        const size_t ended = Printed("zorbmq: trace Purchase ended\n");
        return ClickUntil(kStoreTab, [&] { return Printed("zorbmq: trace Item ") > listed; }) &&
               ClickUntil(kStoreRow, [&] { return Printed("zorbmq: trace Buy Bag of coins\n") > buys; }) &&
               WaitFor([&] { return Printed("zorbmq: trace Purchase ended\n") > ended; });
    }
    // Closes the alert standing over the game, once one shows.
    bool CloseTheAlert() {
        std::optional<Point> ok;
        return WaitFor([&] { return (ok = AlertButton()).has_value(); }) && ClickUntil(*ok, [&] { return !AlertButton(); });
    }
};

// Ann's start-up login is held at the game server while the window is hidden and shown with her
// latest uid refused (she is signed out, the game restarts) and kim signs in. Nothing of Ann's
// login is applied: no request rides on Ann's session, kim's Home shows her own team, and kim's
// purchase is credited on kim's session.
class AnnsLoginHeldByHand : public IdentityByHand {};

TEST_F(AnnsLoginHeldByHand, TheGamePlaysOnKimsSessionAndNothingOfAnnsIsApplied) {
    if (QZTest::RunShell("command -v xdotool >/dev/null").mExitCode != 0) GTEST_SKIP() << "no xdotool";
    mServer = std::make_unique<QZTest::XvfbServer>(mDir / "fb");
    if (mServer->Display().empty()) GTEST_SKIP() << "Xvfb did not start";
    // A copy of the demo whose game requests wait longer than the hold: Ann's login is answered,
    // not given up by the program.
    namespace fs = std::filesystem;
    fs::copy(QZ_DEMO_DIR, mDir / "demo", fs::copy_options::recursive);
    std::string settings = FileText(mDir / "demo/ZORBMQ.ini");
    const size_t limit = settings.find("timeout=20\n");
    ASSERT_NE(limit, std::string::npos) << settings;
    settings.replace(limit, 11, "timeout=150\n");
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "demo/ZORBMQ.ini", settings));
    fs::create_directories(mDir / "work");
    ASSERT_TRUE(Control("game", QZTest::Joined({R"([{"id": "ann", "path": ")", kLoginPath, R"(", "hold": 60}])"})));
    ASSERT_TRUE(QZTest::WriteFileText(mDir / "social_routes.json", DemoRoutes()));
    mDemo = QZTest::SpawnLogged({QZTest::Python(), QZTest::ToolPath("run_demo.py"), "--program", QZ_PROGRAM, "--demo",
                                 mDir / "demo", "--work", mDir / "work", "--social-routes", mDir / "social_routes.json"},
                                {"DISPLAY=" + mServer->Display()}, mDir / "output.txt", true);
    ASSERT_GT(mDemo, 0);
    // Ann's login is out, held.
    ASSERT_TRUE(WaitFor([&] { return FileText(Work("game.control.done")).find("\"ann\"") != std::string::npos; }))
        << Output();
    ASSERT_NE(FileText(Work("game.control.done")).find("sid=1001"), std::string::npos) << FileText(Work("game.control.done"));

    // The foreground's sign-in is refused: Ann is signed out, the game restarts to its Sign in.
    ASSERT_TRUE(Control("social", R"([{"id": "latest", "path": "/user/api/iphone/getLatestUid", "refuse": "403"}])"));
    const size_t restarts = Printed("zorbmq: trace RestartGame\n");
    HideAndShowTheWindow({}, [&] { return FileText(Work("social.control.done")).find("\"latest\"") != std::string::npos; });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(RestartedToSignIn(restarts)) << Output();
    ASSERT_TRUE(SignInKim()) << Output();
    // Ann's login was still held as kim's Home showed (on a slow machine it may have been
    // answered before); the program let go of it with Ann's round, so nothing can come of it.
    if (!GameAnswers({"opens gs-1001-"}).empty()) std::printf("note: Ann's login was answered before kim's Home showed\n");

    ASSERT_TRUE(BuyInTheStore()) << Output();
    ASSERT_TRUE(WaitFor([&] { return !GameAnswers({kCreditLine}).empty(); })) << FileText(Work("game.log"));

    const std::string log = FileText(Work("game.log"));
    // The purchase credited on kim's session; nothing ever rode on Ann's.
    const auto credits = GameAnswers({kCreditLine});
    ASSERT_EQ(credits.size(), 1u) << log;
    EXPECT_NE(credits[0].find(" on gs-1201-"), std::string::npos) << log;
    EXPECT_TRUE(GameAnswers({" on gs-1001-"}).empty()) << log;
    EXPECT_FALSE(GameAnswers({"ANSWER 200 GET /tq/games/zorbmarquee/action/myteam/teams/", " on gs-1201-"}).empty()) << log;
    // The game shows kim's own, and tells nothing of Ann's login.
    const std::string since = SinceLast("zorbmq: trace RestartGame\n");
    EXPECT_EQ(since.find("zorbmq: trace HUD Zorb United,"), std::string::npos) << since;
    for (const char* error : {"trace NetworkError\n", "trace GameError\n", "trace ConnectionError\n", "trace UserWasDisconnected\n"})
        EXPECT_EQ(since.find(error), std::string::npos) << error << since;
    EXPECT_TRUE(HomeOf("Kim Rovers")) << since;
}

// Ann buys in the game's Store and the social server answers the payment's record with a 500 (and
// every record again, until kim is in: a control entry for each): the payment is kept, told. She signs out and kim signs in;
// the server answers records again: the kept one goes out under Ann's uid and is recorded while
// kim plays, and nothing of it is credited on kim's session. Kim signs out and Ann signs in again:
// the game credits it on Ann's own session, once.
class KeptPaymentOfAnnByHand : public IdentityByHand {};

TEST_F(KeptPaymentOfAnnByHand, CreditedOnlyOnAnnsSessionAfterKimSignedInAndOut) {
    StartDemo(DemoRoutes());
    if (IsSkipped() || HasFatalFailure()) return;
    std::string refusals = "[";
    for (int i = 0; i < 300; ++i)
        refusals += QZTest::Joined({i ? ", " : "", R"({"id": "record)", std::to_string(i), R"(", "path": ")", kRecordPath,
                                    R"(", "refuse": "500"})"});
    ASSERT_TRUE(Control("social", refusals + "]"));
    ASSERT_TRUE(BuyInTheStore()) << Output();
    ASSERT_NE(FileText(Work("social.control.done")).find("\"record0\""), std::string::npos);
    ASSERT_TRUE(CloseTheAlert()) << Output();
    EXPECT_FALSE(NoneUnfinished()) << "the payment was finished: " << StoreState();
    const std::vector<Request> first = RequestsWith(kRecordPath);
    ASSERT_FALSE(first.empty());
    const std::string transaction = first[0].mLine.substr(first[0].mLine.find("&transactionId="));

    ASSERT_TRUE(SignOut()) << Output();
    ASSERT_TRUE(SignInKim()) << Output();
    ASSERT_EQ(AnswersWith("ANSWER 200 GET /drm/api/iphone/recordPurchase"), 0u) << FileText(Work("social.control.done"));
    ASSERT_TRUE(Control("social", "[]"));
    // The server's next answer (the social tab's reads) records it, under Ann's uid, while kim
    // plays; nothing of it is credited on her session.
    const size_t restarts = Printed("zorbmq: trace RestartGame\n");
    OpenSocialTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitFor([&] { return AnswersWith("ANSWER 200 GET /drm/api/iphone/recordPurchase") > 0 && NoneUnfinished(); }))
        << StoreState() << Output();
    const std::vector<Request> records = RequestsWith(kRecordPath);
    EXPECT_NE(records.back().mLine.find("uid=1001&"), std::string::npos) << records.back().mLine;
    EXPECT_EQ(records.back().mLine.substr(records.back().mLine.find("&transactionId=")), transaction);
    EXPECT_TRUE(GameAnswers({kCreditLine}).empty()) << FileText(Work("game.log"));

    // Kim signs out; Ann signs in again, and her payment is credited on her session, once.
    ASSERT_TRUE(OpenOwnProfile()) << Output();
    ASSERT_TRUE(ClickUntil(kSignOut, [&] { return Printed("zorbmq: trace RestartGame\n") > restarts; })) << Output();
    ASSERT_TRUE(RestartedToSignIn(restarts)) << Output();
    ASSERT_TRUE(SignInWith("ann@zorbmq.example", "kickoff7")) << Output();
    ASSERT_TRUE(WaitFor([&] { return HomeOf("Zorb United"); })) << Output();
    ASSERT_TRUE(WaitFor([&] { return !GameAnswers({kCreditLine}).empty(); })) << FileText(Work("game.log"));
    const std::string log = FileText(Work("game.log"));
    const auto credits = GameAnswers({kCreditLine});
    ASSERT_EQ(credits.size(), 1u) << log;
    EXPECT_NE(credits[0].find(" on gs-1001-"), std::string::npos) << log;
    EXPECT_TRUE(GameAnswers({kCreditLine, " on gs-1201-"}).empty()) << log;
    EXPECT_EQ(Payments("com.qz.mtx.1"), 1u) << StoreState();
}

}  // namespace identity
}  // namespace QZByHand
