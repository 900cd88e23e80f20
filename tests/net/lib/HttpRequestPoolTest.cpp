// The request pool and the connection manager: files served by nginx on loopback, answers of
// tools/http_script_server.py where a server must misbehave, and HTTPS to `openssl s_server -www`.
#include "net/lib/HttpRequestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/lib/NetCode.h"
#include "net/lib/NetConn.h"
#include "net/lib/NetPlatform.h"
#include "tests/net/lib/CertScript.h"
#include "tests/net/lib/NetTestPeers.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace NetTest;

// Upper bound in seconds for the waits in Fetch and Request. A wait ends as soon as its condition
// holds, so the size of the number costs time only when something hangs.
constexpr int kPoolHangGuardSeconds = 120;

// What Fetch collects: the body so far, and in mEnd the last Recv result that was not a byte
// count. The tests below expect -1 for a complete body, -2 for a failed transaction and -4 for a
// finished HEAD.
struct Outcome {
    int32_t mEnd = 0;
    std::string mBody;
};

// Each test gets a fresh pool on a freshly started connection manager. The manager is started
// before the pool is created, and the pool is destroyed before the manager is shut down.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NetConn::Startup(""), 0);
        // The 4 is the number of connections; FiveGetsShareFourConnections depends on it.
        mPool = HttpRequestPool::Create(65536, 4);
        ASSERT_NE(mPool, nullptr);
        // Handle 0 addresses the pool as a whole instead of one transaction. Pipelining is off by
        // default here, and the tests that need it turn it on themselves.
        HttpRequestPool::Control(mPool, 0, NetCode("pipe"), 0, 0, nullptr);
        HttpRequestPool::Control(mPool, 0, NetCode("time"), 3000, 0, nullptr);
    }
    void TearDown() override {
        HttpRequestPool::Destroy(mPool);
        EXPECT_EQ(NetConn::Shutdown(), 0);
    }

    // Allocates a handle and starts a GET, or a HEAD when `head` is set. A test that must set
    // something on the handle before the request starts allocates it itself and does not use this
    // helper.
    int32_t Start(const std::string& url, bool head = false) {
        const int32_t handle = HttpRequestPool::AllocHandle(mPool);
        EXPECT_GE(HttpRequestPool::Get(mPool, handle, url.c_str(), head), 0);
        return handle;
    }

    // The array reference accepts only literals of four characters plus the terminator, so a
    // selector of the wrong length does not compile. No buffer is passed, so this suits selectors
    // answered by a number; those that return text are asked through HttpRequestPool::Status
    // directly.
    int32_t Status(int32_t handle, const char (&selector)[5]) {
        return HttpRequestPool::Status(mPool, handle, NetCode(selector), nullptr, 0);
    }

    // Reads the transaction until it is complete or failed, driving the pool through the
    // connection manager's idle table as the game does. The bound only guards against a hang: a
    // loaded machine can take seconds over a resend.
    Outcome Fetch(int32_t handle) {
        Outcome outcome;
        std::vector<char> buffer(1024);
        WaitFor([&] {
            NetConn::RunIdleCallbacks();
            // Takes everything that has arrived before driving the pool again. A body of 300000
            // bytes needs at least 293 reads of this 1024-byte buffer.
            for (;;) {
                const int32_t n = HttpRequestPool::Recv(mPool, handle, buffer.data(), 1, int32_t(buffer.size()));
                if (n > 0) {
                    outcome.mBody.append(buffer.data(), size_t(n));
                    continue;
                }
                outcome.mEnd = n;
                break;
            }
            // Both parts are needed: Recv can give a negative code such as -3 while the answer is
            // still on its way, and a result of 0 says nothing about the end. A failed transaction
            // also has a "done" status other than 0, so it ends the wait too.
            return Status(handle, "done") != 0 && outcome.mEnd != 0;
        }, kPoolHangGuardSeconds);
        return outcome;
    }

    HttpRequestPool* mPool = nullptr;
};

// Handles are serial numbers, not slot indexes. Freeing 17 makes room for one more transaction,
// but that one is called 257, so an old copy of 17 is refused instead of reaching a stranger's
// transaction.
TEST_F(PoolTest, HandlesCountUpAndRunOut) {
    std::vector<int32_t> handles;
    for (int i = 0; i < HttpRequestPool::kMaxTransactions; ++i) handles.push_back(HttpRequestPool::AllocHandle(mPool));
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 256);
    EXPECT_EQ(HttpRequestPool::AllocHandle(mPool), -1);
    HttpRequestPool::Free(mPool, 17);
    EXPECT_EQ(HttpRequestPool::AllocHandle(mPool), 257);
    EXPECT_EQ(HttpRequestPool::Status(mPool, 17, NetCode("done"), nullptr, 0), -1);
    // The stale handle has to be refused here, since there is no buffer to read into.
    EXPECT_EQ(HttpRequestPool::Recv(mPool, 17, nullptr, 1, 10), -1);
    EXPECT_EQ(Status(257, "done"), 0);  // allocated, not started
    EXPECT_EQ(Status(257, "code"), -1);
    // Handle 0 asks the pool: no connection is busy because nothing was started, and "code" has no
    // meaning without a transaction.
    EXPECT_EQ(Status(0, "busy"), 0);
    EXPECT_EQ(Status(0, "code"), -1);
    EXPECT_EQ(HttpRequestPool::Control(mPool, 257, NetCode("time"), 100, 0, nullptr), 0);
    EXPECT_EQ(HttpRequestPool::Control(mPool, 257, NetCode("keep"), 1, 0, nullptr), -1);  // no connection yet
}

TEST_F(PoolTest, NginxFilesArriveWhole) {
    NginxServer nginx;
    std::map<std::string, std::string> files;
    uint32_t seed = 7;
    // The sizes cover an empty body, a single byte, a body larger than Fetch's buffer, and two
    // that exceed the 65536 given to Create.
    for (const size_t size : {size_t(0), size_t(1), size_t(5000), size_t(70000), size_t(300000)}) {
        const std::string name = "/file" + std::to_string(size) + ".bin";
        files[name] = Pattern(size, seed++);
        QZTest::WriteFileText(nginx.Root() + name, files[name]);
    }
    ASSERT_TRUE(nginx.Start());
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.Port());

    // One after the other, then all at once (more transactions than connections).
    for (const auto& [name, data] : files) {
        const int32_t handle = Start(base + name);
        const Outcome got = Fetch(handle);
        EXPECT_EQ(got.mEnd, -1) << name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 300000 bytes of binary
        // data; the name and the received size are shown instead.
        EXPECT_TRUE(got.mBody == data) << name << " " << got.mBody.size();
        EXPECT_EQ(Status(handle, "code"), 200);
        HttpRequestPool::Free(mPool, handle);
    }
    std::vector<std::pair<int32_t, std::string>> all;
    // Two rounds over five files give ten transactions for four connections, so at least six start
    // out waiting for one.
    for (int round = 0; round < 2; ++round) {
        for (const auto& entry : files) all.emplace_back(Start(base + entry.first), entry.first);
    }
    // Reading in starting order is enough, because Fetch drives the whole pool and not just the
    // handle it waits for.
    for (const auto& [handle, name] : all) {
        EXPECT_TRUE(Fetch(handle).mBody == files[name]) << name;
        HttpRequestPool::Free(mPool, handle);
    }

    // A HEAD ends with -4 and a body size of 0, although its header still announces the 5000 bytes
    // that a GET would deliver.
    const int32_t head = Start(base + "/file5000.bin", true);
    EXPECT_EQ(Fetch(head).mEnd, -4);
    EXPECT_EQ(Status(head, "body"), 0);
    char header[1024];
    HttpRequestPool::Status(mPool, head, NetCode("htxt"), header, sizeof header);
    EXPECT_NE(std::string(header).find("Content-Length: 5000"), std::string::npos);
    HttpRequestPool::Free(mPool, head);

    // A 404 is a complete answer and not a failed transaction, so its code can be read as usual.
    const int32_t missing = Start(base + "/none");
    Fetch(missing);
    EXPECT_EQ(Status(missing, "code"), 404);
    HttpRequestPool::Free(mPool, missing);
}

TEST_F(PoolTest, FiveGetsShareFourConnections) {
    NginxServer nginx;
    QZTest::WriteFileText(nginx.Root() + "/a.txt", "alpha");
    ASSERT_TRUE(nginx.Start());
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/a.txt";

    std::vector<int32_t> handles;
    // The query makes each URL distinct while nginx still serves the same file for all five.
    for (int i = 0; i < 5; ++i) handles.push_back(Start(url + "?" + std::to_string(i)));
    // The first four requests occupy their connections as soon as they are started, before the
    // idle table has run once.
    EXPECT_EQ(Status(0, "busy"), 4);
    EXPECT_EQ(Status(handles[4], "done"), 0);
    EXPECT_EQ(Status(handles[4], "code"), -1);  // waiting behind another transaction
    // Finishing and freeing these four leaves a connection for the fifth.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Fetch(handles[size_t(i)]).mBody, "alpha");
        HttpRequestPool::Free(mPool, handles[size_t(i)]);
    }
    EXPECT_EQ(Fetch(handles[4]).mBody, "alpha");
    HttpRequestPool::Free(mPool, handles[4]);

    // nginx saw five requests on four connections, one of which carried two.
    const auto logLines = [&] {
        // Each log line holds the connection's number, the count of requests on that connection so
        // far, and the URI. The URI is read only to step over it.
        std::vector<std::vector<std::string>> lines;
        std::istringstream log(ReadText(nginx.AccessLogPath()));
        for (std::string connection, requests, uri; log >> connection >> requests >> uri;) lines.push_back({connection, requests});
        return lines;
    };
    // nginx writes the log entry after sending the answer, so the body can arrive here before its
    // line is in the file.
    WaitFor([&] { return logLines().size() >= 5; });
    std::set<std::string> connections;
    int second = 0;
    for (const auto& line : logLines()) {
        connections.insert(line[0]);
        // Five requests on four connections give four lines with the count 1 and one line with the
        // count 2.
        second += line[1] == "2" ? 1 : 0;
    }
    EXPECT_EQ(connections.size(), 4u);
    EXPECT_EQ(second, 1);

    // A second GET to the kept-alive server goes to a connection that served it before.
    const int32_t again = Start(url);
    EXPECT_EQ(Fetch(again).mBody, "alpha");
    HttpRequestPool::Free(mPool, again);
    WaitFor([&] { return logLines().size() >= 6; });
    // The count is 2 if the request went to a connection that had served one, and 3 if it went to
    // the one that had served two. A new connection would show 1.
    EXPECT_GE(std::stoi(logLines().back()[1]), 2);
}

// A scripted server answering each connection's requests in turn.
class ScriptedPool : public PoolTest {
protected:
    // Writes the script, starts the server on it and learns its port. It has to run before Url,
    // which builds on mPort. The ASSERT macros require a function returning void, so the port is
    // left in a member.
    void Serve(const std::string& script) {
        QZTest::WriteFileText(mDir / "script.json", script);
        QZTest::RunShell("mkdir -p '" + mDir / "records" + "'");
        ASSERT_TRUE(mServer.Start({QZTest::Python(), QZTest::ToolPath("http_script_server.py"), mDir / "script.json",
                                   mDir / "records"},
                                  mDir / "server.log"));
        mPort = PeerPort(&mServer);
        ASSERT_NE(mPort, 0);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }
    // Returns the n-th request as the server recorded it. The numbers start at 1 and run on across
    // connections: after three requests on the first connection, the first one on the second is
    // number 4. The wait is needed because the server writes the file in its own time.
    std::string Request(int n) const {
        const std::string path = mDir / ("records/request-" + std::to_string(n) + ".txt");
        WaitFor([&] { return access(path.c_str(), R_OK) == 0; }, kPoolHangGuardSeconds);
        return ReadText(path);
    }

    // Members are destroyed in reverse order, so mServer goes before the directory that holds its
    // script, records and log.
    QZTest::TempDir mDir;
    Process mServer;
    uint16_t mPort = 0;
};

// Builds an answer for use inside the JSON script. The line ends are written as escapes, which the
// JSON parser turns into real CR LF; raw ones would not be valid in a JSON string. Ok("hello")
// announces a Content-Length of 5. Lines passed in `extra` must bring their own escaped line end.
std::string Ok(const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 200 OK\\r\\nContent-Length: " + std::to_string(body.size()) + "\\r\\n" + extra + "\\r\\n" + body;
}

TEST_F(ScriptedPool, A408IsAnsweredBySendingAgainUnseen) {
    // The first connection answers 408 and closes; the second one answers the repeated request.
    Serve(R"({"connections": [
        [{"read": 1}, {"send": "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}, {"close": true}],
        [{"read": 1}, {"send": ")" + Ok("hello") + R"("}, {"sleep": 300}]]})");
    // The callback is a plain function pointer and cannot capture, so the list is static. Clearing
    // it keeps a repeated run of the test from seeing old codes.
    static std::vector<int32_t> codes;
    codes.clear();
    HttpRequestPool::SetCallbacks(mPool, nullptr, [](ProtoHttp* client, const char*, int32_t, void*) {
        codes.push_back(ProtoHttp::Status(client, NetCode("code"), nullptr, 0));
        return 0;
    });
    const int32_t handle = Start(Url("/t"));
    EXPECT_EQ(Fetch(handle).mBody, "hello");
    EXPECT_EQ(Status(handle, "code"), 200);
    // The caller's header callback ran once, for the 200. The 408 did not reach it.
    EXPECT_EQ(codes, std::vector<int32_t>{200});
    // The second sending is byte for byte the first.
    EXPECT_EQ(Request(1), Request(2));
}

TEST_F(ScriptedPool, PostWaitsForAnIdleConnection) {
    // With a single connection and pipelining off, the POST cannot start while the GET is
    // unfinished.
    HttpRequestPool::Control(mPool, 0, NetCode("pool"), 1, 0, nullptr);
    // The pause before the first answer keeps the GET outstanding while the POST is handed in.
    Serve(R"({"connections": [[{"read": 1}, {"sleep": 200}, {"send": ")" + Ok("first") + R"("},
        {"read": 1}, {"send": ")" + Ok("second") + R"("}, {"sleep": 300}]]})");
    const int32_t get = Start(Url("/get"));
    const int32_t post = HttpRequestPool::AllocHandle(mPool);
    EXPECT_EQ(HttpRequestPool::Post(mPool, post, Url("/post").c_str(), "body=1", 6, false), 0);
    EXPECT_EQ(Status(post, "done"), 0);
    EXPECT_EQ(Fetch(get).mBody, "first");
    HttpRequestPool::Free(mPool, get);
    EXPECT_EQ(Fetch(post).mBody, "second");
    const std::string sent = Request(2);
    EXPECT_EQ(sent.substr(0, 10), "POST /post");
    // The body was held back together with its header and still follows it, as the last six bytes
    // of the request.
    EXPECT_EQ(sent.substr(sent.size() - 6), "body=1");
}

TEST_F(ScriptedPool, PipelinedGetsAndAPipelineTheServerCloses) {
    HttpRequestPool::Control(mPool, 0, NetCode("pipe"), 1, 0, nullptr);
    HttpRequestPool::Control(mPool, 0, NetCode("pool"), 1, 0, nullptr);
    // Connection 1 takes three pipelined requests and answers all. Connection 2 takes the next
    // three, answers the first asking to close, and closes; the other two go out again on
    // connection 3, one at a time.
    Serve(R"({"connections": [
        [{"read": 3}, {"send": ")" + Ok("one") + Ok("two") + Ok("three") + R"("}, {"sleep": 300}, {"close": true}],
        [{"read": 3}, {"send": ")" + Ok("four", "Connection: close\\r\\n") + R"("}, {"close": true}],
        [{"read": 1}, {"send": ")" + Ok("five") + R"("}, {"read": 1}, {"send": ")" + Ok("six") + R"("}, {"sleep": 300}]]})");
    // The three requests of a round are started before any answer is read, so they can go out as
    // one pipeline.
    for (const auto& bodies : {std::vector<std::string>{"one", "two", "three"}, std::vector<std::string>{"four", "five", "six"}}) {
        std::vector<int32_t> handles;
        for (const std::string& body : bodies) handles.push_back(Start(Url("/" + body)));
        for (size_t i = 0; i < handles.size(); ++i) {
            EXPECT_EQ(Fetch(handles[i]).mBody, bodies[i]);
            HttpRequestPool::Free(mPool, handles[i]);
        }
        // Drops the connection between the rounds. Otherwise the next three requests could go to
        // connection 1, whose script reads no more.
        HttpRequestPool::Control(mPool, 0, NetCode("disc"), 0, 0, nullptr);
    }
    EXPECT_EQ(Request(4).substr(0, 10), "GET /four ");
    // Connections 1 and 2 record requests 1 to 3 and 4 to 6. Number 7 is therefore /five sent
    // again, after its first sending as number 5.
    EXPECT_EQ(Request(7).substr(0, 10), "GET /five ");
}

TEST_F(ScriptedPool, FreeingAnUnfinishedGetSendsThoseBehindItAgain) {
    HttpRequestPool::Control(mPool, 0, NetCode("pipe"), 1, 0, nullptr);
    HttpRequestPool::Control(mPool, 0, NetCode("pool"), 1, 0, nullptr);
    // The first connection takes both requests and answers neither, so /second can only succeed on
    // a new one.
    Serve(R"({"connections": [
        [{"read": 2}, {"sleep": 2000}],
        [{"read": 1}, {"send": ")" + Ok("again") + R"("}, {"sleep": 300}]]})");
    const int32_t first = Start(Url("/first"));
    const int32_t second = Start(Url("/second"));
    // Both requests must have reached the server before the first is freed; otherwise the test
    // would free one that was not sent yet. The comma expression drives the pool and then looks
    // for the record.
    WaitFor([&] { return NetConn::RunIdleCallbacks(), access((mDir / "records/request-2.txt").c_str(), R_OK) == 0; });
    // An answer to /first could still arrive on this connection and would be taken for the one to
    // /second. The connection is given up and /second goes out again.
    HttpRequestPool::Free(mPool, first);
    EXPECT_EQ(Fetch(second).mBody, "again");
    EXPECT_EQ(Request(3).substr(0, 12), "GET /second ");
}

TEST_F(ScriptedPool, FreeingASentGetBehindTheHeadKeepsItsAnswerFromTheNext) {
    HttpRequestPool::Control(mPool, 0, NetCode("pipe"), 1, 0, nullptr);
    HttpRequestPool::Control(mPool, 0, NetCode("pool"), 1, 0, nullptr);
    // All three answers are sent on the first connection. With the middle handle gone, "two" has
    // no owner and would be the next thing read after "one".
    Serve(R"({"connections": [
        [{"read": 3}, {"send": ")" + Ok("one") + Ok("two") + Ok("three") + R"("}, {"sleep": 2000}],
        [{"read": 1}, {"send": ")" + Ok("three again") + R"("}, {"sleep": 300}]]})");
    const int32_t first = Start(Url("/one"));
    const int32_t second = Start(Url("/two"));
    const int32_t third = Start(Url("/three"));
    WaitFor([&] { return NetConn::RunIdleCallbacks(), access((mDir / "records/request-3.txt").c_str(), R_OK) == 0; });
    HttpRequestPool::Free(mPool, second);
    // The request ahead of the freed one is not disturbed and still gets its answer from the old
    // connection.
    EXPECT_EQ(Fetch(first).mBody, "one");
    HttpRequestPool::Free(mPool, first);
    // "three again" exists only on the second connection, so this body proves that the request was
    // repeated and that neither "two" nor the first "three" was used.
    EXPECT_EQ(Fetch(third).mBody, "three again");
    EXPECT_EQ(Request(4).substr(0, 11), "GET /three ");
}

TEST_F(ScriptedPool, BuffersGrowForLargeHeadersBothWays) {
    // This header goes into the request as it is and has real line ends, while bigIn travels
    // through the JSON script and has escaped ones. Both are longer than the initial 65536.
    const std::string bigOut = "X-Out: " + std::string(70000, 'o') + "\r\n";
    const std::string bigIn = "X-In: " + std::string(80000, 'i') + "\\r\\n";
    Serve(R"({"connections": [[{"read": 1}, {"send": ")" + Ok("grown", bigIn) + R"("}, {"sleep": 300}]]})");
    // Given to handle 0, the extra header applies to requests the pool starts afterwards. The cast
    // is there only because Control takes a pointer to non-const data.
    ASSERT_EQ(HttpRequestPool::Control(mPool, 0, NetCode("apnd"), 0, 0, const_cast<char*>(bigOut.c_str())), 0);
    const int32_t handle = Start(Url("/big"));
    const Outcome got = Fetch(handle);
    EXPECT_EQ(got.mEnd, -1);
    EXPECT_EQ(got.mBody, "grown");
    // The buffer had to grow past 80000 to hold the X-In line.
    EXPECT_GT(Status(handle, "imax"), 80000);
    EXPECT_NE(Request(1).find(bigOut), std::string::npos);
}

TEST_F(ScriptedPool, AHeaderThatNeverEndsGrowsTheBufferOnlyToItsLimit) {
    // Twice the limit of header bytes without the blank line that would end them.
    const std::string endless = "HTTP/1.1 200 OK\\r\\nX-Endless: " + std::string(2 * HttpRequestPool::kMaxBufferSize, 'e');
    Serve(R"({"connections": [[{"read": 1}, {"send": ")" + endless + R"("}, {"sleep": 3000}]]})");
    const int32_t handle = HttpRequestPool::AllocHandle(mPool);
    // Replaces the 3000 from SetUp for this handle, so the failure does not have to wait that
    // long.
    ASSERT_EQ(HttpRequestPool::Control(mPool, handle, NetCode("time"), 500, 0, nullptr), 0);
    HttpRequestPool::Get(mPool, handle, Url("/endless").c_str(), false);
    EXPECT_EQ(Fetch(handle).mEnd, -2);
    // The server offers twice the limit, so a buffer that simply followed the input would end up
    // above it.
    EXPECT_LE(Status(handle, "imax"), HttpRequestPool::kMaxBufferSize);
    HttpRequestPool::Free(mPool, handle);
}

TEST_F(ScriptedPool, TimeOutPerTransactionAndWholeBodies) {
    // A time-out given to the handle before its start applies to it alone; RecvAll collects a
    // whole body.
    Serve(R"({"connections": [[{"read": 1}, {"sleep": 2000}],
        [{"read": 1}, {"send": ")" + Ok("all of it") + R"("}, {"sleep": 300}]]})");
    const int32_t slow = HttpRequestPool::AllocHandle(mPool);
    ASSERT_EQ(HttpRequestPool::Control(mPool, slow, NetCode("time"), 200, 0, nullptr), 0);
    HttpRequestPool::Get(mPool, slow, Url("/slow").c_str(), false);
    EXPECT_EQ(Fetch(slow).mEnd, -2);
    // Tells a time-out from other failures, which also end in -2.
    EXPECT_EQ(Status(slow, "time"), 1);
    HttpRequestPool::Free(mPool, slow);

    const int32_t whole = Start(Url("/whole"));
    char urls[64];
    HttpRequestPool::Status(mPool, whole, NetCode("urls"), urls, sizeof urls);
    EXPECT_EQ(Url("/whole"), urls);
    char body[64];
    int32_t n = 0;
    // Here the pool is driven through Update instead of the idle table. RecvAll answers -3 while
    // the body is incomplete, so the wait goes on for -3 and for 0.
    WaitFor([&] { return HttpRequestPool::Update(mPool), (n = HttpRequestPool::RecvAll(mPool, whole, body, sizeof body)) != -3 && n != 0; });
    EXPECT_EQ(n, 9);
    // The comparison relies on the terminator that RecvAll puts after the nine bytes; the 64-byte
    // buffer has room for it.
    EXPECT_STREQ(body, "all of it");
    EXPECT_EQ(Status(whole, "done"), 1);
}

// HTTPS through the pool, with a test authority trusted for the process.
constexpr char kCertScript[] = R"(cat >> cfg <<'END'
[local]
basicConstraints = CA:FALSE
subjectAltName = DNS:localhost
END
key root; key server
openssl req -x509 -config cfg -extensions root -key root.key -out root.pem -days 30 -subj "/CN=Qz Pool Root"
openssl req -new -config cfg -key server.key -out server.csr -subj "/CN=localhost"
openssl x509 -req -in server.csr -CA root.pem -CAkey root.key -out server.pem -days 30 -sha256 \
  -extfile cfg -extensions local -set_serial 3
)";

// Does not derive from PoolTest, so the test starts the manager and creates its pool itself. The
// certificates come from running the script above in the directory sDir.
class SecurePool : public CertScriptTest<kCertScript> {};

TEST_F(SecurePool, HttpsToOpensslServer) {
    ASSERT_TRUE(sMade);
    const std::string root = ReadText(*sDir / "root.pem");
    // The authority is registered for the whole process, not for one pool, and is taken out again
    // at the end of the test.
    ASSERT_EQ(ProtoHttp::SetCACert(root.data(), int32_t(root.size())), 1);
    Process server;
    const uint16_t port = StartOnFreePort(
        &server,
        [&](uint16_t p) {
            return std::vector<std::string>{"openssl", "s_server", "-www", "-accept", "127.0.0.1:" + std::to_string(p),
                                            "-cert", *sDir / "server.pem", "-key", *sDir / "server.key"};
        },
        [&](uint16_t) { return *sDir / "server.err"; });
    ASSERT_NE(port, 0);

    ASSERT_EQ(NetConn::Startup(""), 0);
    HttpRequestPool* pool = HttpRequestPool::Create(65536, 2);
    HttpRequestPool::Control(pool, 0, NetCode("pipe"), 0, 0, nullptr);
    // The same server is reached under two names. The certificate carries only DNS:localhost, so
    // the first request succeeds and the second must fail in the handshake.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        const std::string url = std::string("https://") + host + ":" + std::to_string(port) + "/";
        const int32_t handle = HttpRequestPool::AllocHandle(pool);
        HttpRequestPool::Get(pool, handle, url.c_str(), false);
        std::string body;
        char buffer[1024];
        int32_t n = 0;
        WaitFor([&] {
            NetConn::RunIdleCallbacks();
            while ((n = HttpRequestPool::Recv(pool, handle, buffer, 1, sizeof buffer)) > 0) body.append(buffer, size_t(n));
            // -3 means that more is to come; any other negative result ends the transaction.
            return n < 0 && n != -3;
        });
        if (std::string(host) == "localhost") {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(HttpRequestPool::Status(pool, handle, NetCode("code"), nullptr, 0), 200);
            EXPECT_NE(body.find("<HTML>"), std::string::npos) << body;
        } else {
            // The certificate names localhost only.
            EXPECT_EQ(n, -2);
            // The general -2 from Recv says only that the transaction failed; "essl" gives the TLS
            // reason.
            EXPECT_EQ(HttpRequestPool::Status(pool, handle, NetCode("essl"), nullptr, 0), -4);
        }
        HttpRequestPool::Free(pool, handle);
    }
    HttpRequestPool::Destroy(pool);
    NetConn::Shutdown();
    ProtoHttp::ClearCACerts();
}

// The connection manager's idle table and status answers.
int gCalls[3];
// The context is not a pointer but an index into gCalls, so only 0, 1 and 2 may be registered when
// the table runs.
void Count(void* context, uint32_t) { ++gCalls[reinterpret_cast<intptr_t>(context)]; }

TEST(NetConnTest, IdleTableAndStatus) {
    EXPECT_EQ(NetConn::Status(NetCode("vers"), 0, nullptr, 0), 0x08100000);
    EXPECT_EQ(NetConn::Status(NetCode("open"), 0, nullptr, 0), 0);
    EXPECT_EQ(NetConn::Status(NetCode("onln"), 0, nullptr, 0), -1);
    // Without a successful Startup there is nothing to shut down; likewise, a second Startup is
    // refused below while the first is in force.
    EXPECT_EQ(NetConn::Shutdown(), -1);
    ASSERT_EQ(NetConn::Startup("-singlethreaded"), 0);
    EXPECT_EQ(NetConn::Startup(""), -1);
    EXPECT_EQ(NetConn::Status(NetCode("open"), 0, nullptr, 0), 1);
    EXPECT_EQ(NetConn::Status(NetCode("onln"), 0, nullptr, 0), 0);
    EXPECT_EQ(NetConn::Status(NetCode("proc"), 0, nullptr, 0), -1);
    EXPECT_EQ(NetConn::Status(NetCode("envi"), 0, nullptr, 0), 4);

    // The UPnP mapper's step and the manager's own hold two entries; 30 are free.
    gCalls[0] = gCalls[1] = gCalls[2] = 0;
    EXPECT_EQ(NetConn::AddIdleCallback(&Count, reinterpret_cast<void*>(intptr_t(0))), 0);
    // An entry is identified by function and context together: the same pair is refused with -1,
    // while the same function with context 1 is accepted.
    EXPECT_EQ(NetConn::AddIdleCallback(&Count, reinterpret_cast<void*>(intptr_t(0))), -1);
    EXPECT_EQ(NetConn::AddIdleCallback(&Count, reinterpret_cast<void*>(intptr_t(1))), 0);
    // These 28 entries join the two above and use up the 30 free places, so the next one gets -2.
    // Their contexts lie outside gCalls and must be removed before the first run.
    for (intptr_t i = 100; i < 128; ++i) EXPECT_EQ(NetConn::AddIdleCallback(&Count, reinterpret_cast<void*>(i)), 0);
    EXPECT_EQ(NetConn::AddIdleCallback(&Count, reinterpret_cast<void*>(intptr_t(2))), -2);
    EXPECT_EQ(NetConn::RemoveIdleCallback(&Count, reinterpret_cast<void*>(intptr_t(100))), 0);
    EXPECT_EQ(NetConn::RemoveIdleCallback(&Count, reinterpret_cast<void*>(intptr_t(100))), -1);
    for (intptr_t i = 101; i < 128; ++i) NetConn::RemoveIdleCallback(&Count, reinterpret_cast<void*>(i));
    EXPECT_EQ(NetConn::AddIdleCallback(&Count, reinterpret_cast<void*>(intptr_t(2))), 0);  // fills the freed entry

    // The first run is immediate; a second one within the period does nothing. Both calls must
    // fall within one period for that to show, so a machine too slow for it tries again after a
    // period has passed.
    const auto waitPeriod = [] {
        // The unsigned difference stays right when the tick counter wraps around.
        const uint32_t start = NetPlatform::GetTickMs();
        WaitFor([&] { return NetPlatform::GetTickMs() - start > NetConn::kIdlePeriodMs; }, 1);
    };
    bool within = false;
    for (int attempt = 0; attempt < 20 && !within; ++attempt) {
        if (attempt > 0) waitPeriod();
        const int runs = gCalls[0];
        const uint32_t before = NetPlatform::GetTickMs();
        NetConn::RunIdleCallbacks();
        EXPECT_EQ(gCalls[0], runs + 1);
        NetConn::RunIdleCallbacks();
        // Measured after the second call, so a value below the period proves that both calls fell
        // inside it.
        within = NetPlatform::GetTickMs() - before < NetConn::kIdlePeriodMs;
        if (within) {
            EXPECT_EQ(gCalls[0], runs + 1);
        }
        // Contexts 0 and 2 were both registered before the first run, so equal counts show that
        // the entry in the reused place runs as often as the others.
        EXPECT_EQ(gCalls[2], gCalls[0]);
    }
    EXPECT_TRUE(within);
    const int runs = gCalls[1];
    waitPeriod();
    NetConn::RunIdleCallbacks();
    EXPECT_EQ(gCalls[1], runs + 1);
    EXPECT_EQ(NetConn::Shutdown(), 0);
    // Shutdown has emptied the table's effect: running it again calls nothing.
    NetConn::RunIdleCallbacks();
    EXPECT_EQ(gCalls[1], runs + 1);
}

}  // namespace
