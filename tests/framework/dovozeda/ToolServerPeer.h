#pragma once
// Runs tools/dovozeda_tool_server.py with a script and reports its verdict.

#include "tests/support/TestSupport.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace QZTest {

class ToolServerPeer {
public:
    // Writes the script (JSON), starts the server and reads the port it listens on; Port() is 0
    // when that failed.
    explicit ToolServerPeer(const std::string& script);
    ~ToolServerPeer();
    ToolServerPeer(const ToolServerPeer&) = delete;
    ToolServerPeer& operator=(const ToolServerPeer&) = delete;

    int Port() const { return mPort; }
    // Waits up to `timeoutMs` for the server to end and returns what it printed after the port
    // ("ok", or the first mismatch); a server that does not end is killed.
    std::string Finish(int timeoutMs = 20000);

private:
    std::string ReadLine(int timeoutMs);
    void Stop();

    TempDir mDir;
    pid_t mPid = -1;
    int mOutput = -1;
    int mPort = 0;
    std::string mBuffered;
};

// The script step of a channel-filter message ("AddChannelFilter" or "RemoveChannelFilter"),
// followed by a comma.
std::string ScriptFilter(const std::string& key, const std::string& channel);

// Script steps for an endpoint's greeting: the three keywords, then a channel filter for each of
// `channels`. `target` is a script value in JSON (a quoted text or {"re": ...}).
std::string ScriptGreeting(const std::string& target, const std::vector<std::string>& channels);

// A listening socket on 127.0.0.1 with a free port that never accepts: the kernel completes
// connections to it and takes what they send until its buffers are full.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    int Port() const { return mPort; }

private:
    int mHandle = -1;
    int mPort = 0;
};

}  // namespace QZTest
