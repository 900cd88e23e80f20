// The C++ messages against tools/dovozeda_codec.py, a codec written from the wire format alone,
// in both directions; and random bytes fed to the received-frame decoder.

#include "framework/dovozeda/DovoZedaFrames.h"
#include "framework/dovozeda/DovoZedaMessage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace DovoZeda;

namespace {

// Two lowercase digits per byte, high half first, so 0x0A 0xFF gives "0aff". With a size of 0 the
// pointer is not read and the result is empty.
std::string Hex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Null gives "-" and an empty text gives "", so an absent name and an empty one stay apart in the
// comparison. Hex also keeps a '/' or ',' inside a key from being taken for a separator of the
// line.
std::string HexText(const char* text) {
    return text ? Hex(text, std::strlen(text)) : "-";
}

// The range test needs the numeric type codes to lie together from kTypeInt8 to kTypeDouble. Zero
// means "not numeric": Describe then skips the typed read, and with it the division by this size.
int NumericSize(int32_t type) {
    return type >= kTypeInt8 && type <= kTypeDouble ? DefaultElementSize(type) : 0;
}

// What a reader of the message sees, in the format the Python codec prints.
std::string Describe(DovoZedaMessage& message) {
    std::string out = "N:" + HexText(message.GetName()) + " S:" + HexText(message.GetSender()) + " I:";
    uint32_t size = 0;
    const void* synchro = message.FindChunk(kChunkSynchroId, size);
    // An id chunk of any other size prints as "-", just like a missing one. The id is copied out
    // bytewise, so the chunk's address need not be aligned.
    if (synchro && size == 4) {
        uint32_t id;
        std::memcpy(&id, synchro, 4);
        out += std::to_string(id);
    } else {
        out += "-";
    }
    out += " K:";
    for (int32_t i = 0; i < message.GetKeyCount(); ++i) {
        const int32_t type = message.GetType(i);
        const uint32_t length = message.GetContentSize(i);
        if (i) out += ",";
        out += HexText(message.GetKey(i)) + "/" + std::to_string(type) + "/" +
               (type == kTypeMessage ? "*" : std::to_string(message.GetElementCount(i))) + "/" +
               Hex(message.GetContent(i), length) + "/";
        // Numeric content is printed twice, first as raw bytes and then as read through the typed
        // array getter, so both ways into the message are compared.
        if (const int elementSize = NumericSize(type)) {
            // Counts whole elements only: 10 bytes of a 4-byte type give 2 elements, and the last
            // 2 bytes show up in the raw part alone.
            const uint32_t count = length / elementSize;
            std::vector<uint8_t> values(length + 8);
            bool read = true;
            if (count) {
                // The getter is chosen by width, so signed and floating types are read as unsigned
                // integers of the same size. The comparison is of bits, and NaN patterns need no
                // special care.
                switch (elementSize) {
                case 1: read = message.GetUInt8Array(i, values.data(), 0, count); break;
                case 2: read = message.GetUInt16Array(i, reinterpret_cast<uint16_t*>(values.data()), 0, count); break;
                case 4: read = message.GetUInt32Array(i, reinterpret_cast<uint32_t*>(values.data()), 0, count); break;
                default: read = message.GetUInt64Array(i, reinterpret_cast<uint64_t*>(values.data()), 0, count); break;
                }
            }
            // An empty array skips the getter and passes. Exercise comes through here too, so a
            // failed read in a damaged message that was still delivered fails the test.
            EXPECT_TRUE(read);
            out += Hex(values.data(), size_t{count} * elementSize);
        } else if (type == kTypeMessage) {
            // The extra byte keeps the room non-empty for a content of length 0. Declared before
            // the nested message, the buffer also outlives it. A nested message that can't be read
            // prints "!", otherwise its own description follows in brackets.
            auto names = std::make_unique<char[]>(length + 1);
            DovoZedaMessage nested(nullptr, nullptr);
            out += message.GetMessage(i, &nested, names.get(), length + 1) ? "(" + Describe(nested) + ")" : "!";
        }
    }
    return out;
}

// A newline at the end of the text adds no empty line: "a\nb\n" gives two lines, so the count can
// be compared with the number of messages.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Both length limits are inclusive. The characters run from 0x21 to 0x7E, so there is no zero byte
// to cut the C string short.
std::string Printable(std::mt19937& rng, int low, int high) {
    std::string text(std::uniform_int_distribution<int>(low, high)(rng), ' ');
    for (char& c : text) c = static_cast<char>(std::uniform_int_distribution<int>(0x21, 0x7E)(rng));
    return text;
}

// Unlike Printable, this gives any byte value, zeros included, and with a low limit of 0 the
// result may be empty.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, int low, int high) {
    std::vector<uint8_t> bytes(std::uniform_int_distribution<int>(low, high)(rng));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

template <typename T>
void AddRandomArray(std::mt19937& rng, DovoZedaMessage& message, const char* key,
                    int32_t (DovoZedaMessage::*add)(const char*, const T*, uint32_t)) {
    std::vector<T> values(std::uniform_int_distribution<int>(0, 5)(rng));
    for (T& v : values) {
        // Two 32-bit draws fill 64 bits, enough for the widest type; narrower ones take the first
        // sizeof(T) bytes. Floats and doubles can so become NaN or infinity.
        const uint64_t bits = (uint64_t{rng()} << 32) | rng();
        std::memcpy(&v, &bits, sizeof(T));
    }
    (message.*add)(key, values.data(), static_cast<uint32_t>(values.size()));
}

// Random messages built through the adders. Names live in `texts`.
void FillRandom(std::mt19937& rng, DovoZedaMessage& message, std::list<std::string>& texts, int depth) {
    const int pairs = std::uniform_int_distribution<int>(0, 7)(rng);
    for (int p = 0; p < pairs; ++p) {
        // Keys of three characters or more keep unaligned binary copies within a received
        // message's string room.
        const std::string key = Printable(rng, 3, 10);
        // 14 and 15 both fall to the default, so a nested message is twice as likely as any other
        // single kind.
        const int kind = std::uniform_int_distribution<int>(0, 15)(rng);
        const std::vector<uint8_t> raw = RandomBytes(rng, 0, 24);
        switch (kind) {
        case 0: message.AddString(key.c_str(), Printable(rng, 0, 20).c_str()); break;
        case 1: message.AddKeyContent(key.c_str(), BinaryFormat, raw.data(), static_cast<uint32_t>(raw.size())); break;
        case 2: message.AddKeyContent(key.c_str(), StringFormat, raw.data(), static_cast<uint32_t>(raw.size())); break;
        case 3: message.AddBool(key.c_str(), rng() & 1); break;
        case 4: AddRandomArray<float>(rng, message, key.c_str(), &DovoZedaMessage::AddFloatArray); break;
        case 5: AddRandomArray<double>(rng, message, key.c_str(), &DovoZedaMessage::AddDoubleArray); break;
        case 6: AddRandomArray<int8_t>(rng, message, key.c_str(), &DovoZedaMessage::AddInt8Array); break;
        case 7: AddRandomArray<uint8_t>(rng, message, key.c_str(), &DovoZedaMessage::AddUInt8Array); break;
        case 8: AddRandomArray<int16_t>(rng, message, key.c_str(), &DovoZedaMessage::AddInt16Array); break;
        case 9: AddRandomArray<uint16_t>(rng, message, key.c_str(), &DovoZedaMessage::AddUInt16Array); break;
        case 10: AddRandomArray<int32_t>(rng, message, key.c_str(), &DovoZedaMessage::AddInt32Array); break;
        case 11: AddRandomArray<uint32_t>(rng, message, key.c_str(), &DovoZedaMessage::AddUInt32Array); break;
        case 12: AddRandomArray<int64_t>(rng, message, key.c_str(), &DovoZedaMessage::AddInt64Array); break;
        case 13: AddRandomArray<uint64_t>(rng, message, key.c_str(), &DovoZedaMessage::AddUInt64Array); break;
        default:
            // The tests start at depth 0, so messages nest at most two levels below the top one.
            // At depth 2 a plain number takes the place of a further level, which ends the
            // recursion.
            if (depth < 2) {
                // The list matters: the recursive call adds more names, and a list never moves the
                // earlier ones, so the pointer given to the nested message stays good.
                texts.push_back(Printable(rng, 0, 12));
                DovoZedaMessage nested(texts.back().c_str(), nullptr);
                FillRandom(rng, nested, texts, depth + 1);
                message.AddMessage(key.c_str(), &nested);
            } else {
                message.AddUInt16(key.c_str(), static_cast<uint16_t>(rng()));
            }
        }
    }
    if (rng() % 3 == 0) {
        const uint32_t id = rng();
        message.AddChunk(kChunkSynchroId, &id, 4);
    }
    // One message in four gets an extra chunk with an id from 100 to 149 and up to 9 bytes.
    // Describe has no field for it, so the comparison shows only that readers get past it.
    if (rng() % 4 == 0) {
        const std::vector<uint8_t> data = RandomBytes(rng, 0, 9);
        message.AddChunk(100 + rng() % 50, data.data(), static_cast<uint32_t>(data.size()));
    }
}

// The first call, with no buffer, only asks for the size; the second writes into the room made for
// it. The write position is worked out after the resize, which may move the data. Frames end up
// one behind the other.
void AppendSentFrame(std::vector<uint8_t>& out, const char* channel, const DovoZedaMessage& message) {
    const size_t at = out.size();
    const uint32_t size = WriteSentFrame(nullptr, 0, channel, nullptr, message);
    out.resize(at + size);
    ASSERT_EQ(WriteSentFrame(out.data() + at, size, channel, nullptr, message), size);
}

template <typename Handle>
int ReceiveAll(std::vector<uint8_t>& data, Handle handle) {
    KeyContentBuffer buffer;
    EXPECT_TRUE(buffer.Init());
    // The lambda captures nothing, so it can pass as a plain function pointer; the real handler
    // travels as the user pointer and lives until the call returns. The result is what the first
    // test compares with its message count.
    return ReadReceivedFrame(
        data.data(), static_cast<uint32_t>(data.size()), buffer,
        [](DovoZedaMessage& message, void* user) { (*static_cast<Handle*>(user))(message); }, &handle);
}

QZTest::CommandResult Codec(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("dovozeda_codec.py")};
    argv.insert(argv.end(), args.begin(), args.end());
    return QZTest::RunCommand(argv);
}

TEST(DovoZedaCodec, MessagesBuiltHereReadAlikeThereAndBack) {
    QZTest::TempDir dir;
    // The fixed seed makes a failing message come up again in the next run.
    std::mt19937 rng(20261212);
    std::list<std::string> texts;
    std::vector<std::string> expected;
    std::vector<uint8_t> sent;
    const int count = 150;
    for (int i = 0; i < count; ++i) {
        texts.push_back(Printable(rng, 0, 20));
        DovoZedaMessage message(texts.back().c_str(), nullptr);
        FillRandom(rng, message, texts, 0);
        const std::string channel = "chan" + std::to_string(i);
        expected.push_back(Describe(message));
        AppendSentFrame(sent, channel.c_str(), message);
        // The relay's output puts the channel and a tab before each description. The tab is also
        // where the prefix is cut off again below, as descriptions themselves contain none.
        expected.back() = channel + "\t" + expected.back();
    }
    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "sent.bin", sent.data(), sent.size()));

    // The tool reads the sent frames, prints what it saw in them and writes them out as received
    // frames, so one run checks our writer and supplies the input for our reader.
    const QZTest::CommandResult relay = Codec({"relay", dir / "sent.bin", dir / "received.bin"});
    ASSERT_EQ(relay.mExitCode, 0);
    EXPECT_EQ(Lines(relay.mOutput), expected);

    std::vector<uint8_t> received = QZTest::ReadFileBytes(dir / "received.bin");
    std::vector<std::string> back;
    EXPECT_EQ(ReceiveAll(received, [&](DovoZedaMessage& m) {
                  EXPECT_FALSE(m.GetError());
                  back.push_back(Describe(m));
              }),
              count);
    // Stops here on a mismatch, because the loop below indexes both lists by the same number.
    ASSERT_EQ(back.size(), expected.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i], expected[i].substr(expected[i].find('\t') + 1)) << i;
    }
}

TEST(DovoZedaCodec, MessagesBuiltThereReadAlikeHereAndBack) {
    QZTest::TempDir dir;
    const int count = 300;
    const QZTest::CommandResult made = Codec({"random", "7", std::to_string(count), dir / "random.bin"});
    ASSERT_EQ(made.mExitCode, 0);
    const std::vector<std::string> expected = Lines(made.mOutput);
    ASSERT_EQ(expected.size(), size_t(count));

    // Read here, then sent back with the same pairs, sender and synchronous id.
    std::vector<uint8_t> received = QZTest::ReadFileBytes(dir / "random.bin");
    std::vector<std::string> seen;
    std::vector<uint8_t> sent;
    ReceiveAll(received, [&](DovoZedaMessage& m) {
        EXPECT_FALSE(m.GetError());
        seen.push_back(Describe(m));
        DovoZedaMessage copy(m.GetName(), nullptr);
        m.CopyKeysTo(copy);
        // The sender goes in as a chunk with its terminating zero, so "bob" takes 4 bytes. Without
        // a sender no chunk is added, and the description keeps its "-".
        if (m.GetSender()) copy.AddChunk(kChunkSender, m.GetSender(), static_cast<uint32_t>(std::strlen(m.GetSender()) + 1));
        uint32_t size = 0;
        const void* synchro = m.FindChunk(kChunkSynchroId, size);
        if (synchro && size == 4) copy.AddChunk(kChunkSynchroId, synchro, 4);
        AppendSentFrame(sent, "back", copy);
    });
    EXPECT_EQ(seen, expected);

    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "sent.bin", sent.data(), sent.size()));
    const QZTest::CommandResult relay = Codec({"relay", dir / "sent.bin", dir / "again.bin"});
    ASSERT_EQ(relay.mExitCode, 0);
    std::vector<std::string> again;
    // Drops the "back" channel and its tab, since the descriptions printed for the random messages
    // have no such prefix.
    for (const std::string& line : Lines(relay.mOutput)) again.push_back(line.substr(line.find('\t') + 1));
    EXPECT_EQ(again, expected);
}

// Decodes `data` and reads everything a handler could: no crash, no read outside the buffers.
void Exercise(std::vector<uint8_t>& data) {
    // The number of messages delivered is ignored, as damaged input may yield any number of them.
    // Writing the copied pairs out again also puts their sizes to use.
    ReceiveAll(data, [](DovoZedaMessage& m) {
        Describe(m);
        DovoZedaMessage copy("copy", nullptr);
        m.CopyKeysTo(copy);
        uint32_t id;
        m.GetSynchroId(id);
        m.GetStringByKey("key");
        std::vector<uint8_t> body(copy.GetBodySize());
        copy.WriteBody(body.data(), static_cast<uint32_t>(body.size()));
    });
}

TEST(DovoZedaCodec, RandomBytesNeverBreakTheDecoder) {
    std::mt19937 rng(99);
    std::list<std::string> texts;
    testing::internal::CaptureStdout();  // the decoder's diagnostics
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> data;
        if (round % 2 == 0) {
            // Pure noise behind a plausible length word.
            data = RandomBytes(rng, 0, 200);
            // About half of the longer noise gets a length that fits, not counting the word
            // itself: 200 bytes get 196. The rest keeps a random length.
            if (data.size() >= 4 && rng() % 2) {
                const uint32_t length = static_cast<uint32_t>(data.size() - 4);
                std::memcpy(data.data(), &length, 4);
            }
        } else {
            // A valid received frame with a few bytes or words overwritten.
            texts.clear();
            DovoZedaMessage message("fuzz", nullptr);
            FillRandom(rng, message, texts, 0);
            // Builds a received frame by hand, a length word and then the body: a body of 40 bytes
            // makes 44 in all. It is therefore never empty, which the modulo below relies on.
            const uint32_t size = message.GetBodySize();
            data.resize(4 + size);
            std::memcpy(data.data(), &size, 4);
            message.WriteBody(data.data() + 4, size);
            for (int edits = 1 + rng() % 4; edits > 0; --edits) {
                const size_t at = rng() % data.size();
                // A word is written only where 4 bytes fit: in a frame of 44 bytes, position 40
                // can take one, while 41 gets a single byte.
                if (rng() % 2 && at + 4 <= data.size()) {
                    // Two words in three stay below 64, so they can pass for believable sizes and
                    // counts and get further into the decoder than wild values would.
                    const uint32_t word = rng() % 3 == 0 ? rng() : rng() % 64;
                    std::memcpy(data.data() + at, &word, 4);
                } else {
                    data[at] = static_cast<uint8_t>(rng());
                }
            }
        }
        Exercise(data);
    }
    // Ends the capture begun before the loop and drops the text; the two calls must stay paired.
    testing::internal::GetCapturedStdout();
}

}  // namespace
