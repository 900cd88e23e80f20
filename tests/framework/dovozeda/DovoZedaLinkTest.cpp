// The DovoZeda link against tools/dovozeda_tool_server.py, a tool server written from the wire
// format that checks every frame the link sends against a script; and the parser on its own.

#include "core/trace/LogFormatterGrouped.h"
#include "framework/dovozeda/DovoZedaFrames.h"
#include "framework/dovozeda/DovoZedaInstance.h"
#include "framework/dovozeda/DovoZedaParser.h"
#include "framework/dovozeda/LogViewer.h"
#include "tests/framework/dovozeda/ToolServerPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace DovoZeda;

namespace {

using Clock = std::chrono::steady_clock;

// Updates the link until `done` holds; false after five seconds.
bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // The condition is tested before Update(), so one that already holds returns at once and takes
    // nothing more off the link.
    while (!done()) {
        if (Clock::now() > deadline) return false;
        Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Sleeps without calling Update(), because both tests wait here before a manager exists. The
// connection therefore has to come up without being pumped.
bool WaitConnected(DovoZedaTransport& transport) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!transport.IsConnected()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Bounds a synchronous send. IsReady() turns true once the time is up, and the time runs from
// construction, so build the waiter right before the send it limits.
class DeadlineWaiter : public ISyncWaiter {
public:
    explicit DeadlineWaiter(int ms) : mDeadline(Clock::now() + std::chrono::milliseconds(ms)) {}
    bool IsReady() override { return Clock::now() > mDeadline; }

private:
    Clock::time_point mDeadline;
};

// Parallel lists: index i in all three belongs to the same message. Record keeps them the same
// length by storing a placeholder for whatever is missing.
struct Seen {
    std::vector<std::string> mNames;
    std::vector<std::string> mTexts;
    std::vector<std::string> mSenders;
};

void Record(DovoZedaInstance*, const char* sender, const char* name, DovoZedaMessage& message,
            SyncReplyDovoZedaMessage*, void* user) {
    auto* seen = static_cast<Seen*>(user);
    const char* text = message.GetStringByKey("log");
    seen->mNames.push_back(name);
    // A message without a "log" key, such as the second test's Ping, is stored as "?" because a
    // std::string cannot be built from null.
    seen->mTexts.push_back(text ? text : "?");
    seen->mSenders.push_back(sender ? sender : "-");
}

void AnswerQuery(DovoZedaInstance*, const char*, const char*, DovoZedaMessage& message,
                 SyncReplyDovoZedaMessage* reply, void* user) {
    // Without a reply object there is nothing to answer, and the call is not counted either.
    if (!reply) return;
    const char* question = message.GetStringByKey("q");
    // The question's value becomes the key of the answer: the scripted q = "size" comes back as
    // size = "42", which is the pair the server checks.
    reply->AddString(question ? question : "none", "42");
    ++*static_cast<int*>(user);
}

// The greeting of an endpoint named `target` whose table holds `channels`.
std::string Greeting(const std::string& target, const std::vector<std::string>& channels) {
    return QZTest::ScriptGreeting("\"" + target + "\"", channels);
}

// The channels an endpoint has before a handler is registered. kAllChannels adds the handlers'
// channels in the order the test registers them; the script compares in order, so the two must
// change together.
const std::vector<std::string> kOwnChannels = {"DovoZeda.Synchronous", "DovoZeda.SynchroResponse"};
const std::vector<std::string> kAllChannels = {"DovoZeda.Synchronous", "DovoZeda.SynchroResponse",
                                               "LogViewer", "Query"};

std::string Filters(const std::string& key, const std::vector<std::string>& channels) {
    std::string steps;
    // Steps are joined without a separator, and callers append the next step directly, so a
    // ScriptFilter step has to bring its own trailing comma.
    for (const std::string& channel : channels) steps += QZTest::ScriptFilter(key, channel);
    return steps;
}

// Frames from the link are checked in this order; the server's own sends are interleaved where
// the test drives the link to answer them.
std::string LinkScript(const std::string& longText) {
    return "[" R"({"do": "accept"},)" + Greeting("Game.Test", kOwnChannels) +
           Filters("AddChannelFilter", {"LogViewer", "Query"}) +
           R"({"do": "send", "messages": [
                  {"name": "LogViewerTool", "keys": [["log", "not on the channel"]]},
                  {"name": "LogViewer.Line", "keys": [["log", "one"]], "sender": "Tool.Log"},
                  {"name": "LogViewer", "keys": [["log", "two"]]}]},
              {"do": "send", "pieces": 3, "messages": [
                  {"name": "LogViewer.Line", "keys": [["log", ")" + longText + R"("]]}]},
              {"do": "send", "messages": [
                  {"name": "Server Message", "keys": [["updateTARGETname", "Game.Renamed"]]}]},
              {"do": "keyword", "key": "dovozeda.config.version", "value": "2.9.100.0"},)" +
           Filters("AddChannelFilter", kAllChannels) + R"(
        {"do": "message", "channel": "@.Tool.Echo", "name": "DovoZeda.Synchronous.Echo.1xxxxxxxxx",
         "keys": [["question", "why\u0000"]], "sync_id": {"re": "\\d+", "save": "id"}},
        {"do": "send", "messages": [{"name": "DovoZeda.SynchroResponse.Echo.${id}xxxxxxxxx",
                                     "keys": [["answer", "because"]], "sync_id": "${id}"}]},
        {"do": "send", "messages": [{"name": "DovoZeda.Synchronous.Query.7xxxxxxxxx",
                                     "keys": [["q", "size"]], "sender": "Tool.Asker", "sync_id": 7}]},
        {"do": "message", "channel": "@.Tool.Asker", "name": "DovoZeda.SynchroResponse.Query.7xxxxxxxxx",
         "keys": [["size", "42\u0000"]], "sync_id": 7},
        {"do": "message", "channel": "LogViewer", "name": "LogViewerTool",
         "keys": [["log", "[Net] hello\u0000"], ["level", "Trace\u0000"]]},
        {"do": "send", "messages": [{"name": "DovoZeda.Synchronous.Nobody.8xxxxxxxxx",
                                     "sender": "Tool.Asker", "sync_id": 8}]},
        {"do": "message", "channel": "@.Tool.Asker", "name": "DovoZeda.SynchroResponse.Nobody.8xxxxxxxxx",
         "keys": [["SynchronousDovoZedaIssue",
                   "User did not register a synchronous DovoZedaMessage handler\u0000"]], "sync_id": 8},
        {"do": "drop"},
        {"do": "accept"},)" +
           Greeting("Game.Renamed", kAllChannels) + R"(
        {"do": "send", "messages": [{"name": "LogViewer.Back", "keys": [["log", "back"]]}]},
        {"do": "raw", "hex": "00002000aabbccdd"},
        {"do": "closed"},
        {"do": "accept"},)" +
           Greeting("Game.Renamed", kAllChannels) + R"(
        {"do": "send", "messages": [{"name": "LogViewer.Again", "keys": [["log", "again"]]}]},)" +
           Filters("RemoveChannelFilter", {"LogViewer", "Query"}) + Filters("RemoveChannelFilter", kOwnChannels) +
           R"({"do": "closed"}])";
}

}  // namespace

// Runs in lockstep with LinkScript: the statements below must cause the link's frames in just the
// order the script lists them, so moving, adding or dropping a call here means changing the script
// as well.
TEST(DovoZedaLink, FollowsTheToolServersScript) {
    // Long enough to be worth splitting: the script sends this text in three pieces, and it must
    // arrive as one message.
    const std::string longText(3000, 'z');
    const std::string script = LinkScript(longText);
    QZTest::ToolServerPeer server(script);
// On a failed wait the server's own verdict says which frame went wrong.
#define PUMP_UNTIL(condition) \
    ASSERT_TRUE(PumpUntil([&] { return condition; })) << server.Finish(2000)
    ASSERT_NE(server.Port(), 0);
    // An empty address is the local host.
    auto* transport = new DovoZedaProtocol("", server.Port());
    ASSERT_TRUE(WaitConnected(*transport));
    ASSERT_NE(CreateManager(transport, 6, "Game.Test", true), nullptr);
    DovoZedaInstance* instance = GetManager()->GetInstance();

    Seen seen;
    int queries = 0;
    // Registration order matters: the script expects the filter for "LogViewer" before the one for
    // "Query".
    instance->RegisterHandler(Record, "LogViewer", &seen);
    instance->RegisterHandler(AnswerQuery, "Query", &queries);

    // Two and more frames in one write, then one frame in three pieces.
    PUMP_UNTIL(seen.mTexts.size() >= 3);
    // Four messages were sent but three arrive. "LogViewerTool" merely begins with the channel's
    // name, while "LogViewer.Line" continues it after a dot and so belongs to it.
    EXPECT_EQ(seen.mNames, (std::vector<std::string>{"LogViewer.Line", "LogViewer", "LogViewer.Line"}));
    EXPECT_EQ(seen.mTexts, (std::vector<std::string>{"one", "two", longText}));
    EXPECT_EQ(seen.mSenders[0], "Tool.Log");

    // The server's "Server Message" renames the endpoint. The later greetings are scripted with
    // the new name, so the rename has to survive both reconnects.
    PUMP_UNTIL(std::strcmp(instance->GetTargetName(), "Game.Renamed") == 0);

    // "Ask" and "Answer" do not reach the wire. The frame's name is built from the "Echo" passed
    // to SendSynchronous plus the id, giving DovoZeda.Synchronous.Echo.1xxxxxxxxx.
    DovoZedaMessage* request = instance->CreateMessage("Ask");
    DovoZedaMessage* reply = instance->CreateMessage("Answer");
    request->AddString("question", "why");
    DeadlineWaiter waiter(5000);
    ASSERT_TRUE(instance->SendSynchronous("Tool.Echo", "Echo", request, reply, waiter));
    const char* answer = reply->GetStringByKey("answer");
    EXPECT_STREQ(answer ? answer : "", "because");
    // The test owns a reference to both messages and gives them up after the answer has been
    // compared.
    request->Release();
    reply->Release();

    // The server's own request now goes the other way: AnswerQuery fills the reply, and the link
    // sends it to the asker under the same id, 7.
    PUMP_UNTIL(queries == 1);

    QZMLogViewerRuntime::LogViewerReporter reporter;
    reporter.AddRef();
    reporter.SetFormatter(new QZMLogViewerRuntime::LogFormatter(nullptr, "\n"));
    QZ::Trace::TraceHelper helper(QZ::Trace::TraceHelper::kKindTrace, "Net", 25, {});
    // The script expects this record as a "LogViewerTool" message on the "LogViewer" channel, with
    // the category in front of the text, "[Net] hello", and "Trace" under the key "level".
    const QZ::Trace::LogRecord record("hello", "Trace", &helper);
    EXPECT_EQ(reporter.Report(&record), 0);

    // The server drops the link; the next update reconnects and greets it again.
    PUMP_UNTIL(seen.mTexts.size() >= 4);
    // Before the drop, the same wait also took the link through the "Nobody" request, which has no
    // handler and is answered with a SynchronousDovoZedaIssue text.
    EXPECT_EQ(seen.mTexts[3], "back");
    // A frame longer than the parser's buffer drops the link rather than lose the framing.
    PUMP_UNTIL(seen.mTexts.size() >= 5);
    EXPECT_EQ(seen.mTexts[4], "again");

    // Channel names match whatever their case, and a null name is accepted too. Both calls must
    // come before DestroyManager, as the script wants these two filters removed ahead of the
    // endpoint's own.
    EXPECT_TRUE(instance->UnregisterHandler(Record, "logviewer"));
    EXPECT_TRUE(instance->UnregisterHandler(AnswerQuery, nullptr));
    DestroyManager(false);
    EXPECT_EQ(GetManager(), nullptr);
    // The manager is gone but the connection is still open. Deleting the transport closes it,
    // which the script's last step waits for.
    delete transport;
    EXPECT_EQ(server.Finish(), "ok");
#undef PUMP_UNTIL
}

// The script has a single accept, so both greetings must travel over one connection: destroying an
// endpoint withdraws its filters but leaves the link up.
TEST(DovoZedaLink, TransportOutlivesItsEndpoint) {
    const std::string script = "[" R"({"do": "accept"},)" + Greeting("Game.One", kOwnChannels) +
                               Filters("RemoveChannelFilter", kOwnChannels) +
                               Greeting("Game.Two", kOwnChannels) + Filters("AddChannelFilter", {""}) +
                               R"({"do": "send", "messages": [{"name": "Ping"}]},)" +
                               Filters("RemoveChannelFilter", {""}) +
                               Filters("RemoveChannelFilter", kOwnChannels) + R"({"do": "closed"}])";
    QZTest::ToolServerPeer server(script);
    ASSERT_NE(server.Port(), 0);
    DovoZedaProtocol transport("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitConnected(transport));
    CreateManager(&transport, 4, "Game.One", false);
    DestroyManager(false);

    // A second endpoint over the same connection receives what arrives from then on.
    CreateManager(&transport, 4, "Game.Two", false);
    Seen seen;
    // An empty name registers for every channel: the filter sent is "", and "Ping" arrives
    // although no handler names it.
    GetManager()->GetInstance()->RegisterHandler(Record, "", &seen);
    ASSERT_TRUE(PumpUntil([&] { return !seen.mNames.empty(); })) << server.Finish(2000);
    EXPECT_EQ(seen.mNames, std::vector<std::string>{"Ping"});
    GetManager()->GetInstance()->UnregisterHandler(Record, nullptr);
    DestroyManager(false);
    // The transport is a local and would close after Finish() has run, so it is disconnected by
    // hand to let the server reach its last step.
    transport.Disconnect();
    EXPECT_EQ(server.Finish(), "ok");
}
