// The tool manager against the scripted tool server and a silent loopback listener: announcement,
// tools' lives, endpoint names and handler table sizes, settings, and no server at all.

#include "core/io/Volume.h"
#include "framework/dovozeda/DovoZedaInstance.h"
#include "framework/dovozeda/ToolManager.h"
#include "tests/framework/dovozeda/ToolServerPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Checks `done` before it updates, so a condition that already holds costs no update. The limit is
// five seconds on the steady clock, after which it returns false. The short sleep gives the other
// end of the connection time to act.
bool UpdateUntil(ToolManager& manager, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        manager.Update(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Writes its life into a shared log; optionally listens on a channel while it runs.
class FakeTool : public ITool {
public:
    // `log` is kept by reference and `channel` as a bare pointer, so both must outlive the tool.
    // The destructor still writes to the log, so a test declares the log before the manager that
    // destroys the tool.
    FakeTool(const char* name, const char* channel, std::vector<std::string>& log)
        : mName(name), mpChannel(channel), mLog(log) {}
    ~FakeTool() override { mLog.push_back(mName + ".destroyed"); }

    void Init(ICoreAllocator* allocator, DovoZeda::DovoZedaManager* manager) override {
        mLog.push_back(mName + ".Init");
        mpManager = manager;
        EXPECT_NE(allocator, nullptr);
        // Passes `this` as the user pointer so that the static OnMessage can find its tool again.
        // Shutdown has to take the handler back with the same function and channel, or the
        // instance would keep a pointer to a destroyed tool.
        if (mpChannel && manager) manager->GetInstance()->RegisterHandler(OnMessage, mpChannel, this);
    }
    void Update() override { ++mUpdates; }
    void Shutdown() override {
        mLog.push_back(mName + ".Shutdown");
        if (mpChannel && mpManager) mpManager->GetInstance()->UnregisterHandler(OnMessage, mpChannel);
    }

    static void OnMessage(DovoZeda::DovoZedaInstance*, const char*, const char* name,
                          DovoZeda::DovoZedaMessage&, DovoZeda::SyncReplyDovoZedaMessage*, void* user) {
        auto* tool = static_cast<FakeTool*>(user);
        tool->mLog.push_back(tool->mName + " got " + name);
    }

    int mUpdates = 0;

private:
    std::string mName;
    const char* mpChannel;
    std::vector<std::string>& mLog;
    DovoZeda::DovoZedaManager* mpManager = nullptr;
};

FakeTool* NewTool(const char* name, const char* channel, std::vector<std::string>& log) {
    // The manager destroys the tool, on RemoveTool, on Shutdown or in its own destructor, so a
    // test must neither free the pointer nor use it after that.
    return QZ::Allocator::NewObject<FakeTool>(QZ::Allocator::GetDefaultAllocator(), "FakeTool", name,
                                              channel, log);
}

bool Contains(const std::vector<std::string>& log, const std::string& entry) {
    for (const std::string& line : log) {
        if (line == entry) return true;
    }
    return false;
}

const std::vector<std::string> kToolManagerOwnChannels = {"DovoZeda.Synchronous", "DovoZeda.SynchroResponse"};

}  // namespace

TEST(ToolManager, AnnouncesItselfAndRunsItsTools) {
    // The ping is sent after the filter for Tool.First has arrived, when the tool is listening. In
    // the raw string `\\.` is JSON for the pattern `\.`, a literal dot. The closing steps expect
    // the tool's filter to go first, from RemoveTool, and the manager's two afterwards, from
    // Shutdown.
    const std::string script =
        R"([{"do": "accept"},)" +
        QZTest::ScriptGreeting(R"({"re": "Flare\\.Framework\\.[0-9a-f]{1,8}", "save": "endpoint"})",
                               kToolManagerOwnChannels) +
        R"({"do": "message", "channel": "Flare.Tools", "name": "tool.initialize", "keys": []},)" +
        QZTest::ScriptFilter("AddChannelFilter", "Tool.First") +
        R"({"do": "send", "messages": [{"name": "Tool.First.Ping"}]},)" +
        QZTest::ScriptFilter("RemoveChannelFilter", "Tool.First") +
        QZTest::ScriptFilter("RemoveChannelFilter", "DovoZeda.Synchronous") +
        QZTest::ScriptFilter("RemoveChannelFilter", "DovoZeda.SynchroResponse") + R"({"do": "closed"}])";
    QZTest::ToolServerPeer server(script);
    ASSERT_NE(server.Port(), 0);

    std::vector<std::string> log;
    ToolManager manager(QZ::Allocator::GetDefaultAllocator(), server.Port());
    manager.SetProperty("DovoZedaServerAddress", "127.0.0.1");
    manager.Init();
    FakeTool* first = NewTool("first", "Tool.First", log);
    manager.AddTool(first);
    // Init alone does not start the tool: its own Init is logged during the updates that follow.
    EXPECT_TRUE(log.empty());

    // The streamed Finish is evaluated just on failure, where it adds whatever verdict the server
    // printed.
    ASSERT_TRUE(UpdateUntil(manager, [&] { return Contains(log, "first got Tool.First.Ping"); }))
        << server.Finish(2000);
    EXPECT_TRUE(manager.IsRunning());
    EXPECT_GT(first->mUpdates, 0);

    // A tool added to a running manager starts at once; a removed one stops before it goes.
    FakeTool* second = NewTool("second", nullptr, log);
    manager.AddTool(second);
    // `first` dangles from here on, so its update count had to be read above.
    manager.RemoveTool(first);
    EXPECT_EQ(manager.GetToolCount(), 1u);
    manager.Update(nullptr);
    EXPECT_GT(second->mUpdates, 0);
    manager.Shutdown();
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_EQ(manager.GetToolCount(), 0u);
    EXPECT_EQ(DovoZeda::GetManager(), nullptr);
    // second.Init comes before first.Shutdown because AddTool on a running manager starts the tool
    // within the call. For both tools Shutdown precedes destruction.
    EXPECT_EQ(log, (std::vector<std::string>{"first.Init", "first got Tool.First.Ping", "second.Init",
                                             "first.Shutdown", "first.destroyed", "second.Shutdown",
                                             "second.destroyed"}));
    EXPECT_EQ(server.Finish(), "ok");
}

TEST(ToolManager, EndpointNamesAndHandlerTables) {
    // Nothing answers the manager here, so reaching IsRunning takes no more than a connection that
    // the kernel completes.
    QZTest::LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    struct Case {
        const char* mpValue;  // null: the key is not set
        int32_t mHandlers;
    };
    // An unset, zero or negative value gives 10; a positive value such as 3 or 25 is taken as it
    // is.
    const Case cases[] = {{nullptr, 10}, {"0", 10}, {"-4", 10}, {"3", 3}, {"25", 25}};
    // "Flare.Framework." then one to eight lower-case hex digits.
    const auto isEndpoint = [](const std::string& name) {
        const std::string prefix = "Flare.Framework.";
        // A name shorter than the prefix also compares unequal, so substr is reached with a valid
        // start. `Flare.Framework.1f` leaves the digits `1f` and passes; the bare prefix leaves
        // none and fails.
        if (name.compare(0, prefix.size(), prefix) != 0) return false;
        const std::string digits = name.substr(prefix.size());
        return !digits.empty() && digits.size() <= 8 &&
               digits.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    std::set<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpValue ? c.mpValue : "unset");
        ToolManager manager(nullptr, listener.Port());
        // No case expects 7, so an old value that survived the replacement or ClearSettings would
        // show.
        manager.SetProperty("dovozedamaxhandlers", "7");
        if (c.mpValue) {
            // Replaces the earlier value of the same key, whatever its letter case.
            manager.SetProperty("DovoZedaMaxHandlers", c.mpValue);
            EXPECT_STREQ(manager.GetSettings().GetString("dovozedamaxhandlers"), c.mpValue);
        } else {
            manager.ClearSettings();
        }
        manager.Init();
        ASSERT_TRUE(UpdateUntil(manager, [&] { return manager.IsRunning(); }));
        DovoZeda::DovoZedaInstance* instance = manager.GetDovoZedaManager()->GetInstance();
        EXPECT_EQ(instance->GetMaxHandlers(), c.mHandlers);
        const std::string name = instance->GetTargetName();
        EXPECT_TRUE(isEndpoint(name)) << name;
        names.insert(name);
        manager.Shutdown();
        EXPECT_EQ(manager.GetTransport(), nullptr);
    }
    EXPECT_EQ(names.size(), std::size(cases));
}

TEST(ToolManager, WithoutServerNothingStarts) {
    // No settings: the server is this machine, on the tool server's port.
    {
        ToolManager defaults(nullptr);
        defaults.Init();
        ASSERT_NE(defaults.GetTransport(), nullptr);
        EXPECT_EQ(defaults.GetTransport()->GetServerAddress(), htonl(INADDR_LOOPBACK));
        EXPECT_EQ(defaults.GetTransport()->GetPort(), 9876);
    }

    int port = 0;
    {
        // Binding and then closing a listener yields a port number where nothing is likely to
        // listen, so connecting to it fails.
        QZTest::LoopbackListener gone;
        port = gone.Port();
    }
    std::vector<std::string> log;
    testing::internal::CaptureStdout();
    {
        ToolManager manager(nullptr, port);
        manager.Init();
        manager.AddTool(NewTool("idle", nullptr, log));
        for (int i = 0; i < 50; ++i) {
            manager.Update(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(manager.IsRunning());
        EXPECT_EQ(manager.GetDovoZedaManager(), nullptr);
    }
    // Read after the manager's block has closed, so that output from its destructor would be
    // caught too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The tool that never started is destroyed with the manager, without a Shutdown.
    EXPECT_EQ(log, std::vector<std::string>{"idle.destroyed"});
}

TEST(ToolManager, ReadsItsSettingsFileFromTheResourceFolder) {
    QZTest::TempDir resources;
    ASSERT_TRUE(QZ::IO::SetResourceFolder(resources.Path().c_str()));
    ToolManager manager(nullptr);
    manager.SetProperty("kept", "yes");
    // Without the file the settings stay as they are.
    manager.LoadSettings("iPad", "iPhone OS");
    EXPECT_EQ(manager.GetSettings().GetMap().size(), 1u);

    ASSERT_TRUE(QZTest::WriteFileText(resources / "QZMToolManager.ini",
                                      "[default]\nDovoZedaServerAddress=10.0.0.1\ndovozedamaxhandlers=4\n"
                                      "[platform:iphone os]\ndovozedaserveraddress=127.0.0.1\n"
                                      "[device:iphone, ipad]\nDovoZedaMaxHandlers=6\n"
                                      "[device:ipod]\ndovozedamaxhandlers=8\n"));
    manager.LoadSettings("iPad", "iPhone OS");
    // The folder setting would outlive this test's temporary directory, so it is put back to null.
    QZ::IO::SetResourceFolder(nullptr);
    EXPECT_STREQ(manager.GetSettings().GetString("dovozedaserveraddress"), "127.0.0.1");
    EXPECT_EQ(manager.GetSettings().GetInt("dovozedamaxhandlers"), 6);
    // Loading adds to the settings already there instead of starting from an empty map.
    EXPECT_STREQ(manager.GetSettings().GetString("kept"), "yes");
}
