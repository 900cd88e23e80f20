#pragma once
// python3's stdlib file server ("python3 -m http.server") serving a folder on 127.0.0.1 for one
// test, with its log of requested paths.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace QZTest {

class StaticFileServer {
public:
    StaticFileServer(const std::string& folder, const TempDir& logDir)
        : mOut(logDir / "server.out"), mLog(logDir / "server.log") {
        std::vector<std::string> argv = {Python(), "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                         "--directory", folder};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, mLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&mPid, args[0], &actions, nullptr, args.data(), environ) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        const std::regex portLine("port ([0-9]+)");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (mPid > 0 && mPort == 0 && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(mOut);
            std::stringstream text;
            text << in.rdbuf();
            std::smatch match;
            const std::string out = text.str();
            if (std::regex_search(out, match, portLine)) mPort = std::stoi(match[1]);
            if (!mPort) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~StaticFileServer() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            waitpid(mPid, &status, 0);
        }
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
    std::string mOut;
    std::string mLog;
    pid_t mPid = -1;
    int mPort = 0;
};

}  // namespace QZTest
