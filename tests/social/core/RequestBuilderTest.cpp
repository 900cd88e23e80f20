// The request builder as a golden table: every kind as URL, method, headers and body, with the
// record's other fields, from one user record, session and parameter set.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/MTX_Module.h"
#include "social/core/SocialContext.h"
#include "tests/social/support/FakeSocialSession.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::Bytes;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;

// Answers a descriptor per request type, as the account layer's module does.
struct TestModule final : MTX_Module {
    // The request type picks the descriptor: 0 spells out every key the test uses and passes the
    // caller's parameters on as the body, 1 gives no method or body, and 2 gives a method and body
    // but no server. The golden table thus pins what the builder puts in for a missing key.
    Dictionary CreateRequestDescriptor(int32_t requestType, const Value& params) override {
        Dictionary descriptor;
        if (requestType == 0) {
            descriptor.Set("requestType", "POST");
            descriptor.Set("apiCall", "/user/api/core/setUserName");
            descriptor.Set("apiVersion", "1.0.2");
            descriptor.Set("server", "https://user.test");
            Dictionary headers;
            headers.Set("AuthToken", "at-1");
            descriptor.Set("requestHeaders", headers);
            descriptor.Set("postdict", params);
        } else if (requestType == 1) {
            // The friends service: no standard query, only the module's own.
            descriptor.Set("apiCall", "/friends/list");
            descriptor.Set("apiVersion", "1.0.0");
            descriptor.Set("server", "https://friends.test");
            descriptor.Set("initParams", "");
            descriptor.Set("params", "a=1&b=2");
        } else if (requestType == 2) {
            descriptor.Set("requestType", "PUT");
            descriptor.Set("apiCall", "/avatar/set");
            descriptor.Set("apiVersion", "1.0.0");
            Dictionary body;
            // The body is a single text under one special key, in contrast to type 0, whose body
            // is a dictionary of separate fields.
            body.Set("BYPASS_POST_DATA", "<avatar id=\"3\"/>");
            descriptor.Set("postdict", body);
            descriptor.Set("params", "q=1");
        }
        // A type without a branch above gets an empty dictionary.
        return descriptor;
    }
    // The tests look at queued records and do not wait for answers, so both handlers can stay
    // empty.
    void HandleResponse(int32_t, int32_t, const Dictionary&) override {}
    void HandleFailure(int32_t, int32_t, const Value&) override {}
};

// One context with its controller and a fake session, filled with fixed values so that the same
// request gives the same text on every run. Tests that go through independent cases build a new
// fixture for each, because the queue, the parameters and the heard events all live in it.
struct RequestBuilderFixture {
    RequestBuilderFixture() {
        // A fixed virtual start time keeps values derived from the clock equal from run to run,
        // and lets Advance move time without waiting.
        loop.UseVirtualClock(1767000000);
        auto user = std::make_shared<CoreUserInfo>();
        user->m_iHWID = 1234;
        user->m_iAppProdId = 55;
        user->m_iAppSellId = 77;
        // The space and the ampersand make missing encoding visible: in a URL this uid has to read
        // u%201%262.
        user->m_QZUID = "u 1&2";
        user->m_LangCode = "de";
        user->m_TempestGameCode = "ZMQ";
        user->m_DeviceToken = "0a1b2c";
        user->m_DeviceId = "DEV1";
        user->m_ExcludedMessageIds = {5, 9};
        context.SetCoreUserInfo(user);
        session.mPlatform = "iphone";
        session.mGameVersion = "3.1";
        session.mFriendsList = "11,12";
        session.mStatType = "goals";
        session.mPeriod = "&period=week";
        session.mAchievementsUserId = "t8";
        session.mAchievementTypeCode = "first win";
        session.mSessionKey = "sk-1";
        session.mTempestId = "t7";
        context.SetSocialSession(&session);
        context.CheckMTXController();
        // If it stayed in the queue, the checks for an empty queue and for an exact number of
        // records would fail.
        controller().requestsQ.clear();  // the start's director request
        context.GetCoreUserInfo()->m_AppVersion = "1.2";  // no bundle here
        // The queue has to stay as addState left it: the token test advances the loop by 0.15 s
        // and still expects to find its one record.
        controller().StopMTXTimer();
        // Each service has a host of its own, so the URL of a record shows which base the builder
        // picked, and a mix-up changes the golden table.
        ServiceBases& bases = controller().mBases;
        bases.mDirector = "https://director.test";
        bases.mUser = "https://user.test";
        bases.mZ2e = "https://z2e.test";
        bases.mProduct = "https://product.test";
        bases.mDrm = "https://drm.test";
        bases.mTracking = "https://tracking.test";
        bases.mCipgl = "https://cipgl.test";
        bases.mTempest = "https://tempest.test";
        bases.mServerEnvironment = "live";
        // Constants take the place of the account layer, so no sign-in has to run before a request
        // that reads them.
        controller().SetAccountHooks({[] { return true; }, [] { return std::optional<std::string>("tok/1"); },
                                      [] { return std::optional<std::string>("4242"); }});
        controller().SetTelemetryHooks({nullptr, nullptr, [] { return std::string("{\"events\":[]}"); }});
        // An event becomes one line of number, id and data, so a test can match its beginning:
        // event 87 for id 7 starts with "87 7 ".
        context.SetGameEventCallback([this](SocialEvent event, int32_t id, const Value& data) {
            heard.push_back(std::to_string(int(event)) + " " + std::to_string(id) + " " + data.Describe());
        });
    }
    CoreController& controller() { return context.GetController(); }

    // Every queued record as lines, the queue emptied.
    std::string Drain() {
        std::string out;
        const std::string model = context.GetDeviceModel();
        for (const Dictionary& record : controller().requestsQ) {
            std::string url = record.Get("url").String();
            // The device model depends on the machine that runs the test, so it is replaced by a
            // fixed word before the comparison. The 13 is the length of "deviceString=". An empty
            // model is skipped, since the search would then match the bare key and insert the word
            // there.
            if (const size_t at = url.find("deviceString=" + model); at != std::string::npos && !model.empty())
                url.replace(at + 13, model.size(), "<model>");
            out += record.Get("currState").String() + " " + record.Get("requestType").String() + " " + url + "\n";
            for (const auto& [name, value] : record.Get("requestHeaders").GetDictionary().Entries())
                out += "  " + name.ToText() + ": " + value.Describe() + "\n";
            // The line is written when the record has the key at all, so an empty body still shows
            // in the table and differs from no body.
            if (const Value* body = record.Find("postData")) {
                const Bytes& bytes = body->GetBytes();
                out += "  body " + std::string(bytes.begin(), bytes.end()) + "\n";
            }
            out += "  id " + record.Get("requestId").String() + " return " + record.Get("returnState").String() +
                   " module " + record.Get("moduleId").String() + "/" + record.Get("moduleState").String() + " sell " +
                   record.Get("sellId").String();
            if (const Value* identifier = record.Find("itemIdentifier")) out += " item " + identifier->String();
            out += "\n";
        }
        // The next kind is checked against requestsQ.empty(), so a record left here would be taken
        // for one of its own.
        controller().requestsQ.clear();
        return out;
    }

    // The loop is declared before the context, which takes it in its constructor, so it is built
    // first and destroyed last.
    RunLoop loop;
    SocialContext context{loop};
    QZTest::FakeSocialSession session;
    std::vector<std::string> heard;
};

// The parameters each kind reads.
Dictionary ParamsFor(int kind) {
    // A kind without a case gets an empty dictionary, which the callers may still add to.
    Dictionary p;
    const auto set = [&](const char* key, Value value) { p.Set(key, std::move(value)); };
    switch (kind) {
    case 4: set("updatePriority", "false"); break;
    // Many values here hold characters with a meaning in URLs or forms, such as the space, &, #, +
    // and /. An unencoded + in r+1, for example, would be read as a space in a form.
    case 6: set("uid", "u 1&2"); set("udidHash", "h#1"); break;
    case 11: set("revokeId", "r+1"); break;
    case 13: set("fileURL", "https://cdn.test/items/pack 1.zip"); set("itemIdentifier", "pack-1"); break;
    case 14: case 16: case 18: case 19: case 20: case 21: case 43: case 51: case 77: set("params", "page=1&size=20"); break;
    // The text holds a two-byte UTF-8 letter, so the table also pins how bytes outside ASCII are
    // passed on.
    case 15: case 45: case 47: case 48: case 50: set("params", "{\"story\":\"\xC3\xA9\"}"); break;
    case 22: case 24: case 36: set("type", "banner a"); break;
    case 23: set("type", "ticker"); set("maxTickers", "3"); break;
    case 41: set("keystoneId", "900"); break;
    case 44: set("params", "u 1&2"); break;
    case 46: set("params", "88"); break;
    case 49: set("uid", "u9"); break;
    case 54: set("application", "lattice"); set("applicationUserId", "u 1&2"); break;
    case 55: case 57:
        set("application", "lattice"); set("applicationUserId", "u 1&2"); set("authMethod", "lattice");
        set("authParams", "auth-secret"); set("tempestUserId", "t/7"); set("latticeUserId", "u 1&2");
        break;
    case 70: set("latticeIds", "1,2"); break;
    default: break;
    }
    return p;
}

// Kinds 1 to 78 run in order on one fixture, each drained into the same text, which is compared
// once at the end. On a mismatch the whole table is printed.
TEST(RequestBuilder, EveryKindAsTheWireSeesIt) {
    RequestBuilderFixture f;
    TestModule module;
    ASSERT_EQ(f.context.RegisterCoreModule(&module), 0x10000);
    CurrentPurchase& purchase = f.context.GetCurrentPurchase();
    // This is a reference into the context, so the assignment changes the purchase the context
    // itself holds.
    purchase = {501, 0.99, "EUR", "T-1", "<0a1b 2c>", ""};
    f.controller().mItemSellId = 501;
    f.controller().mRevokedSellIds = "501,502";

    std::string table;
    for (int kind = 1; kind <= 78; ++kind) {
        // Module requests go in through QueueModuleRequest with a module id and a state, so they
        // skip the marker checks below. The state arrives in the module as its request type, and
        // the ids 100 to 102 tell the three records apart.
        if (kind == 72) {
            for (int state = 0; state < 3; ++state) {
                Dictionary args;
                args.Set("uid", "u 1&2");
                args.Set("password", "pw-secret");
                f.controller().QueueModuleRequest(module.moduleId(), state, Value(args), 100 + state);
            }
            // An unregistered module gives an empty URL.
            f.controller().QueueModuleRequest(0x10005, 1, Value(), 103);
            // Kind 71 left its marker in the dictionary, so finding it empty shows that the module
            // requests leave no parameters behind.
            EXPECT_TRUE(f.controller().paramsDictionary.Empty());
            table += f.Drain();
            continue;
        }
        // Kind 69 is built once for each of three methods; for the other kinds the single 0 just
        // makes the loop run once and is not passed on.
        const std::vector<int> methods = kind == 69 ? std::vector<int>{1, 2, 3} : std::vector<int>{0};
        for (const int method : methods) {
            f.controller().paramsDictionary = ParamsFor(kind);
            // The marker shows whether the parameters were used up: a kind that queues a record
            // empties the dictionary and the marker goes too, while a kind that queues nothing
            // leaves it.
            f.controller().paramsDictionary.Set("marker", "left");
            if (kind == 69) {
                f.controller().paramsDictionary.Set("uri", "/users/7/stats?x=1");
                f.controller().paramsDictionary.Set("method", method);
                f.controller().paramsDictionary.Set("bodyString", "{\"v\":1}");
                Dictionary headers;
                headers.Set("X-Extra", "1");
                f.controller().paramsDictionary.Set("headers", headers);
            }
            // The kind's number is part of the session's text, so a record that contains it shows
            // it was read for this kind and is not left from an earlier one.
            f.session.mParams = "text=" + std::to_string(kind) + "&";
            f.controller().addState(CoreRequestKind(kind), kind);
            EXPECT_EQ(f.controller().iCurrState, kind);
            // These eight kinds build no request: the current state still changes to them, but the
            // queue stays empty and the parameters stay untouched.
            const bool noCase = kind == 2 || kind == 7 || kind == 9 || kind == 53 || kind == 71 ||
                                (kind >= 62 && kind <= 64);
            EXPECT_EQ(f.controller().paramsDictionary.Contains("marker"), noCase) << kind;
            EXPECT_EQ(f.controller().requestsQ.empty(), noCase) << kind;
        }
        table += f.Drain();
    }
    const auto golden = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/request_builder.golden");
    EXPECT_EQ(table, std::string(golden.begin(), golden.end())) << table;
}

TEST(RequestBuilder, AnAchievementWithoutTempestIdFailsAPassLater) {
    RequestBuilderFixture f;
    f.session.mTempestId.reset();
    f.controller().paramsDictionary.Set("marker", "left");
    // Taking the id from the context makes it live, which gives the last check, that the failure
    // released it, something to prove.
    const int32_t id = f.context.getNextRequestId();
    f.controller().addState(CoreRequestKind::kPostTempestAchievement, id);
    EXPECT_TRUE(f.controller().requestsQ.empty());
    EXPECT_TRUE(f.controller().paramsDictionary.Contains("marker"));
    // addState must not report the failure itself, so the caller has the id in hand before the
    // event for it arrives.
    EXPECT_TRUE(f.heard.empty());
    f.loop.Advance(0.15);
    ASSERT_EQ(f.heard.size(), 1u);
    // The space after the id belongs to the match; without it, id 1 would also accept an event for
    // id 12.
    EXPECT_EQ(f.heard[0].rfind("87 " + std::to_string(id) + " ", 0), 0u) << f.heard[0];
    EXPECT_NE(f.heard[0].find("errorCode = \"-1006\""), std::string::npos) << f.heard[0];
    EXPECT_FALSE(f.context.RequestIds().Contains(id));
}

// A Tempest key is asked for one user: a request without the user's Tempest id (absent, or the
// empty text a chain passes when it has none) is not sent and fails a pass later with -1006.
TEST(RequestBuilder, ATokenWithoutTempestUserFailsAPassLater) {
    const struct {
        const char* mpName;
        std::optional<std::string> mUser;
        bool mbSent;
    } cases[] = {{"no user", std::nullopt, false}, {"empty user", "", false}, {"a user", "t-a", true}};
    for (const auto& c : cases) {
        RequestBuilderFixture f;
        f.controller().paramsDictionary = ParamsFor(int(CoreRequestKind::kGetTempestToken));
        // ParamsFor may supply a Tempest user of its own, so it is removed first to make the "no
        // user" case truly lack the key.
        f.controller().paramsDictionary.Remove("tempestUserId");
        if (c.mUser) f.controller().paramsDictionary.Set("tempestUserId", *c.mUser);
        const int32_t id = f.context.getNextRequestId();
        f.controller().addState(CoreRequestKind::kGetTempestToken, id);
        // Time passes in the case that is sent as well, so a late failure event would be caught
        // there too.
        f.loop.Advance(0.15);
        if (c.mbSent) {
            ASSERT_EQ(f.controller().requestsQ.size(), 1u) << c.mpName;
            EXPECT_NE(f.controller().requestsQ[0].Get("url").String().find("/tq/users/t-a/token?"), std::string::npos);
            EXPECT_TRUE(f.heard.empty()) << c.mpName;
            continue;
        }
        EXPECT_TRUE(f.controller().requestsQ.empty()) << c.mpName;
        ASSERT_EQ(f.heard.size(), 1u) << c.mpName;
        EXPECT_EQ(f.heard[0].rfind("280 " + std::to_string(id) + " ", 0), 0u) << f.heard[0];
        EXPECT_NE(f.heard[0].find("errorCode = \"-1006\""), std::string::npos) << f.heard[0];
        EXPECT_FALSE(f.context.RequestIds().Contains(id)) << c.mpName;
    }
}

// A director request goes in front of a request while the hardware id is unknown, once, under
// the same id, and takes nothing of the parameters.
TEST(RequestBuilder, OneDirectorInFront) {
    RequestBuilderFixture f;
    // All three values count as an unknown hardware id. The rounds share one fixture, so each has
    // to end with an empty queue for the count of four to hold.
    for (const int32_t unknown : {0, -1, 9879}) {
        f.context.GetCoreUserInfo()->m_iHWID = unknown;
        f.controller().paramsDictionary.Set("itemIdentifier", "pack-1");
        f.controller().paramsDictionary.Set("fileURL", "https://cdn.test/a.zip");
        f.controller().addState(CoreRequestKind::kDownloadItem, 40);  // an item download needs no director
        // The download used up the first identifier, so a new one is set for the profile request.
        // It must end up in that record and not in the director's, which is queued before it.
        f.controller().paramsDictionary.Set("itemIdentifier", "pack-2");
        f.controller().addState(CoreRequestKind::kGetProfile, 41);
        f.controller().addState(CoreRequestKind::kGetBanners, 42);
        // Three calls give four records: the download, one director, the profile and the banners.
        // The banners find a director already waiting and add no second one.
        ASSERT_EQ(f.controller().requestsQ.size(), 4u) << unknown;
        const auto& q = f.controller().requestsQ;
        EXPECT_EQ(q[0].Get("currState").String(), "13");
        EXPECT_EQ(q[1].Get("currState").String(), "8");
        // The director carries id 41, that of the profile request that brought it in.
        EXPECT_EQ(q[1].Get("requestId").String(), "41");
        EXPECT_FALSE(q[1].Contains("itemIdentifier"));
        EXPECT_NE(q[1].Get("url").String().find("&uid=u%201%262"), std::string::npos);
        EXPECT_EQ(q[2].Get("currState").String(), "34");
        EXPECT_EQ(q[2].Get("itemIdentifier").String(), "pack-2");
        EXPECT_EQ(q[3].Get("currState").String(), "36");
        EXPECT_TRUE(f.controller().isHWIDReqInQ());
        f.controller().removeHWIDReqInQ();
        EXPECT_FALSE(f.controller().isHWIDReqInQ());
        // Just the director is taken out; the three requests asked for stay in the queue.
        EXPECT_EQ(f.controller().requestsQ.size(), 3u);
        f.controller().requestsQ.clear();
    }
}

}  // namespace
