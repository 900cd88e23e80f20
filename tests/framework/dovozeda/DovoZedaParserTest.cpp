// The frame parser under every way of cutting a stream, and the endpoint's dispatch, handler table
// and synchronous bookkeeping over a transport that records what is sent.

#include "framework/dovozeda/DovoZedaFrames.h"
#include "framework/dovozeda/DovoZedaInstance.h"
#include "framework/dovozeda/DovoZedaParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace DovoZeda;

namespace {

std::vector<uint8_t> Frame(uint32_t bodySize, uint8_t fill) {
    std::vector<uint8_t> frame(4 + bodySize, fill);
    std::memcpy(frame.data(), &bodySize, 4);
    return frame;
}

struct DovoZedaParserDelivered {
    std::vector<std::vector<uint8_t>> mFrames;
};

void Collect(void* target, uint8_t* frame, uint32_t size) {
    static_cast<DovoZedaParserDelivered*>(target)->mFrames.emplace_back(frame, frame + size);
}

}  // namespace

TEST(DovoZedaParser, DeliversEachFrameOnceWhateverTheReads) {
    const std::vector<std::vector<uint8_t>> frames = {Frame(0, 0), Frame(5, 0xAB), Frame(3000, 0x5A),
                                                      Frame(1, 7)};
    std::vector<uint8_t> stream;
    for (const auto& frame : frames) stream.insert(stream.end(), frame.begin(), frame.end());

    // Piece sizes: all at once, byte by byte, and cuts inside length words and bodies.
    for (uint32_t piece : {uint32_t(stream.size()), 1u, 2u, 3u, 7u, 1000u}) {
        SCOPED_TRACE(piece);
        DovoZedaParserDelivered delivered;
        Parser parser(Collect, &delivered);
        size_t fed = 0;
        size_t frameEnd = 0;
        size_t complete = 0;
        while (fed < stream.size()) {
            const uint32_t size = static_cast<uint32_t>(std::min<size_t>(piece, stream.size() - fed));
            ASSERT_TRUE(parser.Feed(stream.data() + fed, size));
            fed += size;
            // Exactly the frames that end within what was fed have been delivered.
            while (complete < frames.size() && frameEnd + frames[complete].size() <= fed) {
                frameEnd += frames[complete].size();
                ++complete;
            }
            ASSERT_EQ(delivered.mFrames.size(), complete);
        }
        EXPECT_EQ(delivered.mFrames, frames);
        EXPECT_EQ(parser.GetBufferedSize(), 0u);
    }
}

TEST(DovoZedaParser, FrameLargerThanTheBufferResetsIt) {
    DovoZedaParserDelivered delivered;
    Parser parser(Collect, &delivered);
    const std::vector<uint8_t> good = Frame(4, 1);
    ASSERT_TRUE(parser.Feed(good.data(), 2));
    const uint32_t huge = DOVOZEDA_MAX_BUFFER_SIZE;
    std::vector<uint8_t> tooLarge = Frame(0, 0);
    std::memcpy(tooLarge.data(), &huge, 4);
    Parser other(Collect, &delivered);
    EXPECT_FALSE(other.Feed(tooLarge.data(), 4));
    EXPECT_EQ(other.GetBufferedSize(), 0u);
    ASSERT_TRUE(other.Feed(good.data(), static_cast<uint32_t>(good.size())));
    EXPECT_EQ(delivered.mFrames, std::vector<std::vector<uint8_t>>{good});

    // A frame that fills the buffer exactly still fits, also when a feed runs past the room.
    Parser fresh(Collect, &delivered);
    std::vector<uint8_t> stream = Frame(4, 2);
    const std::vector<uint8_t> largest = Frame(DOVOZEDA_MAX_BUFFER_SIZE - 4, 3);
    stream.insert(stream.end(), largest.begin(), largest.end());
    stream.insert(stream.end(), good.begin(), good.end());
    delivered.mFrames.clear();
    ASSERT_TRUE(fresh.Feed(stream.data(), static_cast<uint32_t>(stream.size())));
    ASSERT_EQ(delivered.mFrames.size(), 3u);
    EXPECT_EQ(delivered.mFrames[1], largest);
    EXPECT_EQ(delivered.mFrames[2], good);
    EXPECT_EQ(fresh.GetBufferedSize(), 0u);
}

namespace {

struct Dropping {
    Parser* mpParser = nullptr;
    int mFrames = 0;
};

// The connection goes away while the first frame is handled (a reply that could not be sent).
void DropOnFirst(void* target, uint8_t*, uint32_t) {
    auto* dropping = static_cast<Dropping*>(target);
    if (++dropping->mFrames == 1) dropping->mpParser->Reset();
}

}  // namespace

TEST(DovoZedaParser, ResetFromAFrameCallbackStopsTheFeed) {
    Dropping dropping;
    Parser parser(DropOnFirst, &dropping);
    dropping.mpParser = &parser;
    std::vector<uint8_t> stream = Frame(3, 1);
    const std::vector<uint8_t> second = Frame(2, 2);
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), 5, 0);  // the start of a third frame
    EXPECT_TRUE(parser.Feed(stream.data(), static_cast<uint32_t>(stream.size())));
    EXPECT_EQ(dropping.mFrames, 1);
    EXPECT_EQ(parser.GetBufferedSize(), 0u);
    EXPECT_TRUE(parser.Feed(second.data(), static_cast<uint32_t>(second.size())));
    EXPECT_EQ(dropping.mFrames, 2);
}

TEST(DovoZedaParser, ChannelMatching) {
    struct Case {
        const char* mpName;
        const char* mpChannel;
        bool mMatch;
    };
    const Case cases[] = {
        {"LogViewer", "LogViewer", true},       {"LogViewer.Line", "LogViewer", true},
        {"LogViewerTool", "LogViewer", false},  {"logviewer", "LogViewer", false},
        {"Log", "LogViewer", false},            {"Server Message", "", true},
        {"anything", nullptr, true},            {"A.B.C", "A.B", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelMatches(c.mpName, c.mpChannel), c.mMatch) << c.mpName << " / " << (c.mpChannel ? c.mpChannel : "null");
    }
}

namespace {

// Connected for ever; keeps what is sent; nothing ever arrives.
class RecordingTransport : public DovoZedaTransport {
public:
    bool IsConnected() override { return true; }
    bool Send(const void* data, uint32_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        mSent.emplace_back(bytes, bytes + size);
        return true;
    }
    int32_t Receive() override {
        ++mReceives;
        return 0;
    }
    void SetReceiveCallback(FrameCallback, void*) override {}
    void RemoveReceiveCallback() override {}
    bool Connect() override { return true; }

    std::vector<std::vector<uint8_t>> mSent;
    int mReceives = 0;
};

std::vector<uint8_t> ReceivedFrame(const char* name, const char* key, const char* text) {
    DovoZedaMessage message(name, nullptr);
    if (key) message.AddString(key, text);
    const uint32_t size = message.GetBodySize();
    std::vector<uint8_t> frame(4 + size);
    std::memcpy(frame.data(), &size, 4);
    message.WriteBody(frame.data() + 4, size);
    return frame;
}

void CountNames(DovoZedaInstance*, const char*, const char* name, DovoZedaMessage&,
                SyncReplyDovoZedaMessage*, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(name);
}

}  // namespace

TEST(DovoZedaInstance, EmptyChannelSeesEveryMessageAndZeroFramesNothing) {
    RecordingTransport transport;
    DovoZedaInstance instance(&transport, 4, "Game.Unit", false, false, 16384);
    std::vector<std::string> names;
    ASSERT_TRUE(instance.RegisterHandler(CountNames, "", &names));

    std::vector<uint8_t> empty = Frame(0, 0);
    instance.OnFrame(empty.data(), static_cast<uint32_t>(empty.size()));
    std::vector<uint8_t> server = ReceivedFrame("Server Message", "Other", "x");
    instance.OnFrame(server.data(), static_cast<uint32_t>(server.size()));
    std::vector<uint8_t> plain = ReceivedFrame("Anything.At.All", nullptr, nullptr);
    instance.OnFrame(plain.data(), static_cast<uint32_t>(plain.size()));

    EXPECT_EQ(names, (std::vector<std::string>{"Server Message", "Anything.At.All"}));
    // A server message other than a rename changes nothing.
    EXPECT_STREQ(instance.GetTargetName(), "Game.Unit");
    EXPECT_TRUE(instance.UnregisterHandler(CountNames, nullptr));
}

TEST(DovoZedaInstance, FullTableRefusesAndIdlePollGivesUp) {
    RecordingTransport transport;
    // Three entries: the endpoint's own two handlers and one more.
    DovoZedaInstance instance(&transport, 3, nullptr, false, false, 16384);
    EXPECT_STREQ(instance.GetTargetName(), "Game.Undefined");
    std::vector<std::string> names;
    EXPECT_TRUE(instance.RegisterHandler(CountNames, "One", &names));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(instance.RegisterHandler(CountNames, "Two", &names));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "All available handlers in use. Increase default max handlers.\n");
    EXPECT_EQ(instance.GetHandlerCount(), 3);

    transport.mReceives = 0;
    EXPECT_EQ(instance.Poll(false), 0);
    EXPECT_EQ(transport.mReceives, kPollAttempts);
    EXPECT_TRUE(instance.UnregisterHandler(CountNames, "ONE"));
}

namespace {

// Each wait issues one more synchronous request from inside the previous one's wait.
class NestingWaiter : public ISyncWaiter {
public:
    NestingWaiter(DovoZedaInstance& instance, int depth, std::vector<int>& askedAt)
        : mInstance(instance), mDepth(depth), mAskedAt(askedAt) {}

    bool IsReady() override {
        mAskedAt.push_back(mDepth);
        if (mNested || mDepth > kMaxPendingRequests) return true;
        mNested = true;
        DovoZedaMessage request("Ask", nullptr);
        DovoZedaMessage reply("Answer", nullptr);
        NestingWaiter next(mInstance, mDepth + 1, mAskedAt);
        mNestedResult = mInstance.SendSynchronous("Tool", "Channel", &request, &reply, next);
        return true;
    }

    bool mNestedResult = true;

private:
    DovoZedaInstance& mInstance;
    int mDepth;
    std::vector<int>& mAskedAt;
    bool mNested = false;
};

}  // namespace

TEST(DovoZedaInstance, EleventhPendingRequestFailsAtOnce) {
    RecordingTransport transport;
    DovoZedaInstance instance(&transport, 4, "Game.Unit", false, false, 16384);
    std::vector<int> askedAt;
    DovoZedaMessage request("Ask", nullptr);
    DovoZedaMessage reply("Answer", nullptr);
    NestingWaiter waiter(instance, 1, askedAt);
    const size_t sentBefore = transport.mSent.size();
    EXPECT_FALSE(instance.SendSynchronous("Tool", "Channel", &request, &reply, waiter));
    // Ten requests went out and waited; the eleventh neither went out nor waited.
    EXPECT_EQ(transport.mSent.size() - sentBefore, 10u);
    EXPECT_EQ(askedAt, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

namespace {

class GiveUpAtOnce : public ISyncWaiter {
public:
    bool IsReady() override { return true; }
};

void KeepSynchroIds(DovoZedaMessage& message, void* user) {
    uint32_t id = 0;
    if (message.GetSynchroId(id)) static_cast<std::vector<uint32_t>*>(user)->push_back(id);
}

// The synchronous ids the sent frame carries, as the answering side reads them.
std::vector<uint32_t> SentSynchroIds(std::vector<uint8_t> frame) {
    uint32_t channelLength = 0;
    std::memcpy(&channelLength, frame.data() + 4, 4);
    KeyContentBuffer buffer;
    EXPECT_TRUE(buffer.Init());
    std::vector<uint32_t> ids;
    const uint32_t at = 8 + channelLength;
    ReadReceivedFrame(frame.data() + at, static_cast<uint32_t>(frame.size()) - at, buffer, KeepSynchroIds, &ids);
    return ids;
}

}  // namespace

// A request sent again (a retry after a wait that gave up) carries its new id, not the old one
// that the answer would then be matched against.
TEST(DovoZedaInstance, RequestSentAgainCarriesItsNewId) {
    RecordingTransport transport;
    DovoZedaInstance instance(&transport, 4, "Game.Unit", false, false, 16384);
    DovoZedaMessage request("Ask", nullptr);
    request.AddString("Question", "score");
    DovoZedaMessage reply("Answer", nullptr);
    GiveUpAtOnce waiter;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> frameSizes;
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(instance.SendSynchronous("Tool", "Channel", &request, &reply, waiter));
        const std::vector<uint32_t> sent = SentSynchroIds(transport.mSent.back());
        ASSERT_EQ(sent.size(), 1u);
        ids.push_back(sent[0]);
        frameSizes.push_back(static_cast<uint32_t>(transport.mSent.back().size()));
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(frameSizes[0], frameSizes[2]) << "one id block, not one per send";
}

// A handler count from the settings file whose table would pass 4 GiB is refused, not wrapped
// into a small table that the constructor then writes past.
TEST(DovoZedaInstance, HandlerTableTooLargeIsRefused) {
    RecordingTransport transport;
    const int32_t count = static_cast<int32_t>(UINT32_MAX / sizeof(DovoZedaHandler) + 1);
    DovoZedaInstance instance(&transport, count, "Game.Unit", false, false, 16384);
    EXPECT_EQ(instance.GetHandlerCount(), 0);
    EXPECT_FALSE(instance.RegisterHandler(CountNames, "One", nullptr));
}
