// The game's HTTP manager against the fake game server (tools/fake_game_server.py) on 127.0.0.1,
// over TLS with a test authority in the bundle's "MainBundle/cert.pem", through the real request
// pool: priority order, held requests, the header block, retries, suspension and reset.
#include "net/game/HttpMgr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/io/Volume.h"
#include "core/settings/Properties.h"
#include "net/game/ServerRequestManager.h"
#include "net/lib/HttpRequestPool.h"
#include "net/lib/NetCode.h"
#include "tests/net/game/GameServerPeer.h"
#include "tests/net/game/GameSessionStub.h"
#include "tests/net/game/TestCertificates.h"

namespace {

using Requests = std::vector<QZTest::RecordedRequest>;

// A listener that keeps what it is handed, in order.
class RecordingListener final : public IHttpRequestListener {
public:
    explicit RecordingListener(std::string server) : mServer(std::move(server)) {}
    ~RecordingListener() {
        for (HttpRequest* r : mDone) delete r;
    }
    void SetServer(const char* base) override { mServer = base; }
    const char* GetServer() override { return mServer.c_str(); }
    const HttpHeaderList* GetHeaders() override { return nullptr; }
    void OnRequestDone(HttpRequest* request) override {
        mDone.push_back(request);
        if (mpOnDone) mpOnDone(request);
    }
    const HttpRequest* Find(int32_t type) const {
        for (const HttpRequest* r : mDone)
            if (r->GetType() == type) return r;
        return nullptr;
    }

    std::string mServer;
    std::vector<HttpRequest*> mDone;
    void (*mpOnDone)(HttpRequest*) = nullptr;
};

constexpr double kClockStart = 5000000000000000000.0;
double gClock = 0;
QZTest::GameSessionStub* gSession = nullptr;

class HttpMgrTest : public GameCertTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_TRUE(QZ::IO::SetResourceFolder((*sDir / "bundle").c_str()));
        mServer = std::make_unique<QZTest::GameServerPeer>(mDir, *sDir / "local.pem", *sDir / "server.key");
        ASSERT_NE(mServer->Port(), 0);
        mBase = mServer->Base("https", "localhost");
        gSession = &mSession;
        gClock = kClockStart;
        AppGlueHooks hooks;
        hooks.mpGetClockNs = [] { return gClock += 1000; };
        AppSetGlueHooks(&hooks);
        ASSERT_NE(HttpMgr::Create(), nullptr);
        mListener = std::make_unique<RecordingListener>(mBase);
    }
    void TearDown() override {
        HttpMgr::Destroy();
        ServerRequestManager::Destroy();
        mListener.reset();
        AppSetGlueHooks(nullptr);
        gSession = nullptr;
        QZ::IO::SetResourceFolder(nullptr);
    }

    HttpMgr& Mgr() { return *HttpMgr::Instance(); }

    // Polls like the frame loop until `done`, for at most 20 seconds.
    template <typename Pred>
    static bool PollUntil(Pred done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            HttpMgr::Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool WaitDone(size_t count) {
        return PollUntil([&] { return mListener->mDone.size() >= count; });
    }
    HttpRequest* Get(const std::string& path, int32_t type, int32_t attempts = 1, int32_t level = 1,
                     bool session = false, bool bypass = false) {
        return Mgr().Get(path.c_str(), type, mListener.get(), attempts, session, level, bypass, nullptr, 0);
    }
    static char* Body(const char* text) {
        char* body = new char[strlen(text) + 1];
        strcpy(body, text);
        return body;
    }
    std::vector<std::string> ServerPaths() const {
        std::vector<std::string> paths;
        for (const QZTest::RecordedRequest& r : mServer->Requests()) paths.push_back(r.mPath);
        return paths;
    }

    QZTest::TempDir mDir;
    std::unique_ptr<QZTest::GameServerPeer> mServer;
    std::string mBase;
    QZTest::GameSessionStub mSession;
    std::unique_ptr<RecordingListener> mListener;
};

// Only a decimal 32-bit number passes.
bool IsKey(const std::string& text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stoull(text) <= 0xFFFFFFFFull;
}

TEST_F(HttpMgrTest, GetAndPostCarryTheExactHeaderBlock) {
    constexpr RequestKeyConstants kKey = {0x811c9dc5u, 16777619u, 0x9e3779b9u};
    ServerRequestManager* queue = ServerRequestManager::Instance();
    queue->SetServer(mBase.c_str());
    queue->SetRequestKeyConstants(kKey);
    mSession.mbLoggedIn = true;
    mSession.mUserId = "1000234";
    mSession.mSessionKey = "s3cr3t";

    Mgr().Get("/tq/games/zorbmarquee/action/load/staff", 11, queue, 1, true, 1, false, nullptr, 0);
    ASSERT_TRUE(PollUntil([&] { return mServer->Requests().size() == 1; }));
    Mgr().Post(HttpMgr::FormatPath("/tq/games/store/game/%d/action/buy?item=%d", 100, 7), Body("{\"k\":1}"), 12,
               queue, 1, true, 1, false, nullptr, 0);
    std::vector<HttpRequest*> done;
    ASSERT_TRUE(PollUntil([&] {
        while (HttpRequest* r = queue->PopResponse()) done.push_back(r);
        return done.size() == 2;
    }));

    const Requests requests = mServer->Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string host = "localhost:" + std::to_string(mServer->Port());
    const std::string agent = "ProtoHttp 1.3/KN 8.16.0.0 (AppleIOS)";
    for (size_t i = 0; i < 2; ++i) {
        const QZTest::RecordedRequest& r = requests[i];
        const bool post = i == 1;
        // The key in the URL and the one in the header are computed apart, a moment apart.
        const size_t at = r.mPath.find(post ? "&requestid=" : "?requestid=");
        ASSERT_NE(at, std::string::npos) << r.mPath;
        const std::string urlKey = r.mPath.substr(r.mPath.find('=', at) + 1);
        const std::string* headerKey = r.Header("ZMVRequestKey");
        ASSERT_NE(headerKey, nullptr);
        EXPECT_TRUE(IsKey(urlKey)) << urlKey;
        EXPECT_TRUE(IsKey(*headerKey)) << *headerKey;
        EXPECT_NE(urlKey, *headerKey);
        // Both are the session user's keys at ticks of the test's clock.
        for (const std::string* key : {&urlKey, headerKey}) {
            bool found = false;
            for (int tick = 1; tick <= 20 && !found; ++tick)
                found = *key == std::to_string(ServerRequestManager::ComputeRequestKey(kKey, "1000234",
                                                                                       kClockStart + 1000.0 * tick));
            EXPECT_TRUE(found) << *key;
        }

        std::vector<std::pair<std::string, std::string>> expected = {
            {"Host", host},
            {"Content-Length", post ? "7" : "0"},
            {"User-Agent", agent},
            {"tq_uid", "1000234"},
            {"tq_session_key", "s3cr3t"},
            {"ZMVRequestKey", *headerKey},
        };
        if (post) expected.push_back({"Content-Type", "application/json"});
        expected.push_back({"ln", "en"});
        expected.push_back({"Accept", "application/json"});
        EXPECT_EQ(r.mHeaders, expected) << r.mPath;
    }
    EXPECT_EQ(requests[0].mMethod, "GET");
    EXPECT_EQ(requests[0].mPath.substr(0, requests[0].mPath.find('?')), "/tq/games/zorbmarquee/action/load/staff");
    EXPECT_EQ(requests[1].mMethod, "POST");
    EXPECT_EQ(requests[1].mPath.substr(0, requests[1].mPath.find('&')), "/tq/games/store/game/100/action/buy?item=7");
    EXPECT_EQ(requests[1].mBody, "{\"k\":1}");

    // The answers: status, body copy and response headers.
    ASSERT_EQ(done[0]->GetType(), 11);
    for (HttpRequest* r : done) {
        EXPECT_EQ(r->GetStatus(), 200);
        ASSERT_NE(r->GetBody(), nullptr);
        EXPECT_NE(std::string(r->GetBody()).find("\"status\": 200"), std::string::npos);
        EXPECT_STREQ(r->GetResponseHeader("Gs_url"), "https://next.example");
        EXPECT_STREQ(r->GetResponseHeader("X-Lower-Case"), "yes");
        EXPECT_EQ(r->GetErrorText(), nullptr);
        delete r;
    }
}

TEST_F(HttpMgrTest, SessionRequestsWaitForLoginWithoutHoldingOthersBack) {
    mSession.mUserId = "77";
    mSession.mSessionKey = "k";
    Get("/tq/held", 1, 1, 1, true);
    Get("/tq/free", 2);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(mListener->mDone[0]->GetType(), 2);
    EXPECT_TRUE(Mgr().IsPending(1, 1));

    // The login bypasses nothing here, but its end dispatches: the held request goes out.
    mListener->mpOnDone = [](HttpRequest* r) {
        if (r->GetType() == 3) gSession->mbLoggedIn = true;
    };
    Get("/tq/login", 3);
    ASSERT_TRUE(WaitDone(3));
    EXPECT_EQ(mListener->mDone[2]->GetType(), 1);
    EXPECT_FALSE(Mgr().IsPending(1, 1));
    const Requests requests = mServer->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].mPath, "/tq/held");
    ASSERT_NE(requests[2].Header("tq_session_key"), nullptr);
    EXPECT_EQ(requests[1].Header("tq_session_key"), nullptr);  // the login needed no session
}

TEST_F(HttpMgrTest, LevelsAreServedHighestFirstWithinTheirSlots) {
    // One pool connection: the server sees the requests in the order the manager starts them.
    ASSERT_EQ(HttpRequestPool::Control(Mgr().GetPool(), 0, NetCode("pool"), 1, 0, nullptr), 0);
    ASSERT_EQ(Mgr().SuspendServer(mBase.c_str()), 1);
    for (int i = 0; i < 10; ++i) Get("/a" + std::to_string(i), 100 + i, 1, 0);
    for (int i = 0; i < 5; ++i) Get("/b" + std::to_string(i), 200 + i, 1, 1);
    for (int i = 0; i < 2; ++i) Get("/c" + std::to_string(i), 300 + i, 1, 2);
    Get("/held", 400, 1, 1, true);
    EXPECT_TRUE(Mgr().IsPending(300, 2));
    Mgr().ResumeServer(mBase.c_str());
    ASSERT_TRUE(WaitDone(17));

    // One dispatch fills level 2's slot, level 1's three and level 0's eight; then each end
    // starts the next request of the highest level with a free slot.
    const std::vector<std::string> expected = {"/c0", "/b0", "/b1", "/b2", "/a0", "/a1", "/a2", "/a3", "/a4",
                                               "/a5", "/a6", "/a7", "/c1", "/b3", "/b4", "/a8", "/a9"};
    EXPECT_EQ(ServerPaths(), expected);
    EXPECT_TRUE(Mgr().IsPending(400, 1));  // still waiting for a login
}

TEST_F(HttpMgrTest, HttpStatusesReachTheListenerWithoutRetry) {
    Get("/status/404/x", 1, 3);
    Get("/status/503/y", 2, 3);
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(mListener->Find(1)->GetStatus(), 404);
    EXPECT_EQ(mListener->Find(2)->GetStatus(), 503);
    // The body as sent.
    const QZStreamMemory* body = mListener->Find(1)->GetResponseStream();
    const std::string text(reinterpret_cast<const char*>(body->GetData()), size_t(body->GetSize()));
    EXPECT_NE(text.find("\"status\": 404"), std::string::npos) << text;
    EXPECT_EQ(mServer->Requests().size(), 2u);
}

TEST_F(HttpMgrTest, DroppedConnectionsGetExactlyTheAllowedAttempts) {
    for (int attempts = 1; attempts <= 3; ++attempts) {
        const size_t before = mServer->Requests().size();
        const size_t done = mListener->mDone.size();
        if (attempts == 3)
            Mgr().Post("/drop/post", Body("{}"), attempts, mListener.get(), attempts, false, 1, false, nullptr, 0);
        else
            Get("/drop/get", attempts, attempts);
        ASSERT_TRUE(WaitDone(done + 1));
        const HttpRequest* r = mListener->mDone.back();
        EXPECT_EQ(r->GetStatus(), 0);
        EXPECT_EQ(r->GetResponseStream()->GetSize(), 0);
        EXPECT_EQ(r->GetErrorText(), nullptr);
        EXPECT_EQ(mServer->Requests().size() - before, size_t(attempts));
    }
}

// An answer above the limit fails like a dropped connection (tried again, nothing kept), whether
// its length is announced or only found while reading; one at the limit arrives whole.
TEST_F(HttpMgrTest, AnswersAboveTheLimitFailAndKeepNothing) {
    QZMCore::Properties settings;
    settings.SetString(HttpMgr::kMaxAnswerSetting, "20000x");
    EXPECT_FALSE(Mgr().LoadAnswerLimit(settings));
    EXPECT_EQ(Mgr().GetMaxAnswerBytes(), HttpMgr::kDefaultMaxAnswerBytes);
    settings.SetString(HttpMgr::kMaxAnswerSetting, "20000");
    ASSERT_TRUE(Mgr().LoadAnswerLimit(settings));
    EXPECT_EQ(Mgr().GetMaxAnswerBytes(), 20000);
    struct Case {
        const char* mPath;
        int32_t mStatus;
        int32_t mSize;
    } cases[] = {
        {"/big/20000/at", 200, 20000},
        {"/big/20001/over", 0, 0},
        {"/bigchunked/20000/at", 200, 20000},
        {"/bigchunked/50000/over", 0, 0},
    };
    int32_t type = 1;
    for (const Case& test : cases) {
        const size_t before = mServer->Requests().size();
        Get(test.mPath, type++, 2);
        ASSERT_TRUE(WaitDone(size_t(type - 1)));
        const HttpRequest* r = mListener->mDone.back();
        EXPECT_EQ(r->GetStatus(), test.mStatus) << test.mPath;
        EXPECT_EQ(r->GetResponseStream()->GetSize(), test.mSize) << test.mPath;
        EXPECT_EQ(mServer->Requests().size() - before, test.mStatus == 200 ? 1u : 2u) << test.mPath;
    }
    // A request's own limit comes first.
    HttpRequest* own = Get("/big/20000/own", type++, 1);
    own->SetMaxAnswerBytes(100);
    ASSERT_TRUE(WaitDone(size_t(type - 1)));
    EXPECT_EQ(mListener->mDone.back()->GetStatus(), 0);
}

// A path is appended to the server's base: one that does not begin with '/' could name another
// port or host, so it never leaves the manager.
TEST_F(HttpMgrTest, PathsThatWouldLeaveTheServerAreRefused) {
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(other, 4), 0);
    ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
    Get(":" + std::to_string(ntohs(address.sin_port)) + "/x", 1, 2);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(mListener->mDone.back()->GetStatus(), 0);
    EXPECT_LT(accept(other, nullptr, nullptr), 0);
    EXPECT_TRUE(mServer->Requests().empty());
    close(other);
}

TEST_F(HttpMgrTest, SuspendingPutsRequestsInFlightBackAndResumingSendsThemAgain) {
    // Held by the server the first time only, so that neither answers before the suspension
    // however slowly the second one arrives.
    Get("/stall/a", 1);
    Get("/stall/b", 1);
    ASSERT_TRUE(PollUntil([&] { return mServer->Requests().size() == 2; }));
    EXPECT_TRUE(Mgr().IsPending(1, 0));  // two of type 1 in flight
    EXPECT_EQ(Mgr().SuspendServer(mBase.c_str()), 1);
    EXPECT_EQ(Mgr().SuspendServer(mBase.c_str()), 0);
    EXPECT_FALSE(Mgr().IsPending(1, 0));  // nothing in flight, both queued on level 1
    EXPECT_TRUE(Mgr().IsPending(1, 1));

    Get("/login", 2, 1, 1, false, true);  // bypasses the hold
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(mListener->mDone[0]->GetType(), 2);
    Mgr().ResumeServer(mBase.c_str());
    ASSERT_TRUE(WaitDone(3));
    EXPECT_EQ(mListener->mDone[1]->GetStatus(), 200);
    EXPECT_EQ(mListener->mDone[2]->GetStatus(), 200);
    EXPECT_EQ(mServer->Requests().size(), 5u);  // each held request went out twice
}

TEST_F(HttpMgrTest, TypesInFlightAreCountedAndResetCancelsEverything) {
    Get("/delay/1500/slow", 9);
    Get("/fast", 9);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_STREQ(mListener->mDone[0]->GetPath(), "/fast");
    EXPECT_TRUE(Mgr().IsPending(9, 0));  // the other one is still in flight
    ASSERT_TRUE(WaitDone(2));
    EXPECT_FALSE(Mgr().IsPending(9, 0));

    // Reset: the request in flight and the queued one reach the listener as cancelled.
    Get("/delay/1000/4", 10);
    Get("/tq/held", 11, 1, 1, true);
    Mgr().Reset();
    ASSERT_EQ(mListener->mDone.size(), 4u);
    for (size_t i = 2; i < 4; ++i) EXPECT_EQ(mListener->mDone[i]->GetStatus(), HttpRequest::kStatusCancelled);
    EXPECT_FALSE(Mgr().IsPending(10, 1));
    EXPECT_FALSE(Mgr().IsPending(11, 1));
    for (const ConnectionSlot* s = Mgr().GetSlots(); s != Mgr().GetSlots() + HttpMgr::kSlotCount; ++s)
        EXPECT_FALSE(s->IsBusy());
    Get("/after", 12);
    ASSERT_TRUE(WaitDone(5));
    EXPECT_EQ(mListener->mDone[4]->GetStatus(), 200);
}

TEST_F(HttpMgrTest, RefusedRequestsCompleteAsTransportFailuresAndFreeTheirSlots) {
    // Every pool handle taken: the start is refused.
    std::vector<int32_t> handles;
    for (int32_t h; (h = HttpRequestPool::AllocHandle(Mgr().GetPool())) > 0;) handles.push_back(h);
    Get("/x", 1, 2);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(mListener->mDone[0]->GetStatus(), 0);
    for (int32_t h : handles) HttpRequestPool::Free(Mgr().GetPool(), h);

    // A URL or body too long for the manager's buffers, and the session over plain HTTP.
    Get("/" + std::string(HttpMgr::kPathSize, 'p'), 2);
    std::string large(HttpMgr::kMaxPostBody + 1, 'b');
    Mgr().Post("/big", Body(large.c_str()), 3, mListener.get(), 1, false, 1, false, nullptr, 0);
    mSession.mbLoggedIn = true;
    mSession.mUserId = "1";
    mSession.mSessionKey = "secret";
    RecordingListener plain(mServer->Base("http", "localhost"));
    Mgr().Get("/tq/plain", 4, &plain, 1, true, 1, false, nullptr, 0);
    ASSERT_TRUE(WaitDone(3));
    ASSERT_TRUE(PollUntil([&] { return plain.mDone.size() == 1; }));
    EXPECT_EQ(mListener->Find(2)->GetStatus(), 0);
    EXPECT_EQ(mListener->Find(3)->GetStatus(), 0);
    EXPECT_EQ(plain.mDone[0]->GetStatus(), 0);
    // An empty server setting sends nothing: the request fails without a connection.
    // Nor does it report a failed download: nothing was tried.
    RecordingListener nowhere("");
    ::testing::internal::CaptureStdout();
    Mgr().Get("/players/p0.png", 5, &nowhere, 3, false, 0, false, nullptr, 0);
    const bool done = PollUntil([&] { return nowhere.mDone.size() == 1; });
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(done);
    EXPECT_EQ(nowhere.mDone[0]->GetStatus(), 0);
    EXPECT_TRUE(mServer->Requests().empty());
    EXPECT_EQ(printed.find("Download failed"), std::string::npos) << printed;

    // Every slot is free again.
    for (int i = 0; i < 3; ++i) Get("/ok", 5, 1, 2);
    ASSERT_TRUE(WaitDone(6));
    EXPECT_EQ(mListener->mDone.back()->GetStatus(), 200);
}

// A server that takes connections (the system's backlog accepts them) and never answers, not even
// the TLS handshake: each attempt ends at the "timeout" setting, and the request then completes
// as a transport failure, which the game tells as its network error.
TEST_F(HttpMgrTest, ASilentServerEndsEachAttemptAtTheTimeout) {
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listening, 8), 0);
    ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size), 0);
    RecordingListener silent("https://localhost:" + std::to_string(ntohs(address.sin_port)));
    ASSERT_EQ(Mgr().SetTimeouts(2, 1), 0);
    const auto started = std::chrono::steady_clock::now();
    Mgr().Get("/tq/games/zorbmarquee/action/load/staff", 7, &silent, 2, false, 1, false, nullptr, 0);
    const bool done = PollUntil([&] { return silent.mDone.size() == 1; });
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    close(listening);
    ASSERT_TRUE(done);
    EXPECT_EQ(silent.mDone[0]->GetStatus(), 0);
    // Two attempts of two seconds each, with a margin for a loaded machine.
    EXPECT_GE(took, 2 * 2 - 0.5);
    EXPECT_LT(took, 2 * 2 + 6) << took;
    // Its slot is free again.
    Get("/ok", 8, 1, 1);
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(mListener->mDone[0]->GetStatus(), 200);
}

TEST(HttpMgrLifeTest, PollWithoutManagerDoesNothingAndTimeoutsStayInRange) {
    ASSERT_EQ(HttpMgr::Instance(), nullptr);
    HttpMgr::Poll();
    EXPECT_EQ(HttpMgr::Instance(), nullptr);

    HttpMgr* mgr = HttpMgr::Create();
    EXPECT_EQ(HttpMgr::Create(), mgr);
    EXPECT_EQ(mgr->SetTimeouts(0, -1), 0);  // absent settings
    EXPECT_EQ(mgr->GetTimeout(), 20);
    EXPECT_EQ(mgr->GetRetryTimeout(), 5);
    EXPECT_EQ(mgr->SetTimeouts(3000000, 7), 0);  // milliseconds beyond 32 bits
    EXPECT_EQ(mgr->GetTimeout(), 3000000);
    HttpMgr::Destroy();
    EXPECT_EQ(HttpMgr::Instance(), nullptr);
}

}  // namespace
