#pragma once
// python3's stdlib file server ("python3 -m http.server") serving a folder on 127.0.0.1 for one
// test, with its log of requested paths.

#include <fstream>
#include <regex>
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
        const std::regex portLine("port ([0-9]+)");
        std::smatch match;
        const std::string line = mProcess.ReadLine();
        if (std::regex_search(line, match, portLine)) mPort = std::stoi(match[1]);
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
        const std::regex request("\"GET ([^ ]+) HTTP");
        std::smatch match;
        while (std::getline(in, line))
            if (std::regex_search(line, match, request)) paths.push_back(match[1]);
        return paths;
    }

private:
    std::string mLog;
    NetTest::Process mProcess;
    int mPort = 0;
};

}  // namespace QZTest
