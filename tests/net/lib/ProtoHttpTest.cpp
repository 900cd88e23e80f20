// The HTTP client against tools/http_script_server.py, which answers byte for byte from a script
// and records every request it reads; recorded requests are compared with files in
// tests/data/net/http ("{port}" there stands for the server's port).
#include "net/lib/ProtoHttp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/lib/NetCode.h"
#include "net/lib/NetPlatform.h"
#include "net/lib/NetText.h"
#include "tests/net/lib/NetTestPeers.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace NetTest;

struct ClientDeleter {
    void operator()(ProtoHttp* client) const { ProtoHttp::Destroy(client); }
};
using Client = std::unique_ptr<ProtoHttp, ClientDeleter>;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A scripted server for one test; the script is JSON with "{port}" usable in sent texts.
class ScriptServer {
public:
    explicit ScriptServer(const std::string& script) {
        QZTest::WriteFileText(mDir / "script.json", script);
        mRecords = mDir / "records";
        QZTest::RunShell("mkdir -p '" + mRecords + "'");
        EXPECT_TRUE(mProcess.Start({QZTest::Python(), QZTest::ToolPath("http_script_server.py"), mDir / "script.json", mRecords},
                                   mDir / "server.log"));
        mPort = PeerPort(&mProcess);
        EXPECT_NE(mPort, 0);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }

    // The n-th recorded request (from 1), waiting a little for the server to write it.
    std::string Request(int n) const {
        const std::string path = mRecords + "/request-" + std::to_string(n) + ".txt";
        WaitFor([&] { return access(path.c_str(), R_OK) == 0; });
        return ReadText(path);
    }

    std::string Expected(const std::string& name) const {
        return Replace(ReadText(std::string(QZ_TEST_DATA_DIR) + "/net/http/" + name), "{port}", std::to_string(mPort));
    }

    uint16_t mPort = 0;

private:
    QZTest::TempDir mDir;
    std::string mRecords;
    Process mProcess;
};

// A JSON string holding `text` (only the escapes these scripts need).
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// One connection that reads `requests` requests, sends each answer in turn, then closes.
std::string Connection(const std::vector<std::string>& answers, int requests = 1) {
    std::string actions = "[{\"read\": " + std::to_string(requests) + "}";
    for (const std::string& a : answers) actions += ", {\"send\": " + Json(a) + "}";
    return actions + ", {\"sleep\": 200}, {\"close\": true}]";
}

std::string Script(const std::vector<std::string>& connections) {
    std::string out = "{\"connections\": [";
    for (size_t i = 0; i < connections.size(); ++i) out += (i ? ", " : "") + connections[i];
    return out + "]}";
}

struct ProtoHttpOutcome {
    int32_t mEnd = 0;  // the last result of Recv: -1 complete, other negative codes failure
    std::string mBody;
};

// Polls the client until the body is complete or the request failed (five seconds at most).
ProtoHttpOutcome Fetch(ProtoHttp* client) {
    ProtoHttpOutcome outcome;
    char buffer[300];
    WaitFor(
        [&] {
            const int32_t n = ProtoHttp::Recv(client, buffer, 1, sizeof buffer);
            if (n > 0) outcome.mBody.append(buffer, size_t(n));
            outcome.mEnd = n;
            return n < 0 && n != -3;
        },
        5);
    return outcome;
}

class ProtoHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        mClient.reset(ProtoHttp::Create(4096));
        ASSERT_NE(mClient, nullptr);
        ProtoHttp::Control(mClient.get(), NetCode("time"), 3000, 0, nullptr);
    }
    int32_t Status(const char (&selector)[5]) { return ProtoHttp::Status(mClient.get(), NetCode(selector), nullptr, 0); }

    Sockets mSockets;
    Client mClient;
};

const std::string kOk5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\nhello";

TEST_F(ProtoHttpTest, RequestsGoOutWithTheirExactHeaderLines) {
    // A plain GET with keep-alive off; a POST with an appended header holding its own user agent,
    // on keep-alive; a PUT whose body is streamed in chunks.
    ScriptServer server(Script({Connection({kOk5}), Connection({kOk5}), Connection({kOk5})}));
    ProtoHttp* c = mClient.get();

    ASSERT_EQ(ProtoHttp::Get(c, server.Url("").c_str(), false), 0);
    ProtoHttpOutcome got = Fetch(c);
    EXPECT_EQ(got.mEnd, -1);
    EXPECT_EQ(got.mBody, "hello");
    EXPECT_EQ(Status("code"), 200);
    EXPECT_EQ(Status("date"), 784111777);
    EXPECT_EQ(server.Request(1), server.Expected("get-plain.req"));

    ProtoHttp::Control(c, NetCode("keep"), 1, 0, nullptr);
    ASSERT_EQ(ProtoHttp::Control(c, NetCode("apnd"), 0, 0, const_cast<char*>("user-agent: Test/1\r\nX-Game: 7\r\n")), 0);
    EXPECT_EQ(ProtoHttp::Post(c, server.Url("/save?x=1").c_str(), "hello", 0, false), 5);
    EXPECT_EQ(Fetch(c).mBody, "hello");
    EXPECT_EQ(server.Request(2), server.Expected("post-appended.req"));

    ProtoHttp::Control(c, NetCode("disc"), 0, 0, nullptr);  // that server reads one request per connection
    ProtoHttp::Control(c, NetCode("keep"), 0, 0, nullptr);
    ProtoHttp::Control(c, NetCode("apnd"), 0, 0, const_cast<char*>(""));
    EXPECT_EQ(ProtoHttp::Post(c, server.Url("/up").c_str(), nullptr, -1, true), -1);
    for (const char* piece : {"abc", "defgh"}) {
        int32_t sent = 0;
        ASSERT_TRUE(WaitFor([&] { return ProtoHttp::Update(c), (sent = ProtoHttp::Send(c, piece, int32_t(strlen(piece)))) != 0; }));
        EXPECT_EQ(sent, int32_t(strlen(piece)));
    }
    EXPECT_EQ(ProtoHttp::Send(c, nullptr, 0), 0);
    EXPECT_EQ(Fetch(c).mBody, "hello");
    EXPECT_EQ(server.Request(3), server.Expected("put-chunked.req"));
}

TEST(ProtoHttpFormat, HostLineAndUrlParts) {
    // Formatting alone: these ports have no server, the connection is refused on loopback.
    Sockets sockets;
    Client client(ProtoHttp::Create(0));
    ASSERT_EQ(ProtoHttp::Status(client.get(), NetCode("imax"), nullptr, 0), 4096);
    struct Case {
        const char* mUrl;
        const char* mRequestLines;
    } cases[] = {
        {"http://127.0.0.1", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"http://127.0.0.1:8080/a?b=c", "GET /a?b=c HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"},
        {"  HTTPS://127.0.0.1:443/s", "GET /s HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"http://127.0.0.1:443/", "GET / HTTP/1.1\r\nHost: 127.0.0.1:443\r\n"},
        {"127.0.0.1/p", "GET /p HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(ProtoHttp::Get(client.get(), test.mUrl, false), 0) << test.mUrl;
        char text[1024];
        ProtoHttp::Status(client.get(), NetCode("rtxt"), text, sizeof text);
        EXPECT_EQ(std::string(text).substr(0, strlen(test.mRequestLines)), test.mRequestLines) << test.mUrl;
    }

    char scheme[8], host[16];
    int32_t port = 0, secure = 0;
    EXPECT_STREQ(ProtoHttp::ParseUrl("https://Example.org:8443/x y", scheme, sizeof scheme, host, sizeof host, &port, &secure),
                 "/x y");
    EXPECT_STREQ(scheme, "https");
    EXPECT_STREQ(host, "Example.org");
    EXPECT_EQ(port, 8443);
    EXPECT_EQ(secure, 1);
    ProtoHttp::ParseUrl("ftp://a-very-long-host-name.example/", scheme, 3, host, sizeof host, &port, &secure);
    EXPECT_STREQ(scheme, "");
    EXPECT_STREQ(host, "a-very-long-hos");
    EXPECT_EQ(port, 80);

    // Refused before anything is sent: line breaks in the URL or in appended headers, and a
    // scheme-less URL naming the TLS port, which would otherwise go out in the clear.
    EXPECT_EQ(ProtoHttp::Get(client.get(), "http://127.0.0.1/a\r\nX-Evil: 1", false), -1);
    EXPECT_EQ(ProtoHttp::Get(client.get(), "127.0.0.1:443/login", false), -1);
    for (const char* bad : {"X-A: 1\r\nX-B: 2\nX-C: 3\r\n", "X-A: 1\rX-B: 2\r\n", "X-A: 1"}) {
        EXPECT_EQ(ProtoHttp::Control(client.get(), NetCode("apnd"), 0, 0, const_cast<char*>(bad)), -1) << bad;
    }
    ProtoHttp::SetCallbacks(
        client.get(),
        [](ProtoHttp*, char* header, int32_t room, const char*, int32_t, void*) {
            return NetText::Printf(header + strlen(header), room - int32_t(strlen(header)), "X-Bad: a\nb\r\n"), 0;
        },
        nullptr, nullptr);
    EXPECT_EQ(ProtoHttp::Get(client.get(), "http://127.0.0.1/", false), -1);

    // A header that does not fit tells the size it needs; 'ires' grows the buffer.
    const std::string big = "X-Big: " + std::string(5000, 'b') + "\r\n";
    ProtoHttp::SetCallbacks(client.get(), nullptr, nullptr, nullptr);
    ASSERT_EQ(ProtoHttp::Control(client.get(), NetCode("apnd"), 0, 0, const_cast<char*>(big.c_str())), 0);
    EXPECT_EQ(ProtoHttp::Get(client.get(), "http://127.0.0.1/", false), -6);
    const int32_t need = ProtoHttp::Status(client.get(), NetCode("iovr"), nullptr, 0);
    EXPECT_GT(need, 4096);
    ASSERT_EQ(ProtoHttp::Control(client.get(), NetCode("ires"), need, 0, nullptr), 0);
    EXPECT_EQ(ProtoHttp::Get(client.get(), "http://127.0.0.1/", false), 0);
}

TEST_F(ProtoHttpTest, ResponseForms) {
    struct Case {
        const char* mName;
        std::string mAnswer;
        bool mHead;
        int32_t mEnd;
        const char* mBody;
        int32_t mCode;
    } cases[] = {
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", false, -1, "abcd", 200},
        {"chunks with extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n",
         false, -1, "abc0123456789abcdef", 200},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", false, -2, "", 200},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nstream to the end", false, -1, "stream to the end", 200},
        {"short close", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", false, -2, "hello", 200},
        {"204 with length", "HTTP/1.1 204 No Content\r\nContent-Length: 40\r\n\r\n", false, -1, "", 204},
        {"304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 12\r\n\r\n", false, -1, "", 304},
        {"head", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", true, -4, "", 200},
        {"not http", "ICY 200 OK\r\n\r\nmusic", false, -2, "", -1},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\nhello", false, -2, "", 200},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello", false, -2, "", 200},
        {"huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffff\r\nabc", false, -2, "", 200},
        {"no status", "HTTP/1.1 OK\r\nContent-Length: 1\r\n\r\nx", false, -2, "", -1},
        {"folded header", "HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\ncontent-LENGTH:\r\n 3\r\n\r\nabc", false, -1, "abc", 200},
    };
    for (const Case& test : cases) {
        ScriptServer server(Script({"[{\"read\": 1}, {\"send\": " + Json(test.mAnswer) + "}, {\"sleep\": 100}, {\"close\": true}]"}));
        ProtoHttp::Get(mClient.get(), server.Url("/r").c_str(), test.mHead);
        const ProtoHttpOutcome got = Fetch(mClient.get());
        EXPECT_EQ(got.mEnd, test.mEnd) << test.mName;
        EXPECT_EQ(got.mBody, test.mBody) << test.mName;
        EXPECT_EQ(Status("code"), test.mCode) << test.mName;
    }
}

TEST_F(ProtoHttpTest, InformationalAnswerIsReportedOnceBeforeTheFinalOne) {
    // The 100 and the final answer arrive in one piece; the final answer's bytes are kept.
    ScriptServer server(Script({Connection({"HTTP/1.1 100 Continue\r\n\r\n" + kOk5})}));
    ProtoHttp::Post(mClient.get(), server.Url("/p").c_str(), "data", 4, false);
    const ProtoHttpOutcome got = Fetch(mClient.get());
    EXPECT_EQ(got.mBody, "hello");
    EXPECT_EQ(Status("code"), 200);
    char text[1024];
    EXPECT_EQ(ProtoHttp::Status(mClient.get(), NetCode("info"), text, sizeof text), 100);
    EXPECT_STREQ(text, "HTTP/1.1 100 Continue\r\n");
    EXPECT_EQ(Status("info"), 0);
    ProtoHttp::Status(mClient.get(), NetCode("htxt"), text, sizeof text);
    EXPECT_EQ(std::string(text), kOk5.substr(0, kOk5.size() - 7));
}

TEST_F(ProtoHttpTest, RedirectsCarryTheCallersHeadersOnlyToItsOrigin) {
    ScriptServer server(Script({
        Connection({"HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n"}),
        Connection({"HTTP/1.1 302 Found\r\nLocation: http://localhost:{port}/y\r\nContent-Length: 0\r\n\r\n"}),
        Connection({kOk5}),
    }));
    ProtoHttp* c = mClient.get();
    ProtoHttp::Control(c, NetCode("apnd"), 0, 0, const_cast<char*>("X-Session: s3cret\r\n"));
    int headers = 0;
    ProtoHttp::SetCallbacks(
        c,
        [](ProtoHttp*, char* header, int32_t room, const char*, int32_t, void*) {
            const int32_t length = int32_t(strlen(header));
            return length + NetText::Printf(header + length, room - length, "X-Callback: 1\r\n");
        },
        [](ProtoHttp*, const char*, int32_t, void* count) { return ++*static_cast<int*>(count), 0; }, &headers);
    ProtoHttp::Get(c, server.Url("/a").c_str(), false);
    EXPECT_EQ(Fetch(c).mBody, "hello");
    EXPECT_EQ(headers, 3);
    EXPECT_EQ(server.Request(1), server.Expected("redirect-1.req"));
    EXPECT_EQ(server.Request(2), server.Expected("redirect-2.req"));
    EXPECT_EQ(server.Request(3), server.Expected("redirect-3.req"));
}

TEST_F(ProtoHttpTest, RedirectRulesForPostAndTheLimit) {
    ProtoHttp* c = mClient.get();
    {
        // 303 turns a POST into a GET without body; 301 ends a POST with its own answer.
        ScriptServer server(Script({Connection({"HTTP/1.1 303 See Other\r\nLocation: /done\r\nContent-Length: 0\r\n\r\n"}),
                                    Connection({kOk5}),
                                    Connection({"HTTP/1.1 301 Moved\r\nLocation: /else\r\nContent-Length: 3\r\n\r\nnot"})}));
        ProtoHttp::Post(c, server.Url("/form").c_str(), "a=1", 3, false);
        EXPECT_EQ(Fetch(c).mBody, "hello");
        EXPECT_EQ(server.Request(2), server.Expected("post-303-2.req"));
        ProtoHttp::Post(c, server.Url("/form").c_str(), "a=1", 3, false);
        EXPECT_EQ(Fetch(c).mBody, "not");
        EXPECT_EQ(Status("code"), 301);
    }
    {
        // The default limit follows three redirects and fails on the fourth.
        const std::string again = Connection({"HTTP/1.1 307 Again\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"});
        ScriptServer server(Script({again, again, again, again, Connection({kOk5})}));
        ProtoHttp::Get(c, server.Url("/").c_str(), false);
        EXPECT_EQ(Fetch(c).mEnd, -2);
    }
}

TEST_F(ProtoHttpTest, KeptConnectionsAndTheOneResend) {
    ProtoHttp* c = mClient.get();
    ProtoHttp::Control(c, NetCode("keep"), 1, 0, nullptr);
    // Connection 1 answers the first GET, reads the second and closes: the GET goes out again on
    // connection 2. Connection 2 then does the same to a POST, which fails. Connections 3 and 4
    // both close on a GET: it is resent once, then fails.
    const std::string readClose = "[{\"read\": 1}, {\"close\": true}]";
    ScriptServer server(Script({"[{\"read\": 1}, {\"send\": " + Json(kOk5) + "}, {\"read\": 1}, {\"close\": true}]",
                                "[{\"read\": 1}, {\"send\": " + Json(kOk5) + "}, {\"read\": 1}, {\"close\": true}]",
                                "[{\"read\": 1}, {\"send\": " + Json(kOk5) + "}, {\"read\": 1}, {\"close\": true}]",
                                readClose}));
    ProtoHttp::Get(c, server.Url("/1").c_str(), false);
    EXPECT_EQ(Fetch(c).mBody, "hello");
    EXPECT_EQ(ProtoHttp::CanReuse(c, server.Url("/2").c_str()), 1);
    EXPECT_EQ(ProtoHttp::CanReuse(c, ("http://localhost:" + std::to_string(server.mPort) + "/").c_str()), 0);
    ProtoHttp::Get(c, server.Url("/2").c_str(), false);
    EXPECT_EQ(Fetch(c).mBody, "hello");
    EXPECT_EQ(server.Request(2), server.Request(3));
    EXPECT_EQ(server.Request(2).find("Connection: Close"), std::string::npos);

    ProtoHttp::Post(c, server.Url("/3").c_str(), "x", 1, false);
    EXPECT_EQ(Fetch(c).mEnd, -2);

    ProtoHttp::Get(c, server.Url("/4").c_str(), false);
    EXPECT_EQ(Fetch(c).mBody, "hello");
    ProtoHttp::Get(c, server.Url("/5").c_str(), false);
    EXPECT_EQ(Fetch(c).mEnd, -2);
}

TEST_F(ProtoHttpTest, InactivityTimeOut) {
    ProtoHttp* c = mClient.get();
    ProtoHttp::Control(c, NetCode("time"), 1000, 0, nullptr);
    ProtoHttp::Control(c, NetCode("keep"), 1, 0, nullptr);
    // A short answer on a connection that stays open completes at once; a silent server times
    // out; a slow but steady one (its answer takes longer than the time-out) does not. The
    // time-out leaves a loaded machine room to stall the steady one for a while.
    ScriptServer server(Script({"[{\"read\": 1}, {\"send\": \"HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nhi\"}, {\"sleep\": 2000}]",
                                "[{\"read\": 1}, {\"sleep\": 2000}]",
                                "[{\"read\": 1}, {\"drip\": " + Json(kOk5) + ", \"every\": 15}, {\"close\": true}]"}));
    ProtoHttp::Get(c, server.Url("/short").c_str(), false);
    ProtoHttpOutcome got = Fetch(c);
    EXPECT_EQ(got.mBody, "hi");
    EXPECT_EQ(got.mEnd, -1);
    EXPECT_EQ(Status("time"), 0);

    ProtoHttp::Control(c, NetCode("disc"), 0, 0, nullptr);
    ProtoHttp::Get(c, server.Url("/silent").c_str(), false);
    EXPECT_EQ(Fetch(c).mEnd, -2);
    EXPECT_EQ(Status("time"), 1);
    EXPECT_EQ(Status("done"), -1);

    ProtoHttp::Get(c, server.Url("/drip").c_str(), false);
    got = Fetch(c);
    EXPECT_EQ(got.mBody, "hello");
    EXPECT_EQ(Status("time"), 0);
}

TEST_F(ProtoHttpTest, ChunkedBodyEndsWithItsLastChunkEvenWhenTheServerClosesAtOnce) {
    // The server sends and closes in the same moment, so the close arrives with (or right behind)
    // the last chunk. What is buffered decides: a whole body is complete, a cut one fails.
    struct Case {
        const char* mName;
        std::string mBody;
        int32_t mEnd;
        const char* mGot;
    } cases[] = {
        {"whole", "4\r\nabcd\r\n0\r\n\r\n", -1, "abcd"},
        {"two chunks", "2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n", -1, "abcde"},
        {"no last chunk", "4\r\nabcd\r\n", -2, "abcd"},
        {"cut in a chunk", "8\r\nabcd", -2, "abcd"},
        {"last chunk without its blank line", "4\r\nabcd\r\n0\r\n", -2, "abcd"},
    };
    for (const Case& test : cases) {
        const std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + test.mBody;
        ScriptServer server(Script({"[{\"read\": 1}, {\"send\": " + Json(answer) + "}, {\"close\": true}]"}));
        ProtoHttp::Get(mClient.get(), server.Url("/c").c_str(), false);
        // Let the close arrive before the body is read, as on a loaded device.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const ProtoHttpOutcome got = Fetch(mClient.get());
        EXPECT_EQ(got.mEnd, test.mEnd) << test.mName;
        EXPECT_EQ(got.mBody, test.mGot) << test.mName;
    }
}

TEST_F(ProtoHttpTest, NginxChunkedAnswersWithAndWithoutKeepAlive) {
    // nginx's substitution filter drops the length, so its answers are chunked; with keep-alive
    // off every answer ends in a close, with three requests per connection every third one does.
    for (const char* limit : {"keepalive_timeout 0;", "keepalive_requests 3;"}) {
        NginxServer nginx;
        nginx.SetServerDirectives(std::string(limit) + " sub_filter 'hello' 'hello'; sub_filter_once off;");
        const std::string body = "hello " + std::string(5000, 'c') + " world";
        std::ofstream(nginx.Root() + "/c.html") << body;
        ASSERT_TRUE(nginx.Start());
        ProtoHttp* c = mClient.get();
        ProtoHttp::Control(c, NetCode("keep"), 1, 0, nullptr);
        const std::string url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/c.html";
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(ProtoHttp::Get(c, url.c_str(), false), 0);
            const ProtoHttpOutcome got = Fetch(c);
            EXPECT_EQ(got.mEnd, -1) << limit << " request " << i;
            EXPECT_TRUE(got.mBody == body) << limit << " request " << i;
            char header[1024];
            ProtoHttp::Status(c, NetCode("htxt"), header, sizeof header);
            EXPECT_NE(std::string(header).find("Transfer-Encoding: chunked"), std::string::npos) << header;
        }
        ProtoHttp::Control(c, NetCode("disc"), 0, 0, nullptr);
    }
}

}  // namespace
