// The game-server request queue: completed requests in order, body copies, the request key against
// an independent computation (tools/fake_game_server.py) and its settings.
#include "net/game/ServerRequestManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings/Properties.h"
#include "tests/net/game/GameSessionStub.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs the singleton request queue through its life without a network: requests are finished by
// hand, passed to OnRequestDone and taken back with PopResponse. A popped request belongs to the
// caller, who deletes it; ClearResponses and Destroy delete those still queued. The remaining
// tests cover the server base, the request key against a separate script, and the header that
// carries the key. The queue and the glue hooks outlive a test body, so the fixture resets both
// after each test.
constexpr RequestKeyConstants kKey = {0x811c9dc5u, 16777619u, 0x9e3779b9u};

HttpRequest* MakeRequest(int32_t type, HttpRequest::CompletionCallback callback = nullptr) {
    return new HttpRequest(HttpRequest::kKindGet, "/tq/x", nullptr, type, ServerRequestManager::Instance(), 1,
                           true, 1, false, callback, 0);
}

class ServerRequestManagerTest : public testing::Test {
protected:
    // The hooks some tests install are locals of the test body, so the pointer is reset before the
    // next test can use it.
    void TearDown() override {
        ServerRequestManager::Destroy();
        AppSetGlueHooks(nullptr);
    }
    ServerRequestManager& Queue() { return *ServerRequestManager::Instance(); }
};

TEST_F(ServerRequestManagerTest, CompletedRequestsComeOutInOrderWithTheirBodies) {
    EXPECT_EQ(Queue().PopResponse(), nullptr);
    HttpRequest* ok = MakeRequest(1);
    HttpRequest* empty = MakeRequest(2);
    HttpRequest* missing = MakeRequest(3);
    HttpRequest* failed = MakeRequest(4);
    // The explicit length of 12 (7 characters, the NUL, then 4) keeps the text after the embedded
    // NUL, which a plain literal conversion would cut off.
    HttpRequestTestAccess::Finish(ok, 200, std::string("{\"a\":1}\0tail", 12));
    HttpRequestTestAccess::Finish(empty, 200);
    HttpRequestTestAccess::Finish(missing, 404, "not here");
    HttpRequestTestAccess::Finish(failed, 0);
    for (HttpRequest* r : {ok, empty, missing, failed}) Queue().OnRequestDone(r);

    std::vector<HttpRequest*> out;
    while (HttpRequest* r = Queue().PopResponse()) out.push_back(r);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], ok);
    EXPECT_EQ(out[1], empty);
    EXPECT_EQ(out[2], missing);
    EXPECT_EQ(out[3], failed);
    ASSERT_NE(ok->GetBody(), nullptr);
    EXPECT_EQ(memcmp(ok->GetBody(), "{\"a\":1}\0tail", 13), 0);  // whole body, then a NUL
    // A 200 without a body yields an empty string, not null; null is kept for the 404, even though
    // it came with text, and for status 0.
    ASSERT_NE(empty->GetBody(), nullptr);
    EXPECT_STREQ(empty->GetBody(), "");
    EXPECT_EQ(missing->GetBody(), nullptr);
    EXPECT_EQ(failed->GetBody(), nullptr);
    for (HttpRequest* r : out) delete r;
}

// Global, so that the callback can count without capturing anything.
int32_t gServerRequestManagerCallbacks = 0;

TEST_F(ServerRequestManagerTest, CallbackRunsAfterQueueingAndMayPopItsOwnRequest) {
    gServerRequestManagerCallbacks = 0;
    HttpRequest* request = MakeRequest(5, [](HttpRequest* r) -> int32_t {
        ++gServerRequestManagerCallbacks;
        // Recursive lock: the callback may use the queue.
        HttpRequest* popped = ServerRequestManager::Instance()->PopResponse();
        EXPECT_EQ(popped, r);
        delete popped;
        return 0;
    });
    HttpRequestTestAccess::Finish(request, 200, "{}");
    // The callback deletes the request, so neither OnRequestDone after the callback nor this test
    // may touch it again.
    Queue().OnRequestDone(request);
    EXPECT_EQ(gServerRequestManagerCallbacks, 1);
    EXPECT_EQ(Queue().PopResponse(), nullptr);
}

TEST_F(ServerRequestManagerTest, ClearAndDestroyDeleteCompletedRequests) {
    for (int i = 0; i < 3; ++i) {
        HttpRequest* r = MakeRequest(i);
        HttpRequestTestAccess::Finish(r, 200, "x");
        Queue().OnRequestDone(r);
    }
    // The test keeps no pointers to these three, so freeing them is up to ClearResponses.
    Queue().ClearResponses();
    EXPECT_EQ(Queue().PopResponse(), nullptr);
    HttpRequest* r = MakeRequest(9);
    HttpRequestTestAccess::Finish(r, 500);
    Queue().OnRequestDone(r);
    // Destroy (in TearDown) deletes it; the leak checker would see it otherwise.
}

TEST_F(ServerRequestManagerTest, ServerBaseIsCutToItsField) {
    Queue().SetServer("https://game.example");
    EXPECT_STREQ(Queue().GetServer(), "https://game.example");
    // An overlong base is truncated, not refused: 300 characters come back as 255, still
    // terminated.
    Queue().SetServer(std::string(300, 'h').c_str());
    EXPECT_EQ(strlen(Queue().GetServer()), 255u);
    Queue().SetServer(nullptr);
    EXPECT_STREQ(Queue().GetServer(), "");
}

TEST_F(ServerRequestManagerTest, RequestKeyMatchesTheIndependentComputation) {
    struct Case {
        const char* mUser;
        double mClock;
    };
    // The clocks include the largest 32-bit value and one with 77 in its upper 32 bits and 5 in
    // its lower, so both halves matter.
    const Case cases[] = {
        {"", 0.0},
        {"", 1234567890123456789.0},
        {"u", 4294967295.0},
        {"1000234", 815123456789012345.0},
        {"user-\xc3\xa9-name", 4294967296.0 * 77 + 5},
    };
    for (const Case& c : cases) {
        // The text comes from the double, not from the literal: 1234567890123456789 is stored as
        // 1234567890123456768, and both sides must hash that number.
        const std::string clock = std::to_string(uint64_t(c.mClock));
        const QZTest::CommandResult expected =
            QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("fake_game_server.py"), "key", "0x811c9dc5",
                                "16777619", "0x9e3779b9", c.mUser, clock});
        ASSERT_EQ(expected.mExitCode, 0);
        EXPECT_EQ(std::to_string(ServerRequestManager::ComputeRequestKey(kKey, c.mUser, c.mClock)) + "\n",
                  expected.mOutput)
            << c.mUser << " " << clock;
    }
    // Clocks outside 64 bits do not reach undefined conversions.
    EXPECT_EQ(ServerRequestManager::ComputeRequestKey(kKey, "", -5.0),
              ServerRequestManager::ComputeRequestKey(kKey, "", 0.0));
    // Only that these two calls return is checked; their results are not compared.
    ServerRequestManager::ComputeRequestKey(kKey, "", 1e30);
    ServerRequestManager::ComputeRequestKey(kKey, "", std::nan(""));
}

double gServerRequestManagerClock = 0;

TEST_F(ServerRequestManagerTest, GetHeadersKeepsOneFreshKeyRecord) {
    QZTest::GameSessionStub session;
    session.mUserId = "42";
    AppGlueHooks hooks;
    hooks.mpGetClockNs = [] { return gServerRequestManagerClock; };
    AppSetGlueHooks(&hooks);
    Queue().SetRequestKeyConstants(kKey);

    gServerRequestManagerClock = 1000;
    const HttpHeaderList* first = Queue().GetHeaders();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_STREQ((*first)[0].GetName(), "ZMVRequestKey");
    // Copied into a string, because the next GetHeaders call replaces the value.
    const std::string key1 = (*first)[0].GetValue();
    gServerRequestManagerClock = 1003;
    const HttpHeaderList* second = Queue().GetHeaders();
    // Still one entry: the new key replaces the old record instead of being appended.
    ASSERT_EQ(second->size(), 1u);
    const std::string key2 = (*second)[0].GetValue();
    EXPECT_NE(key1, key2);
    EXPECT_EQ(key2, std::to_string(ServerRequestManager::ComputeRequestKey(kKey, "42", 1003)));

    // Another header joins the list; setting it again changes its value in place.
    Queue().SetHeader("X-Other", "1");
    Queue().SetHeader("X-Other", "2");
    Queue().SetHeader("x-other", "3");  // names match exactly
    // The pointer from the earlier call still shows the live list: the key record, X-Other and
    // x-other.
    ASSERT_EQ(second->size(), 3u);
    EXPECT_STREQ((*second)[1].GetValue(), "2");
}

TEST_F(ServerRequestManagerTest, KeyConstantsComeFromSettings) {
    QZMCore::Properties settings;
    EXPECT_FALSE(Queue().LoadRequestKeySettings(settings));
    // Setting names match in any case, and values may be hex or decimal: 2654435769 is 0x9e3779b9,
    // so the three equal kKey.
    settings.SetString("RequestKeyBasis", "0x811C9DC5");
    settings.SetString("requestkeymultiplier", "16777619");
    settings.SetString("requestkeyemptyuser", "2654435769");
    ASSERT_TRUE(Queue().LoadRequestKeySettings(settings));
    gServerRequestManagerClock = 99;
    AppGlueHooks hooks;
    hooks.mpGetClockNs = [] { return gServerRequestManagerClock; };
    AppSetGlueHooks(&hooks);
    // No session stub exists here, so the expected key is computed for the empty user.
    EXPECT_EQ(std::string(Queue().GetHeaders()->front().GetValue()),
              std::to_string(ServerRequestManager::ComputeRequestKey(kKey, "", 99)));

    // The whole text must be one unsigned number of at most 32 bits; 4294967296 is the first value
    // too large. The other two settings stay valid, so each failure is due to the multiplier.
    for (const char* bad : {"", "-1", " 5", "4294967296", "0x", "0x-5", "12abc", "0x1ffffffff"}) {
        settings.SetString("requestkeymultiplier", bad);
        EXPECT_FALSE(Queue().LoadRequestKeySettings(settings)) << bad;
    }
}

}  // namespace
