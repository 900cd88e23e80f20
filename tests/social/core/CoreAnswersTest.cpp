// The answers of tests/data/social/answers through ProcessResponse, as a golden stream of the
// events and the state they change; every member of the JSON fixtures in turn made null, text,
// a list or 1e300.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/services/Services.h"
#include "social/core/Banner.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/RegistrationMessage.h"
#include "social/core/SocialContext.h"
#include "social/data/Social_Info.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::Value;

// QZ_TEST_DATA_DIR has to be a string literal, since it is joined to the path by literal
// concatenation.
const std::string kAnswers = QZ_TEST_DATA_DIR "/social/answers/";

std::string ReadText(const std::string& path) {
    const auto bytes = QZTest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Builds a whole SocialContext over a temporary directory and feeds it answers directly, without a
// transport. Events told to the game are appended to one text stream, to which a test can add its
// own notes, so order is checked along with content.
struct CoreAnswersFixture {
    CoreAnswersFixture() {
        loop.UseVirtualClock(1767000000);
        // The directory must exist before the property list is written into it, and the list
        // before the context starts, because the session test reads its version back.
        mkdir((dir / "bundle").c_str(), 0700);
        QZTest::WriteInfoPlist(dir / "bundle",
                               R"({"CFBundleVersion": "1.0.0", "CFBundleURLTypes": [{"CFBundleURLSchemes": ["qz55", "qz77"]}]})");
        foundation = std::make_unique<FoundationContext>(
            loop, QZ::Platform::Foundation::FoundationPaths{dir / "bundle", dir.Path(), dir.Path()});
        foundation->Log().SetSink([](const std::string&) {});
        context = std::make_unique<SocialContext>(*foundation);
        // A line is the event, the id and, unless null, the data: "66 70" for a bare event, "144
        // 74 -2" for one with a number.
        context->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            stream += std::to_string(int(event)) + " " + std::to_string(id) + (data.IsNull() ? "" : " " + data.Describe()) + "\n";
        });
        context->CheckMTXController();
        // With the queue emptied and the timer stopped nothing is sent on its own, so whatever is
        // queued later was asked for by an answer.
        controller().requestsQ.clear();  // the start's director request
        controller().StopMTXTimer();
    }
    CoreController& controller() { return context->GetController(); }
    // Builds the record a finished transfer leaves, with the numbers as text. A failed transfer
    // carries "error" in place of "response", as the failed user list test does by hand.
    void Process(int kind, int id, const std::string& text) {
        Dictionary record;
        record.Set("state", std::to_string(kind));
        record.Set("requestId", std::to_string(id));
        record.Set("moduleId", "0");
        record.Set("response", text);
        context->ProcessResponse(record);
    }
    // Prints the user and controller values that answers can change, followed by the queue in
    // order as kind:id, so a follow-up request shows in the golden text.
    std::string State() {
        const CoreUserInfo& user = *context->GetCoreUserInfo();
        std::string queue;
        for (const auto& record : controller().requestsQ)
            queue += " " + record.Get("currState").String() + ":" + record.Get("requestId").String();
        // A missing value prints as "-" and an empty one as nothing, so the golden text tells the
        // two apart.
        const auto text = [](const std::optional<std::string>& value) { return value ? *value : std::string("-"); };
        return "  hw " + std::to_string(user.m_iHWID) + " sell " + std::to_string(user.m_iAppSellId) + " uid " +
               text(user.m_QZUID) + " country " + text(user.m_Country) + " switches " +
               std::to_string(context->IsNimbusLoginDisabled()) + std::to_string(context->IsNimbusAutoLoginDisabled()) +
               std::to_string(context->IsNimbusUIDisabled()) + std::to_string(context->IsNimbusLogoDisabled()) +
               " return " + std::to_string(controller().iReturnState) + " queue" + queue + "\n";
    }

    // The order matters: the directory and the loop outlive the contexts built on them, and the
    // social context goes before the foundation it refers to. The two contexts are pointers
    // because they can be made only after the bundle is written.
    QZTest::TempDir dir;
    RunLoop loop;
    std::unique_ptr<FoundationContext> foundation;
    std::unique_ptr<SocialContext> context;
    std::string stream;
};

TEST(CoreAnswers, FixturesAsAGoldenStream) {
    CoreAnswersFixture f;
    // Banners and tickers asked in English; a failure forgets the language.
    f.context->GetPromoCaches().mBannerLanguage = "en";
    f.context->GetPromoCaches().mTickerLanguage = "en";
    const auto cases = QZ::Platform::Foundation::ValueFromJson(ReadText(kAnswers + "cases.json"));
    ASSERT_TRUE(cases.Ok()) << cases.error;
    // All cases share one fixture, so each starts from what the earlier ones left behind. Adding,
    // moving or dropping a case can change the golden lines of those after it.
    for (const Value& entry : cases.value["cases"].GetArray()) {
        if (entry.GetDictionary().Contains("note")) f.stream += "# " + entry["note"].String() + "\n";
        const int kind = entry["kind"].IntValue();
        const int id = entry["id"].IntValue();
        f.controller().iReturnState = entry["returnState"].IntValue();
        // The language is set anew for each case, so a case that names its own does not pass it on
        // to the next.
        f.context->GetCoreUserInfo()->m_LangCode = entry.GetDictionary().Contains("lang") ? entry["lang"].String() : "en";
        // An answer is either a fixture file or text written in the case itself, which suits short
        // or malformed ones.
        const std::string text =
            entry.GetDictionary().Contains("file") ? ReadText(kAnswers + entry["file"].String()) : entry["text"].String();
        // Written before the answer is processed, so the events it causes stand between this
        // header and the state line.
        f.stream += "> " + std::to_string(kind) + " " + std::to_string(id) + "\n";
        f.Process(kind, id, text);
        f.stream += f.State();
        if (kind == 24) {
            // Reads the newest message, so a case of kind 24 must leave at least one in the list.
            const auto& message = f.context->GetCoreUserInfo()->m_Messages.back();
            f.stream += "  buttons " + message->mBut1Title.value_or("-") + " / " + message->mBut2Title.value_or("-") + "\n";
        }
        // These kinds go with the banner, ticker and banner list fixtures. All the caches are
        // printed after any of them, so an answer that disturbs another's cache or language shows
        // up.
        if (kind == 22 || kind == 23 || kind == 36) {
            const auto& caches = f.context->GetPromoCaches();
            const auto banner = [](const std::shared_ptr<Banner>& b) {
                return std::to_string(b->m_iBannerId) + " " + b->m_Title.value_or("-") + " " + b->m_URL.value_or("-") +
                       " image " + (b->m_ImgData ? Value(*b->m_ImgData).Describe() : std::string("-")) + " " +
                       b->m_Type.value_or("-");
            };
            f.stream += "  banner " + (caches.mBanner ? banner(caches.mBanner) : std::string("-")) + " in " +
                        caches.mBannerLanguage.value_or("-") + "\n";
            for (const auto& b : caches.mBanners) f.stream += "  banners " + banner(b) + "\n";
            for (const auto& t : caches.mTickers)
                f.stream += "  ticker " + std::to_string(t->m_iTickerId) + " " + t->m_Title.value_or("-") + " " +
                            t->m_URL.value_or("-") + " " + t->m_Type.value_or("-") + " " + t->m_Message.value_or("-") + "\n";
            f.stream += "  tickers in " + caches.mTickerLanguage.value_or("-") + "\n";
        }
        // The service addresses are printed for one chosen director answer only, which keeps the
        // stream short; a case with another id leaves them out.
        if (kind == 8 && id == 20) {
            const ServiceBases& b = f.controller().mBases;
            f.stream += "  bases " + b.mZ2e + " " + b.mUser + " " + b.mProduct + " " + b.mDrm + " " + b.mTracking + " " +
                        b.mCipgl + " " + b.mTempest + " poll " + std::to_string(f.context->GetInvitesPollInterval()) + "\n";
        }
    }
    const auto golden = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/answers.golden");
    // On a mismatch the full stream is printed as well, so it can be compared with the golden file
    // as a whole.
    EXPECT_EQ(f.stream, std::string(golden.begin(), golden.end())) << f.stream;
}

// Every member of each JSON fixture in turn made null, text, a list or 1e300.
TEST(CoreAnswers, DamagedMembersRunClean) {
    CoreAnswersFixture f;
    // Some fixtures stand under two kinds, such as news.json under 14 and 43, because the same
    // text is to go through both handlers.
    const struct {
        const char* mFile;
        int mKind;
    } files[] = {{"director.json", 8}, {"switches.json", 52}, {"news.json", 14}, {"message.json", 24},
                 {"entitlements_list.json", 77}, {"news.json", 43}, {"director.json", 46}, {"switches.json", 49},
                 {"banner.json", 22},   {"banners.json", 36},    {"tickers.json", 23}};
    for (const auto& file : files) {
        const auto parsed = QZ::Platform::Foundation::ValueFromJson(ReadText(kAnswers + file.mFile));
        ASSERT_TRUE(parsed.Ok()) << file.mFile;
        // Only top-level members are replaced; nested ones stay as they are inside an undamaged
        // parent.
        for (const auto& [key, value] : parsed.value.GetDictionary().Entries()) {
            for (const char* replacement : {"null", "\"text\"", "[1, {\"a\": null}]", "1e300", "{}"}) {
                // A fresh copy for each replacement, so exactly one member is wrong at a time.
                Dictionary damaged = parsed.value.GetDictionary();
                damaged.Set(key, QZ::Platform::Foundation::ValueFromJson(replacement).value);
                // Turned back into text so that the damaged answer passes through parsing like a
                // received one. The check stops the test if a replacement such as 1e300 could not
                // be written as JSON.
                const auto json = QZ::Platform::Foundation::ValueToJson(Value(damaged));
                ASSERT_TRUE(json.Ok());
                // The return state is reset and the queue emptied around each run, but the user
                // and the caches carry over from one damaged answer to the next.
                f.controller().iReturnState = 0;
                f.Process(file.mKind, 5, json.value);
                f.controller().requestsQ.clear();
            }
        }
    }
    // No result is compared: the test passes when every damaged answer has been processed without
    // a crash or an escaping exception.
    SUCCEED();
}

// A user list whose transfer failed lets the next answer through, as its handler would have.
TEST(CoreAnswers, AFailedUserListReleasesTheAnswers) {
    CoreAnswersFixture f;
    Dictionary record;
    record.Set("state", "60");
    record.Set("requestId", "70");
    record.Set("moduleId", "0");
    // The record has no "response" member, so the handler of kind 60 has no text to read.
    record.Set("error", "1");
    f.context->ProcessResponse(record);
    EXPECT_FALSE(f.controller().bResponseInPending);
    // The game is told exactly once, with the request's own id and no data.
    EXPECT_EQ(f.stream, "66 70\n");
}

// The Tempest answers that continue in the social session.
TEST(CoreAnswers, SessionTempestAnswers) {
    CoreAnswersFixture f;
    QZ::Platform::Services::PlatformServices services{*f.foundation};
    QZTest::FakeSocialCore core;
    Social_Info info{core, *f.foundation, services};
    // The context gets a plain pointer, so the answers below change this very object and the test
    // can read the results from it.
    f.context->SetSocialInfo(&info);
    // Queue records hold their numbers as text, so both the kind and the id are compared as
    // strings.
    const auto queued = [&](int kind, int id) {
        for (const auto& record : f.controller().requestsQ)
            if (record.Get("currState").String() == std::to_string(kind) && record.Get("requestId").String() == std::to_string(id))
                return true;
        return false;
    };

    // A leaderboard of users 7 and 9: the friends list "7,9" and the user list asked next.
    f.Process(58, 70,
              "<Stats><Stat><userId>7</userId><value>100</value><rank>1</rank><stringValue>a%20b</stringValue></Stat>"
              "<Stat><userId>9</userId><value>90</value><rank>2</rank></Stat></Stats>");
    EXPECT_EQ(info.friendsList().value_or(""), "7,9");
    // The follow-up keeps id 70, which lets its answer find the leaderboard stored under that id.
    EXPECT_TRUE(queued(60, 70));
    EXPECT_EQ(info.getLeaderboard(70).Describe(), "{\n    7 = {\n        value = 100;\n        rank = 1;\n        metadata = \"a b\";\n"
                                                  "    };\n    9 = {\n        value = 90;\n        rank = 2;\n        metadata = \"\";\n    };\n}");

    // The user list moves the rows to Lattice ids (a row without a Lattice user is dropped) and
    // lets the next answer through.
    f.controller().bResponseInPending = true;
    f.Process(60, 70,
              "<Users><User><application>lattice</application><tempestUserId>7</tempestUserId>"
              "<applicationUserId>L7</applicationUserId></User>"
              "<User><application>other</application><tempestUserId>9</tempestUserId>"
              "<applicationUserId>X9</applicationUserId></User></Users>");
    EXPECT_FALSE(f.controller().bResponseInPending);
    EXPECT_EQ(info.requestId, 70);
    // Row 7 now stands under L7 and keeps its Tempest id as a member. Row 9 is gone, since its
    // user belongs to another application.
    EXPECT_EQ(info.getLeaderboard(70).Describe(),
              "{\n    L7 = {\n        value = 100;\n        rank = 1;\n        metadata = \"a b\";\n"
              "        applicationUserId = L7;\n        tempestUserId = 7;\n    };\n}");

    // Friends' ids, then their leaderboard sorted by rank.
    for (const char* id : {"u7", "u9"}) {
        auto friendUser = std::make_shared<SocialUser>();
        friendUser->tempestApplicationUserId = id;
        friendUser->displayname = std::string("friend ") + id;
        info.friendsArray.push_back(friendUser);
    }
    // Cleared before each answer so that the prefix check, a match at position 0, tests the first
    // event of this answer alone.
    f.stream.clear();
    f.Process(56, 71,
              "<Users><User><tempestUserId>7</tempestUserId><applicationUserId>u7</applicationUserId></User>"
              "<User><tempestUserId>9</tempestUserId><applicationUserId>u9</applicationUserId></User></Users>");
    EXPECT_EQ(info.friendsArray[1]->tempestUserId.value_or(""), "9");
    EXPECT_EQ(f.stream.rfind("103 71 ", 0), 0u) << f.stream;
    // A row's user is the first friend of its Tempest id.
    auto twin = std::make_shared<SocialUser>();
    twin->tempestUserId = "9";
    twin->displayname = "friend twin";
    info.friendsArray.push_back(twin);
    f.stream.clear();
    // User 9 has rank 1 although u7 comes first in friendsArray, so the order found below comes
    // from the answer and not from the friends list.
    f.Process(59, 72,
              "<Stats><Stat><userId>9</userId><value>5</value><rank>1</rank></Stat>"
              "<Stat><userId>7</userId><value>3</value><rank>2</rank></Stat></Stats>");
    ASSERT_EQ(f.stream.rfind("80 72 ", 0), 0u) << f.stream;
    EXPECT_LT(f.stream.find("friend u9"), f.stream.find("friend u7")) << f.stream;
    EXPECT_EQ(f.stream.find("friend twin"), std::string::npos) << f.stream;

    // What a row lacks, or gives empty, keeps the previous row's value.
    f.stream.clear();
    // The second row's application element is empty and takes "lattice" from the row before;
    // without that, user 9 would not count as a Lattice user and L9 would be missing.
    f.Process(70, 76,
              "<Users><User><application>lattice</application><tempestUserId>7</tempestUserId>"
              "<applicationUserId>L7</applicationUserId></User>"
              "<User><application/><tempestUserId>9</tempestUserId><applicationUserId>L9</applicationUserId></User>"
              "</Users>");
    EXPECT_NE(f.stream.find("latticeId = L9;\n            tempestId = 9;"), std::string::npos) << f.stream;

    // Achievement types, then the user's achievements.
    f.Process(67, 73,
              "<AchievementTypes><AchievementType><achievementTypeCode>first</achievementTypeCode>"
              "<achievementTypeURI>/achievementtypes/A1</achievementTypeURI></AchievementType></AchievementTypes>");
    ASSERT_EQ(info.achievementTypes.size(), 1u);
    EXPECT_TRUE(queued(65, 73));
    // Read back from the stored type instead of written out, so the next answer matches whatever
    // id the handler made from the first.
    const std::string id = info.achievementTypes[0]->achievementId.value_or("");
    f.stream.clear();
    f.Process(65, 73, "<Achievements><Achievement><achievementTypeId>" + id + "</achievementTypeId><count>3</count>"
                      "</Achievement></Achievements>");
    // The count and the flag land on the type object stored earlier, so the types have to arrive
    // before the achievements.
    EXPECT_EQ(info.achievementTypes[0]->count, 3);
    EXPECT_TRUE(info.achievementTypes[0]->userHasAchievement);
    EXPECT_EQ(f.stream.rfind("84 73 ", 0), 0u) << f.stream;

    // The start's values, and the Facebook login that waited for the director.
    EXPECT_EQ(info.gameVersion().value_or(""), "1.0.0");
    EXPECT_FALSE(info.platform().value_or("").empty());
    // Stands for a login asked for before the director's answer was in. The answer of kind 8 has
    // to lower the flag and leave an agent behind.
    f.context->SetFacebookLoginWaiting(true);
    f.Process(8, 75, ReadText(kAnswers + "director.json"));
    EXPECT_FALSE(f.context->IsFacebookLoginWaiting());
    EXPECT_NE(info.facebookAgent(), nullptr);

    // A refused message for a wall post.
    f.stream.clear();
    f.Process(68, 74, "{\"resultCode\": -2}");
    // The result code itself becomes the event's data, under the id of the refused request.
    EXPECT_EQ(f.stream, "144 74 -2\n");
}

}  // namespace
