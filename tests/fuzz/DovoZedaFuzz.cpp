// DovoZeda streams through the frame parser in pieces the input chooses, each frame's messages
// decoded in place and read back through every getter.
#include <vector>

#include "framework/dovozeda/DovoZedaFrames.h"
#include "framework/dovozeda/DovoZedaMessage.h"
#include "framework/dovozeda/DovoZedaParser.h"
#include "framework/dovozeda/KeyContentBuffer.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

using namespace DovoZeda;

// Calls the getters on one message and drops their results: what counts is that no input makes
// them read or write out of bounds. A nested message goes through the same calls, as deep as
// GetMessage succeeds.
void ReadEverything(DovoZedaMessage& message, void*) {
    (void)message.GetName();
    (void)message.GetSender();
    (void)message.GetError();
    const int32_t count = message.GetKeyCount();
    // Starts one before the first key and ends one past the last, so with 2 keys it tries -1, 0, 1
    // and 2. The limit of 256 keeps a huge key count from stalling the run.
    for (int32_t i = -1; i <= count && i < 256; ++i) {
        if (const char* key = message.GetKey(i)) (void)message.FindKey(key);
        (void)message.KeyEquals(i, "key");
        (void)message.GetContent(i);
        (void)message.GetContentSize(i);
        (void)message.GetType(i);
        const uint32_t elements = message.GetElementCount(i);
        const char* text = nullptr;
        (void)message.TryGetString(i, text);
        (void)message.GetString(i);
        bool flag;
        (void)message.GetBool(i, flag);
        // Each array holds exactly the 8 elements asked for below, so a getter that writes more
        // leaves its bounds.
        double doubles[8];
        float floats[8];
        int8_t i8[8];
        uint8_t u8[8];
        int16_t i16[8];
        uint16_t u16[8];
        int32_t i32[8];
        uint32_t u32[8];
        int64_t i64[8];
        uint64_t u64[8];
        // Reads from the start, from the last element and from just past the end: 0, 4 and 5 for
        // five elements. With no elements all three are 0.
        for (const uint32_t offset : {0u, elements > 0 ? elements - 1 : 0u, elements}) {
            (void)message.GetDoubleArray(i, doubles, offset, 8);
            (void)message.GetFloatArray(i, floats, offset, 8);
            (void)message.GetInt8Array(i, i8, offset, 8);
            (void)message.GetUInt8Array(i, u8, offset, 8);
            (void)message.GetInt16Array(i, i16, offset, 8);
            (void)message.GetUInt16Array(i, u16, offset, 8);
            (void)message.GetInt32Array(i, i32, offset, 8);
            (void)message.GetUInt32Array(i, u32, offset, 8);
            (void)message.GetInt64Array(i, i64, offset, 8);
            (void)message.GetUInt64Array(i, u64, offset, 8);
        }
        DovoZedaMessage nested("nested", nullptr);
        // Each level of nesting has its own name storage, so reading an inner message leaves its
        // parent's names alone.
        char names[256];
        if (message.GetMessage(i, &nested, names, sizeof names)) ReadEverything(nested, nullptr);
    }
    uint32_t id = 0, chunkSize = 0;
    (void)message.GetSynchroId(id);
    (void)message.FindChunk(0x53594e43, chunkSize);
    (void)message.GetStringByKey("name");
    DovoZedaMessage copy("copy", nullptr);
    message.CopyKeysTo(copy);
    // The extra byte keeps data() usable when the body is empty.
    std::vector<uint8_t> body(copy.GetBodySize() + 1);
    (void)copy.WriteBody(body.data(), uint32_t(body.size()));
}

struct Frames {
    // One buffer serves all the frames of an input, so what one frame leaves in it meets the next.
    KeyContentBuffer mBuffer;
};

void OnFrame(void* target, uint8_t* frame, uint32_t size) {
    auto* frames = static_cast<Frames*>(target);
    ReadReceivedFrame(frame, size, frames->mBuffer, &ReadEverything, nullptr);
}

}  // namespace

QZ_FUZZ_TARGET(dovozeda) {
    QZFuzz::Input input(data, size);
    Frames frames;
    if (!frames.mBuffer.Init(64, 4096)) return 0;
    Parser parser(&OnFrame, &frames);
    while (!input.Empty()) {
        const std::string piece = input.Bytes(255);
        // Once the parser refuses a piece, the rest of the stream is not fed to it.
        if (!parser.Feed(reinterpret_cast<const uint8_t*>(piece.data()), uint32_t(piece.size()))) break;
    }
    // The whole input as one received buffer, too.
    std::vector<uint8_t> copy(data, data + size);
    // Decoding works in place and the fuzzer's input is const, so it gets a copy.
    ReadReceivedFrame(copy.data(), uint32_t(copy.size()), frames.mBuffer, &ReadEverything, nullptr);
    return 0;
}
