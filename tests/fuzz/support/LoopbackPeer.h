#pragma once
// The loopback peer of the network harnesses: a thread serving scripted answers on a port of
// 127.0.0.1. While harnesses run, every host name resolves to 127.0.0.1 and connections reach only
// the ports of live peers (see LoopbackOnly.cpp), so no input can make a harness talk to anything
// else.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace QZFuzz {

// True when a connection to this loopback port may be made.
bool PortAllowed(uint16_t port);

class LoopbackPeer {
public:
    // One answer per accepted connection, in order: the peer reads the request (up to its blank
    // line, briefly), sends the answer in pieces of `piece` bytes (0: at once) and closes. With
    // `readFirst` off it sends without reading. Connections beyond the answers are closed at once.
    LoopbackPeer(std::vector<std::string> answers, size_t piece, bool readFirst = true);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t Port() const { return mPort; }

private:
    void Serve();

    std::vector<std::string> mAnswers;
    size_t mPiece;
    bool mbReadFirst;
    int mListener = -1;
    uint16_t mPort = 0;
    std::atomic<bool> mbStop{false};
    std::thread mThread;
};

}  // namespace QZFuzz
