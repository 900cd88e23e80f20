#pragma once
// Cuts the byte stream of a DovoZeda connection into frames ([n][n bytes]) and hands each whole
// frame to a callback.

#include <cstdint>

namespace DovoZeda {

inline constexpr uint32_t DOVOZEDA_MAX_BUFFER_SIZE = 1048576;

// `frame` starts with its length word and may be modified by the callee.
using FrameCallback = void (*)(void* target, uint8_t* frame, uint32_t size);

class Parser {
public:
    Parser(FrameCallback callback, void* target);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Appends the bytes and delivers every frame they complete, in order. Returns false when the
    // stream cannot be framed (a frame larger than the buffer, or no buffer): the parser is then
    // empty again and the connection should be dropped, since its frame boundaries are lost.
    bool Feed(const uint8_t* data, uint32_t size);
    // Forgets buffered bytes (the connection they came from is gone). From inside a frame callback
    // it takes effect when the callback returns, and the feed then stops.
    void Reset();

    // True while a frame callback runs: a feed from inside it would move the frame under it.
    bool IsBusy() const { return mBusy; }
    uint32_t GetBufferedSize() const { return mUsed - mReadPosition; }

private:
    bool CutFrames();

    FrameCallback mCallback;
    void* mpTarget;
    uint32_t mReadPosition = 0;
    uint32_t mUsed = 0;
    uint8_t* mpBuffer;
    bool mBusy = false;
    bool mResetPending = false;
};

}  // namespace DovoZeda
