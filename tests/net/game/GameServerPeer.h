#pragma once
// tools/fake_game_server.py run on 127.0.0.1 for one test: plain or TLS, with its log of requests.

#include <fstream>
#include <string>
#include <vector>

#include "tests/net/lib/NetTestPeers.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

// One request as the server recorded it.
struct RecordedRequest {
    std::string mMethod;
    std::string mPath;
    std::vector<std::pair<std::string, std::string>> mHeaders;  // in order of arrival
    std::string mBody;

    const std::string* Header(const std::string& name) const {
        for (const auto& [n, v] : mHeaders)
            if (n == name) return &v;
        return nullptr;
    }
};

class GameServerPeer {
public:
    // TLS when a certificate and key are given; `extra` adds options of the server's "serve".
    GameServerPeer(const TempDir& dir, const std::string& cert = "", const std::string& key = "",
                   const std::vector<std::string>& extra = {})
        : mLog(dir / "requests.log"), mPortFile(dir / "port") {
        std::vector<std::string> argv = {Python(), ToolPath("fake_game_server.py"), "serve", "--log", mLog,
                                         "--port-file", mPortFile};
        if (!cert.empty()) argv.insert(argv.end(), {"--cert", cert, "--key", key});
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!mProcess.Start(argv, dir / "server.err")) return;
        // The port file appears, whole, once the server listens; a server that exits never writes it.
        mPort = NetTest::WaitForPortFile(mPortFile, mProcess);
    }
    GameServerPeer(const GameServerPeer&) = delete;
    GameServerPeer& operator=(const GameServerPeer&) = delete;

    int Port() const { return mPort; }
    std::string Base(const char* scheme, const char* host = "127.0.0.1") const {
        // Appends: gcc 12 at -O2 warns of out-of-bounds copies in a chain of + on temporaries.
        std::string base(scheme);
        base += "://";
        base += host;
        base += ':';
        base += std::to_string(mPort);
        return base;
    }

    // The requests recorded so far, in order of arrival.
    std::vector<RecordedRequest> Requests() const;

private:
    std::string mLog;
    std::string mPortFile;
    NetTest::Process mProcess;
    int mPort = 0;
};

}  // namespace QZTest

inline std::vector<QZTest::RecordedRequest> QZTest::GameServerPeer::Requests() const {
    std::vector<RecordedRequest> requests;
    std::ifstream in(mLog);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("REQUEST ", 0) == 0) {
            RecordedRequest& r = requests.emplace_back();
            const size_t space = line.find(' ', 8);
            r.mMethod = line.substr(8, space - 8);
            r.mPath = line.substr(space + 1);
        } else if (line.rfind("H ", 0) == 0 && !requests.empty()) {
            const size_t colon = line.find(": ");
            requests.back().mHeaders.emplace_back(line.substr(2, colon - 2), line.substr(colon + 2));
        } else if (line.rfind("B ", 0) == 0 && !requests.empty()) {
            for (size_t i = 2; i + 1 < line.size(); i += 2)
                requests.back().mBody += char(std::stoi(line.substr(i, 2), nullptr, 16));
        }
    }
    return requests;
}
