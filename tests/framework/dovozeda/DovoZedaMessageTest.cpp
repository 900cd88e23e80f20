/*
 * Checks the message class and its wire format from both ends. Expected bytes are put together by
 * hand with Wire, so the writer is compared with the layout and not with the reader. In the other
 * direction, handmade frames go through Receive, which lends the reader a fresh KeyContentBuffer
 * and checks that all of it is given back. The remaining tests cover typed reads and their error
 * flag, where contents are stored, and what a damaged frame leaves for the handler. Diagnostics
 * printed to stdout are part of the expected behaviour and are mostly compared word for word.
 */
#include "framework/dovozeda/DovoZedaFrames.h"
#include "framework/dovozeda/DovoZedaMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace DovoZeda;

namespace {

// Little-endian wire bytes written by hand.
struct Wire {
    std::vector<uint8_t> bytes;
    // Shifts put the low byte first whatever the host's byte order: 42 becomes 2A 00 00 00.
    Wire& Word(uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    Wire& Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // A length word and then the bare characters, with no terminator: "k" becomes 01 00 00 00 6B.
    // Names, channels and keys all take this form.
    Wire& Counted(const std::string& text) { return Word(static_cast<uint32_t>(text.size())).Text(text); }
    Wire& Raw(std::initializer_list<uint8_t> raw) {
        bytes.insert(bytes.end(), raw);
        return *this;
    }
    Wire& Append(const Wire& other) {
        bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }
};

std::vector<uint8_t> Body(const DovoZedaMessage& message, const char* name = nullptr) {
    std::vector<uint8_t> body(message.GetBodySize(name));
    // GetBodySize and WriteBody have to agree for the same name; a body that comes out shorter or
    // longer than announced fails here, in whichever test asked for it.
    EXPECT_EQ(message.WriteBody(body.data(), static_cast<uint32_t>(body.size()), name), body.size());
    return body;
}

std::vector<uint8_t> SentFrame(const DovoZedaMessage& message, const char* channel) {
    // The first call has no buffer and just measures; the second writes into exactly that much
    // room and must report the same size.
    const uint32_t size = WriteSentFrame(nullptr, 0, channel, nullptr, message);
    std::vector<uint8_t> frame(size);
    EXPECT_EQ(WriteSentFrame(frame.data(), size, channel, nullptr, message), size);
    return frame;
}

// Hands every received message of `data` to `check`, with a fresh key content buffer.
template <typename Check>
int Receive(std::vector<uint8_t>& data, Check check, uint32_t slots = 200, uint32_t strings = 16384) {
    // The buffer lives as long as this call, so pointers a message hands out may end with it.
    // Checks that need them belong inside `check`.
    KeyContentBuffer buffer;
    EXPECT_TRUE(buffer.Init(slots, strings));
    // The reader takes a plain function pointer, so the lambda captures nothing and `check`
    // travels through the user pointer.
    const int handed = ReadReceivedFrame(
        data.data(), static_cast<uint32_t>(data.size()), buffer,
        [](DovoZedaMessage& message, void* user) { (*static_cast<Check*>(user))(message); }, &check);
    // Slots and string bytes must be back after the call, also when a message was rejected or
    // broken off halfway; otherwise later messages would run out of room.
    EXPECT_EQ(buffer.GetSlotsUsed(), 0u);
    EXPECT_EQ(buffer.GetStringBytesUsed(), 0u);
    return handed;
}

TEST(DovoZedaFrame, ExamplesByteForByte) {
    DovoZedaMessage viewer("LogViewerTool", nullptr);
    // The first word counts the whole frame including itself: 4 + 13 for the channel + 4 + 21 of
    // body = 42. The body is 17 bytes of name plus the 4-byte key count.
    const Wire viewerFrame = Wire().Word(42).Counted("LogViewer").Word(21).Counted("LogViewerTool").Word(0);
    EXPECT_EQ(SentFrame(viewer, "LogViewer"), viewerFrame.bytes);

    DovoZedaMessage announce("tool.initialize", nullptr);
    const Wire announceFrame =
        Wire().Word(46).Counted("Flare.Tools").Word(23).Counted("tool.initialize").Word(0);
    EXPECT_EQ(SentFrame(announce, "Flare.Tools"), announceFrame.bytes);
    EXPECT_EQ(announceFrame.bytes.size(), 46u);

    // A name given for the send replaces the message's own in the body only.
    std::vector<uint8_t> renamed(WriteSentFrame(nullptr, 0, "c", "other", announce));
    WriteSentFrame(renamed.data(), static_cast<uint32_t>(renamed.size()), "c", "other", announce);
    // The body shrinks with the replaced name: 4 + 5 for "other" + 4 = 13, and the frame is 4 + 5
    // + 4 + 13 = 26.
    EXPECT_EQ(renamed, Wire().Word(26).Counted("c").Word(13).Counted("other").Word(0).bytes);
    EXPECT_STREQ(announce.GetName(), "tool.initialize");

    // Too little room: the full length, nothing written.
    uint8_t small[8] = {};
    EXPECT_EQ(WriteSentFrame(small, sizeof(small), "LogViewer", nullptr, viewer), 42u);
    // Had the length word been started, this byte would be 42.
    EXPECT_EQ(small[0], 0);
}

TEST(DovoZedaFrame, KeyRecordsAndFlagsWords) {
    DovoZedaMessage message("m", nullptr);
    // The add calls return the number of keys so far, so the new pair's index is the result minus
    // one.
    EXPECT_EQ(message.AddString("log", "abc"), 1);
    const int32_t ints[] = {1, -2};
    EXPECT_EQ(message.AddInt32Array("i", ints, 2), 2);
    EXPECT_EQ(message.AddDouble("d", 0.5), 3);

    Wire expected;
    // A body is the name, the number of pairs, and then per pair the key, a flags word, the
    // content length in bytes and the content. "abc" counts 4 because its terminator is sent, two
    // int32 count 8, and -2 goes out as 0xFFFFFFFE. The double 0.5 is 0x3FE0000000000000, low byte
    // first.
    expected.Counted("m").Word(3);
    expected.Counted("log").Word(0x00010000).Word(4).Raw({'a', 'b', 'c', 0});
    expected.Counted("i").Word(0x00040901).Word(8).Word(1).Word(0xFFFFFFFE);
    expected.Counted("d").Word(0x00080E01).Word(8).Raw({0, 0, 0, 0, 0, 0, 0xE0, 0x3F});
    EXPECT_EQ(Body(message), expected.bytes);
}

TEST(DovoZedaFrame, KeywordFrames) {
    uint8_t frame[512];
    const uint32_t size = WriteKeywordFrame(frame, sizeof(frame), "dovozeda.config.version", "2.9.100.0");
    // Keyword frames have no channel and no key count: 4 for the length word + 27 for the key + 13
    // for the value = 44.
    const Wire expected = Wire().Word(44).Counted("dovozeda.config.version").Counted("2.9.100.0");
    ASSERT_EQ(size, expected.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + size), expected.bytes);

    const std::string longValue(600, 'v');
    // 4 + 14 + 604 = 622 does not fit the 512 bytes given; the result is still the full length, so
    // a caller must compare it with its room before sending.
    EXPECT_EQ(WriteKeywordFrame(frame, sizeof(frame), "initialize", longValue.c_str()), 622u);
}

TEST(DovoZedaFrame, SynchronousNames) {
    char name[96];
    // The id is padded with x to ten characters, the most digits a 32-bit number can have, so the
    // length does not depend on the id: 8 + 1 + 11 + 1 + 4 + 1 + 10 = 36.
    EXPECT_EQ(MakeSynchronousName(name, sizeof(name), "ping", 7), 36u);
    EXPECT_STREQ(name, "DovoZeda.Synchronous.ping.7xxxxxxxxx");
    MakeSynchronousName(name, sizeof(name), "ping", 4000000000u);
    EXPECT_STREQ(name, "DovoZeda.Synchronous.ping.4000000000");
    MakeSynchroResponseName(name, sizeof(name), "ping", 123);
    EXPECT_STREQ(name, "DovoZeda.SynchroResponse.ping.123xxxxxxx");
    char small[10];
    // Here a short buffer does get written, unlike with frames: nine characters and the
    // terminator, while the result is still the full 36.
    EXPECT_EQ(MakeSynchronousName(small, sizeof(small), "ping", 7), 36u);
    EXPECT_STREQ(small, "DovoZeda.");
}

TEST(DovoZedaMessage, TypedReadsAndTheirFailures) {
    DovoZedaMessage message("m", nullptr);
    // The vector is gone at the end of this statement, so the reads below work only because the
    // message keeps its own copy of the elements.
    message.AddInt16Array("pair", std::vector<int16_t>{10, 20}.data(), 2);
    message.AddBool("flag", true);
    message.AddUInt64("big", 0x0102030405060708ull);
    message.AddString("log", "abc");

    int16_t second = 0;
    // The last two arguments are the first element and the number of elements, so 1, 1 reads just
    // the second one.
    EXPECT_TRUE(message.GetInt16Array(0, &second, 1, 1));
    EXPECT_EQ(second, 20);
    EXPECT_TRUE(message.IsArray(0));
    EXPECT_EQ(message.GetElementCount(0), 2u);
    EXPECT_FALSE(message.IsArray(2));
    EXPECT_FALSE(message.GetError());

    int32_t whole = 0;
    EXPECT_TRUE(message.GetInt32(0, whole));  // types are not checked: 4 bytes read as one int
    // The first element lands in the low half on a little-endian host: 10 + 20 * 65536 = 1310730.
    EXPECT_EQ(whole, 10 | (20 << 16));

    bool flag = false;
    EXPECT_TRUE(message.GetBool(1, flag));
    EXPECT_TRUE(flag);
    // A bool has no type of its own and is stored as an int8; a string reports type 0.
    EXPECT_EQ(message.GetType(1), kTypeInt8);
    EXPECT_EQ(message.GetType(3), 0);

    // Reads that must return false and set the error flag. The huge offset guards the range check
    // against wrapping: 0xFFFFFFFF + 2 is 1 in 32 bits, which would look like a valid end. Index 4
    // is the first one past the four keys.
    struct Failure {
        const char* what;
        bool (*read)(DovoZedaMessage&);
    } failures[] = {
        {"int32 of a 1-byte content", [](DovoZedaMessage& m) { int32_t v; return m.GetInt32(1, v); }},
        {"past the elements", [](DovoZedaMessage& m) { int16_t v[2]; return m.GetInt16Array(0, v, 1, 2); }},
        {"no destination", [](DovoZedaMessage& m) { return m.GetInt16Array(0, nullptr, 0, 1); }},
        {"negative index", [](DovoZedaMessage& m) { int8_t v; return m.GetInt8(-1, v); }},
        {"index past the keys", [](DovoZedaMessage& m) { int8_t v; return m.GetInt8(4, v); }},
        {"huge offset", [](DovoZedaMessage& m) { int8_t v; return m.GetInt8Array(2, &v, 0xFFFFFFFFu, 2); }},
        {"string of a number", [](DovoZedaMessage& m) { return m.GetString(2) != nullptr; }},
    };
    for (const Failure& failure : failures) {
        // The flag stays set until cleared, so without this a row could pass on the error of the
        // row before it.
        message.ClearError();
        EXPECT_FALSE(failure.read(message)) << failure.what;
        EXPECT_TRUE(message.GetError()) << failure.what;
    }

    message.ClearError();
    // Lookup by key ignores case. A missing key is an ordinary answer, null or -1, and does not
    // set the error flag, whereas a bad index in a typed read does.
    EXPECT_STREQ(message.GetStringByKey("LOG"), "abc");
    EXPECT_EQ(message.FindKey("Log"), 3);
    EXPECT_EQ(message.FindKey("missing"), -1);
    EXPECT_EQ(message.GetStringByKey("missing"), nullptr);
    EXPECT_FALSE(message.GetError());

    // Plain accessors with a bad index return null or zero and print a line. Five calls print four
    // lines, so one of them is silent; the two spellings of "Content" are part of the expected
    // text.
    testing::internal::CaptureStdout();
    EXPECT_EQ(message.GetKey(9), nullptr);
    EXPECT_EQ(message.GetContent(9), nullptr);
    EXPECT_EQ(message.GetContentSize(9), 0u);
    EXPECT_EQ(message.GetType(9), 0);
    EXPECT_EQ(message.GetElementCount(9), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Key Content is Null.\nKey content is Null.\nKey content is Null.\nKey Content is Null.\n");

    message.ClearKeys();
    EXPECT_EQ(message.GetKeyCount(), 0);
    // Counting starts over, so the cleared pairs no longer take up indexes.
    EXPECT_EQ(message.AddString("again", "x"), 1);
}

TEST(DovoZedaMessage, TextsAlwaysEndAfterTheirContent) {
    DovoZedaMessage message("m", nullptr);
    const char unterminated[] = {'c', 'h', 'a', 'n'};
    // The size passed is 4 with no terminator in the source array. The message must add one in its
    // own storage, or GetString would run past the content.
    message.AddKeyContent("AddChannelFilter", StringFormat, unterminated, sizeof(unterminated));
    EXPECT_EQ(message.GetContentSize(0), 4u);
    EXPECT_STREQ(message.GetString(0), "chan");
    // 1 for the name, 8 for its length word and the key count, 16 for the key, 4 for the content
    // and 12 for the pair's three words: 41 bytes.
    EXPECT_EQ(Body(message).size(), 1 + 8 + 16 + 4 + 12u);  // the terminator is not sent
}

TEST(DovoZedaMessage, ArenaMessagesStayInTheirArena) {
    alignas(16) uint8_t arena[4096];
    DovoZedaMessage message("m", arena, sizeof(arena), nullptr);
    // Each key string is a temporary, so the message has to copy keys as well as contents; the
    // loop below reads them all after the array has been moved.
    for (int i = 0; i < 40; ++i) message.AddInt32(("k" + std::to_string(i)).c_str(), i);  // grows the key array
    const auto inArena = [&](const void* p) {
        return p >= static_cast<void*>(arena) && p < static_cast<void*>(arena + sizeof(arena));
    };
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(inArena(message.GetKey(i)));
        EXPECT_TRUE(inArena(message.GetContent(i)));
        // Contents stay 8-aligned although the short key texts share the same arena.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(message.GetContent(i)) % 8, 0u);
        int32_t value = -1;
        EXPECT_TRUE(message.GetInt32(i, value));
        EXPECT_EQ(value, i);
    }
    // Past the arena the heap takes over (LeakSanitizer checks it is given back).
    const std::vector<uint8_t> large(8192, 7);
    // 8192 bytes cannot fit the 4096-byte arena. The message keeps accepting pairs, so storage
    // after this point may be mixed.
    message.AddUInt8Array("large", large.data(), 8192);
    EXPECT_FALSE(inArena(message.GetContent(40)));

    alignas(16) uint8_t buffer[1024];
    // The start is off by one on purpose: the object must move up to an aligned address, less than
    // 16 bytes into the buffer, and use the rest behind it for its keys.
    DovoZedaMessage* placed = DovoZedaMessage::CreateIn(buffer + 1, sizeof(buffer) - 1, "placed", nullptr);
    EXPECT_TRUE(static_cast<void*>(placed) > static_cast<void*>(buffer) &&
                static_cast<void*>(placed) < static_cast<void*>(buffer + 16));
    placed->AddString("k", "v");
    EXPECT_TRUE(static_cast<const void*>(placed->GetKey(0)) > static_cast<void*>(placed));
    EXPECT_EQ(placed->Release(), 0);  // destroyed in place

    // Eight bytes cannot hold the object, so it comes from the heap. The caller releases it in the
    // same way and need not know which case it got.
    DovoZedaMessage* fallback = DovoZedaMessage::CreateIn(buffer, 8, "heap", nullptr);
    EXPECT_NE(static_cast<void*>(fallback), static_cast<void*>(buffer));
    fallback->AddString("k", "v");
    // AddRef and Release return the count after the call; creation counts as the first reference.
    EXPECT_EQ(fallback->AddRef(), 2);
    EXPECT_EQ(fallback->Release(), 1);
    EXPECT_EQ(fallback->Release(), 0);  // freed
}

TEST(DovoZedaMessage, NestedMessagesReadTwiceAlike) {
    DovoZedaMessage inner("inner", nullptr);
    inner.AddString("text", "hello");
    inner.AddUInt16("port", 9876);
    DovoZedaMessage outer("outer", nullptr);
    outer.AddMessage("nested", &inner);
    // A null message adds no pair, so the count below stays at 1.
    outer.AddMessage("none", nullptr);
    ASSERT_EQ(outer.GetKeyCount(), 1);
    EXPECT_EQ(outer.GetType(0), kTypeMessage);
    // A nested message is stored as its complete body, the same bytes WriteBody produces.
    EXPECT_EQ(outer.GetContentSize(0), inner.GetBodySize());
    const std::vector<uint8_t> before = Body(outer);

    // The second round would fail if the first had written into the content, for example to
    // terminate a name in place. The name's terminated copy goes into the caller's `names`
    // instead.
    for (int round = 0; round < 2; ++round) {
        char names[32];
        DovoZedaMessage out(nullptr, nullptr);
        ASSERT_TRUE(outer.GetMessage(0, &out, names, sizeof(names)));
        EXPECT_STREQ(out.GetName(), "inner");
        ASSERT_EQ(out.GetKeyCount(), 2);
        EXPECT_STREQ(out.GetStringByKey("text"), "hello");
        uint16_t port = 0;
        EXPECT_TRUE(out.GetUInt16(1, port));
        EXPECT_EQ(port, 9876);
    }
    EXPECT_EQ(Body(outer), before);  // reading leaves the content as it was

    // "inner" needs six bytes with its terminator.
    char small[3];
    DovoZedaMessage out(nullptr, nullptr);
    EXPECT_FALSE(outer.GetMessage(0, &out, small, sizeof(small)));  // no room for the name
    EXPECT_TRUE(outer.GetError());
    outer.ClearError();
    outer.AddString("s", "x");
    // Pair 1 holds a string, so its type rules it out as a message. The next line fails for lack
    // of a message to read into.
    EXPECT_FALSE(outer.GetMessage(1, &out, nullptr, 0));
    EXPECT_FALSE(outer.GetMessage(0, nullptr, small, sizeof(small)));
}

TEST(DovoZedaMessage, ChunksSenderAndSynchroId) {
    DovoZedaMessage message("m", nullptr);
    uint32_t id = 0, size = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(message.GetSynchroId(id));
    // A chunk of the wrong size is found but refused: two bytes are not an id. Both failures print
    // their own line, compared below in order.
    message.AddChunk(kChunkSynchroId, "ab", 2);
    EXPECT_FALSE(message.GetSynchroId(id));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Why is our synchronized message missing its synchro id?\n"
              "Why isn't the synchro id the same size as size_t data\n");

    DovoZedaMessage synced("m", nullptr);
    const uint32_t seven = 7;
    synced.AddChunk(kChunkSynchroId, &seven, 4);
    synced.AddChunk(99, "", 0);
    EXPECT_TRUE(synced.GetSynchroId(id));
    EXPECT_EQ(id, 7u);
    // An empty chunk cannot be told from an absent one by FindChunk, but it is still sent.
    EXPECT_EQ(synced.FindChunk(99, size), nullptr);  // empty
    EXPECT_EQ(synced.FindChunk(98, size), nullptr);
    // Chunks follow the pairs, and a block's size includes its own 8 bytes of header: the 4-byte
    // id makes 12, the empty chunk 8.
    EXPECT_EQ(Body(synced), Wire().Counted("m").Word(0).Word(65).Word(12).Word(7).Word(99).Word(8).bytes);

    // Sender chunks of received messages, and chunk walks that stop at bad blocks.
    struct Case {
        Wire chunks;
        const char* sender;
        const char* printed;
    } cases[] = {
        {Wire().Word(64).Word(12).Raw({'t', 'o', 'o', 0}), "too", ""},
        {Wire().Word(64).Word(11).Raw({'b', 'a', 'd'}),
         nullptr, "The DovoZedaMessage sender string is not null delimited - there is currently no work-around for this.\n"},
        {Wire().Word(64).Word(8), nullptr, "We found matching ChunkData - but it has zero size.\n"},
        {Wire().Word(70).Word(4).Word(64).Word(9).Raw({0}), nullptr, ""},   // block below 8 bytes
        {Wire().Word(64).Word(200).Raw({'x', 0}), nullptr, ""},            // block past the end
    };
    for (Case& c : cases) {
        Wire frame;
        const Wire body = Wire().Counted("r").Word(0).Append(c.chunks);
        frame.Word(static_cast<uint32_t>(body.bytes.size())).Append(body);
        testing::internal::CaptureStdout();
        int seen = 0;
        // A bad chunk does not cost the message. It is handed over all the same, just without a
        // sender; in the row with the 4-byte block the walk ends there, so the sender block behind
        // it is not found.
        EXPECT_EQ(Receive(frame.bytes, [&](DovoZedaMessage& m) {
                      ++seen;
                      if (c.sender) {
                          EXPECT_STREQ(m.GetSender(), c.sender);
                      } else {
                          EXPECT_EQ(m.GetSender(), nullptr);
                      }
                  }),
                  1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

TEST(DovoZedaMessage, CopiesKeepByteOrderAndSayItOnTheWire) {
    // A received pair in the other byte order: bit 7 of the flags word.
    const Wire body = Wire().Counted("r").Word(1).Counted("v").Word(0x00040980).Word(4).Raw({0, 0, 1, 2});
    Wire frame = Wire().Word(static_cast<uint32_t>(body.bytes.size())).Append(body);
    DovoZedaMessage copy("copy", nullptr);
    Receive(frame.bytes, [&](DovoZedaMessage& m) {
        int32_t value = 0;
        EXPECT_TRUE(m.GetInt32(0, value));
        EXPECT_EQ(value, 0x102);
        m.CopyKeysTo(copy);
    });
    int32_t value = 0;
    // This read comes after Receive has ended and its buffer is gone, so the copy must own the
    // content.
    EXPECT_TRUE(copy.GetInt32(0, value));
    EXPECT_EQ(value, 0x102);
    // The bytes travel unswapped together with bit 7. Swapping one without the other would make
    // the next reader see a different number.
    EXPECT_EQ(Body(copy), Wire().Counted("copy").Word(1).Counted("v").Word(0x00040980).Word(4).Raw({0, 0, 1, 2}).bytes);
}

TEST(DovoZedaReceive, BinaryContentsInPlaceWhenAlignedElseCopiedAligned) {
    // The body starts 4 bytes into the 16-aligned storage; with a 3-letter name the content of
    // key "k" starts at 4 + 8 + 3 + 13 = 28, with a 7-letter name at 32.
    for (bool aligned : {true, false}) {
        Wire body = Wire().Counted(aligned ? "abcdefg" : "abc").Word(1);
        body.Counted("k").Word(0x00000001).Word(5).Raw({1, 2, 3, 4, 5});
        Wire frame = Wire().Word(static_cast<uint32_t>(body.bytes.size())).Append(body);
        alignas(16) uint8_t storage[128] = {};
        // The frame is moved into 16-aligned storage so that the offsets worked out above decide
        // the alignment, not the place where the vector happened to allocate.
        std::memcpy(storage, frame.bytes.data(), frame.bytes.size());
        KeyContentBuffer buffer;
        ASSERT_TRUE(buffer.Init());
        struct Seen {
            const void* content = nullptr;
            std::vector<uint8_t> bytes;
        } seen;
        EXPECT_EQ(ReadReceivedFrame(storage, static_cast<uint32_t>(frame.bytes.size()), buffer,
                                    [](DovoZedaMessage& m, void* user) {
                                        auto* s = static_cast<Seen*>(user);
                                        // Taken inside the handler, as a copied content goes back
                                        // to the string area once the handler returns. Afterwards
                                        // the pointer is just compared, not followed.
                                        s->content = m.GetContent(0);
                                        const auto* p = static_cast<const uint8_t*>(s->content);
                                        s->bytes.assign(p, p + m.GetContentSize(0));
                                    },
                                    &seen),
                  1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(seen.content) % 16, 0u);
        const bool inPlace = seen.content >= static_cast<void*>(storage) &&
                             seen.content < static_cast<void*>(storage + sizeof(storage));
        EXPECT_EQ(inPlace, aligned);
        EXPECT_EQ(seen.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    }
}

TEST(DovoZedaReceive, ManySmallUnalignedBinaryContentsAllFitTheStringArea) {
    // 40 one-byte binary contents under empty keys: 13 bytes of frame each, but each copy may
    // move to the next 16-byte boundary. Every pair is read.
    constexpr uint32_t kKeys = 40;
    // 40 copies at 16-byte steps can need up to 640 bytes, more than the whole frame of 4 + 9 + 40
    // * 13 = 533, so the room set aside cannot be taken from the frame length alone.
    Wire body = Wire().Counted("m").Word(kKeys);
    for (uint32_t i = 0; i < kKeys; ++i) body.Counted("").Word(0x00000001).Word(1).Raw({uint8_t(i + 1)});
    std::vector<uint8_t> frame = Wire().Word(static_cast<uint32_t>(body.bytes.size())).Append(body).bytes;
    std::vector<uint8_t> seen;
    EXPECT_EQ(Receive(frame, [&](DovoZedaMessage& m) {
                  EXPECT_FALSE(m.GetError());
                  // A pair that could not be read would leave the list short, which the size check
                  // after the call catches before the values are compared.
                  for (int32_t k = 0; k < m.GetKeyCount(); ++k)
                      if (m.GetContentSize(k) == 1) seen.push_back(*static_cast<const uint8_t*>(m.GetContent(k)));
              }),
              1);
    ASSERT_EQ(seen.size(), kKeys);
    for (uint32_t i = 0; i < kKeys; ++i) EXPECT_EQ(seen[i], i + 1);
}

TEST(DovoZedaReceive, BadFramesAreRejectedWithoutReadingOn) {
    // Two kinds of damage. If the length, the name or the number of keys is bad, the handler is
    // not called at all. If a pair is bad, the message is handed over with the error flag set and
    // the pairs before it, so a handler has to check GetError(). The last row asks for 201 keys
    // where Receive provides 200 slots.
    struct Case {
        const char* what;
        Wire data;
        int handed;
        int keys;       // pairs the handler sees
        bool error;
        const char* printed;
    } cases[] = {
        {"empty message", Wire().Word(0), 0, 0, false, ""},
        {"length past the data", Wire().Word(50).Counted("x"), 0, 0, false,
         "Our buffer is smaller than the DovoZedaMessage - this should've been checked before DovoZeda's callback was invoked\n"},
        {"name past the body", Wire().Word(8).Word(30).Word(0), 0, 0, false, "Bad encoding in DovoZedaMessage\n"},
        {"key length past the body",
         Wire().Word(25).Counted("n").Word(2).Counted("a").Word(0).Word(0).Word(0xFFFFFFF0), 1, 1, true,
         "Bad encoding in DovoZedaMessage\n"},
        {"content length past the body",
         Wire().Word(22).Counted("n").Word(1).Counted("ab").Word(1).Word(99).Raw({1}), 1, 0, true,
         "Bad encoding in DovoZedaMessage\n"},
        {"more keys than slots", Wire().Word(9).Counted("n").Word(201), 0, 0, false,
         "No room to hand out more KeyContents - try increasing the size of DOVOZEDA_MAX_SIMULTANEOUS_MESSAGE_KEYS\n"},
    };
    for (Case& c : cases) {
        testing::internal::CaptureStdout();
        // Values the handler would overwrite; they are compared only for rows that reach it.
        int keys = -1;
        bool error = false;
        const int handed = Receive(c.data.bytes, [&](DovoZedaMessage& m) {
            keys = m.GetKeyCount();
            error = m.GetError();
        });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
        EXPECT_EQ(handed, c.handed) << c.what;
        if (c.handed) {
            EXPECT_EQ(keys, c.keys) << c.what;
            EXPECT_EQ(error, c.error) << c.what;
        }
    }

    // Two messages in one buffer arrive in order; a string area that is too small drops one.
    const Wire first = Wire().Counted("first").Word(1).Counted("s").Word(0x00010000).Word(3).Text("abc");
    const Wire second = Wire().Counted("second").Word(0);
    Wire both = Wire().Word(static_cast<uint32_t>(first.bytes.size())).Append(first);
    both.Word(static_cast<uint32_t>(second.bytes.size())).Append(second);
    std::vector<std::string> names;
    // The reader takes writable data, so each pass gets a fresh copy of the frames.
    std::vector<uint8_t> copy = both.bytes;
    EXPECT_EQ(Receive(copy, [&](DovoZedaMessage& m) { names.push_back(m.GetName()); }), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
    testing::internal::CaptureStdout();
    names.clear();
    copy = both.bytes;
    // Twenty bytes are too few for the first message but do for the second. Dropping one must not
    // lose the start of the next, and the result counts messages handed over, not frames seen.
    EXPECT_EQ(Receive(copy, [&](DovoZedaMessage& m) { names.push_back(m.GetName()); }, 200, 20), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("No room to hand out a string buffer"), std::string::npos);
    EXPECT_EQ(names, (std::vector<std::string>{"second"}));
}

TEST(KeyContentBuffer, HandsOutSlotsAndStringsAsStacks) {
    KeyContentBuffer buffer;
    ASSERT_TRUE(buffer.Init(4, 32));
    // Three of four slots are taken, so two more are refused. The refusal uses nothing up, which
    // the single slot taken next shows by following directly on the first three.
    KeyContent** first = buffer.TakeSlots(3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(buffer.TakeSlots(2), nullptr);
    KeyContent** last = buffer.TakeSlots(1);
    EXPECT_EQ(last, first + 3);
    EXPECT_NE(*last, *first);
    // Slots go back by number, not by pointer, so they must be returned in the reverse order of
    // taking. With all four back, the next take starts at the first slot again.
    buffer.ReturnSlots(4);
    EXPECT_EQ(buffer.TakeSlots(4), first);

    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    EXPECT_TRUE(buffer.TakeString(20, a));
    // 20 + 13 = 33 is one byte over the 32 available; 12 fills the area exactly and starts right
    // behind the first piece.
    EXPECT_FALSE(buffer.TakeString(13, b));
    EXPECT_TRUE(buffer.TakeString(12, b));
    EXPECT_EQ(b, a + 20);
    buffer.ReturnString(32);
    EXPECT_EQ(buffer.GetStringBytesUsed(), 0u);
}

}  // namespace

namespace {

TEST(DovoZedaReceive, BorrowingNeedsAReceivedMessage) {
    Wire record = Wire().Counted("k").Word(0x00010000).Word(1).Text("x");
    uint8_t strings[32];
    DovoZedaMessage built("m", nullptr);
    // The record is well formed, so the refusal comes from the target: `built` was made by its
    // constructor and not by the receive path. It ends up with the error set and no pair added.
    EXPECT_FALSE(DovoZedaMessage::ReadBody(record.bytes.data(), record.bytes.data() + record.bytes.size(),
                                           strings, sizeof(strings), 1, built, false));
    EXPECT_TRUE(built.GetError());
    EXPECT_EQ(built.GetKeyCount(), 0);
}

}  // namespace
