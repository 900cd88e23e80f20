#pragma once
// python3's stdlib file server ("python3 -m http.server") serving a folder on 127.0.0.1 for one
// test, with its log of requested paths.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/net/lib/NetTestPeers.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

class StaticFileServer {
public:
    StaticFileServer(const std::string& folder, const TempDir& logDir) : mLog(logDir / "server.log") {
        if (!mProcess.Start({Python(), "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder},
                            mLog))
            return;
        // "Serving HTTP on 127.0.0.1 port N ..." once it listens; nothing when it fails to start.
        const std::string line = mProcess.ReadLine();
        const std::size_t at = line.find(" port ");
        if (at != std::string::npos) mPort = std::atoi(line.c_str() + at + 6);
    }
    StaticFileServer(const StaticFileServer&) = delete;
    StaticFileServer& operator=(const StaticFileServer&) = delete;

    int Port() const { return mPort; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(mPort); }

    // The paths of the GET requests logged so far, in order.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        std::ifstream in(mLog);
        std::string line;
        // A request line is logged as ... "GET <path> HTTP/1.x" ...
        while (std::getline(in, line)) {
            const std::size_t start = line.find("\"GET ");
            if (start == std::string::npos) continue;
            const std::size_t end = line.find(" HTTP", start + 5);
            if (end != std::string::npos) paths.push_back(line.substr(start + 5, end - start - 5));
        }
        return paths;
    }

private:
    std::string mLog;
    NetTest::Process mProcess;
    int mPort = 0;
};

}  // namespace QZTest
