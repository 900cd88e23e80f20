#pragma once
// The error check of the shadowing contexts after a call whose failure must undo their shadow
// (binding a texture or buffer, attaching or detaching a shader). GL keeps its errors in flags that
// reading clears, so errors left pending by earlier calls are drained and kept first: only an
// error raised by the call itself fails it. The context's own glGetError then hands back the kept
// errors, oldest first, before asking GL, so its caller sees what an immediate context would show.
// Written without GL headers so that both OpenGL ES versions share it.

#include <cstddef>
#include <cstdint>

namespace QZ::Graphics {

class GLBindCheck {
public:
    // Runs `call` between two readings of `getError` (a callable answering GL's glGetError) and
    // answers whether the call raised no error of its own.
    template <typename Call, typename GetError>
    bool Run(Call&& call, GetError&& getError) {
        Drain(getError);
        call();
        const uint32_t error = static_cast<uint32_t>(getError());
        if (error == 0) return true;
        Keep(error);
        // GL may raise several flags for one call; they belong to it too.
        Drain(getError);
        return false;
    }

    // What the context's glGetError answers: the oldest kept error, else GL's own.
    template <typename GetError>
    uint32_t NextError(GetError&& getError) {
        if (mCount == 0) return static_cast<uint32_t>(getError());
        const uint32_t error = mErrors[0];
        for (size_t i = 1; i < mCount; ++i) mErrors[i - 1] = mErrors[i];
        --mCount;
        return error;
    }

    size_t KeptCount() const { return mCount; }

private:
    // GL has one flag per error kind (six in OpenGL ES), so this many readings empty it.
    static constexpr size_t kCapacity = 8;

    template <typename GetError>
    void Drain(GetError& getError) {
        for (size_t i = 0; i < kCapacity; ++i) {
            const uint32_t error = static_cast<uint32_t>(getError());
            if (error == 0) return;
            Keep(error);
        }
    }

    void Keep(uint32_t error) {
        // GL does not repeat a flag until it is read; with every slot taken the newest is dropped,
        // as GL drops an error whose flag is already set.
        for (size_t i = 0; i < mCount; ++i) {
            if (mErrors[i] == error) return;
        }
        if (mCount < kCapacity) mErrors[mCount++] = error;
    }

    uint32_t mErrors[kCapacity] = {};
    size_t mCount = 0;
};

}  // namespace QZ::Graphics
