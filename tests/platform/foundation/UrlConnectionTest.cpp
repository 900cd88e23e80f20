/*
 * Loads URLs through UrlLoader from servers on this machine and checks the order of the delegate
 * calls, the bytes delivered and, in the server's log, what was really sent. Load starts one
 * request and turns the fixture's loop until the Recorder has seen a finish, a failure or its own
 * cancel; the test then reads the Recorder. Three tests speak HTTPS to a SocialServer with the
 * fixture's certificates, and the last one speaks plain HTTP to nginx. That one also makes
 * blocking loads, which take neither a delegate nor the fixture's loop.
 */
#include "platform/foundation/url/UrlConnection.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/net/lib/NginxServer.h"
#include "tests/support/SocialServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::Foundation;
using QZ::Platform::RunLoop;
using QZTest::SocialServer;
using QZTest::kSocialCertScript;

// Records every delegate step as a line.
struct Recorder final : UrlConnectionDelegate {
    std::vector<std::string> mSteps;
    UrlResponse mResponse;
    Bytes mBody;
    UrlError mError;
    bool mbDone = false;
    bool mbCancelInResponse = false;
    // Points at the owner of the connection inside Load, so that a callback can destroy it. It is
    // set once Start has returned and holds only while Load runs.
    std::unique_ptr<UrlConnection>* mpOwned = nullptr;

    void didReceiveResponse(UrlConnection&, const UrlResponse& response) override {
        mSteps.push_back("response " + std::to_string(response.mStatusCode) + " " + response.mMimeType);
        mResponse = response;
        // The response is copied before this point, so nothing after the reset reads the
        // callback's arguments. mbDone is set by hand because a dropped connection reports neither
        // a finish nor a failure, and Load would otherwise wait out its limit.
        if (mbCancelInResponse && mpOwned) {
            mpOwned->reset();  // the connection goes away inside its own callback
            mbDone = true;
        }
    }
    void didReceiveData(UrlConnection&, const uint8_t* data, size_t size) override {
        // How many pieces a body comes in depends on the transfer, so a run of data calls counts
        // as one step. The bytes themselves are all kept, in order.
        if (mSteps.empty() || mSteps.back() != "data") mSteps.push_back("data");
        mBody.insert(mBody.end(), data, data + size);
    }
    void didFinishLoading(UrlConnection&) override {
        mSteps.push_back("finish");
        mbDone = true;
    }
    void didFailWithError(UrlConnection&, const UrlError& error) override {
        mSteps.push_back("fail " + std::to_string(error.mCode));
        mError = error;
        mbDone = true;
    }
    std::string Body() const { return std::string(mBody.begin(), mBody.end()); }
};

class UrlConnectionTest : public CertScriptTest<kSocialCertScript> {
protected:
    // A fatal failure here keeps the test body from running, since without certificates there is
    // no HTTPS server to ask.
    void SetUp() override { ASSERT_TRUE(sMade); }

    // Runs one load to its end.
    void Load(UrlLoader& loader, UrlRequest request, Recorder& recorder) {
        // The connection belongs to this frame, so leaving Load destroys it whether or not it has
        // ended. The 20 seconds below only bound a load that never reports an end. A failed ASSERT
        // leaves Load, not the test that called it.
        std::unique_ptr<UrlConnection> connection = loader.Start(std::move(request), &recorder);
        ASSERT_TRUE(connection);
        recorder.mpOwned = &connection;
        EXPECT_TRUE(mLoop.RunUntil([&] { return recorder.mbDone; }, 20));
    }

    QZTest::TempDir mDir;
    // A test's loader is a local built on this loop, so it is gone before the loop is destroyed.
    RunLoop mLoop;
};

TEST_F(UrlConnectionTest, RequestsArriveAsSentAndAnswersAsServed) {
    SocialServer server(mDir, *sDir / "local.pem", *sDir / "server.key");
    ASSERT_NE(server.Port(), 0);
    UrlLoader loader(mLoop, *sDir / "root.pem");

    Recorder posted;
    // The fields of a request are, in order, the address, the method, the headers, the optional
    // body and the time-out in seconds.
    Load(loader, {server.Url("/platform/echo?a=1"), "POST", {{"Content-Type", "application/json"}, {"QZ-SELL-ID", "77"}},
                  Bytes{'{', '}'}, 40},
         posted);
    EXPECT_EQ(posted.mSteps, (std::vector<std::string>{"response 200 application/json", "data", "finish"}));
    EXPECT_EQ(posted.Body(), "{\"ok\":true}");
    const std::string log = server.Log();
    EXPECT_NE(log.find("REQUEST POST /platform/echo?a=1\n"), std::string::npos);
    EXPECT_NE(log.find("H QZ-SELL-ID: 77\n"), std::string::npos);
    // The log writes the body in hex: '{' is 7b and '}' is 7d.
    EXPECT_NE(log.find("B 7b7d\n"), std::string::npos);
    // curl can add an Expect: 100-continue header of its own to an upload and hold the body back
    // for an answer, so its absence is checked in the log as a whole.
    EXPECT_EQ(log.find("Expect"), std::string::npos);

    Recorder put;
    // Bytes{} is a body of no bytes, unlike std::nullopt, which is no body at all. The method must
    // still go out as PUT.
    Load(loader, {server.Url("/platform/echo"), "PUT", {}, Bytes{}, 40}, put);
    EXPECT_NE(server.Log().find("REQUEST PUT /platform/echo\n"), std::string::npos);

    // A 404 is an answer with its body, not a failure.
    Recorder missing;
    Load(loader, {server.Url("/platform/missing"), "GET", {}, std::nullopt, 40}, missing);
    EXPECT_EQ(missing.mSteps, (std::vector<std::string>{"response 404 text/html", "data", "finish"}));
    EXPECT_EQ(missing.Body(), "<p>no such page</p>");

    // gzip arrives inflated.
    Recorder zipped;
    Load(loader, {server.Url("/platform/gzip"), "GET", {{"Accept-Encoding", "gzip"}}, std::nullopt, 40}, zipped);
    const auto served = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/social/platform_blob.txt");
    EXPECT_EQ(zipped.mBody, Bytes(served.begin(), served.end()));
}

TEST_F(UrlConnectionTest, RedirectsStayOnHttpsAndKeepHeadersAtHome) {
    SocialServer server(mDir, *sDir / "local.pem", *sDir / "server.key");
    UrlLoader loader(mLoop, *sDir / "root.pem");

    Recorder insecure;
    Load(loader, {server.Url("/platform/redirect-http"), "GET", {{"tq_session_key", "k1"}}, std::nullopt, 40}, insecure);
    // The redirect's own answer is not reported, so the failure is the only step. The log check
    // below shows that the plain address was not fetched either.
    EXPECT_EQ(insecure.mSteps, (std::vector<std::string>{"fail -1022"}));
    EXPECT_EQ(server.Log().find("plain-target"), std::string::npos);

    // Same host: the headers go along; another host (localhost, asked as 127.0.0.1): they do not,
    // and a 307 keeps the method and body.
    Recorder same;
    Load(loader, {server.Url("/platform/redirect-same"), "GET", {{"tq_uid", "u1"}}, std::nullopt, 40}, same);
    EXPECT_EQ(same.mSteps, (std::vector<std::string>{"response 200 application/json", "data", "finish"}));
    Recorder other;
    Load(loader, {server.Url("/platform/redirect-other", "127.0.0.1"), "POST", {{"tq_session_key", "secret-k"}},
                  Bytes{'x'}, 40},
         other);
    EXPECT_EQ(other.mSteps, (std::vector<std::string>{"response 200 application/json", "data", "finish"}));
    EXPECT_EQ(other.mResponse.mUrl, server.Url("/platform/echo"));
    const std::string log = server.Log();
    // find gives the first match and rfind the last, so different positions mean at least two
    // matches. Equal positions, as checked for the session key below, mean there is no second one.
    EXPECT_NE(log.find("H tq_uid: u1\n"), log.rfind("H tq_uid: u1\n"));  // sent to both hops of one host
    EXPECT_NE(log.find("REQUEST GET /platform/echo\nH Host: localhost"), std::string::npos);
    EXPECT_EQ(log.find("secret-k"), log.rfind("secret-k"));  // only the first hop had it
    EXPECT_NE(log.find("REQUEST POST /platform/echo\n"), std::string::npos);

    // Header text that could split a header is refused before anything is sent.
    Recorder unused;
    // The refusal is a null connection from Start itself, so no turn of the loop is needed to see
    // it.
    EXPECT_FALSE(loader.Start({server.Url("/platform/echo"), "GET", {{"X", "a\r\nInjected: 1"}}, std::nullopt, 40}, &unused));
    EXPECT_FALSE(loader.Start({server.Url("/platform/echo"), "GET", {{"Bad:Name", "v"}}, std::nullopt, 40}, &unused));
    // The length is given so that the zero byte stays in the value; built from the bare literal,
    // the string would end after the "a".
    EXPECT_FALSE(loader.Start({server.Url("/platform/echo"), "GET", {{"X", std::string("a\0b", 3)}}, std::nullopt, 40}, &unused));
}

TEST_F(UrlConnectionTest, TimeOutsCutsRangesAndUntrustedCertificates) {
    SocialServer server(mDir, *sDir / "local.pem", *sDir / "server.key");
    UrlLoader loader(mLoop, *sDir / "root.pem");
    // RunUntil keeps real time as well, so the limit in Load still holds although nobody advances
    // the clock.
    mLoop.UseVirtualClock(0);  // curl keeps real time under a virtual clock

    Recorder stalled;
    Load(loader, {server.Url("/platform/stall"), "GET", {}, std::nullopt, 1}, stalled);
    EXPECT_EQ(stalled.mSteps, (std::vector<std::string>{"fail -1001"}));
    // A request whose body went out is given up once nothing has moved for its time-out too, not
    // seconds later (the server answers after 4 s).
    Recorder stalledPost;
    Load(loader, {server.Url("/platform/stall"), "POST", {}, Bytes(20000, 'x'), 1}, stalledPost);
    EXPECT_EQ(stalledPost.mSteps, (std::vector<std::string>{"fail -1001"}));
    EXPECT_EQ(stalledPost.mError.mFailureReason, "no data moved for 1 seconds");

    // A cut answer delivers what came, then fails; the rest, asked by range, completes the file.
    Recorder cut;
    Load(loader, {server.Url("/platform/cut"), "GET", {}, std::nullopt, 40}, cut);
    ASSERT_EQ(cut.mSteps.back(), "fail -1005");
    EXPECT_EQ(cut.mResponse.mMimeType, "application/octet-stream");
    ASSERT_EQ(cut.mBody.size(), 3000u);
    Recorder rest;
    // Offsets count from zero, so 3000 is the first byte the cut answer did not deliver. Both ends
    // of a range are inclusive: 3000-9799 asks for 6800 bytes, which with the first 3000 makes
    // 9800.
    Load(loader, {server.Url("/platform/blob"), "GET", {{"Range", "bytes=3000-9799"}}, std::nullopt, 40}, rest);
    EXPECT_EQ(rest.mResponse.mStatusCode, 206);
    Bytes joined = cut.mBody;
    joined.insert(joined.end(), rest.mBody.begin(), rest.mBody.end());
    ASSERT_TRUE(QZTest::WriteFileBytes(mDir / "joined", joined.data(), joined.size()));
    EXPECT_EQ(QZTest::RunCommand({"cmp", mDir / "joined", QZ_TEST_DATA_DIR "/social/platform_blob.txt"}).mExitCode, 0);

    // A server whose certificate names another host, or an authority not trusted.
    QZTest::TempDir otherDir;
    // Only the certificate differs from the first server's: the key and the loader's root are the
    // same, so the failure comes from the name.
    SocialServer elsewhere(otherDir, *sDir / "elsewhere.pem", *sDir / "server.key");
    Recorder wrongHost;
    Load(loader, {elsewhere.Url("/platform/echo"), "GET", {}, std::nullopt, 40}, wrongHost);
    EXPECT_EQ(wrongHost.mSteps, (std::vector<std::string>{"fail -1202"}));
    // This loader is not given root.pem, so the server that the first loader accepts now fails,
    // with the same code as a wrong host name.
    UrlLoader systemOnly(mLoop, "");
    Recorder untrusted;
    Load(systemOnly, {server.Url("/platform/echo"), "GET", {}, std::nullopt, 40}, untrusted);
    EXPECT_EQ(untrusted.mSteps, (std::vector<std::string>{"fail -1202"}));
    // The certificate is refused during the handshake, before any request is sent, so the log has
    // nothing in it.
    EXPECT_EQ(NetTest::ReadText(otherDir / "requests.log"), "");
}

TEST_F(UrlConnectionTest, ConnectionsEndedInsideCallbacksAndBlockingLoads) {
    NetTest::NginxServer nginx;
    ASSERT_TRUE(nginx.Start());
    QZTest::WriteFileText(nginx.Root() + "/page.json", "{\"n\":1}");
    UrlLoader loader(mLoop, "");
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/page.json";

    Recorder dropped;
    dropped.mbCancelInResponse = true;
    Load(loader, {url, "GET", {}, std::nullopt, 40}, dropped);
    EXPECT_EQ(dropped.mSteps, (std::vector<std::string>{"response 200 text/plain"}));
    // The condition is never true, so this just turns the loop for 0.05 seconds and gives a stray
    // callback of the destroyed connection the chance to show up as a second step.
    mLoop.RunUntil([] { return false; }, 0.05);
    EXPECT_EQ(dropped.mSteps.size(), 1u);
    EXPECT_EQ(loader.RunningCount(), 0u);

    // A worker's blocking load.
    UrlLoadResult result;
    // join blocks this thread, so mLoop does not turn during the load and LoadUrlAndWait cannot
    // depend on it. The join also has to come before result is read, as the worker writes it.
    std::thread worker([&] { result = LoadUrlAndWait({url, "GET", {}, std::nullopt, 40}, ""); });
    worker.join();
    EXPECT_TRUE(result.mbOk);
    EXPECT_EQ(std::string(result.mBody.begin(), result.mBody.end()), "{\"n\":1}");
    NetTest::RefusingPort refusing;
    const UrlLoadResult refused = LoadUrlAndWait({"http://127.0.0.1:" + std::to_string(refusing.Port()) + "/", "GET", {}, std::nullopt, 5}, "");
    EXPECT_FALSE(refused.mbOk);
    EXPECT_EQ(refused.mError.mCode, UrlError::kCannotConnectToHost);
}

}  // namespace
