#pragma once
// Loopback ports and an nginx for the HTTP tests and benchmarks: nginx runs in the foreground as
// one process on a free port of 127.0.0.1, with its configuration, logs and served files in a
// temporary folder, keep-alive on. Needs nothing but the C++ and C libraries.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace NetTest {

inline uint16_t FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// A loopback port bound by a socket that does not listen: connections to it are refused, and no
// other process can take the port while the object lives.
class RefusingPort {
public:
    RefusingPort() {
        mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            mPort = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() { close(mFd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t Port() const { return mPort; }  // 0 when no port could be bound

private:
    int mFd = -1;
    uint16_t mPort = 0;
};

// True once something listens on 127.0.0.1:port (read from /proc, so no connection is made).
inline bool Listening(uint16_t port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream tcp("/proc/net/tcp");
    for (std::string line; std::getline(tcp, line);) {
        if (line.find(local) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
    }
    return false;
}

class NginxServer {
public:
    NginxServer() {
        char pattern[] = "/tmp/qz-nginx-XXXXXX";
        if (mkdtemp(pattern)) mDir = pattern;
        std::filesystem::create_directories(Root());
    }
    ~NginxServer() {
        Stop();
        if (!mDir.empty()) std::filesystem::remove_all(mDir);
    }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // The folder of served files.
    std::string Root() const { return mDir + "/www"; }
    // Directives added to the server block (they override the http block's), before Start.
    void SetServerDirectives(const std::string& directives) { mServerDirectives = directives; }
    uint16_t Port() const { return mPort; }
    // One line per request: the connection's serial number, its request count and the URI.
    std::string AccessLogPath() const { return mDir + "/access.log"; }

    // Starts nginx and waits (ten seconds at most) until it listens. Another process may take the
    // free port before nginx binds it: nginx then gives up and is started again on another port.
    bool Start() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (StartOn(FreePort())) return true;
            Stop();
        }
        return false;
    }

private:
    bool StartOn(uint16_t port) {
        mPort = port;
        const std::string conf = mDir + "/nginx.conf";
        std::ofstream out(conf);
        out << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            << "pid " << mDir << "/nginx.pid;\nerror_log " << mDir << "/error.log;\n"
            << "events { worker_connections 256; }\n"
            << "http {\n  log_format conn '$connection $connection_requests $request_uri';\n"
            << "  access_log " << AccessLogPath() << " conn;\n"
            << "  client_body_temp_path " << mDir << "/body;\n  proxy_temp_path " << mDir << "/proxy;\n"
            << "  fastcgi_temp_path " << mDir << "/fastcgi;\n  uwsgi_temp_path " << mDir << "/uwsgi;\n"
            << "  scgi_temp_path " << mDir << "/scgi;\n"
            << "  keepalive_timeout 30s;\n  keepalive_requests 100000;\n"
            << "  server { listen 127.0.0.1:" << mPort << "; root " << Root() << "; " << mServerDirectives << " }\n}\n";
        out.close();
        const std::string prefix = mDir + "/";
        const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", "stderr", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = mDir + "/stderr.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool spawned =
            posix_spawnp(&mPid, "nginx", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!spawned) {
            mPid = -1;
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Listening(mPort)) {
            int status = 0;
            if (waitpid(mPid, &status, WNOHANG) == mPid) {
                mPid = -1;
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void Stop() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            waitpid(mPid, &status, 0);
            mPid = -1;
        }
    }

    std::string mDir;
    std::string mServerDirectives;
    pid_t mPid = -1;
    uint16_t mPort = 0;
};

}  // namespace NetTest
