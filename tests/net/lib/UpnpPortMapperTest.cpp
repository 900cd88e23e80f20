#include "net/lib/UpnpPortMapper.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "net/lib/NetCode.h"
#include "net/lib/NetConn.h"
#include "net/lib/NetText.h"
#include "net/lib/XmlPathReader.h"
#include "tests/net/lib/NetTestPeers.h"

namespace {

const char kSearch[] =
    "M-SEARCH * HTTP/1.1\r\nHost:239.255.255.250:1900\r\n"
    "ST:urn:schemas-upnp-org:device:WANConnectionDevice:1\r\nMan:\"ssdp:discover\"\r\nMX:3\r\n\r\n";

// Stands in for the multicast group: the platform's send callback takes every datagram addressed
// to 239.255.255.250:1900, hands it to the fake gateway on loopback, and pushes the gateway's answer
// into the sending socket, coming from the gateway's address. Nothing leaves the machine.
class SsdpRelay {
public:
    explicit SsdpRelay(uint16_t gatewayPort) : mGatewayPort(gatewayPort) {
        mFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        NetPlatform::SocketControl(nullptr, NetCode("sdcb"), 0, reinterpret_cast<void*>(&Send), this);
    }
    ~SsdpRelay() {
        NetPlatform::SocketControl(nullptr, NetCode("sdcb"), 0, nullptr, nullptr);
        close(mFd);
    }

    std::vector<std::string> mSearches;

private:
    static int32_t Send(NetSocket* socket, int32_t, const void* data, int32_t length, const sockaddr* destination,
                        void* userData) {
        const auto* to = reinterpret_cast<const sockaddr_in*>(destination);
        if (!to || to->sin_addr.s_addr != inet_addr("239.255.255.250") || to->sin_port != htons(1900)) return 0;
        auto* relay = static_cast<SsdpRelay*>(userData);
        relay->mSearches.emplace_back(static_cast<const char*>(data), size_t(length));
        sockaddr_in gateway{};
        gateway.sin_family = AF_INET;
        gateway.sin_port = htons(relay->mGatewayPort);
        gateway.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(relay->mFd, data, size_t(length), 0, reinterpret_cast<sockaddr*>(&gateway), sizeof gateway);
        pollfd wait{relay->mFd, POLLIN, 0};
        char answer[1200];
        if (poll(&wait, 1, 5000) == 1) {
            const ssize_t n = recv(relay->mFd, answer, sizeof answer, 0);
            if (n > 0) NetPlatform::SocketControl(socket, NetCode("push"), int32_t(n), answer, &gateway);
        }
        return length;
    }

    uint16_t mGatewayPort;
    int mFd = -1;
};

// One log entry of the fake gateway: its number, its kind (ssdp, GET or the SOAP action) and the
// file holding it.
struct LogEntry {
    int mOrder;
    std::string mKind;
    std::string mFile;
};

// The connection manager started (which makes the mapper) and a fake gateway on loopback.
class UpnpPortMapperTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(NetConn::Startup(""), 0); }
    void TearDown() override { Stop(); }

    void Stop() {
        mRelay.reset();
        if (mMapper) UpnpPortMapper::Destroy(mMapper);
        mMapper = nullptr;
        if (NetConn::Status(NetCode("open"), 0, nullptr, 0) == 1) {
            EXPECT_EQ(NetConn::Shutdown(), 0);
        }
        mGateway.Stop();
    }

    // A fresh manager and gateway, logging into a folder of its own.
    void StartGateway(std::vector<std::string> options = {}) {
        if (NetConn::Status(NetCode("open"), 0, nullptr, 0) != 1) {
            ASSERT_EQ(NetConn::Startup(""), 0);
        }
        mLog = mDir / ("gateway" + std::to_string(++mRuns));
        ASSERT_EQ(mkdir(mLog.c_str(), 0700), 0);
        std::vector<std::string> argv = {QZTest::Python(), QZTest::ToolPath("upnp_gateway.py"), mLog};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(mGateway.Start(argv, mLog + ".err"));
        const std::string line = mGateway.ReadLine();
        int ssdp = 0, http = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "PORTS %d %d", &ssdp, &http), 2) << line;
        mRelay = std::make_unique<SsdpRelay>(uint16_t(ssdp));
        mMapper = UpnpPortMapper::Create();  // the manager's instance, one reference more
        ASSERT_NE(mMapper, nullptr);
    }

    int32_t Control(int32_t selector, int32_t value = 0, const char* text = nullptr) {
        return UpnpPortMapper::Control(mMapper, selector, value, 0, const_cast<char*>(text));
    }
    int32_t Status(int32_t selector) { return UpnpPortMapper::Status(mMapper, selector, nullptr, 0); }
    std::string StatusText(int32_t selector) {
        char text[256];
        UpnpPortMapper::Status(mMapper, selector, text, sizeof text);
        return text;
    }

    // Runs the idle table until the mapper has nothing left to do.
    bool RunUntilDone() {
        return NetTest::WaitFor([&] {
            NetConn::RunIdleCallbacks();
            return Status(NetCode("done")) == 1;
        });
    }

    bool RunMacro(int32_t name) { return Control(NetCode("macr"), name) == 0 && RunUntilDone(); }

    std::vector<LogEntry> Log() {
        std::map<int, LogEntry> byOrder;
        if (DIR* dir = opendir(mLog.c_str())) {
            while (dirent* entry = readdir(dir)) {
                int order = 0;
                char kind[64];
                const std::string name = entry->d_name;
                if (std::sscanf(name.c_str(), "%d-%63[A-Za-z]", &order, kind) != 2 || name.ends_with(".hdr")) continue;
                byOrder[order] = {order, kind, mLog + "/" + name};
            }
            closedir(dir);
        }
        std::vector<LogEntry> log;
        for (const auto& [order, entry] : byOrder) log.push_back(entry);
        return log;
    }

    // The requests the gateway received over HTTP, in order: "GET path", the SOAP action, and for
    // an add "AddPortMapping(remote host:external port/lease)".
    std::vector<std::string> Requests() {
        std::vector<std::string> requests;
        for (const LogEntry& entry : Log()) {
            const std::string text = NetTest::ReadText(entry.mFile);
            if (entry.mKind == "ssdp") continue;
            if (entry.mKind == "GET") {
                requests.push_back("GET " + text);
            } else if (entry.mKind == "AddPortMapping") {
                requests.push_back(entry.mKind + "(" + AddArguments(text) + ")");
            } else {
                requests.push_back(entry.mKind);
            }
        }
        return requests;
    }

    static std::string AddArguments(const std::string& body) {
        char host[32], port[16], lease[16];
        const auto read = [&](const char* name, char* value, int32_t size) {
            const std::string path = std::string("%*:Envelope.%*:Body.%*:AddPortMapping.") + name;
            XmlPathReader::GetString(XmlPathReader::Find(body.c_str(), path.c_str()), value, size, "");
        };
        read("NewRemoteHost", host, sizeof host);
        read("NewExternalPort", port, sizeof port);
        read("NewLeaseDuration", lease, sizeof lease);
        return std::string(host) + ":" + port + "/" + lease;
    }

    // The file of the first logged request of this kind, with the extension given.
    std::string Logged(const std::string& kind, const std::string& extension) {
        for (const LogEntry& entry : Log()) {
            if (entry.mKind == kind) return NetTest::ReadText(entry.mFile.substr(0, entry.mFile.rfind('.')) + extension);
        }
        return {};
    }

    QZTest::TempDir mDir;
    std::string mLog;
    int mRuns = 0;
    NetTest::Process mGateway;
    std::unique_ptr<SsdpRelay> mRelay;
    UpnpPortMapper* mMapper = nullptr;
};

const int32_t kAdded = UpnpPortMapper::kMappingAdded;
const int32_t kDeleted = UpnpPortMapper::kMappingDeleted;

// The connection manager makes the one mapper and drives it, but nothing asks it for anything, so
// it sends nothing.
TEST_F(UpnpPortMapperTest, PolledButSilentUntilTold) {
    mRelay = std::make_unique<SsdpRelay>(0);
    mMapper = UpnpPortMapper::Create();
    UpnpPortMapper* again = UpnpPortMapper::Create();
    EXPECT_EQ(again, mMapper);
    UpnpPortMapper::Destroy(again);
    const uint32_t start = NetPlatform::GetTickMs();
    NetTest::WaitFor([&] {
        NetConn::RunIdleCallbacks();
        return NetPlatform::GetTickMs() - start > 50;
    });
    EXPECT_TRUE(mRelay->mSearches.empty());
    EXPECT_EQ(Status(NetCode("idle")), 1);
    EXPECT_EQ(Status(NetCode("stat")), 0);
    EXPECT_EQ(NetConn::Status(NetCode("upnp"), 0, nullptr, 0), NetPlatform::SocketInfo(nullptr, NetCode("upnp"), 0, nullptr, 0));
}

// The whole mapping: discovery, the description's nested device lists, the external address, a
// query answered "no such entry", an add refused with 725 and repeated with lease 0.
TEST_F(UpnpPortMapperTest, MapsAPortThroughTheGateway) {
    StartGateway({"--script", "GetSpecificPortMappingEntry=714", "--script", "AddPortMapping=725"});
    ASSERT_TRUE(RunMacro(NetCode("upnp")));

    ASSERT_EQ(mRelay->mSearches.size(), 1u);
    EXPECT_EQ(mRelay->mSearches[0], std::string(kSearch, sizeof kSearch));
    EXPECT_EQ(Logged("ssdp", ".bin"), mRelay->mSearches[0]);

    EXPECT_EQ(Status(NetCode("stat")), UpnpPortMapper::kAnswered | UpnpPortMapper::kDescribed |
                                           UpnpPortMapper::kExternalKnown | kAdded);
    EXPECT_EQ(uint32_t(Status(NetCode("extn"))), 0xCB007107u);  // 203.0.113.7
    EXPECT_EQ(StatusText(NetCode("dnam")), "Example & Sons Gate 7");
    EXPECT_EQ(StatusText(NetCode("durn")), "uuid:00000000-0000-0000-0000-000000000003");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /rootDesc.xml", "GetExternalIPAddress",
                                                    "GetSpecificPortMappingEntry", "AddPortMapping(:3658/14400)",
                                                    "AddPortMapping(:3658/0)"}));

    // The first add, byte for byte, with this machine's address as the internal client.
    char client[16];
    NetText::Printf(client, sizeof client, "%a", NetConn::Status(NetCode("addr"), 0, nullptr, 0));
    std::string expected = NetTest::ReadText(std::string(QZ_TEST_DATA_DIR) + "/upnp/AddPortMapping.xml");
    expected.replace(expected.find("@CLIENT@"), 8, client);
    EXPECT_EQ(Logged("AddPortMapping", ".xml"), expected);
    EXPECT_EQ(Logged("AddPortMapping", ".hdr"), "\"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"");

    // The connection manager reports the mapped port.
    EXPECT_EQ(NetConn::Status(NetCode("upnp"), 0, nullptr, 0), 3658);

    // Texts in a body are escaped.
    ASSERT_EQ(Control(NetCode("gvar"), 0, "a<b&\"c'>"), 0);
    ASSERT_TRUE(RunUntilDone());
    EXPECT_NE(Logged("QueryStateVariable", ".xml").find("   <varName>a&lt;b&amp;&quot;c&apos;&gt;</varName>\r\n"),
              std::string::npos);
}

// Every command of the test macro, the service description among them (its relative URL made
// absolute); an existing mapping is deleted before it is added again.
TEST_F(UpnpPortMapperTest, TestMacroRunsEveryCommand) {
    StartGateway();
    ASSERT_TRUE(RunMacro(NetCode("test")));
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"GET /rootDesc.xml", "GET /WANIPCn.xml", "GetExternalIPAddress",
                                        "GetSpecificPortMappingEntry", "DeletePortMapping",
                                        "AddPortMapping(:3658/14400)", "DeletePortMapping",
                                        "AddPortMapping(:3658/14400)", "GetSpecificPortMappingEntry",
                                        "DeletePortMapping", "AddPortMapping(:0/14400)", "GetSpecificPortMappingEntry",
                                        "DeletePortMapping", "AddPortMapping(:3000/14400)",
                                        "GetSpecificPortMappingEntry", "DeletePortMapping"}));
    EXPECT_EQ(Status(NetCode("stat")) & (kAdded | kDeleted), kAdded | kDeleted);
}

// The gateway's refusals and the paths they take.
TEST_F(UpnpPortMapperTest, RefusalsTakeTheirPaths) {
    const int32_t host = int32_t(0xC0000201);  // 192.0.2.1
    // Unless told otherwise the query finds no mapping, so the add follows it at once.
    const std::string none = "GetSpecificPortMappingEntry=714";
    const struct {
        std::string mScript;
        int32_t mRemoteHost;
        int32_t mCommand;
        std::vector<std::string> mRequests;  // after the discovery's
        int32_t mStatus;                     // of the added and deleted bits
        int32_t mError;
    } cases[] = {
        {"GetSpecificPortMappingEntry=501", -1, NetCode("addp"),
         {"GetSpecificPortMappingEntry", "AddPortMapping(:3658/14400)"}, kAdded, 0},
        {"AddPortMapping=716", -1, NetCode("addp"), {"GetSpecificPortMappingEntry", "AddPortMapping(:3658/14400)"}, 0, 716},
        {"AddPortMapping=726", host, NetCode("addp"),
         {"GetSpecificPortMappingEntry", "AddPortMapping(192.0.2.1:3658/14400)", "AddPortMapping(:3658/14400)"}, kAdded, 0},
        {"AddPortMapping=718,718", -1, NetCode("addp"),
         {"GetSpecificPortMappingEntry", "AddPortMapping(:3658/14400)", "AddPortMapping(:3658/0)"}, 0, 718},
        {"AddPortMapping=718,718", host, NetCode("addp"),
         {"GetSpecificPortMappingEntry", "AddPortMapping(192.0.2.1:3658/14400)", "AddPortMapping(192.0.2.1:3658/0)",
          "AddPortMapping(:3658/0)"},
         kAdded, 0},
        // A gateway that keeps refusing is not asked without end.
        {"AddPortMapping=726,726,726,726", -1, NetCode("addp"),
         {"GetSpecificPortMappingEntry", "AddPortMapping(:3658/14400)", "AddPortMapping(:3658/0)"}, 0, 726},
        // A mapping found is deleted before the add.
        {"GetSpecificPortMappingEntry=200", -1, NetCode("addp"),
         {"GetSpecificPortMappingEntry", "DeletePortMapping", "AddPortMapping(:3658/14400)"}, kAdded | kDeleted, 0},
        {"DeletePortMapping=714", -1, NetCode("dprt"), {"DeletePortMapping"}, 0, 714},
        {"DeletePortMapping=200", -1, NetCode("dprt"), {"DeletePortMapping"}, kDeleted, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mScript);
        Stop();
        StartGateway({"--script", none, "--script", c.mScript});
        ASSERT_TRUE(RunMacro(NetCode("dscg")));
        Control(NetCode("host"), c.mRemoteHost);
        if (c.mCommand == NetCode("dprt")) {
            ASSERT_EQ(Control(c.mCommand), 0);
            ASSERT_TRUE(RunUntilDone());
        } else {
            ASSERT_TRUE(RunMacro(c.mCommand));
        }
        std::vector<std::string> requests = Requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[1], "GetExternalIPAddress");
        EXPECT_EQ(std::vector<std::string>(requests.begin() + 2, requests.end()), c.mRequests);
        EXPECT_EQ(Status(NetCode("stat")) & (kAdded | kDeleted), c.mStatus);
        EXPECT_EQ(Status(NetCode("lerr")), c.mError);
    }
}

// An answer is believed only from the device it names, and only for a connection device; either
// way it counts as an answer and the search goes on.
TEST_F(UpnpPortMapperTest, DiscoveryAnswersThatFindNoGateway) {
    for (const char* option : {"--location-host=127.0.0.2", "--device-type=WANDevice"}) {
        SCOPED_TRACE(option);
        Stop();
        const std::string text = option;
        StartGateway({text.substr(0, text.find('=')), text.substr(text.find('=') + 1)});
        ASSERT_EQ(Control(NetCode("macr"), NetCode("dscg")), 0);
        ASSERT_TRUE(NetTest::WaitFor([&] {
            NetConn::RunIdleCallbacks();
            return (Status(NetCode("stat")) & UpnpPortMapper::kAnswered) != 0;
        }));
        for (int i = 0; i < 20; ++i) UpnpPortMapper::Update(mMapper);
        EXPECT_EQ(Status(NetCode("disc")), 0);
        EXPECT_EQ(Status(NetCode("ctrl")), NetCode("disc"));
        EXPECT_EQ(Status(NetCode("done")), 0);
        EXPECT_EQ(mRelay->mSearches.size(), 1u);  // the next search waits for its period
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(Control(NetCode("abrt")), 0);
        EXPECT_EQ(Status(NetCode("idle")), 1);
    }
}

// Commands wait for what they need and for each other.
TEST_F(UpnpPortMapperTest, CommandsAreRefusedUntilTheyCanRun) {
    StartGateway();
    for (const int32_t selector : {NetCode("desc"), NetCode("sdsc"), NetCode("gadr"), NetCode("gprt"),
                                   NetCode("aprt"), NetCode("dprt"), NetCode("what")}) {
        EXPECT_EQ(Control(selector), -1) << selector;
    }
    EXPECT_EQ(Control(NetCode("macr"), NetCode("none")), -1);
    EXPECT_EQ(Control(NetCode("port"), 4000), 0);
    EXPECT_EQ(Status(NetCode("extp")), 4000);
    EXPECT_EQ(Status(NetCode("intp")), 4000);
    ASSERT_EQ(Control(NetCode("disc")), 0);
    EXPECT_EQ(Control(NetCode("disc")), -1);  // busy
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Status(NetCode("disc")), 1);
    EXPECT_EQ(Control(NetCode("gadr")), -1);  // no service before the description
    ASSERT_EQ(Control(NetCode("desc")), 0);
    EXPECT_EQ(Control(NetCode("gadr")), -1);  // busy
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Status(NetCode("stat")), UpnpPortMapper::kAnswered | UpnpPortMapper::kDescribed);
    EXPECT_EQ(Control(NetCode("gvar")), -1);  // needs the variable's name

    // A gateway gone away: the HTTP client's failure ends the command.
    mGateway.Stop();
    ASSERT_EQ(Control(NetCode("gadr")), 0);
    ASSERT_TRUE(RunUntilDone());
    EXPECT_LT(Status(NetCode("lerr")), 0);
    EXPECT_EQ(Status(NetCode("stat")), UpnpPortMapper::kAnswered | UpnpPortMapper::kDescribed);
}

// Requests go only to the gateway that answered: a description whose base or control URL names
// another host is ignored, and so is a service type that could carry more than itself into the
// SOAPAction header. A control URL naming the gateway itself in full is followed.
TEST_F(UpnpPortMapperTest, DescriptionsLeadOnlyToTheGatewayItself) {
    struct Case {
        const char* mName;
        std::vector<std::string> mOptions;
        bool mFollowed;
    } cases[] = {
        {"base elsewhere", {"--url-base", "http://192.0.2.1:{port}/"}, false},
        {"base by name", {"--url-base", "http://localhost:{port}/"}, false},
        {"control elsewhere", {"--control-url", "http://192.0.2.1:{port}/ctl/IPConn"}, false},
        {"type with a quote", {"--service-type", "urn:schemas-upnp-org:service:WANIPConnection:1\" x=\""}, false},
        {"type with a line", {"--service-type", "urn:schemas-upnp-org:service:WANIPConnection:1\r\nX-A: 1"}, false},
        {"type without version", {"--service-type", "urn:schemas-upnp-org:service:WANIPConnection"}, false},
        {"control in full", {"--control-url", "http://127.0.0.1:{port}/ctl/IPConn"}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        Stop();
        StartGateway(test.mOptions);
        ASSERT_EQ(Control(NetCode("disc")), 0);
        ASSERT_TRUE(RunUntilDone());
        ASSERT_EQ(Control(NetCode("desc")), 0);
        ASSERT_TRUE(RunUntilDone());
        EXPECT_EQ((Status(NetCode("stat")) & UpnpPortMapper::kDescribed) != 0, test.mFollowed);
        if (test.mFollowed) {
            ASSERT_EQ(Control(NetCode("gadr")), 0);
            ASSERT_TRUE(RunUntilDone());
            EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /rootDesc.xml", "GetExternalIPAddress"}));
        } else {
            EXPECT_EQ(Control(NetCode("gadr")), -1);
            EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /rootDesc.xml"}));
        }
    }
}

}  // namespace
