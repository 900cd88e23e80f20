// The catalogue's page cache, image loader and guest login against tools/fake_social_server.py
// over TLS, with the routes of tests/data/social.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/uikit/Renderer.h"

#include "store/catalogue/DMGImageLoader.h"
#include "store/catalogue/DMGLogin.h"
#include "tests/net/lib/CertScript.h"
#include "tests/net/lib/NetTestPeers.h"
#include "tests/store/CatalogueFixture.h"

namespace {

using namespace QZTest::Catalogue;
using Lines = std::vector<std::string>;

// Appends a [local] section to cfg and signs the server's certificate with a root made in the same
// run. The root section named by -extensions root is not defined here, so cfg must already hold
// it. Clients are given root.pem to trust, while the server presents local.pem with server.key.
// The names under subjectAltName must cover the host used in Server::Url, or the TLS name check
// fails.
inline constexpr char kCatalogueCertScript[] = R"(cat >> cfg <<'END'
[local]
basicConstraints = CA:FALSE
subjectAltName = DNS:localhost, IP:127.0.0.1
END
key root; key server
openssl req -x509 -config cfg -extensions root -key root.key -out root.pem -days 30 -subj "/O=Qz Store Test/CN=Qz Store Root"
openssl req -new -config cfg -key server.key -out server.csr -subj "/O=Qz Store Test/CN=localhost"
openssl x509 -req -in server.csr -CA root.pem -CAkey root.key -out local.pem -days 30 -sha256 \
  -extfile cfg -extensions local -set_serial 3 2>/dev/null
)";

// Runs the fake server as a child process and reads back what it received through its request log.
// The log and port file have fixed names inside dir, so two servers alive at once need separate
// directories.
class Server {
public:
    Server(const QZTest::TempDir& dir, const std::string& certs,
           const std::string& routes = QZ_TEST_DATA_DIR "/social/routes.json")
        : mLog(dir / "requests.log"), mPortFile(dir / "port") {
        mProcess.Start({QZTest::Python(), QZTest::ToolPath("fake_social_server.py"), "serve", "--routes", routes,
                        "--log", mLog, "--port-file", mPortFile, "--cert",
                        certs + "/local.pem", "--key", certs + "/server.key"},
                       dir / "server.err");
        // The server picks its port and reports it through the file, so no URL can be built before
        // this returns. A port of 0 means the server did not come up, and tests assert on that
        // before going further.
        mPort = NetTest::WaitForPortFile(mPortFile, mProcess);
    }
    // The host is the name "localhost" because the certificate carries it. Url("") gives the base
    // address without a trailing slash, which tests hand to CatalogueRun and also strip from
    // longer addresses by its length.
    std::string Url(const std::string& path) const { return "https://localhost:" + std::to_string(mPort) + path; }
    std::string Log() const { return NetTest::ReadText(mLog); }
    // Counts log lines that end with requestLine. The added newline keeps "REQUEST GET
    // /dmg/pic.png" from matching "REQUEST GET /dmg/pic.png?x=1&y=2". The start is not anchored,
    // so callers pass the line from "REQUEST" on.
    size_t Count(const std::string& requestLine) const {
        size_t count = 0;
        const std::string log = Log();
        for (size_t at = log.find(requestLine + "\n"); at != std::string::npos; at = log.find(requestLine + "\n", at + 1))
            ++count;
        return count;
    }
    // The body of the first request with that line, decoded from the log's hexadecimal.
    std::string Body(const std::string& requestLine) const {
        const std::string log = Log();
        const size_t request = log.find(requestLine + "\n");
        if (request == std::string::npos) return "";
        // The body is on the first line starting with "B " after the request line; the 3 skips the
        // newline, the letter and the space.
        const size_t start = log.find("\nB ", request) + 3;
        const std::string hex = log.substr(start, log.find('\n', start) - start);
        std::string body;
        // Two digits make one byte, so "7061" becomes "pa"; an odd digit at the end would be
        // dropped.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) body += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        return body;
    }
    int Port() const { return mPort; }

private:
    std::string mLog, mPortFile;
    NetTest::Process mProcess;
    // Stays 0 unless the port file gives a real port.
    int mPort = 0;
};

// Gives each test a running server with the shared routes. Certificates come from sDir, whereas
// the log, port file and other files of one test go to mWork.
class CatalogueService : public CertScriptTest<kCatalogueCertScript> {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no test reaches the null
        // mServer.
        if (!sMade) GTEST_SKIP() << "openssl could not make the certificates";
        mServer = std::make_unique<Server>(mWork, sDir->Path());
        ASSERT_NE(mServer->Port(), 0);
    }
    std::string RootPem() const { return *sDir / "root.pem"; }

    // Declared before mServer so that it is destroyed after it: the server goes away while the
    // directory holding its log still exists.
    QZTest::TempDir mWork;
    std::unique_ptr<Server> mServer;
};

// Built from the byte range, not from a C string, so zero bytes inside a PNG are kept and two
// images can be compared whole.
std::string FileText(const std::string& path) {
    const auto bytes = QZTest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(CatalogueService, PageImagesAreSavedAndTheRewrittenPageSurvivesARestart) {
    CatalogueRun run(0, mServer->Url(""), RootPem());
    // The single quotes are deliberately part of the string: the saved file's name is the MD5 of
    // the address as written inside url(...), quotes included.
    const std::string background = "'" + mServer->Url("/dmg/bg.png") + "'";
    // The page below spells this address with "&amp;", while the script reports it with "&". The
    // file name hashes the reported form, so the rewrite has to find the escaped spelling in the
    // page for the same image.
    const std::string reported = mServer->Url("/dmg/pic.png?x=1&y=2");
    const std::string page = "<html><body><div style=\"background-image:url(" + background + ")\">x</div><img src=\"" +
                             mServer->Url("/dmg/pic.png?x=1&amp;y=2") + "\"><img src=\"data:image/png;base64,AA\">" +
                             "</body></html>";
    // Stands in for a script engine with the two answers the page cache needs: the document's text
    // and a comma-separated list of image sources. The data: address contains a comma of its own,
    // and the page expected below still has that image unchanged.
    run.Dmg().SetWebScriptHook([&](const std::string& script) -> std::string {
        if (script == "document.documentElement.outerHTML") return page;
        if (script.find("document.images") != std::string::npos) return reported + ",data:image/png;base64,AA";
        return "";
    });

    // Leaving before any page was processed saves nothing.
    run.SetNetwork(Network::kNone);
    run.Start();
    run.mCore.mCatalogueHooks.ExitDMG();
    run.mCore.mCatalogueHooks.FlushDMGCache();
    EXPECT_FALSE(Exists(run.Caches() + "/cachedPage"));

    run.SetNetwork(Network::kWifi);
    run.Start();
    const std::string backgroundName = PythonMd5(background), pictureName = PythonMd5(reported);
    // Checks that Python really produced a digest; with an empty name the paths below would point
    // at the images folder itself.
    ASSERT_EQ(backgroundName.size(), 32u);
    const std::string rewritten = "<html><body><div style=\"background-image:url('images/" + backgroundName +
                                  "')\">x</div><img src=\"images/" + pictureName +
                                  "\"><img src=\"data:image/png;base64,AA\"></body></html>";
    ASSERT_TRUE(run.Dmg().CachedPage());
    EXPECT_EQ(*run.Dmg().CachedPage(), rewritten);
    // The rewritten page is available before its images are, so the queue must drain before the
    // files are read.
    run.mFoundation->Operations().WaitUntilAllOperationsAreFinished();
    const std::string image = FileText(QZ_TEST_DATA_DIR "/social/dmg_image.png");
    EXPECT_EQ(FileText(run.Caches() + "/images/" + backgroundName), image);
    EXPECT_EQ(FileText(run.Caches() + "/images/" + pictureName), image);
    // The quotes stay out of the request; the "&" goes as the page's script reported it.
    EXPECT_EQ(mServer->Count("REQUEST GET /dmg/bg.png"), 1u);
    EXPECT_EQ(mServer->Count("REQUEST GET /dmg/pic.png?x=1&y=2"), 1u);

    // Images already in Caches are not fetched again.
    run.Screen()->displayWebView(mServer->Url("/vantor-iphone-gameframe/moregames.jsp"));
    // Without this wait a repeated fetch could still be queued when the count is taken, and the
    // test would pass by accident.
    run.mFoundation->Operations().WaitUntilAllOperationsAreFinished();
    EXPECT_EQ(mServer->Count("REQUEST GET /dmg/bg.png"), 1u);

    // Module shutdown writes the page and forgets it; the next start reads it back, and the
    // offline catalogue shows it over the Caches folder.
    run.mCore.mCatalogueHooks.ExitDMG();
    run.mCore.mCatalogueHooks.ShutdownDMG();
    EXPECT_TRUE(Exists(run.Caches() + "/cachedPage"));
    EXPECT_FALSE(run.Dmg().CachedPage());
    run.Relaunch();
    run.mCore.mCatalogueHooks.LoadDMGCachedPage();
    ASSERT_TRUE(run.Dmg().CachedPage());
    EXPECT_EQ(*run.Dmg().CachedPage(), rewritten);
    run.SetNetwork(Network::kNone);
    run.Start();
    EXPECT_EQ(run.Web()->Html(), rewritten);
    // The trailing slash matters: relative sources such as "images/<name>" resolve inside Caches
    // because the base names a folder.
    EXPECT_EQ(run.Web()->BaseUrl(), "file://" + run.Caches() + "/");

    // A damaged file is reported and dropped.
    QZTest::WriteFileText(run.Caches() + "/cachedPage", "bplist00 damaged");
    run.Relaunch();
    run.mCore.mCatalogueHooks.LoadDMGCachedPage();
    EXPECT_FALSE(run.Dmg().CachedPage());
    EXPECT_EQ(run.mCore.mLog.back(), "Exception unarchiving 'cachedPage'!");
}

// The error is recognised from the document's own text, which the script hook supplies here. Such
// a page must not become the cached page, or it would be shown later as the offline catalogue.
TEST_F(CatalogueService, AnErrorPageFallsBackToTheOfflinePage) {
    CatalogueRun run(0, mServer->Url(""), RootPem());
    run.Dmg().SetWebScriptHook([](const std::string& script) -> std::string {
        return script == "document.documentElement.outerHTML" ? "<html><h2>HTTP ERROR 500</h2></html>" : "";
    });
    run.Start();
    EXPECT_TRUE(run.Screen()->showingLocalData);
    EXPECT_FALSE(run.Dmg().CachedPage());
    ASSERT_TRUE(run.Screen()->mAlert);
    EXPECT_EQ(run.Screen()->mAlert->Message(), "The games page could not be loaded.");
}

// Where the web view fetches nothing (the program's), the catalogue fetches its page: the served
// page shows at its own address with its links, its back link leaves; a page that cannot be
// fetched is the web view's failure, with the alert and the offline page.
TEST_F(CatalogueService, FetchedPagesShowWithTheirLinks) {
    // A directory of its own, because the fixture's server already writes requests.log and port in
    // mWork.
    QZTest::TempDir dir;
    // The page is pasted into a JSON string below, so it quotes its attributes with single quotes;
    // a double quote would end the string early.
    const std::string page = "<html><body><p><a href='https://games.example/kick?p=77'>Kick Mania</a></p>"
                             "<p><a href='javascript:back()'>Back to the game</a></p></body></html>";
    const std::string routes = R"({"routes": [{"path": "/vantor-iphone-gameframe/moregames.jsp", )"
                               R"("headers": {"Content-Type": "text/html"}, "body": ")" + page + R"("}]})";
    ASSERT_TRUE(QZTest::WriteFileText(dir / "routes.json", routes));
    Server server(dir, sDir->Path(), dir / "routes.json");
    ASSERT_NE(server.Port(), 0);
    {
        CatalogueRun run(0, server.Url(""), RootPem());
        run.Dmg().SetFetchesPages(true);
        run.Start();
        // Loading needs the loop to run, and the web view may not exist yet, hence the null test
        // before its links are read. On a timeout the server's log shows how far the load got.
        ASSERT_TRUE(run.mLoop.RunUntil([&] { return run.Web() && !run.Web()->Links().empty(); }, 10)) << server.Log();
        // Cuts the scheme, host and port off the shown address, leaving the path and query in the
        // form the server logs them.
        const std::string path = run.Web()->Url().substr(server.Url("").size());
        EXPECT_EQ(server.Count("REQUEST GET " + path), 1u) << run.Web()->Url();
        // rfind with position 0 can match at the very start alone, so this is a prefix test; the
        // remaining query fields are left open.
        EXPECT_EQ(run.Web()->Url().rfind(server.Url("/vantor-iphone-gameframe/moregames.jsp?gameid=12&"), 0), 0u);
        ASSERT_EQ(run.Web()->Links().size(), 2u);
        EXPECT_EQ(run.Web()->Links()[0].mUrl, "https://games.example/kick?p=77");
        EXPECT_FALSE(run.Screen()->showingLocalData);
        EXPECT_FALSE(run.Screen()->mAlert);
        // The catalogue refuses the back link's load and leaves.
        EXPECT_FALSE(run.Web()->TapLink("Back to the game"));
        EXPECT_EQ(run.Controller(), nullptr);
        EXPECT_EQ(run.mGameEvents, (std::vector<std::string>{"33 42"}));
    }
    // Port 1 is expected to have no listener, so the connection is refused quickly and the load
    // fails without waiting for a time limit.
    CatalogueRun closed(0, "https://localhost:1", RootPem());
    closed.Dmg().SetFetchesPages(true);
    closed.Start();
    ASSERT_TRUE(closed.mLoop.RunUntil([&] { return closed.Screen() && closed.Screen()->mAlert; }, 10));
    EXPECT_EQ(closed.Screen()->mAlert->Message(), "The games page could not be loaded.");
    EXPECT_TRUE(closed.Screen()->showingLocalData);
}

// The program's own web view answers the page cache's scripts: a fetched page's image elements
// (an absolute source and one relative to the page) are saved in Caches, and the cached page
// points at the saved files.
TEST_F(CatalogueService, AFetchedPagesImagesAreSavedForTheCachedPage) {
    QZTest::TempDir dir;
    const std::string image = QZ_TEST_DATA_DIR "/social/dmg_image.png";
    // The port is unknown until the server runs, so "portInBody" has the server put it in place of
    // {port}. From /vantor-iphone-gameframe/moregames.jsp the source ../dmg/bg.png resolves to
    // /dmg/bg.png. The last img has no source and must not upset the list.
    const std::string page = "<html><body><p><img src='https://localhost:{port}/dmg/pic.png?x=1&amp;y=2'></p>"
                             "<p><img src='../dmg/bg.png'><img></p></body></html>";
    const std::string routes =
        R"({"routes": [{"path": "/vantor-iphone-gameframe/moregames.jsp", "portInBody": true, )"
        R"("headers": {"Content-Type": "text/html"}, "body": ")" + page + R"("}, )"
        R"({"path": "/dmg/pic.png", "headers": {"Content-Type": "image/png"}, "bodyFile": ")" + image + R"("}, )"
        R"({"path": "/dmg/bg.png", "headers": {"Content-Type": "image/png"}, "bodyFile": ")" + image + R"("}]})";
    ASSERT_TRUE(QZTest::WriteFileText(dir / "routes.json", routes));
    Server server(dir, sDir->Path(), dir / "routes.json");
    ASSERT_NE(server.Port(), 0);
    CatalogueRun run(0, server.Url(""), RootPem());
    run.Dmg().SetFetchesPages(true);
    run.Start();
    // Waits for the page first and for the image queue afterwards, since the image downloads are
    // queued from the page's processing.
    ASSERT_TRUE(run.mLoop.RunUntil([&] { return run.Dmg().CachedPage().has_value(); }, 10)) << server.Log();
    run.mFoundation->Operations().WaitUntilAllOperationsAreFinished();
    // Names are hashed from the resolved absolute addresses with "&" unescaped, even for the image
    // the page names by a relative path.
    const std::string picture = server.Url("/dmg/pic.png?x=1&y=2"), background = server.Url("/dmg/bg.png");
    const std::string pictureName = PythonMd5(picture), backgroundName = PythonMd5(background);
    EXPECT_EQ(FileText(run.Caches() + "/images/" + pictureName), FileText(image));
    EXPECT_EQ(FileText(run.Caches() + "/images/" + backgroundName), FileText(image));
    EXPECT_EQ(server.Count("REQUEST GET /dmg/pic.png?x=1&y=2"), 1u);
    EXPECT_EQ(server.Count("REQUEST GET /dmg/bg.png"), 1u);
    // The page wrote the absolute source, which now names the saved file; the relative one stays.
    const std::string cached = *run.Dmg().CachedPage();
    EXPECT_NE(cached.find("src='images/" + pictureName + "'"), std::string::npos) << cached;
    EXPECT_EQ(cached.find("/dmg/pic.png"), std::string::npos) << cached;
    EXPECT_NE(cached.find("src='../dmg/bg.png'"), std::string::npos) << cached;
    run.mCore.mCatalogueHooks.ExitDMG();
    // Leaving and then flushing writes the file here because a page was processed; the same two
    // calls write nothing when none was.
    run.mCore.mCatalogueHooks.FlushDMGCache();
    EXPECT_TRUE(Exists(run.Caches() + "/cachedPage"));
}

// A server on the loopback that accepts connections (the system's backlog takes them) and never
// answers, as a stopped server does.
class SilentServer {
public:
    // Each step runs only if the one before succeeded, and a failure leaves mPort at 0 for the
    // test to notice. The zeroed sin_port asks the system for a free port, which getsockname then
    // reads back. The class never calls accept: the kernel completes the TCP connection, and the
    // client waits for bytes that do not come.
    SilentServer() {
        mFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (mFd < 0 || bind(mFd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(mFd, 8) != 0 ||
            getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        mPort = ntohs(address.sin_port);
    }
    ~SilentServer() {
        // The descriptor is also closed when bind or listen failed, since mFd is then already set;
        // -1 means socket itself failed.
        if (mFd >= 0) close(mFd);
    }
    int Port() const { return mPort; }

private:
    int mFd = -1;
    int mPort = 0;
};

// The page of a silent server: while it loads, the large white activity indicator turns in the
// middle of the black page; the load ends within its limit with the alert over the offline page.
TEST_F(CatalogueService, ASilentServerShowsTheIndicatorUntilTheLoadFailsWithinItsLimit) {
    SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    // With https the client connects, sends its first handshake message and gets no reply, so the
    // load can end only through its time limit.
    CatalogueRun run(0, "https://localhost:" + std::to_string(silent.Port()), RootPem());
    // The program keeps the platform's limit for a request.
    EXPECT_EQ(run.Dmg().PageLoadLimit(), 60);
    run.Dmg().SetFetchesPages(true);
    // Three seconds keeps the test short while leaving ample time to look at the loading state
    // first.
    const double limit = 3;
    run.Dmg().SetPageLoadLimit(limit);
    // Taken before Start so that the measured time covers the whole load; the steady clock is not
    // moved by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    run.Start();
    // A condition that is never true just runs the loop for 0.3 seconds, well inside the 3-second
    // limit, so the page is still loading when the indicator is examined.
    run.mLoop.RunUntil([] { return false; }, 0.3);
    ASSERT_NE(run.Screen(), nullptr);
    ASSERT_FALSE(run.Screen()->mAlert);
    const auto& indicator = run.Screen()->indicator;
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->IsAnimating());
    EXPECT_EQ(indicator->Style(), UI::ActivityIndicatorStyle::kWhiteLarge);
    // The page's centre is x = 320 / 2 = 160 and y = 45 + 384 / 2 = 237; half of 60 less on each
    // axis gives 130 and 207.
    EXPECT_EQ(indicator->Frame(), UI::Rect::Make(130, 207, 60, 60));  // the middle of the page (0, 45, 320, 384)
    UI::Renderer renderer(run.mApp->Text());
    ASSERT_TRUE(renderer.Render(*run.Controller()->window));
    // Keeps the first three components of a pixel, so the comparisons below are on colour alone.
    const auto rgb = [&renderer](int x, int y) {
        const std::vector<uint8_t> pixel = renderer.PixelAt(x, y);
        return std::vector<uint8_t>(pixel.begin(), pixel.begin() + 3);
    };
    // This point is 13 above the centre (160, 237).
    EXPECT_EQ(rgb(160, 224), (std::vector<uint8_t>{255, 255, 255}));  // the wheel's top spoke
    EXPECT_EQ(rgb(160, 237), (std::vector<uint8_t>{0, 0, 0}));        // its hub: the page's black
    // At x = 100 the point lies left of the indicator's frame, which starts at 130, so the page
    // around it is checked too.
    EXPECT_EQ(rgb(100, 237), (std::vector<uint8_t>{0, 0, 0}));

    // The wait allows 33 seconds although the load must end in under 13, so a late alert is
    // reported as a slow load and not as a missing one.
    ASSERT_TRUE(run.mLoop.RunUntil([&] { return run.Screen()->mAlert != nullptr; }, limit + 30));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(took, limit + 10);
    EXPECT_EQ(run.Screen()->mAlert->Message(), "The games page could not be loaded.");
    EXPECT_TRUE(run.Screen()->showingLocalData);
}

// Queues a failing image ahead of a good one: the failing one must be given up after five
// requests, leave no file, and not stop the other from being saved.
TEST_F(CatalogueService, TheImageLoaderTriesAFailingImageFiveTimes) {
    CatalogueRun run(0, mServer->Url(""), RootPem());
    QZ::Store::DMGImageLoader loader(*run.mStore);
    loader.addImage(mServer->Url("/dmg/broken.png"), "BROKEN");
    loader.addImage(mServer->Url("/dmg/pic.png"), "GOOD");
    EXPECT_FALSE(loader.imgLoadingFinished());
    // Each turn moves the loop's timers on by 0.05 seconds, then lets a started request finish
    // before the next turn. The turn limit, 2000 × 0.05 = 100 seconds of timer time, ends the test
    // if the loader never finishes.
    for (int turn = 0; turn < 2000 && !loader.imgLoadingFinished(); ++turn) {
        run.mLoop.Advance(0.05);
        run.mLoop.RunUntil([&] { return !loader.requestStarted(); }, 5);
    }
    EXPECT_TRUE(loader.imgLoadingFinished());
    EXPECT_EQ(mServer->Count("REQUEST GET /dmg/broken.png"), 5u);
    EXPECT_FALSE(Exists(run.Caches() + "/images/BROKEN"));
    EXPECT_EQ(FileText(run.Caches() + "/images/GOOD"), FileText(QZ_TEST_DATA_DIR "/social/dmg_image.png"));
}

// Entries planted in Caches do not steer the image writer: a link or a FIFO under the names its
// temporary files take is left alone (never followed, never waited on), a link under the image's
// own name is replaced rather than written through, and an "images" that is a link is refused.
TEST_F(CatalogueService, PlantedLinksAndFifosInCachesDoNotSteerTheImageWriter) {
    CatalogueRun run(0, mServer->Url(""), RootPem());
    const std::string images = run.Caches() + "/images", victim = mWork.Path() + "/victim";
    QZTest::WriteFileText(victim, "keep");
    // The folder has to exist before anything can be planted in it.
    ASSERT_TRUE(QZ::Store::MakeCatalogueImagesFolder(run.Caches()));
    // Rebuilds the writer's temporary name, image name plus process id plus a counter. The writer
    // runs in this same process, so getpid gives the same number. Counters 0 and 1 are occupied
    // below, which pushes it on to 2.
    const std::string temporary = images + "/GOOD.tmp" + std::to_string(getpid()) + "-";
    ASSERT_EQ(symlink(victim.c_str(), (temporary + "0").c_str()), 0);
    // Opening a FIFO for writing normally blocks until a reader appears, so a writer that simply
    // opened this name would hang the test.
    ASSERT_EQ(mkfifo((temporary + "1").c_str(), 0600), 0);
    ASSERT_EQ(symlink(victim.c_str(), (images + "/GOOD").c_str()), 0);
    QZ::Store::DMGImageLoader loader(*run.mStore);
    loader.addImage(mServer->Url("/dmg/pic.png"), "GOOD");
    for (int turn = 0; turn < 200 && !loader.imgLoadingFinished(); ++turn) {
        run.mLoop.Advance(0.05);
        run.mLoop.RunUntil([&] { return !loader.requestStarted(); }, 5);
    }
    ASSERT_TRUE(loader.imgLoadingFinished());
    struct stat info {};
    // lstat describes the entry itself; stat would follow a link and report the victim as a
    // regular file, hiding a link left in place.
    ASSERT_EQ(lstat((images + "/GOOD").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(FileText(images + "/GOOD"), FileText(QZ_TEST_DATA_DIR "/social/dmg_image.png"));
    EXPECT_EQ(FileText(victim), "keep");
    ASSERT_EQ(lstat((temporary + "0").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(lstat((temporary + "1").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_FALSE(Exists(temporary + "2"));  // the one it wrote is renamed away

    const std::string elsewhere = mWork.Path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    // Moves the real folder aside so that a link can take its name. The link leads to an existing,
    // writable directory, so a write that followed it would succeed and leave PIC there.
    ASSERT_EQ(rename(images.c_str(), (images + ".old").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), images.c_str()), 0);
    EXPECT_FALSE(QZ::Store::WriteCatalogueImage(run.Caches(), "PIC", QZ::Platform::Foundation::Bytes{1, 2, 3}));
    EXPECT_FALSE(Exists(elsewhere + "/PIC"));
    // None of these names a plain file inside the images folder; "../PIC" would land beside it,
    // which the check after the loop looks for. mWork is passed as the Caches folder because
    // run.Caches() now has a linked "images" and would be refused for that reason alone.
    for (const char* name : {"", ".", "..", "../PIC"}) {
        EXPECT_FALSE(QZ::Store::WriteCatalogueImage(mWork.Path(), name, QZ::Platform::Foundation::Bytes{1})) << name;
    }
    EXPECT_FALSE(Exists(mWork.Path() + "/PIC"));
}

// The machine's hardware addresses, as "AA-BB-..." and "aa:bb:...".
Lines HardwareAddresses() {
    Lines found;
    DIR* net = opendir("/sys/class/net");
    if (!net) return found;
    while (dirent* entry = readdir(net)) {
        std::ifstream in(std::string("/sys/class/net/") + entry->d_name + "/address");
        std::string address;
        // Six two-digit pairs and five colons make 17 characters. Entries without a readable
        // address, such as "." and "..", are passed over, as is the all-zero address, which
        // identifies no hardware.
        if (!(in >> address) || address.size() != 17 || address == "00:00:00:00:00:00") continue;
        found.push_back(address);
        std::string upper = address;
        // Turns "0a:1b" into "0A-1B". The cast is needed because toupper is undefined for negative
        // char values.
        for (char& c : upper) c = c == ':' ? '-' : char(std::toupper(static_cast<unsigned char>(c)));
        found.push_back(upper);
    }
    closedir(net);
    return found;
}

TEST_F(CatalogueService, GuestLoginOnceWithAnInstallSecret) {
    const std::string loginLine = "REQUEST POST /vantor-rest/auth/login";
    {
        // A refused login keeps no flag.
        CatalogueRun refused(0, mServer->Url("/refused"), RootPem());
        refused.mCore.mCatalogueHooks.LoginDMG(12);
        EXPECT_TRUE(refused.mLoop.RunUntil([&] { return refused.Dmg().Login() == nullptr; }, 10));
        // Shows that the request really reached the server, so the missing flag below is the
        // result of the refusal and not of a login that was never sent.
        EXPECT_EQ(mServer->Count("REQUEST POST /refused/vantor-rest/auth/login"), 1u);
        EXPECT_FALSE(Exists(refused.Docs() + "/loggedIn"));
        // Over plain http the secret never leaves.
        CatalogueRun plain(0, "http://127.0.0.1:" + std::to_string(mServer->Port()), RootPem());
        plain.mCore.mCatalogueHooks.LoginDMG(12);
        // Checked without running the loop: no login object remains after the call, so nothing is
        // left waiting to be sent.
        EXPECT_EQ(plain.Dmg().Login(), nullptr);
        EXPECT_FALSE(Exists(plain.Docs() + "/loggedIn"));
    }
    CatalogueRun run(0, mServer->Url(""), RootPem());
    // The space makes the form encoding matter; the parsed body must give it back unchanged.
    run.mCore.mDeviceId = "device 1";
    run.mCore.mCatalogueHooks.LoginDMG(12);
    ASSERT_TRUE(run.mLoop.RunUntil([&] { return run.Dmg().Login() == nullptr; }, 10));
    EXPECT_TRUE(Exists(run.Docs() + "/loggedIn"));
    const std::optional<std::string> secret = run.mFoundation->Secrets().Get(QZ::Store::DMGLogin::kSecretKey);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->size(), 32u);
    // The refused attempt was logged as /refused/vantor-rest/auth/login, which does not contain
    // this whole request line, so the body found belongs to the accepted login.
    const std::string body = mServer->Body(loginLine);
    // Python decodes the form independently of the code under test. Fields print in the order they
    // first appear, and repeated ones are joined with "|", so a reordered, duplicated or
    // additional non-empty field changes the output.
    const auto parsed = QZTest::RunCommand(
        {QZTest::Python(), "-c",
         "import sys,urllib.parse as u\nfor k,v in u.parse_qs(sys.argv[1]).items(): print(k+'='+'|'.join(v))", body});
    EXPECT_EQ(parsed.mOutput, "socialid=device 1\npassword=" + *secret +
                                  "\nnetworkname=apple\nscreenname=guest\ngameid=12\nclienttype=iphone\n");
    for (const std::string& address : HardwareAddresses()) EXPECT_EQ(body.find(address), std::string::npos) << address;
    // The secret is sent to the server but must not appear in the core's log.
    for (const std::string& line : run.mCore.mLog) EXPECT_EQ(line.find(*secret), std::string::npos) << line;

    // Accepted once: the next login finds the flag and sends nothing.
    run.mCore.mCatalogueHooks.LoginDMG(12);
    EXPECT_EQ(run.Dmg().Login(), nullptr);
    // Gives a wrongly started request 0.3 seconds to reach the server before the count is taken.
    run.mLoop.RunUntil([] { return false; }, 0.3);
    EXPECT_EQ(mServer->Count(loginLine), 1u);
}

}  // namespace
