/*
 * Launches the scripted tool server as a child process and listens to it through a pipe on its
 * standard output. The constructor waits for the line that gives the port; the script then runs
 * while the test drives its own side, and Finish reads the next line as the verdict and reaps the
 * child. The script helpers build JSON fragments that callers join into one array. The listener
 * offers a port with no server program behind it.
 */
#include "tests/framework/dovozeda/ToolServerPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QZTest {

ToolServerPeer::ToolServerPeer(const std::string& script) {
    const std::string path = mDir / "script.json";
    if (!WriteFileText(path, script)) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const std::string python = Python();
    const std::string tool = ToolPath("dovozeda_tool_server.py");
    char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(tool.c_str()),
                    const_cast<char*>(path.c_str()), nullptr};
    const int rc = posix_spawnp(&mPid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or read would not report end of file once the
    // child exits.
    close(fds[1]);
    mOutput = fds[0];
    if (rc != 0) {
        mPid = -1;
        return;
    }
    const std::string line = ReadLine(10000);
    // A line that does not begin with `port ` leaves mPort at 0; `port 4711` gives 4711.
    if (line.rfind("port ", 0) == 0) mPort = std::stoi(line.substr(5));
}

ToolServerPeer::~ToolServerPeer() {
    Stop();
}

// Bytes past the newline stay in mBuffered for the next call. On timeout, end of file or a read
// error the unfinished rest is returned, possibly empty, so a last line without a newline is not
// lost.
std::string ToolServerPeer::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t end = mBuffered.find('\n');
        if (end != std::string::npos) {
            std::string line = mBuffered.substr(0, end);
            mBuffered.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        pollfd entry{mOutput, POLLIN, 0};
        if (mOutput < 0 || left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) break;
        char buffer[512];
        const ssize_t count = read(mOutput, buffer, sizeof(buffer));
        if (count <= 0) break;
        mBuffered.append(buffer, static_cast<size_t>(count));
    }
    std::string rest;
    rest.swap(mBuffered);
    return rest;
}

std::string ToolServerPeer::Finish(int timeoutMs) {
    std::string verdict = ReadLine(timeoutMs);
    Stop();
    return verdict;
}

void ToolServerPeer::Stop() {
    if (mPid > 0) {
        int status = 0;
        // Zero from waitpid with WNOHANG means the child still runs; after the kill, the blocking
        // wait reaps it so that no zombie stays. Resetting mPid and mOutput lets the destructor
        // call Stop again after Finish.
        if (waitpid(mPid, &status, WNOHANG) == 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
        }
        mPid = -1;
    }
    if (mOutput >= 0) close(mOutput);
    mOutput = -1;
}

std::string ScriptGreeting(const std::string& target, const std::vector<std::string>& channels) {
    std::string steps =
        R"({"do": "keyword", "key": "dovozeda.config.platform", "value": "undefined"},
           {"do": "keyword", "key": "dovozeda.config.version", "value": "2.9.100.0"},
           {"do": "keyword", "key": "initialize", "value": )" + target + "},";
    for (const std::string& channel : channels) steps += ScriptFilter("AddChannelFilter", channel);
    return steps;
}

std::string ScriptFilter(const std::string& key, const std::string& channel) {
    return R"({"do": "message", "channel": "DovoZedaServer", "name": "Client Message", "keys": [[")" +
           key + R"(", ")" + channel + R"("]]},)";
}

LoopbackListener::LoopbackListener() {
    mHandle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The zeroed port lets the kernel choose one; getsockname then reads the choice back, in
    // network byte order.
    if (bind(mHandle, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(mHandle, 64) == 0 &&
        getsockname(mHandle, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        mPort = ntohs(address.sin_port);
    }
}

LoopbackListener::~LoopbackListener() {
    if (mHandle >= 0) close(mHandle);
}

}  // namespace QZTest
