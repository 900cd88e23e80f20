// The account layer's controller requests as their queued records (kind, URL, JSON body), the
// cached display name a profile change brings in line, and the Facebook login that waits for the
// director's answer before the services' fake is asked to sign in.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/services/Services.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"
#include "social/data/SocialUser.h"
#include "social/data/Social_Info.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/social/support/ShowValue.h"
#include "tests/support/TestSupport.h"
#include "tests/support/platform/FakeServices.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
using Fdn::Dictionary;
using Fdn::Value;

// Dictionaries with their keys sorted, so JSON texts compare whatever the members' order.
Value Sorted(const Value& value) {
    // Array elements keep their places and are sorted inside, so reordered elements still count as
    // a difference: [{"b": 1, "a": 2}] becomes [{"a": 2, "b": 1}], but ["11", "12"] stays apart
    // from ["12", "11"].
    if (value.IsArray()) {
        Fdn::Array out;
        for (const Value& item : value.GetArray()) out.push_back(Sorted(item));
        return Value(std::move(out));
    }
    if (!value.IsDictionary()) return value;
    // The entries go through a vector because std::sort needs random access. Nested values are
    // sorted on the way in, and the Set calls below then run in key order, so equal members are
    // rebuilt by the same sequence of calls.
    std::vector<std::pair<std::string, Value>> entries;
    for (const auto& [key, item] : value.GetDictionary().Entries()) entries.emplace_back(key.ToText(), Sorted(item));
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Dictionary out;
    for (auto& [key, item] : entries) out.Set(key, std::move(item));
    return Value(std::move(out));
}

// Parsing and writing again also removes the line breaks and indentation of the raw literals
// below. Text that does not parse comes back marked and with its content, so a failed comparison
// shows what was really in the body.
std::string Canonical(const std::string& json) {
    const auto parsed = Fdn::ValueFromJson(json);
    if (!parsed.Ok()) return "not JSON: " + json;
    const auto text = Fdn::ValueToJson(Sorted(parsed.value));
    return text.Ok() ? text.value : std::string();
}

// A started context on the virtual clock with its own social session over the services' fakes;
// the tick stopped, so the queue holds what the calls put there.
struct Core {
    // The order matters: the loop gets its virtual clock and the bundle its Info.plist before the
    // foundation context is built over them, and the fakes need both the foundation and the
    // services.
    Core() {
        loop.UseVirtualClock(1767000000);
        mkdir((dir / "bundle").c_str(), 0700);
        QZTest::WriteInfoPlist(dir / "bundle", R"({"CFBundleVersion": "1.0.0"})");
        foundation = std::make_unique<Fdn::FoundationContext>(
            loop, Fdn::FoundationPaths{dir / "bundle", dir.Path(), dir.Path()});
        foundation->Log().SetSink([](const std::string&) {});
        services = std::make_unique<QZ::Platform::Services::PlatformServices>(*foundation);
        fakes = std::make_unique<QZTest::FakeServices>(*foundation, *services);
        context = std::make_unique<SocialContext>(*foundation);
        // The context gets a plain pointer here; the fixture keeps ownership, so the services have
        // to outlive the context.
        context->SetPlatformServices(services.get());
        auto user = std::make_shared<CoreUserInfo>();
        // These values come back in the expected requests: 1234 as hwId, 77 as sellId, 55 as
        // productId, 1001 as uid and actor, de as language and ZMQ in the form text. The
        // verification codes depend on 77 and 1001 too, so a change here means new digests.
        user->m_iHWID = 1234;
        user->m_iAppSellId = 77;
        user->m_iAppProdId = 55;
        user->m_QZUID = "1001";
        user->m_LangCode = "de";
        user->m_TempestGameCode = "ZMQ";
        context->SetCoreUserInfo(user);
        context->CheckMTXController();
        controller().StopMTXTimer();
        // Records left by the set-up are dropped, so that Take can insist on exactly one record
        // after a call.
        controller().requestsQ.clear();
        // The callback holds this and writes to heard, so the fixture must stay where it was built
        // for as long as the context lives. An entry reads event number, request id, data, as in
        // "89 5 nil" for event 89 on request 5.
        context->SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            heard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " + QZTest::Show(data));
        });
    }
    // Members are destroyed in reverse order, which would take heard away before the context.
    // Resetting the context here keeps heard alive for any event the context still reports while
    // it goes down.
    ~Core() { context.reset(); }
    CoreController& controller() { return context->GetController(); }
    // The one queued record, taken off the queue.
    Dictionary Take() {
        // An empty queue fails the expectation and gives an empty record, since back() on an empty
        // queue is undefined. With several records the newest is returned and the rest are cleared
        // too, so one failing case does not spill into the next.
        EXPECT_EQ(controller().requestsQ.size(), 1u);
        if (controller().requestsQ.empty()) return {};
        Dictionary record = controller().requestsQ.back();
        controller().requestsQ.clear();
        return record;
    }
    // A record without postData, or with one that is not bytes, reads as "". The cases that expect
    // an empty body rely on this.
    static std::string Body(const Dictionary& record) {
        const Value* body = record.Find("postData");
        if (!body || !body->IsBytes()) return "";
        return std::string(body->GetBytes().begin(), body->GetBytes().end());
    }

    // The declaration order is also the lifetime order: directory, loop, foundation, services and
    // fakes are all destroyed after the objects declared below them that were built over them.
    QZTest::TempDir dir;
    QZ::Platform::RunLoop loop;
    std::unique_ptr<Fdn::FoundationContext> foundation;
    std::unique_ptr<QZ::Platform::Services::PlatformServices> services;
    std::unique_ptr<QZTest::FakeServices> fakes;
    std::unique_ptr<SocialContext> context;
    std::vector<std::string> heard;
};

// The order of the members as written can matter: the story privacy case expects its dictionary as
// an array with news before challenge, and Canonical does not reorder arrays.
Dictionary Dict(std::initializer_list<std::pair<const char*, Value>> members) {
    Dictionary dictionary;
    for (const auto& [key, value] : members) dictionary.Set(key, value);
    return dictionary;
}

// Table-driven: a case makes its call, takes the queued record and compares kind, id, URL and
// body. The push without a uid and the two refused calls come after the loop because they need a
// changed user or expect no record.
TEST(AccountRequests, QueuedKindsAndBodies) {
    Core f;
    SocialContext& c = *f.context;
    auto profile = std::make_shared<IdentityUserProfile>();
    profile->first_name = "Ann";
    // The profile change case shows how these fields are sent: gender 1 as "female" and
    // useRealnameAsDisplayname 2 as displayNameSwitch "1". Fields left unset, such as the last
    // name, do not appear in the body.
    profile->gender = 1;
    profile->mobileNumber = "555";
    profile->useRealnameAsDisplayname = 2;
    struct Case {
        const char* mName;
        // Runs when the loop reaches the case, not while the table is built, and returns the
        // request id. The lambdas capture the context and the profile by reference, so both must
        // outlive the table.
        std::function<int32_t()> mCall;
        CoreRequestKind mKind;
        std::string mUrlPart;  // found in the URL
        std::string mBody;     // JSON compared member by member, or the form text as it is
    };
    // The number of ids picks the kind of game info request: {7} gives kGetGameInfo with the id in
    // the URL and no body, while {7, 9} gives kPostGameInfo with both ids in a JSON body.
    const std::vector<Case> cases = {
        {"post story",
         [&] {
             return c.RequestPostStory(std::string("2002"), std::string("news"), std::string("tmpl"),
                                       Dict({{"GAMENAME", Value("Zorb")}}), std::string("redirozo://feeds"),
                                       std::nullopt, std::string("http://img"));
         },
         CoreRequestKind::kPostStory, "/z2e/api/core/postStory",
         R"({"clientApiVersion": "1.0.2", "hwId": "1234", "productId": "55", "sellId": "77", "actor": "1001",
             "owner": "2002", "category": "news", "storyTemplateLabel": "tmpl",
             "actionLinks": [{"action": "goto", "link": "redirozo://feeds"}], "authToken": "", "metadata": "",
             "imageUrl": "http://img", "overrideValues": [{"name": "GAMENAME", "value": "Zorb"}]})"},
        {"is app user", [&] { return c.RequestIsAppUser({"11", "12"}); }, CoreRequestKind::kIsAppUser,
         "/drm/api/core/isAppUser",
         R"({"clientApiVersion": "1.0.2", "hwId": "1234", "productId": "55", "uids": ["11", "12"]})"},
        {"profile", [&] { return c.RequestUserProfile("5001"); }, CoreRequestKind::kGetUserProfile,
         "keystoneId=5001&", ""},
        {"plain profile change", [&] { return c.ChangeUserProfile(std::make_shared<IdentityUserProfile>()); },
         CoreRequestKind::kChangeUserProfile, "/user/api/core/changeUserProfile",
         R"({"clientApiVersion": "1.0.2", "hwId": "1234", "uid": "1001", "authToken": ""})"},
        {"profile change", [&] { return c.ChangeUserProfile(profile); }, CoreRequestKind::kChangeUserProfile,
         "/user/api/core/changeUserProfile",
         R"({"clientApiVersion": "1.0.2", "hwId": "1234", "uid": "1001", "authToken": "", "firstName": "Ann",
             "gender": "female", "mobileNumber": "555", "displayNameSwitch": "1"})"},
        {"one game", [&] { return c.GetGameInfoPrivate({7}); }, CoreRequestKind::kGetGameInfo, "&sellId=7&", ""},
        {"games", [&] { return c.GetGameInfoPrivate({7, 9}); }, CoreRequestKind::kPostGameInfo,
         "/product/api/core/getGameInfo",
         R"({"clientApiVersion": "1.0.2", "hwId": "1234", "sellIds": ["7", "9"], "langCode": "de"})"},
        {"story privacy", [&] { return c.GetPostStoryPrivacySettings(); },
         CoreRequestKind::kGetPostStoryPrivacySettings, "&uid=1001", ""},
        {"change story privacy",
         [&] { return c.ChangePostStoryPrivacySettings(Dict({{"news", Value(true)}, {"challenge", Value(false)}})); },
         CoreRequestKind::kChangePostStoryPrivacySettings, "/user/api/core/changePostStoryPrivacySettings",
         R"({"userId": "1001", "feedsPrivacyData": [{"categoryLabel": "news", "status": "1"},
                                                     {"categoryLabel": "challenge", "status": "0"}]})"},
        {"switches", [&] { return c.GetSwitchesBasedOnSellId(); }, CoreRequestKind::kGetSwitchesBasedOnSellId,
         "getSwitchesBasedOnSellId?", ""},
        {"tempest ids", [&] { return c.RequestTempestIdsByLatticeIds({"11", "12"}); },
         CoreRequestKind::kGetTempestIdsByLatticeIds, "/tq/userlist",
         "game=ZMQ&application=lattice&applicationUserIds=11%2C12&"},
        {"message", [&] { return c.GetMessageFromTemplate(std::string("invite"), Dict({{"NAME", Value("Ann")}})); },
         CoreRequestKind::kGetMessageFromTemplate, "/z2e/api/iphone/getMessageFromTemplate",
         R"({"clientApiVersion": "1.0.2", "hwId": "1234", "sellId": "77", "templateTypeCode": "invite",
             "language": "de", "overrideValues": [{"name": "NAME", "value": "Ann"}]})"},
        // The verification code is the MD5 of "7710012002"; custom names and values are escaped.
        {"push",
         [&] {
             // The digested text joins sell id 77, uid 1001 and target 2002. The custom name "key
             // x" gains the prefix custom_ and becomes custom_key%20x, and "v/1&" becomes
             // v%2F1%26; the override pair A and b is sent without a prefix.
             return c.SendPushNotificationTemplate(std::string("2002"), std::string("tpl"), Dict({{"A", Value("b")}}),
                                                   Dict({{"key x", Value("v/1&")}}));
         },
         CoreRequestKind::kSendPushNotificationTemplateByUid, "/z2e/api/iphone/sendPushNotificationTemplateByUid",
         R"({"clientApiVersion": "1.0.2", "hwId": "1234", "sellId": "77", "productId": "55", "uid": "1001",
             "language": "de", "templateCode": "tpl", "targetUserId": "2002",
             "verificationCode": "c3f60f5e1703c381d3e3b99c9b53c562", "overrideValues": [{"name": "A", "value": "b"}],
             "customMessages": [{"name": "custom_key%20x", "value": "v%2F1%26"}]})"},
    };
    for (const Case& test : cases) {
        const int32_t id = test.mCall();
        const Dictionary record = f.Take();
        EXPECT_EQ(record.Get("currState").IntValue(), int(test.mKind)) << test.mName;
        // The id handed to the caller must be the one in the record, because the later event
        // carries that id and is how a caller recognises its answer.
        EXPECT_EQ(record.Get("requestId").IntValue(), id) << test.mName;
        // Separators in the expected part pin a whole parameter: "&sellId=7&" does not match a URL
        // that holds sellId=77.
        EXPECT_NE(record.Get("url").Describe().find(test.mUrlPart), std::string::npos)
            << test.mName << ": " << record.Get("url").Describe();
        const std::string body = Core::Body(record);
        // A leading brace selects the JSON comparison. Anything else must match byte for byte,
        // including the escaped comma in 11%2C12 and the closing ampersand; an empty text demands
        // that there is no body.
        if (!test.mBody.empty() && test.mBody[0] == '{')
            EXPECT_EQ(Canonical(body), Canonical(test.mBody)) << test.mName;
        else
            EXPECT_EQ(body, test.mBody) << test.mName;
    }

    // Without a uid the verification code is the MD5 of "77(null)2002", as the server makes it.
    c.GetCoreUserInfo()->m_QZUID.reset();
    // This has to come after the loop, whose expected bodies still contain uid 1001.
    c.SendPushNotificationTemplate(std::string("2002"), std::string("tpl"), std::nullopt, std::nullopt);
    std::string pushBody;
    // The push is looked up by kind instead of through Take, so other records in the queue do not
    // matter. If no push was queued, pushBody stays empty and the digest search fails.
    for (const Dictionary& record : f.controller().requestsQ)
        if (record.Get("currState").IntValue() == int(CoreRequestKind::kSendPushNotificationTemplateByUid))
            pushBody = Core::Body(record);
    // Emptied so that the check after the two refused calls sees nothing but what they queue.
    f.controller().requestsQ.clear();
    EXPECT_NE(pushBody.find("fabe0aad6078f345db0b1951ff946640"), std::string::npos) << pushBody;

    // Without owner or target nothing is queued; the failure comes on a later pass.
    const int32_t story = c.RequestPostStory(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt);
    const int32_t push = c.SendPushNotificationTemplate(std::nullopt, std::string("tpl"), std::nullopt, std::nullopt);
    EXPECT_TRUE(f.controller().requestsQ.empty());
    // Both ids are already returned while no event has been heard, so a caller can store its id
    // before the failure arrives.
    EXPECT_TRUE(f.heard.empty());
    f.loop.Advance(0.5);
    // The failures arrive in call order and differ in form: the story reports event 46 with an
    // error code, the push event 89 with no data.
    EXPECT_EQ(f.heard, (std::vector<std::string>{"46 " + std::to_string(story) + " {errorCode: -2000}",
                                                 "89 " + std::to_string(push) + " nil"}));
}

// A profile change brings the cached display name in line with the chosen name and drops the
// cached profile; a change that names nothing leaves the name alone.
TEST(AccountRequests, ProfileChangeUpdatesTheCachedName) {
    Core f;
    QZMTX_KAPPAData& cache = *f.context->GetKappaData();
    auto me = std::make_shared<SocialUser>();
    // The same uid as the fixture's user, which makes this the cached entry that a profile change
    // has to update. The keystone id 5001 ties it to the profile cached below.
    me->qzmobileUserId = "1001";
    me->keystoneId = "5001";
    me->username = "ann";
    me->displayname = "ann";
    me->first_name = "Ann";
    me->last_name = "Lee";
    cache.updateBasicUserInfoWithSocialUsers({Value(me)});
    // Reads the cache afresh at each call. A missing user gives "none" and a missing display name
    // "(null)", so neither can pass for an expected name.
    const auto cachedName = [&] {
        const auto users = cache.getBasicUserInfoWithLatticeIds({"1001"});
        return users.empty() ? std::string("none") : users.front()->displayname.value_or("(null)");
    };
    // A profile is stored first, so that the null result after the change shows it was dropped and
    // not merely absent from the start.
    cache.updateUserProfileCache(std::string("5001"), IdentityUserProfile::initBlankValuesWithKeystoneId(std::string("5001")));

    auto profile = std::make_shared<IdentityUserProfile>();
    f.context->ChangeUserProfile(profile);
    EXPECT_EQ(cachedName(), "ann");
    EXPECT_EQ(cache.getUserProfile("5001"), nullptr);

    profile->first_name = "Ann";
    profile->last_name = "Ray";
    profile->useRealnameAsDisplayname = 2;
    f.context->ChangeUserProfile(profile);
    // Built from the names in the change, "Ann" and "Ray", and not from the cached last name
    // "Lee".
    EXPECT_EQ(cachedName(), "Ann Ray");

    profile->useRealnameAsDisplayname = 1;
    f.context->ChangeUserProfile(profile);
    // With 1 the name goes back to the username "ann", although the change still carries first and
    // last name. The cached display name was "Ann Ray" just before, so this is a real switch back.
    EXPECT_EQ(cachedName(), "ann");
}

// Before the director named the application's Facebook id the login waits, asking the director
// once; its answer starts the sign-in at the services' fake. With the id known it starts at once.
TEST(AccountRequests, FacebookLoginWaitsForTheDirector) {
    Core f;
    SocialContext& c = *f.context;
    const int32_t login = c.FacebookLogin(std::vector<std::string>{"offline_access"});
    const int32_t again = c.VELD_FacebookLogin({"offline_access"}, kListenerGame);
    EXPECT_NE(login, again);
    EXPECT_TRUE(c.IsFacebookLoginWaiting());
    // Take expects a single record, so this also checks that two waiting logins share one director
    // request.
    const Dictionary director = f.Take();
    EXPECT_EQ(director.Get("currState").IntValue(), int(CoreRequestKind::kGetDirectionByBundle));
    // The later login's id replaces the earlier one as the id the login is kept under.
    EXPECT_EQ(c.GetSocialInfo()->fbLoginRequestId(), again);
    f.loop.Advance(1);
    // Counts the lines that begin with the call's name; rfind with position 0 tests the prefix
    // alone. Separate Lines() calls supply begin and end, so both must refer to the same
    // container.
    const auto authorized = [&] {
        return std::count_if(f.fakes->Lines().begin(), f.fakes->Lines().end(),
                             [](const std::string& line) { return line.rfind("social.Authorize", 0) == 0; });
    };
    // The loop has run for a second without an answer, so zero here shows that the login is held
    // back and not just slow to start.
    EXPECT_EQ(authorized(), 0);

    const auto answer = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/answers/director.json");
    // The answer is built by hand as ProcessResponse takes it: the kind as decimal text, the
    // file's content as the response, and the request id copied from the queued record so that it
    // belongs to that request.
    Dictionary record;
    record.Set("state", std::to_string(int(CoreRequestKind::kGetDirectionByBundle)));
    record.Set("requestId", director.Get("requestId"));
    record.Set("moduleId", "0");
    record.Set("itemSellId", "0");
    record.Set("response", std::string(answer.begin(), answer.end()));
    c.ProcessResponse(record);
    f.loop.Advance(1);
    EXPECT_FALSE(c.IsFacebookLoginWaiting());
    // One sign-in, although two logins were waiting.
    EXPECT_EQ(authorized(), 1);
    // Checks that the requested permission travelled through the wait to the services' fake.
    EXPECT_NE(std::find_if(f.fakes->Lines().begin(), f.fakes->Lines().end(),
                           [](const std::string& line) { return line.find("offline_access") != std::string::npos; }),
              f.fakes->Lines().end());

    // The agent exists now: the next login asks at once, with no director request.
    f.controller().requestsQ.clear();
    c.FacebookLogin(std::nullopt);
    EXPECT_FALSE(c.IsFacebookLoginWaiting());
    EXPECT_TRUE(f.controller().requestsQ.empty());
}

}  // namespace
