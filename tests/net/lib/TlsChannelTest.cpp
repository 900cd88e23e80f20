// The channel against `openssl s_server` on loopback (certificates from a test authority made by
// openssl), through tools/tls_peer.py where records must be cut or a server must misbehave.
#include "net/lib/TlsChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/lib/NetPlatform.h"
#include "net/lib/ProtoHttp.h"
#include "tests/net/lib/CertScript.h"
#include "tests/net/lib/NetTestPeers.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace NetTest;

struct ChannelDeleter {
    void operator()(TlsChannel* channel) const { TlsChannel::Destroy(channel); }
};
using Channel = std::unique_ptr<TlsChannel, ChannelDeleter>;

Channel NewChannel() {
    Channel channel(TlsChannel::Create());
    EXPECT_NE(channel, nullptr);
    return channel;
}

// Drives the channel until it is connected or failed; its 'stat' then.
int32_t Settle(TlsChannel* channel) {
    int32_t status = 0;
    WaitFor([&] {
        TlsChannel::Update(channel);
        status = TlsChannel::Status(channel, NetCode("stat"), nullptr, 0);
        return status != 0;
    });
    return status;
}

int32_t FailCode(TlsChannel* channel) { return TlsChannel::Status(channel, NetCode("fail"), nullptr, 0); }

// Receives exactly `size` bytes, reading with buffers of the given sizes in turn.
std::string Receive(TlsChannel* channel, size_t size, const std::vector<int32_t>& bufferSizes) {
    std::string got;
    std::vector<char> buffer(20001);
    size_t turn = 0;
    WaitFor([&] {
        const int32_t capacity = bufferSizes[turn++ % bufferSizes.size()];
        const int32_t n = TlsChannel::Recv(channel, buffer.data(), capacity);
        if (n < 0) return true;
        if (n > 0) {
            EXPECT_LE(n, capacity);
            if (n < capacity) {
                EXPECT_EQ(buffer[size_t(n)], '\0');
            }
            got.append(buffer.data(), size_t(n));
        } else {
            TlsChannel::Update(channel);
        }
        return got.size() >= size;
    });
    return got;
}

// Sends everything, keeping the peer's output drained so that it never stops reading.
bool SendAll(TlsChannel* channel, const std::string& data, Process* peer) {
    size_t done = 0;
    return WaitFor([&] {
        const int32_t n = TlsChannel::Send(channel, data.data() + done, int32_t(data.size() - done));
        if (n < 0) return true;
        done += size_t(n);
        TlsChannel::Update(channel);
        if (peer) peer->Drain();
        return done == data.size();
    }) && done == data.size();
}

// Application bytes both ways: client sends of one byte, less than a block, exactly one record
// (16000 bytes), one byte more and several records; server records at the CBC block and MAC
// boundaries (11 and 12 bytes fill the last block exactly or need a whole block of padding) up to
// the largest record, read through buffers smaller and larger than a record.
void ExchangeData(TlsChannel* channel, Process* server, uint32_t seed) {
    for (const size_t size : {size_t(1), size_t(15), size_t(16000), size_t(16001), size_t(40000)}) {
        const std::string data = Pattern(size, seed++);
        server->mOutput.clear();
        ASSERT_TRUE(SendAll(channel, data, server)) << size;
        ASSERT_TRUE(WaitFor([&] { return server->Drain(), server->mOutput.size() >= size; })) << size;
        EXPECT_TRUE(server->mOutput == data) << size;
    }
    const std::vector<int32_t> buffers = {1, 7, 4096, 20001};
    for (const size_t size : {size_t(1), size_t(11), size_t(12), size_t(15), size_t(16), size_t(17), size_t(27),
                              size_t(28), size_t(16383), size_t(16384)}) {
        const std::string data = Pattern(size, seed++);
        ASSERT_TRUE(server->Write(data));
        EXPECT_TRUE(Receive(channel, size, buffers) == data) << size;
    }
    // Several records waiting at once, read as one stream.
    const std::string burst = Pattern(3 * 5000, seed++);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(server->Write(burst.substr(size_t(i) * 5000, 5000)));
    EXPECT_TRUE(Receive(channel, burst.size(), {20001}) == burst);
}

constexpr char kTlsChannelScript[] = R"(cat >> cfg <<'END'
[local]
basicConstraints = CA:FALSE
subjectAltName = DNS:localhost
[elsewhere]
basicConstraints = CA:FALSE
subjectAltName = DNS:elsewhere.example
[iponly]
basicConstraints = CA:FALSE
subjectAltName = IP:127.0.0.1
[urionly]
basicConstraints = CA:FALSE
subjectAltName = URI:https://localhost/
END
root() { openssl req -x509 -config cfg -extensions root -key $1.key -out $1.pem -days 30 -subj "$2"; }
# name, issuer, extensions: a certificate for the server key
leaf() { openssl x509 -req -in server.csr -CA $2.pem -CAkey $2.key -out $1.pem -days 30 -sha256 \
  -extfile cfg -extensions $3 -set_serial $4; }
key root; key inter; key stray; key server
root root "/O=Qz Channel Test/CN=Qz Channel Root"
root stray "/O=Qz Channel Test/CN=Qz Stray Root"
openssl req -new -config cfg -key inter.key -out inter.csr -subj "/O=Qz Channel Test/CN=Qz Channel Intermediate"
openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -out inter.pem -days 30 -sha256 \
  -extfile cfg -extensions root -set_serial 2
openssl req -new -config cfg -key server.key -out server.csr -subj "/O=Qz Channel Test/CN=localhost"
leaf local root local 3
leaf chained inter local 4
leaf elsewhere root elsewhere 5
leaf strayed stray local 6
openssl ca -batch -config cfg -cert root.pem -keyfile root.key -in server.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20201231000000Z -extensions local -notext 2>/dev/null
leaf iponly root iponly 7
leaf urionly root urionly 8
# root > inter > inter384 (signed with SHA-384) > deep (signed with SHA-512), sent in and out of order
key inter384
openssl req -new -config cfg -key inter384.key -out inter384.csr -subj "/O=Qz Channel Test/CN=Qz SHA-384 Intermediate"
openssl x509 -req -in inter384.csr -CA inter.pem -CAkey inter.key -out inter384.pem -days 30 -sha384 \
  -extfile cfg -extensions root -set_serial 9
openssl x509 -req -in server.csr -CA inter384.pem -CAkey inter384.key -out deep.pem -days 30 -sha512 \
  -extfile cfg -extensions local -set_serial 10
cat inter384.pem inter.pem > inorder.pem
cat inter.pem inter384.pem > reversed.pem
# a server key whose public exponent is above 2^32
openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:4294967311 -out bigexp.key
openssl req -new -config cfg -key bigexp.key -out bigexp.csr -subj "/O=Qz Channel Test/CN=localhost"
openssl x509 -req -in bigexp.csr -CA root.pem -CAkey root.key -out bigexp.pem -days 30 -sha256 \
  -extfile cfg -extensions local -set_serial 11
)";

// The certificates, made once per test process.
class TlsChannelTest : public CertScriptTest<kTlsChannelScript> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sMade);
        const std::string root = ReadText(*sDir / "root.pem");
        ASSERT_EQ(TlsChannel::AddCaCerts(root.data(), int32_t(root.size())), 1);
    }
    void TearDown() override { TlsChannel::ClearDynamicCas(); }

    // Starts `openssl s_server -brief` with the server key and the certificate `cert`, plus any
    // options; its port, or 0.
    static uint16_t StartServer(Process* server, const std::string& cert, std::vector<std::string> options = {},
                                const std::string& key = "server") {
        const auto argv = [&](uint16_t port) {
            std::vector<std::string> args = {"openssl", "s_server", "-brief", "-accept",
                                             "127.0.0.1:" + std::to_string(port), "-cert", *sDir / (cert + ".pem"),
                                             "-key", *sDir / (key + ".key")};
            args.insert(args.end(), options.begin(), options.end());
            return args;
        };
        return StartOnFreePort(server, argv, [&](uint16_t port) { return *sDir / (cert + std::to_string(port) + ".err"); });
    }
    // Starts tools/tls_peer.py relaying to the port; its own port, or 0.
    static uint16_t StartRelay(Process* relay, uint16_t upstream, std::vector<std::string> options) {
        std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("tls_peer.py"), "relay",
                                         std::to_string(upstream)};
        argv.insert(argv.end(), options.begin(), options.end());
        if (!relay->Start(argv, *sDir / "relay.err")) return 0;
        return PeerPort(relay);
    }
    static std::string ServerLog(const std::string& cert, uint16_t port) {
        return ReadText(*sDir / (cert + std::to_string(port) + ".err"));
    }

    Sockets mSockets;
};

TEST_F(TlsChannelTest, SecureConnectionForEachSuiteExchangesDataBothWays) {
    Process server;
    const uint16_t port = StartServer(&server, "local");
    ASSERT_NE(port, 0);
    struct Case {
        int32_t mMask;
        const char* mSuite;
    };
    for (const Case& c : {Case{TlsChannel::kCipherAes128, "AES128-SHA"}, Case{TlsChannel::kCipherAes256, "AES256-SHA"}}) {
        SCOPED_TRACE(c.mSuite);
        Channel channel = NewChannel();
        ASSERT_EQ(TlsChannel::Control(channel.get(), NetCode("ciph"), c.mMask), 0);
        ASSERT_EQ(TlsChannel::Connect(channel.get(), true, "localhost", 0, port), 0);
        ASSERT_EQ(Settle(channel.get()), 1) << FailCode(channel.get());
        EXPECT_EQ(FailCode(channel.get()), 0);
        EXPECT_EQ(uint32_t(TlsChannel::Status(channel.get(), NetCode("addr"), nullptr, 0)), 0x7F000001u);
        EXPECT_TRUE(WaitFor([&] {
            return ServerLog("local", port).find(std::string("Ciphersuite: ") + c.mSuite) != std::string::npos;
        }));
        ExchangeData(channel.get(), &server, uint32_t(c.mMask));

        // One record at a time: a long send is cut at 16000 bytes.
        const std::string big = Pattern(20000, 99);
        int32_t taken = 0;
        ASSERT_TRUE(WaitFor([&] {
            TlsChannel::Update(channel.get());
            return (taken = TlsChannel::Send(channel.get(), big.data(), int32_t(big.size()))) != 0;
        }));
        EXPECT_EQ(taken, TlsChannel::kMaxSendRecord);
        server.mOutput.clear();
        ASSERT_TRUE(WaitFor([&] {
            TlsChannel::Update(channel.get());
            return server.Drain(), server.mOutput.size() >= size_t(taken);
        }));
        EXPECT_TRUE(server.mOutput == big.substr(0, size_t(taken)));
        EXPECT_EQ(TlsChannel::Disconnect(channel.get()), 0);
        EXPECT_EQ(TlsChannel::Status(channel.get(), NetCode("stat"), nullptr, 0), -1);
        EXPECT_EQ(TlsChannel::Recv(channel.get(), nullptr, 0), -1);
    }
    // Each mask offered its one suite.
    const std::string log = ServerLog("local", port);
    EXPECT_NE(log.find("Client cipher list: AES128-SHA\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Client cipher list: AES256-SHA\n"), std::string::npos) << log;
}

// The server cuts its records to 512 bytes, so the certificate chain arrives over several records,
// and the relay cuts every record across reads and joins some of them. The server also asks for a
// client certificate, which the client answers with an empty list.
TEST_F(TlsChannelTest, HandshakeMessagesAndRecordsSpreadOverReads) {
    Process server;
    const uint16_t upstream = StartServer(
        &server, "chained", {"-cert_chain", *sDir / "inter.pem", "-max_send_frag", "512", "-verify", "1"});
    ASSERT_NE(upstream, 0);
    Process relay;
    const uint16_t port = StartRelay(&relay, upstream, {"--split"});
    ASSERT_NE(port, 0);

    Channel channel = NewChannel();
    const std::string host = "localhost:" + std::to_string(port);  // the port in the text wins
    ASSERT_EQ(TlsChannel::Connect(channel.get(), true, host.c_str(), 0, 1), 0);
    ASSERT_EQ(Settle(channel.get()), 1) << FailCode(channel.get());
    const std::string up = Pattern(20000, 7);
    server.mOutput.clear();
    ASSERT_TRUE(SendAll(channel.get(), up, &server));
    ASSERT_TRUE(WaitFor([&] { return server.Drain(), server.mOutput.size() >= up.size(); }));
    EXPECT_TRUE(server.mOutput == up);
    const std::string down = Pattern(6000, 8);
    ASSERT_TRUE(server.Write(down));
    EXPECT_TRUE(Receive(channel.get(), down.size(), {100, 4096}) == down);
}

TEST_F(TlsChannelTest, PlainConnectionSecuredInPlace) {
    Process server;
    const uint16_t upstream = StartServer(&server, "local");
    ASSERT_NE(upstream, 0);
    Process relay;
    const uint16_t port = StartRelay(&relay, upstream, {"--starttls"});
    ASSERT_NE(port, 0);

    Channel channel = NewChannel();
    ASSERT_EQ(TlsChannel::Connect(channel.get(), false, "localhost", 0, port), 0);
    ASSERT_EQ(Settle(channel.get()), 1);
    EXPECT_EQ(TlsChannel::Send(channel.get(), "HELLO\r\n", -1), 7);
    EXPECT_EQ(Receive(channel.get(), 13, {64}), "PLAIN hello\r\n");
    EXPECT_EQ(TlsChannel::Send(channel.get(), "STARTTLS\r\n", -1), 10);
    EXPECT_EQ(Receive(channel.get(), 4, {64}), "GO\r\n");

    ASSERT_EQ(TlsChannel::Control(channel.get(), NetCode("secu"), 0), 0);
    ASSERT_EQ(Settle(channel.get()), 1) << FailCode(channel.get());
    EXPECT_EQ(TlsChannel::Control(channel.get(), NetCode("secu"), 0), -1);  // already secure
    const std::string up = Pattern(3000, 5);
    ASSERT_TRUE(SendAll(channel.get(), up, &server));
    ASSERT_TRUE(WaitFor([&] { return server.Drain(), server.mOutput.size() >= up.size(); }));
    EXPECT_TRUE(server.mOutput == up);
    const std::string down = Pattern(3000, 6);
    ASSERT_TRUE(server.Write(down));
    EXPECT_TRUE(Receive(channel.get(), down.size(), {4096}) == down);

    // The server goes away: the connection ends without a failure.
    server.Stop();
    char buffer[16];
    EXPECT_TRUE(WaitFor([&] { return TlsChannel::Recv(channel.get(), buffer, sizeof buffer) == -1; }));
    EXPECT_EQ(FailCode(channel.get()), 0);
}

// A flipped bit in the server's first data record: in the explicit IV it changes the plaintext
// (the MAC fails), in the last byte it garbles the padding. Nothing of the record is delivered and
// the connection fails instead of ending.
TEST_F(TlsChannelTest, TamperedRecordFailsTheConnection) {
    Process server;
    const uint16_t upstream = StartServer(&server, "local");
    ASSERT_NE(upstream, 0);
    for (const char* offset : {"5", "-1"}) {
        SCOPED_TRACE(offset);
        Process relay;
        const uint16_t port = StartRelay(&relay, upstream, {"--tamper", offset});
        ASSERT_NE(port, 0);
        Channel channel = NewChannel();
        ASSERT_EQ(TlsChannel::Connect(channel.get(), true, "localhost", 0, port), 0);
        ASSERT_EQ(Settle(channel.get()), 1) << FailCode(channel.get());
        ASSERT_TRUE(server.Write(Pattern(100, 3)));
        EXPECT_EQ(Receive(channel.get(), 100, {4096}), "");
        EXPECT_EQ(FailCode(channel.get()), -6);
    }
}

// Only close_notify ends a secure stream: a body that the close delimits fails when the server
// merely drops the connection, at a record's end or inside one. A body with a length is whole
// either way.
TEST_F(TlsChannelTest, ACloseEndsABodyOnlyAfterCloseNotify) {
    const std::string untilClose = "HTTP/1.0 200 OK\r\n\r\nthe body runs until the close";
    const std::string withLength = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    struct Case {
        const std::string& mAnswer;
        const char* mEnd;
        int32_t mResult;
    } cases[] = {
        {untilClose, "notify", -1},
        {untilClose, "close", -2},
        {untilClose, "cut", -2},
        {withLength, "close", -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mEnd);
        std::string hex;
        for (const unsigned char c : test.mAnswer) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
        Process server;
        ASSERT_TRUE(server.Start({QZTest::Python(), QZTest::ToolPath("tls_peer.py"), "answer", *sDir / "local.pem",
                                  *sDir / "server.key", hex, test.mEnd},
                                 *sDir / "answer.err"));
        const uint16_t port = PeerPort(&server);
        ASSERT_NE(port, 0);
        std::unique_ptr<ProtoHttp, void (*)(ProtoHttp*)> client(ProtoHttp::Create(4096), &ProtoHttp::Destroy);
        ASSERT_EQ(ProtoHttp::Get(client.get(), ("https://localhost:" + std::to_string(port) + "/").c_str(), false), 0);
        std::string body;
        int32_t result = 0;
        char buffer[256];
        WaitFor([&] {
            result = ProtoHttp::Recv(client.get(), buffer, 1, sizeof buffer);
            if (result > 0) body.append(buffer, size_t(result));
            return result < 0 && result != -3;
        });
        EXPECT_EQ(result, test.mResult);
        if (result == -1) {
            EXPECT_EQ(body, test.mAnswer.substr(test.mAnswer.find("\r\n\r\n") + 4));
        }
    }
}

// GnuTLS as a second server implementation: each suite through its echo server, and an HTTP
// answer through the HTTP client. gnutls-serv cannot be bound to loopback alone; it lives only
// for the test.
TEST_F(TlsChannelTest, GnutlsServerIsASecondPeer) {
    const auto start = [&](Process* server, const char* priority, const char* mode) -> uint16_t {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const uint16_t port = FreePort();
            char wildcard[32];
            std::snprintf(wildcard, sizeof wildcard, "00000000:%04X", port);
            if (!server->Start({"gnutls-serv", mode, "-q", "-a", "-p", std::to_string(port), "--priority", priority,
                                "--x509certfile", *sDir / "local.pem", "--x509keyfile", *sDir / "server.key"},
                               *sDir / "gnutls.err")) {
                return 0;
            }
            const bool up = WaitFor([&] {
                std::ifstream tcp("/proc/net/tcp");
                for (std::string line; std::getline(tcp, line);) {
                    if (line.find(wildcard) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
                }
                return !server->Running();
            });
            if (up && server->Running()) return port;
            server->Stop();
        }
        return 0;
    };
    for (const char* priority : {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA:-CIPHER-ALL:+AES-128-CBC",
                                 "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA:-CIPHER-ALL:+AES-256-CBC"}) {
        SCOPED_TRACE(priority);
        Process server;
        const uint16_t port = start(&server, priority, "--echo");
        ASSERT_NE(port, 0);
        Channel channel = NewChannel();
        ASSERT_EQ(TlsChannel::Connect(channel.get(), true, "localhost", 0, port), 0);
        ASSERT_EQ(Settle(channel.get()), 1) << FailCode(channel.get());
        const std::string line = Pattern(3000, 11).substr(0, 2999) + "\n";
        std::string text = line;
        for (char& c : text) c = c == '\n' ? c : char('a' + uint8_t(c) % 26);
        ASSERT_TRUE(SendAll(channel.get(), text, nullptr));
        EXPECT_TRUE(Receive(channel.get(), text.size(), {1, 4096}) == text);
    }
    Process server;
    const uint16_t port = start(&server, "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA", "--http");
    ASSERT_NE(port, 0);
    std::unique_ptr<ProtoHttp, void (*)(ProtoHttp*)> client(ProtoHttp::Create(4096), &ProtoHttp::Destroy);
    ASSERT_EQ(ProtoHttp::Get(client.get(), ("https://localhost:" + std::to_string(port) + "/").c_str(), false), 0);
    std::string body;
    int32_t result = 0;
    char buffer[512];
    WaitFor([&] {
        result = ProtoHttp::Recv(client.get(), buffer, 1, sizeof buffer);
        if (result > 0) body.append(buffer, size_t(result));
        return result < 0 && result != -3;
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ProtoHttp::Status(client.get(), NetCode("code"), nullptr, 0), 200);
    EXPECT_NE(body.find("This is the default message reported by the GnuTLS implementation."), std::string::npos) << body;
}

// Each failure of the certificate or the protocol version, against a server showing it.
TEST_F(TlsChannelTest, CertificateAndVersionFailures) {
    struct Case {
        const char* mCert;
        std::vector<std::string> mOptions;
        int32_t mFail;
        const char* mIdentity;  // common name kept for the log line
    };
    const Case cases[] = {
        {"elsewhere", {}, -4, "localhost"},  // its CN is localhost, but its DNS name is not
        {"strayed", {}, -5, "Qz Stray Root"},
        {"expired", {}, -5, "localhost"},
        {"local", {"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"}, -6, ""},
    };
    Process servers[std::size(cases)];
    uint16_t ports[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        ports[i] = StartServer(&servers[i], cases[i].mCert, cases[i].mOptions);
        ASSERT_NE(ports[i], 0);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].mCert);
        Channel channel = NewChannel();
        ASSERT_EQ(TlsChannel::Connect(channel.get(), true, "localhost", 0, ports[i]), 0);
        EXPECT_EQ(Settle(channel.get()), -1);
        EXPECT_EQ(FailCode(channel.get()), cases[i].mFail);
        CertIdentity identity;
        EXPECT_EQ(TlsChannel::Status(channel.get(), NetCode("cert"), &identity, sizeof identity), 0);
        EXPECT_STREQ(identity.mCommonName, cases[i].mIdentity);
        EXPECT_EQ(TlsChannel::Status(channel.get(), NetCode("cert"), &identity, sizeof identity - 1), -1);
        EXPECT_EQ(TlsChannel::Send(channel.get(), "x", 1), -1);
    }

    // Accepting any certificate exists for debugging only.
    Channel channel = NewChannel();
#ifdef NDEBUG
    EXPECT_EQ(TlsChannel::Control(channel.get(), NetCode("ncrt"), 1), -1);
#else
    ASSERT_EQ(TlsChannel::Control(channel.get(), NetCode("ncrt"), 1), 0);
    ASSERT_EQ(TlsChannel::Connect(channel.get(), true, "localhost", 0, ports[0]), 0);
    EXPECT_EQ(Settle(channel.get()), 1) << FailCode(channel.get());
#endif
}

// Host names after RFC 6125 (an address matches only an iPAddress entry; any subjectAltName
// replaces the common name), chains in any order, SHA-384 and SHA-512 signatures, and keys whose
// public exponent would make every check slow.
TEST_F(TlsChannelTest, ServerCertificatesAsRealAuthoritiesMakeThem) {
    struct Case {
        const char* mName;
        const char* mCert;
        std::vector<std::string> mOptions;
        const char* mKey;
        const char* mHost;
        int32_t mFail;  // 0: the connection is made
    };
    const std::string inOrder = *sDir / "inorder.pem", reversed = *sDir / "reversed.pem";
    const Case cases[] = {
        {"address in iPAddress", "iponly", {}, "server", "127.0.0.1", 0},
        {"name against iPAddress only", "iponly", {}, "server", "localhost", -4},
        {"address against DNS name and CN", "local", {}, "server", "127.0.0.1", -4},
        {"URI only, CN not used", "urionly", {}, "server", "localhost", -4},
        {"SHA-384 and SHA-512 chain in order", "deep", {"-cert_chain", inOrder}, "server", "localhost", 0},
        {"chain out of order", "deep", {"-cert_chain", reversed}, "server", "localhost", 0},
        {"chain missing its SHA-384 link", "deep", {"-cert_chain", *sDir / "inter.pem"}, "server", "localhost", -5},
        {"public exponent above 2^32", "bigexp", {}, "bigexp", "localhost", -3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        Process server;
        const uint16_t port = StartServer(&server, test.mCert, test.mOptions, test.mKey);
        ASSERT_NE(port, 0);
        Channel channel = NewChannel();
        ASSERT_EQ(TlsChannel::Connect(channel.get(), true, test.mHost, 0, port), 0);
        const int32_t status = Settle(channel.get());
        EXPECT_EQ(FailCode(channel.get()), test.mFail);
        if (test.mFail == 0) {
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(status == 1 && SendAll(channel.get(), "ping\n", &server));
            EXPECT_TRUE(WaitFor([&] { return server.Drain(), server.mOutput.find("ping") != std::string::npos; }));
        }
    }
}

// A scripted server (tools/tls_peer.py) shows what the client offers and answers with bytes of
// the test's choosing.
class TlsChannelWire : public testing::Test {
protected:
    // Starts the peer with its answer; the port, or 0.
    uint16_t StartPeer(const std::string& replyHex) {
        if (!mPeer.Start({QZTest::Python(), QZTest::ToolPath("tls_peer.py"), "hello", replyHex}, mDir / "peer.err")) {
            return 0;
        }
        return PeerPort(&mPeer);
    }

    // Drives the channel until the peer has described the ClientHello.
    std::string HelloSeen(TlsChannel* channel) {
        WaitFor([&] {
            TlsChannel::Update(channel);
            mPeer.Drain();
            return mPeer.mOutput.find('\n') != std::string::npos;
        });
        return mPeer.ReadLine();
    }

    QZTest::TempDir mDir;
    Sockets mSockets;
    Process mPeer;
};

// A handshake record (hex) holding the messages given in hex.
std::string HandshakeRecord(const std::string& messages, const char* version = "0303") {
    char header[32];
    std::snprintf(header, sizeof header, "16%s%04x", version, unsigned(messages.size() / 2));
    return header + messages;
}

std::string ServerHello(const char* version, const char* suite) {
    std::string random;
    for (int i = 0; i < 32; ++i) random += "11";
    return std::string("0200002603") + version + random + "00" + suite + "00";
}

TEST_F(TlsChannelWire, ClientHelloAndMalformedAnswers) {
    struct Case {
        const char* mName;
        int32_t mMask;
        std::string mReply;
        int32_t mFail;
        const char* mSuites;  // as the peer saw them
    };
    const Case cases[] = {
        {"unoffered suite", 15, HandshakeRecord(ServerHello("03", "0005")), -6, "[\"002f\", \"0035\"]"},
        {"version 3,1", 4, HandshakeRecord(ServerHello("01", "002f")), -6, "[\"002f\"]"},
        {"record version 3,1", 8, HandshakeRecord(ServerHello("03", "0035"), "0301"), -6, "[\"0035\"]"},
        {"certificate not DER", 15, HandshakeRecord(ServerHello("03", "002f") + "0b000009000006000003aabbcc"), -3,
         "[\"002f\", \"0035\"]"},
        {"no certificate", 15, HandshakeRecord(ServerHello("03", "002f") + "0e000000"), -6, "[\"002f\", \"0035\"]"},
        {"server key exchange", 15, HandshakeRecord(ServerHello("03", "002f") + "0c00000101"), -6,
         "[\"002f\", \"0035\"]"},
        {"record too large", 15, "16030343fc", -7, "[\"002f\", \"0035\"]"},
        {"largest record", 15, "16030343fb", 0, "[\"002f\", \"0035\"]"},
        {"record type 24", 15, "1803030001ff", -6, "[\"002f\", \"0035\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const uint16_t port = StartPeer(c.mReply);
        ASSERT_NE(port, 0);
        Channel channel = NewChannel();
        ASSERT_EQ(TlsChannel::Control(channel.get(), NetCode("ciph"), c.mMask), 0);
        ASSERT_EQ(TlsChannel::Connect(channel.get(), true, "localhost", 0, port), 0);
        const std::string hello = HelloSeen(channel.get());
        EXPECT_NE(hello.find("\"record_version\": [3, 3], \"version\": [3, 3]"), std::string::npos) << hello;
        EXPECT_NE(hello.find(std::string("\"suites\": ") + c.mSuites + ","), std::string::npos) << hello;
        EXPECT_NE(hello.find("\"compression\": [0]"), std::string::npos) << hello;
        EXPECT_NE(hello.find("\"server_name\": \"localhost\""), std::string::npos) << hello;
        EXPECT_NE(hello.find("\"signature_algorithms\": [\"0401\", \"0201\"]"), std::string::npos) << hello;
        if (c.mFail != 0) {
            EXPECT_EQ(Settle(channel.get()), -1);
        } else {
            // The header is accepted; the body never comes.
            for (int i = 0; i < 50; ++i) TlsChannel::Update(channel.get());
        }
        EXPECT_EQ(FailCode(channel.get()), c.mFail);
        TlsChannel::Disconnect(channel.get());
        mPeer.Stop();
    }
}

TEST_F(TlsChannelWire, NothingToOfferAndAddressHosts) {
    // Only the RC4 bits: no suite is offered, so the handshake fails before a ClientHello goes out.
    uint16_t port = StartPeer("00");
    ASSERT_NE(port, 0);
    Channel channel = NewChannel();
    ASSERT_EQ(TlsChannel::Control(channel.get(), NetCode("ciph"), TlsChannel::kCipherRc4Sha | TlsChannel::kCipherRc4Md5), 0);
    ASSERT_EQ(TlsChannel::Connect(channel.get(), true, "localhost", 0, port), 0);
    EXPECT_EQ(Settle(channel.get()), -1);
    EXPECT_EQ(FailCode(channel.get()), -6);
    TlsChannel::Disconnect(channel.get());
    EXPECT_NE(mPeer.ReadLine().find("closed"), std::string::npos);
    mPeer.Stop();

    // An address names no host: no server_name goes out.
    port = StartPeer("15030300020228");  // a fatal handshake_failure alert
    ASSERT_NE(port, 0);
    channel = NewChannel();
    ASSERT_EQ(TlsChannel::Connect(channel.get(), true, "127.0.0.1", 0, port), 0);
    const std::string hello = HelloSeen(channel.get());
    EXPECT_EQ(hello.find("server_name"), std::string::npos) << hello;
    EXPECT_NE(hello.find("\"extensions\": [13]"), std::string::npos) << hello;
    EXPECT_EQ(Settle(channel.get()), -1);
    EXPECT_EQ(FailCode(channel.get()), -6);
}

// A plain connection reads through the channel's read-ahead: reads of every size, smaller and larger
// than what one system call brings, see each byte once and in order, and the end only after the
// last byte.
TEST_F(TlsChannelWire, PlainReadsOfAnySizeSeeEveryByteOnce) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    Channel channel = NewChannel();
    ASSERT_EQ(TlsChannel::Connect(channel.get(), false, "127.0.0.1", 0, ntohs(address.sin_port)), 0);
    ASSERT_EQ(Settle(channel.get()), 1);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const std::string data = Pattern(50000, 9);
    std::thread writer([&] {
        for (size_t done = 0; done < data.size();) {
            const ssize_t n = write(peer, data.data() + done, std::min<size_t>(7000, data.size() - done));
            if (n <= 0) break;
            done += size_t(n);
        }
        close(peer);
    });
    EXPECT_TRUE(Receive(channel.get(), data.size(), {1, 2, 4095, 4096, 3, 9000}) == data);
    writer.join();
    char buffer[16];
    EXPECT_TRUE(WaitFor([&] { return TlsChannel::Recv(channel.get(), buffer, sizeof buffer) == -1; }));
    close(listener);
}

TEST_F(TlsChannelWire, ConnectionFailuresAndStatus) {
    Channel channel = NewChannel();
    EXPECT_EQ(FailCode(channel.get()), 0);
    EXPECT_EQ(TlsChannel::Status(channel.get(), NetCode("stat"), nullptr, 0), -1);
    EXPECT_EQ(TlsChannel::Status(channel.get(), NetCode("serr"), nullptr, 0), 0);
    EXPECT_EQ(TlsChannel::Status(channel.get(), NetCode("read"), nullptr, 0), -1);
    EXPECT_EQ(TlsChannel::Control(channel.get(), NetCode("secu"), 0), -1);  // not a plain connection
    EXPECT_EQ(TlsChannel::Control(channel.get(), NetCode("what"), 0), -1);
    EXPECT_EQ(TlsChannel::Send(channel.get(), "x", 1), -1);
    char buffer[8];
    EXPECT_EQ(TlsChannel::Recv(channel.get(), buffer, sizeof buffer), -1);

    // Nothing listens on the port: the connection fails with -2.
    const RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    ASSERT_EQ(TlsChannel::Connect(channel.get(), true, "127.0.0.1", 0, refusing.Port()), 0);
    NetSocket* socket = nullptr;
    EXPECT_EQ(TlsChannel::Status(channel.get(), NetCode("sock"), &socket, sizeof socket), 0);
    EXPECT_NE(socket, nullptr);
    EXPECT_EQ(TlsChannel::Status(channel.get(), NetCode("sock"), &socket, 4), -1);
    EXPECT_EQ(Settle(channel.get()), -1);
    EXPECT_EQ(FailCode(channel.get()), -2);
    EXPECT_EQ(TlsChannel::Disconnect(channel.get()), 0);
    EXPECT_EQ(FailCode(channel.get()), 0);
}

}  // namespace
