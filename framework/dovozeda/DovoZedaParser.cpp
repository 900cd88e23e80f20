/*
 * Collects stream bytes in one fixed heap buffer and hands out whole frames from it in place. Feed
 * appends bytes, and CutFrames delivers the frames they complete, then moves the unfinished tail
 * to the front. A busy flag refuses nested feeds and postpones a reset until the running callback
 * has returned.
 */
#include "framework/dovozeda/DovoZedaParser.h"

#include "framework/dovozeda/DovoZedaAllocator.h"

#include <cstdio>
#include <cstring>

namespace DovoZeda {

Parser::Parser(FrameCallback callback, void* target)
    : mCallback(callback), mpTarget(target),
      mpBuffer(static_cast<uint8_t*>(HeapAlloc(DOVOZEDA_MAX_BUFFER_SIZE))) {}

Parser::~Parser() {
    HeapFree(mpBuffer);
}

void Parser::Reset() {
    if (mBusy) {
        mResetPending = true;
        return;
    }
    mReadPosition = 0;
    mUsed = 0;
}

bool Parser::Feed(const uint8_t* data, uint32_t size) {
    if (!mpBuffer || mBusy) return false;
    // A feed larger than the free room is taken in parts: each part completes frames that make
    // room for the next.
    while (size > 0) {
        // Never 0 here: a length word may be at most the buffer size minus 4, so a full buffer
        // holds a complete frame and CutFrames either makes room or fails.
        const uint32_t room = DOVOZEDA_MAX_BUFFER_SIZE - mUsed;
        const uint32_t part = size < room ? size : room;
        std::memcpy(mpBuffer + mUsed, data, part);
        mUsed += part;
        data += part;
        size -= part;
        const bool framed = CutFrames();
        if (mResetPending) {
            // The connection went away while a frame was handled: the rest belongs to it.
            mResetPending = false;
            Reset();
            return true;
        }
        if (!framed) {
            std::puts("A DovoZeda frame is larger than DOVOZEDA_MAX_BUFFER_SIZE - dropping the "
                      "connection");
            Reset();
            return false;
        }
    }
    return true;
}

bool Parser::CutFrames() {
    while (mUsed - mReadPosition >= 4) {
        uint32_t length;
        std::memcpy(&length, mpBuffer + mReadPosition, 4);
        if (length > DOVOZEDA_MAX_BUFFER_SIZE - 4) return false;
        if (length > mUsed - mReadPosition - 4) break;
        uint8_t* frame = mpBuffer + mReadPosition;
        // Steps past the frame before the callback runs. With 10 bytes buffered and a length word
        // of 3, 7 bytes are delivered and 3 wait.
        mReadPosition += 4 + length;
        mBusy = true;
        if (mCallback) mCallback(mpTarget, frame, 4 + length);
        mBusy = false;
        if (mResetPending) return true;
    }
    std::memmove(mpBuffer, mpBuffer + mReadPosition, mUsed - mReadPosition);
    mUsed -= mReadPosition;
    mReadPosition = 0;
    return true;
}

}  // namespace DovoZeda
