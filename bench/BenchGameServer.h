#pragma once
// The demo's game server (tools/fake_game_server.py with the demo's routes) over TLS on a free
// loopback port, for the benchmarks that bring the game up as the program does: its answers come
// over the network through the game's own HTTP manager. Started in a process group of its own,
// stopped by its pid.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace QZBench {

class DemoGameServer {
public:
    // `work` holds the port file and the request log; `demo` is the build's demo folder (its
    // certs/ made by tools/demobundle/make_certs.sh); `source` the project's root.
    DemoGameServer(const std::string& work, const std::string& demo, const std::string& source) {
        const std::string portFile = work + "/game.port";
        std::vector<std::string> arguments = {"python3",
                                              source + "/tools/fake_game_server.py",
                                              "serve",
                                              "--log",
                                              work + "/game.log",
                                              "--port-file",
                                              portFile,
                                              "--cert",
                                              demo + "/certs/server.pem",
                                              "--key",
                                              demo + "/certs/server.key",
                                              "--routes",
                                              source + "/tools/demobundle/game_routes.json",
                                              "--fixtures",
                                              source + "/tests/data/game"};
        mPid = fork();
        if (mPid == 0) {
            setsid();
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (mPid < 0) return;
        // The port file is written, whole, once the server listens.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (mPort == 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(mPid, &status, WNOHANG) == mPid) {
                mPid = -1;
                return;
            }
            std::ifstream in(portFile);
            in >> mPort;
            if (mPort == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    DemoGameServer(const DemoGameServer&) = delete;
    DemoGameServer& operator=(const DemoGameServer&) = delete;
    ~DemoGameServer() {
        if (mPid <= 0) return;
        kill(mPid, SIGTERM);
        int status = 0;
        waitpid(mPid, &status, 0);
    }

    int Port() const { return mPort; }
    // The base the game's server setting takes; the certificate names localhost.
    std::string Base() const { return "https://localhost:" + std::to_string(mPort); }

private:
    pid_t mPid = -1;
    int mPort = 0;
};

}  // namespace QZBench
