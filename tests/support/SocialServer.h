#pragma once
// tools/fake_social_server.py on a free loopback port, over TLS with a certificate for
// "localhost" and 127.0.0.1 ("local.pem", key "server.key") signed by "root.pem", which
// kSocialCertScript makes (see CertScriptTest). Routes: tests/data/social/routes.json unless given.

#include <fstream>
#include <string>
#include <vector>

#include "tests/net/lib/CertScript.h"
#include "tests/net/lib/NetTestPeers.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

inline constexpr char kSocialCertScript[] = R"(cat >> cfg <<'END'
[local]
basicConstraints = CA:FALSE
subjectAltName = DNS:localhost, IP:127.0.0.1
[elsewhere]
basicConstraints = CA:FALSE
subjectAltName = DNS:elsewhere.example
END
key root; key server
openssl req -x509 -config cfg -extensions root -key root.key -out root.pem -days 30 -subj "/O=Qz Social Test/CN=Qz Social Root"
openssl req -new -config cfg -key server.key -out server.csr -subj "/O=Qz Social Test/CN=localhost"
leaf() { openssl x509 -req -in server.csr -CA root.pem -CAkey root.key -out $1.pem -days 30 -sha256 \
  -extfile cfg -extensions $1 -set_serial $2 2>/dev/null; }
leaf local 3
leaf elsewhere 4
)";

// tools/fake_social_server.py with the routes of tests/data/social, over TLS (plain HTTP when no
// certificate is given).
class SocialServer {
public:
    SocialServer(const QZTest::TempDir& dir, const std::string& cert, const std::string& key,
                 const std::string& routes = QZ_TEST_DATA_DIR "/social/routes.json", const std::string& receiptKey = "")
        : mLog(dir / "requests.log"), mPortFile(dir / "port"), mScheme(cert.empty() ? "http" : "https") {
        std::vector<std::string> argv{QZTest::Python(), QZTest::ToolPath("fake_social_server.py"), "serve", "--routes",
                                      routes, "--log", mLog, "--port-file", mPortFile};
        // Without a certificate the server speaks plain HTTP.
        if (!cert.empty()) argv.insert(argv.end(), {"--cert", cert, "--key", key});
        if (!receiptKey.empty()) argv.insert(argv.end(), {"--receipt-key", receiptKey});
        mProcess.Start(argv, dir / "server.err");
        mPort = NetTest::WaitForPortFile(mPortFile, mProcess);
    }
    std::string Url(const std::string& path, const char* host = "localhost") const {
        return mScheme + "://" + host + ":" + std::to_string(mPort) + path;
    }
    std::string Log() const { return NetTest::ReadText(mLog); }
    // The request log's lines that begin with the prefix.
    std::vector<std::string> Logged(const std::string& prefix) const {
        std::vector<std::string> lines;
        const std::string log = Log();
        for (size_t at = 0, end; at < log.size(); at = end + 1) {
            end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            if (log.compare(at, prefix.size(), prefix) == 0) lines.push_back(log.substr(at, end - at));
        }
        return lines;
    }
    // How often the text stands in the request log.
    size_t Count(const std::string& text) const {
        const std::string log = Log();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
    // The body of the first logged request whose line begins with the prefix, decoded.
    std::string BodyOf(const std::string& prefix) const {
        const std::string log = Log();
        const size_t request = log.find(prefix);
        const size_t bodyAt = request == std::string::npos ? request : log.find("\nB ", request);
        std::string body;
        if (bodyAt == std::string::npos) return body;
        for (size_t at = bodyAt + 3; at + 1 < log.size() && log[at] != '\n'; at += 2)
            body += char(std::stoi(log.substr(at, 2), nullptr, 16));
        return body;
    }
    int Port() const { return mPort; }

private:
    std::string mLog, mPortFile, mScheme;
    NetTest::Process mProcess;
    int mPort = 0;
};

}  // namespace QZTest
