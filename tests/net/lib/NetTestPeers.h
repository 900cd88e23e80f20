#pragma once
// Helpers for the network tests: child processes speaking over pipes, free loopback ports, and
// the socket layer for one test.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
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
#include "tests/net/lib/NginxServer.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace NetTest {

using Clock = std::chrono::steady_clock;

// Polls `done` for at most `seconds`.
template <typename Pred>
bool WaitFor(Pred done, int seconds = 10) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A child process with its standard input and output on pipes and its errors in a file.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { Stop(); }

    bool Start(const std::vector<std::string>& argv, const std::string& errorPath) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawnp(&mPid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        mIn = in[1];
        mOut = out[0];
        fcntl(mOut, F_SETFL, fcntl(mOut, F_GETFL) | O_NONBLOCK);
        if (rc != 0) mPid = -1;
        return rc == 0;
    }

    void Stop() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            if (!WaitFor([&] { return waitpid(mPid, &status, WNOHANG) == mPid; }, 3)) {
                kill(mPid, SIGKILL);
                waitpid(mPid, &status, 0);
            }
            mPid = -1;
        }
        if (mIn >= 0) close(mIn);
        if (mOut >= 0) close(mOut);
        mIn = mOut = -1;
    }

    // False once the child has exited (it is then reaped).
    bool Running() {
        int status = 0;
        if (mPid > 0 && waitpid(mPid, &status, WNOHANG) == mPid) mPid = -1;
        return mPid > 0;
    }

    bool Write(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = write(mIn, data.data() + done, data.size() - done);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    // Appends what the child has written so far to mOutput.
    void Drain() {
        char buffer[65536];
        for (ssize_t n; (n = read(mOut, buffer, sizeof buffer)) > 0;) mOutput.append(buffer, size_t(n));
    }

    // The first line of output, waiting for it at most ten seconds.
    std::string ReadLine() {
        size_t end = std::string::npos;
        WaitFor([&] { return Drain(), (end = mOutput.find('\n')) != std::string::npos; });
        if (end == std::string::npos) return {};
        std::string line = mOutput.substr(0, end);
        mOutput.erase(0, end + 1);
        return line;
    }

    std::string mOutput;

private:
    pid_t mPid = -1;
    int mIn = -1;
    int mOut = -1;
};

// The port a server started as `process` writes, whole, to `portFile` once it listens; 0 when the
// process ends first. The bound only guards against a hang: a loaded machine may take long to start
// a Python server.
inline int WaitForPortFile(const std::string& portFile, Process& process) {
    int port = 0;
    WaitFor(
        [&] {
            std::ifstream in(portFile);
            in >> port;
            return port != 0 || !process.Running();
        },
        120);
    return port;
}

// The port a tools/tls_peer.py process announces on its first line, or 0.
inline uint16_t PeerPort(Process* peer) {
    const std::string line = peer->ReadLine();
    return line.rfind("PORT ", 0) == 0 ? uint16_t(std::stoi(line.substr(5))) : 0;
}

// Starts a server on a free loopback port named on its command line, `argv(port)`, with its errors
// in `errorPath(port)`, and waits until it listens. Another process may take the port before the
// server binds it; a server that exits instead of listening is started again on another port.
// The port, or 0.
template <typename Argv, typename ErrorPath>
uint16_t StartOnFreePort(Process* server, Argv argv, ErrorPath errorPath) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint16_t port = FreePort();
        if (!server->Start(argv(port), errorPath(port))) return 0;
        if (WaitFor([&] { return Listening(port) || !server->Running(); }) && server->Running()) return port;
        server->Stop();
        server->mOutput.clear();
    }
    return 0;
}

inline std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = QZTest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline std::string Pattern(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) c = char(random());
    return data;
}

// The socket layer for one test.
class Sockets {
public:
    Sockets() { EXPECT_EQ(NetPlatform::StartSockets(10), 0); }
    ~Sockets() { EXPECT_EQ(NetPlatform::StopSockets(), 0); }
};

}  // namespace NetTest
