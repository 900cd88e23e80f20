// The HTTPS client against the fake game server over TLS on 127.0.0.1, with certificates made by
// openssl: answers are handed over by the poll, refused statuses and failed checks are errors.
#include "net/game/NSHttpsClient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/io/Volume.h"
#include "tests/net/game/GameServerPeer.h"
#include "tests/net/game/TestCertificates.h"

namespace {

struct Handed {
    int32_t mRequestId = 0;
    int32_t mStatus = -1;
    int32_t mMessageId = 0;
    std::string mBody;
    NSHttpsClient::HeaderMap mHeaders;
    int mCount = 0;
} gHanded;

void Record(int32_t requestId, int32_t status, int32_t messageId, const char* body, size_t length,
            const NSHttpsClient::HeaderMap& headers) {
    gHanded.mRequestId = requestId;
    gHanded.mStatus = status;
    gHanded.mMessageId = messageId;
    gHanded.mBody.assign(body, length);
    gHanded.mHeaders = headers;
    ++gHanded.mCount;
}

// The ids handed over, and what the handler does on each (set by a test).
std::vector<int32_t> gHandedIds;
std::function<void(int32_t requestId)> gOnHanded;

void RecordAndReact(int32_t requestId, int32_t, int32_t, const char*, size_t, const NSHttpsClient::HeaderMap&) {
    gHandedIds.push_back(requestId);
    if (gOnHanded) gOnHanded(requestId);
}

// Releases every client of the table and empties it, as a cancel of every request would.
void CancelAllClients() {
    for (auto& [id, client] : HttpsClientTable()) client->ReleaseInternal();
    HttpsClientTable().clear();
}

class NSHttpsClientTest : public GameCertTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        ASSERT_TRUE(QZ::IO::SetResourceFolder((*sDir / "bundle").c_str()));
        gHanded = Handed{};
        SetHttpsClientResponseHandler(&Record);
    }
    void TearDown() override {
        gOnHanded = nullptr;
        gHandedIds.clear();
        SetHttpsClientResponseHandler(nullptr);
        QZ::IO::SetResourceFolder(nullptr);
    }
    // Polls until the client leaves the sending state (it stays in the table when finished).
    static bool Run(NSHttpsClient* client) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (client->GetStatus() == NSHttpsClient::kStatusSending && !client->GetResponseError()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            NSHttpsClient::Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    static std::string Cert(const char* name) { return *sDir / name; }
    QZTest::TempDir mDir;
};

TEST_F(NSHttpsClientTest, FinishedClientIsHandedOverAndLeavesTheTable) {
    QZTest::GameServerPeer server(mDir, Cert("local.pem"), Cert("server.key"));
    ASSERT_NE(server.Port(), 0);
    NSHttpsClient::Poll();  // an empty table: nothing happens
    EXPECT_EQ(gHanded.mCount, 0);

    NSHttpsClient* client = NSHttpsClient::InitWithUrl((server.Base("https", "localhost") + "/store/buy").c_str(), 31);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetStatus(), NSHttpsClient::kStatusCreated);
    client->SetHeader("abc", "X-Receipt");
    client->SetHeader("bad\r\nX-Evil: 1", "X-Split");  // refused
    client->ObjSetHttpMethod("POST");
    client->ObjSetHttpBody("{\"r\":1}", 7);
    HttpsClientTable()[31] = client;
    ASSERT_TRUE(client->SendRequest());
    EXPECT_EQ(client->GetStatus(), NSHttpsClient::kStatusSending);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gHanded.mCount == 0 && std::chrono::steady_clock::now() < deadline) {
        NSHttpsClient::Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(gHanded.mCount, 1);
    EXPECT_TRUE(HttpsClientTable().empty());
    EXPECT_EQ(gHanded.mRequestId, 31);
    EXPECT_EQ(gHanded.mStatus, NSHttpsClient::kStatusFinished);
    EXPECT_EQ(gHanded.mMessageId, 200);
    EXPECT_NE(gHanded.mBody.find("/store/buy"), std::string::npos);
    EXPECT_EQ(gHanded.mHeaders["Gs_url"], "https://next.example");

    const std::vector<QZTest::RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mMethod, "POST");
    EXPECT_EQ(requests[0].mBody, "{\"r\":1}");
    ASSERT_NE(requests[0].Header("X-Receipt"), nullptr);
    EXPECT_EQ(*requests[0].Header("X-Receipt"), "abc");
    EXPECT_EQ(requests[0].Header("X-Split"), nullptr);
    EXPECT_EQ(requests[0].Header("X-Evil"), nullptr);
}

TEST_F(NSHttpsClientTest, FailuresKeepTheSendingStatusWithTheirError) {
    QZTest::GameServerPeer good(mDir, Cert("local.pem"), Cert("server.key"));
    QZTest::TempDir otherDir;
    QZTest::GameServerPeer wrongHost(otherDir, Cert("elsewhere.pem"), Cert("server.key"));
    ASSERT_NE(good.Port(), 0);
    ASSERT_NE(wrongHost.Port(), 0);
    struct Case {
        std::string mUrl;
        const char* mDomain;
        int32_t mCode;
    };
    const Case cases[] = {
        {good.Base("https", "localhost") + "/status/404/x", NSHttpsClient::kHttpErrorDomain, 404},
        {good.Base("https", "localhost") + "/status/503/x", NSHttpsClient::kHttpErrorDomain, 503},
        {wrongHost.Base("https", "localhost") + "/x", NSHttpsClient::kUrlErrorDomain, -1202},
    };
    for (const Case& c : cases) {
        NSHttpsClient* client = NSHttpsClient::InitWithUrl(c.mUrl.c_str(), 5);
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(client->SendRequest());
        ASSERT_TRUE(Run(client)) << c.mUrl;
        ASSERT_NE(client->GetResponseError(), nullptr) << c.mUrl;
        EXPECT_EQ(client->GetResponseError()->mDomain, c.mDomain) << c.mUrl;
        EXPECT_EQ(client->GetResponseError()->mCode, c.mCode) << c.mUrl;
        EXPECT_EQ(client->GetMessageID(), c.mCode) << c.mUrl;
        EXPECT_EQ(client->GetStatus(), NSHttpsClient::kStatusSending) << c.mUrl;
        if (c.mCode > 0) {
            EXPECT_EQ(client->GetResponseError()->mDescription, "Server returned error :d");
        }
        client->ReleaseInternal();
    }

    // Without the bundle's authority the test server is not trusted.
    QZ::IO::SetResourceFolder(mDir.Path().c_str());
    NSHttpsClient* client = NSHttpsClient::InitWithUrl((good.Base("https", "localhost") + "/x").c_str(), 6);
    ASSERT_TRUE(client->SendRequest());
    ASSERT_TRUE(Run(client));
    ASSERT_NE(client->GetResponseError(), nullptr);
    EXPECT_EQ(client->GetResponseError()->mCode, -1202);
    client->ReleaseInternal();
    EXPECT_EQ(good.Requests().size(), 2u);  // the refused connections sent nothing
}

// A response handler may cancel requests or start new ones while the poll walks the table: a
// client removed is not handed over after its removal, one added is handed over by the next poll,
// and every client that was finished is handed over once.
TEST_F(NSHttpsClientTest, HandlersMayAddAndRemoveClientsDuringThePoll) {
    QZTest::GameServerPeer server(mDir, Cert("local.pem"), Cert("server.key"));
    ASSERT_NE(server.Port(), 0);
    const std::string base = server.Base("https", "localhost");
    // A client whose answer has arrived, outside the table.
    const auto Finished = [&](int32_t id) -> NSHttpsClient* {
        NSHttpsClient* client = NSHttpsClient::InitWithUrl((base + "/done/" + std::to_string(id)).c_str(), id);
        if (!client || !client->SendRequest() || !Run(client) || client->GetStatus() != NSHttpsClient::kStatusFinished) {
            ADD_FAILURE() << "client " << id << " did not finish";
            if (client) client->ReleaseInternal();
            return nullptr;
        }
        return client;
    };
    const std::vector<int32_t> originals{1, 2, 3};
    constexpr int32_t kLate = 9;       // finished, added by the handler
    constexpr int32_t kFollowUps = 40;  // new requests the handler adds beside it (the table grows)
    struct Case {
        const char* mName;
        bool mCancelAll;  // else: add the late client and the follow-ups
        size_t mFirstPollCount;
        std::vector<int32_t> mSecondPoll;
    } cases[] = {
        {"cancel every request", true, 1, {}},
        {"start new requests", false, originals.size(), {kLate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // All finished before any enters the table (running them polls).
        std::vector<NSHttpsClient*> ready;
        for (const int32_t id : originals) ready.push_back(Finished(id));
        NSHttpsClient* late = c.mCancelAll ? nullptr : Finished(kLate);
        for (NSHttpsClient* client : ready)
            if (client) HttpsClientTable()[client->GetRequestID()] = client;
        ASSERT_EQ(HttpsClientTable().size(), originals.size());
        gHandedIds.clear();
        SetHttpsClientResponseHandler(&RecordAndReact);
        gOnHanded = [&](int32_t) {
            if (c.mCancelAll) {
                CancelAllClients();
            } else if (late) {
                HttpsClientTable()[kLate] = late;
                late = nullptr;
                for (int32_t i = 0; i < kFollowUps; ++i)
                    HttpsClientTable()[100 + i] = NSHttpsClient::InitWithUrl((base + "/next").c_str(), 100 + i);
            }
        };

        NSHttpsClient::Poll();
        ASSERT_EQ(gHandedIds.size(), c.mFirstPollCount);
        std::vector<int32_t> first = gHandedIds;
        std::sort(first.begin(), first.end());
        EXPECT_TRUE(std::includes(originals.begin(), originals.end(), first.begin(), first.end()));
        EXPECT_EQ(std::adjacent_find(first.begin(), first.end()), first.end());  // none twice

        gHandedIds.clear();
        NSHttpsClient::Poll();
        EXPECT_EQ(gHandedIds, c.mSecondPoll);
        // Only the follow-ups, never sent, are left.
        EXPECT_EQ(HttpsClientTable().size(), c.mCancelAll ? 0u : size_t(kFollowUps));
        gOnHanded = nullptr;
        CancelAllClients();
        if (late) late->ReleaseInternal();
    }
}

// A FIFO named like the bundle's authorities is never opened: a reader would wait for a writer for
// ever. A watcher plays the writer so that a blocked reader shows as a failure instead of a hang.
TEST_F(NSHttpsClientTest, NonRegularBundleAuthoritiesAreIgnored) {
    QZTest::GameServerPeer server(mDir, Cert("local.pem"), Cert("server.key"));
    ASSERT_NE(server.Port(), 0);
    QZTest::TempDir bundle;
    ASSERT_EQ(::mkdir((bundle.Path() + "/MainBundle").c_str(), 0700), 0);
    const std::string fifo = bundle.Path() + "/MainBundle/cert.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QZ::IO::SetResourceFolder(bundle.Path().c_str());

    std::atomic<bool> sending{true}, readerSeen{false};
    std::thread writer([&] {
        while (sending) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // succeeds only with a reader
            if (fd >= 0) {
                readerSeen = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    NSHttpsClient* client = NSHttpsClient::InitWithUrl((server.Base("https", "localhost") + "/x").c_str(), 7);
    ASSERT_NE(client, nullptr);
    const bool sent = client->SendRequest();
    const bool ran = sent && Run(client);
    sending = false;
    writer.join();
    EXPECT_FALSE(readerSeen);
    ASSERT_TRUE(ran);
    ASSERT_NE(client->GetResponseError(), nullptr);
    EXPECT_EQ(client->GetResponseError()->mCode, -1202);  // the test authority was not read
    client->ReleaseInternal();
}

// Redirects are followed only to https: the request's headers never go out in the clear, even to
// a server that would answer.
TEST_F(NSHttpsClientTest, RedirectsAreFollowedOnlyToHttps) {
    QZTest::GameServerPeer server(mDir, Cert("local.pem"), Cert("server.key"));
    QZTest::TempDir plainDir;
    QZTest::GameServerPeer plain(plainDir, "", "");
    ASSERT_NE(server.Port(), 0);
    ASSERT_NE(plain.Port(), 0);
    const std::string base = server.Base("https", "localhost");
    struct Case {
        std::string mTarget;
        int32_t mCode;  // 0: the redirect was followed to a 200
    } cases[] = {
        {base + "/landed", 0},
        {plain.Base("http") + "/landed", -1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mTarget);
        NSHttpsClient* client = NSHttpsClient::InitWithUrl((base + "/redirect/x?to=" + c.mTarget).c_str(), 7);
        ASSERT_NE(client, nullptr);
        client->SetHeader("secret-receipt", "X-Receipt");
        ASSERT_TRUE(client->SendRequest());
        ASSERT_TRUE(Run(client));
        if (c.mCode == 0) {
            EXPECT_EQ(client->GetResponseError(), nullptr);
        } else {
            ASSERT_NE(client->GetResponseError(), nullptr);
            EXPECT_EQ(client->GetResponseError()->mCode, c.mCode);
        }
        client->ReleaseInternal();
    }
    EXPECT_TRUE(plain.Requests().empty());
    EXPECT_EQ(server.Requests().size(), 3u);
}

}  // namespace

TEST(NSHttpsClientLog, SecretHeadersAreNeverLogged) {
    const struct {
        const char* mName;
        bool mSecret;
    } cases[] = {
        {"Set-Cookie", true},     {"cookie", true},         {"Authorization", true},
        {"Proxy-Authorization", true}, {"tq_session_key", true}, {"X-Auth-Token", true},
        {"ZMVRequestKey", true},  {"Content-Type", false},  {"Gs_url", false},
        {"Content-Length", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(NSHttpsClient::IsSecretHeader(c.mName), c.mSecret) << c.mName;
    EXPECT_FALSE(NSHttpsClient::IsSecretHeader(nullptr));
}
