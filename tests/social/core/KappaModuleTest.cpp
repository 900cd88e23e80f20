// The account layer's request module: its hosts by environment, and every type's builder as the
// wire sees it (method, URL, headers, body) in a golden table.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Bytes;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Platform::Foundation::Value;

// Checks the request module in two ways: which friends and avatar hosts it picks for an
// environment, and what each builder call puts on the controller's queue. KappaModuleBundle writes
// a property list from the text a test hands it, then builds the foundation and the social context
// on top of it. The first test constructs a module straight on that context, while the second uses
// the account's own module. There each call's queued records are turned into text by Drain and
// appended to one table, which is compared with the golden file, so the order of the calls is part
// of the expected result.
constexpr const char* kHosts = R"("SocialDeployment": {
  "friends": {"int": "https://friends-int.test", "live": "https://friends.test"},
  "avatar": {"int": "https://avatar-int.test", "live": "https://avatar.test"}})";

// The members are destroyed in reverse order: the context goes before the foundation it was built
// on, then the loop, and the temporary directory last. Keep the declarations in this order.
struct KappaModuleBundle {
    explicit KappaModuleBundle(const std::string& members) {
        loop.UseVirtualClock(1767000000);
        mkdir((dir / "bundle").c_str(), 0700);
        // The members come without outer braces, which are added here. Pieces are joined by the
        // caller, and kHosts has no trailing comma, so it must come last.
        QZTest::WriteInfoPlist(dir / "bundle", "{" + members + "}");
        foundation = std::make_unique<FoundationContext>(
            loop, QZ::Platform::Foundation::FoundationPaths{dir / "bundle", dir.Path(), dir.Path()});
        // Swallows the log lines so that they do not mix with the test output.
        foundation->Log().SetSink([](const std::string&) {});
        context = std::make_unique<SocialContext>(*foundation);
    }
    QZTest::TempDir dir;
    RunLoop loop;
    std::unique_ptr<FoundationContext> foundation;
    std::unique_ptr<SocialContext> context;
};

// The first six names lead to the int hosts. The others lead to live, including the unlisted "qa"
// and a property list with no environment at all.
TEST(KappaModule, HostsByEnvironment) {
    const struct {
        const char* mEnvironment;
        const char* mFriends;
    } cases[] = {{"stagecustom", "https://friends-int.test"}, {"stage-custom", "https://friends-int.test"},
                 {"test", "https://friends-int.test"},        {"dev", "https://friends-int.test"},
                 {"int", "https://friends-int.test"},         {"stage", "https://friends-int.test"},
                 {"live-custom", "https://friends.test"},     {"qa", "https://friends.test"},
                 {nullptr, "https://friends.test"}};
    for (const auto& c : cases) {
        // The comma belongs to the environment piece, so a null name leaves an empty string and
        // kHosts alone still makes a well-formed object.
        const std::string environment = c.mEnvironment ? std::string("\"ServerEnvironment\": \"") + c.mEnvironment + "\", " : "";
        KappaModuleBundle b(environment + kHosts);
        QZMTX_KAPPAModule module(*b.context);
        EXPECT_EQ(module.FriendsBase(), c.mFriends) << (c.mEnvironment ? c.mEnvironment : "none");
        // The avatar host is derived from the friends host, which proves that both come from the
        // same column: "qa" expects friends.test together with avatar.test.
        EXPECT_EQ(module.AvatarBase(), std::string(c.mFriends) == "https://friends.test" ? "https://avatar.test"
                                                                                          : "https://avatar-int.test");
    }
    // Without a deployment entry the placeholder stands, whose requests fail at once.
    KappaModuleBundle bare(R"("ServerEnvironment": "live")");
    EXPECT_EQ(QZMTX_KAPPAModule(*bare.context).FriendsBase(), kPlaceholderBase);
}

// Each record of the queue as lines, the queue emptied.
std::string Drain(CoreController& controller) {
    std::string out;
    for (const Dictionary& record : controller.requestsQ) {
        out += record.Get("moduleState").String() + " " + record.Get("requestType").String() + " " +
               record.Get("url").String() + "\n";
        // Headers are printed in the order the dictionary yields them, so the golden text depends
        // on that order as well.
        for (const auto& [name, value] : record.Get("requestHeaders").GetDictionary().Entries())
            out += "  " + name.ToText() + ": " + value.Describe() + "\n";
        // A record without postData prints no body line, while one with empty data still prints
        // the word "body". The table thus tells the two apart.
        if (const Value* body = record.Find("postData")) {
            const Bytes& bytes = body->GetBytes();
            out += "  body " + std::string(bytes.begin(), bytes.end()) + "\n";
        }
    }
    // Without this the next call would print the earlier records again.
    controller.requestsQ.clear();
    return out;
}

TEST(KappaModule, EveryTypeAsTheWireSeesIt) {
    KappaModuleBundle b(std::string(R"("ServerEnvironment": "stage-custom", "CFBundleVersion": "1.0.0", )") + kHosts);
    auto user = std::make_shared<CoreUserInfo>();
    // The three ids differ from one another, so a builder that swapped them would show up in the
    // table.
    user->m_iHWID = 1234;
    user->m_iAppProdId = 55;
    user->m_iAppSellId = 77;
    user->m_QZUID = "u1";
    user->m_LangCode = "de";
    user->m_DeviceId = "DEV1";
    b.context->SetCoreUserInfo(user);
    b.context->CheckMTXController();
    CoreController& controller = b.context->GetController();
    controller.requestsQ.clear();  // the start's director request
    controller.StopMTXTimer();
    // kHosts names only friends and avatar, so the user service's base is set by hand to give its
    // URLs a known host.
    controller.mBases.mUser = "https://user.test";
    KappaAccount& account = b.context->GetKappaAccount();
    account.KappaInit();
    QZMTX_KAPPAModule& m = *account.Module();

    // The plus, slash and equals signs show how each builder escapes the token wherever it places
    // it.
    const std::string token = "at+1/authtoken/=";
    // This is 2^64 - 1. Handled as a signed 64-bit number it would print as -1, and a double would
    // round it up to 18446744073709551616.
    const uint64_t me = 18446744073709551615ull;  // the largest Keystone id
    const auto texts = [](std::initializer_list<const char*> items) {
        Array array;
        for (const char* item : items) array.push_back(Value(item));
        return array;
    };
    std::string table;
    // The builder runs while the argument is evaluated, so its record is already queued when Drain
    // is called. A bad id is reported without stopping the test, and the table is still completed.
    const auto add = [&](int32_t requestId) {
        EXPECT_GT(requestId, 0);
        table += Drain(controller);
    };
    add(m.AuthenticateWithToken("u1", "enc+tok/==", "DEV1"));
    // Left raw, the ampersand, equals sign and hash in the password could split a form body or cut
    // off a URL.
    add(m.AuthenticateWithPassword("u1", "Ann.B+x@mail.test", "p&ss=w#rd", "DEV1"));
    add(m.SetUserName("u1", "ann@mail.test", "pw", "ann"));
    add(m.GetAuthTokenForUid("u1", "enc+tok"));
    add(m.GetRegisteredUsersByEmail(texts({"a@x.test", "b@x.test"})));
    add(m.IsUsernameAvailable("ann b", "cem_qz_id"));
    // Each of the two lists is passed once with the other one empty.
    add(m.GetUserInfo(texts({"11", "12"}), Array()));
    add(m.GetUserInfo(Array(), texts({"u7"})));
    add(m.SearchUserByEmailOrUsername("ann b&c@x.test", 0));
    add(m.SearchUserByEmailOrUsername("ann", 3));
    add(m.ForgotPassword("ann+1@x.test"));
    add(m.GetDocument("tos", "de"));
    QZMTX_KAPPAModule::Registration r;
    r.uid = "u1";
    r.userName = "ann";
    r.email = "ann@x.test";
    r.password = "pw";
    r.dob = "1990-01-02";
    r.country = "DE";
    r.language = "de";
    r.tosVersion = "3";
    r.status = "1";
    r.globalOptin = true;
    add(m.RegisterUser(r));
    add(m.MapFacebookUser("u1", "fb9", token));
    add(m.ChangeUserPassword("u1", "n&w pw", token));
    add(m.DeleteFriend(me, 11, token));
    add(m.InviteFriend(me, 11, "", "", "", token));  // neither comment nor source
    add(m.InviteFriend(me, 11, "hi there", "tmpl", "facebook", token));
    add(m.ConfirmInvitation(me, 12, "", token));
    add(m.ConfirmInvitation(me, 12, "welcome", token));
    add(m.RejectInvitation(me, 12, token));
    add(m.RetrieveInvitations(me, token));
    add(m.GetPendingFriends(me, token));
    add(m.BlockUser(me, 13, token));
    add(m.UnblockUser(me, 13, token));
    add(m.SearchUsersByFacebookIds(texts({"fb1", "fb2"})));
    add(m.GetFacebookOptinStatus(4242));
    add(m.ChangeFacebookOptinStatus(4242, true, token));
    add(m.GetAvatarGalleries("de_DE", token));
    // An absent token is nullopt, which is not the same as an empty text; the language is empty
    // here too.
    add(m.GetAvatarGalleries("", std::nullopt));
    // The list is tried absent, then filled with a text that is no number, then present but empty.
    add(m.GetGalleryAvatars(7, std::nullopt, std::nullopt, token));
    add(m.GetGalleryAvatars(7, texts({"2", "x"}), "active", token));
    add(m.GetGalleryAvatars(7, Array(), "active", token));
    add(m.GetAvatarsByUserIds({"11", "12", "13"}, token));
    add(m.SetUserAvatar(5, "4242", token));
    add(m.GetEmailOptinStatus(4242));
    add(m.ChangeEmailDiscoverability(4242, false, token));
    add(m.ChangeEmailOptinStatus(4242, 4, token));
    add(m.ChangeEmailOptinStatus(4242, 1, token));
    // The mixed letter case makes the table record what the builder does with capitals.
    add(m.SearchUsersByEmails(texts({"Ann@X.Test", "BOB@x.test"})));
    add(m.ReportUser("4242", 13, "spam", std::nullopt, "de", token));
    add(m.ReportUser("4242", 13, "spam", "DE", "de", token));
    add(m.GetFriendProfileVisibility(4242, "11", token));
    add(m.GetProfileVisibility(4242, token));
    // The profile chain test reads EVERYONE as 4 and FRIENDS as 1; both values are sent here.
    add(m.SetProfileVisibility(4242, 4, token));
    add(m.SetProfileVisibility(4242, 1, token));
    add(m.GetAvailableUsername("4242"));
    add(m.GetFriendIds(me, token));
    const auto golden = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/kappa_builders.golden");
    // A single differing byte fails the comparison, and the full table is then printed for
    // comparing with the file.
    EXPECT_EQ(table, std::string(golden.begin(), golden.end())) << table;

    // Types without a path have no descriptor.
    for (const int32_t type : {7, 13, 14, 16, 19, 50, -1}) EXPECT_TRUE(m.CreateRequestDescriptor(type, Value()).Empty()) << type;
}

}  // namespace
