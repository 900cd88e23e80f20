#pragma once
// One harness per parser of outside bytes. QZ_FUZZ_TARGET(name) opens the harness's entry point:
// built with libFuzzer (QZ_LIBFUZZER) it is LLVMFuzzerTestOneInput; in the test tree it is
// registered under `name`, and the replay driver feeds it every file of tests/fuzz/corpus/<name>/.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace QZFuzz {

using Target = int (*)(const uint8_t* data, size_t size);
bool Register(const char* name, Target target);

// Takes the input apart front to back; past its end every read gives zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : mpData(data), mSize(size) {}
    bool Empty() const { return mAt >= mSize; }
    size_t Left() const { return mAt < mSize ? mSize - mAt : 0; }
    uint8_t Byte() { return mAt < mSize ? mpData[mAt++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
        return value;
    }
    uint64_t Wide() { return uint64_t(Word()) << 32 | Word(); }
    // Up to `most` bytes, the count chosen by the next byte.
    std::string Bytes(size_t most) {
        const size_t count = most ? Byte() % (most + 1) : 0;
        return Take(count);
    }
    std::string Take(size_t count) {
        if (count > Left()) count = Left();
        std::string out(reinterpret_cast<const char*>(mpData + mAt), count);
        mAt += count;
        return out;
    }
    std::string Rest() { return Take(Left()); }

private:
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
};

}  // namespace QZFuzz

#ifdef QZ_LIBFUZZER
#define QZ_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define QZ_FUZZ_TARGET(name)                                                                  \
    static int QzFuzzTarget_##name(const uint8_t* data, size_t size);                         \
    [[maybe_unused]] static const bool kQzFuzzRegistered_##name =                             \
        QZFuzz::Register(#name, &QzFuzzTarget_##name);                                        \
    static int QzFuzzTarget_##name(const uint8_t* data, size_t size)
#endif
