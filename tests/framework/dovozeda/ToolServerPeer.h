#pragma once
// Runs tools/dovozeda_tool_server.py with a script and reports its verdict.

#include "tests/support/TestSupport.h"

#include <string>
#include <sys/types.h>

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

}  // namespace QZTest
