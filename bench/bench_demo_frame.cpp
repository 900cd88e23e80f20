// One whole frame of the demo's Home screen (the HUD, the level's progress bar and the eleven
// players) and of its Staff screen (a table with a header row and five cells for each member of the
// staff), the busiest two, with the tab bar, against the 33 ms budget of a frame at 30 frames a
// second: the game session's update with the UI host's frame as the program runs it (the game's UI
// binding over the UI manager: BeginFrame, the runtime's update and render walk, the host's batch
// and text fields drawn through OpenGL ES 1.1, the context the program creates, EndFrame), then
// glFinish, on Mesa's software renderer into a 480 x 320 framebuffer object. The bundle is the
// demo's movie archive with the demo's fonts; the game comes up as the program's does after its
// automatic sign-in: the person signed in, the login sent to the demo's game server (a real peer
// over TLS, tools/fake_game_server.py with the demo's routes), whose answers (the login, then the
// start data: constants, team, daily reward, objectives, store, staff, training) take the movie
// from Loading to Home.
// "budget" is the frame's share (goal: below 0.25), "ratio" its inverse.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchEgl.h"
#include "bench/BenchFramebuffer.h"
#include "bench/BenchGameServer.h"
#include "bench/BenchRatios.h"
#include "core/io/Volume.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/IGameUi.h"
#include "game/screens/IScreenGlue.h"
#include "game/screens/ScreensContext.h"
#include "game/screens/ZinGameUi.h"
#include "graphics/GraphicsContext.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11.h"
#include "net/game/DownloadTracker.h"
#include "platform/image/PngWriter.h"
#include "tools/demobundle/DemoMovie.h"
#include "zin/display/ZinPlayer.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// MainBundle/ with flash/MainMenu.big and the two fonts the demo bundle carries.
bool WriteBundle(const std::string& root) {
    const std::vector<uint8_t> archive = DemoBundle::MainMenuArchive();
    const std::string fonts = "/usr/share/fonts/truetype/dejavu/";
    const std::string sans = ReadFile(fonts + "DejaVuSans.ttf"), bold = ReadFile(fonts + "DejaVuSans-Bold.ttf");
    ::mkdir((root + "/MainBundle").c_str(), 0755);
    ::mkdir((root + "/MainBundle/flash").c_str(), 0755);
    return !archive.empty() && !sans.empty() && !bold.empty() &&
           WriteFile(root + "/MainBundle/flash/MainMenu.big", std::string(archive.begin(), archive.end())) &&
           WriteFile(root + "/MainBundle/DejaVuSans.ttf", sans) && WriteFile(root + "/MainBundle/DejaVuSans-Bold.ttf", bold);
}

// The screens' glue as the program's start-up leaves it after the automatic sign-in.
class SignedInGlue final : public IScreenGlue {
public:
    bool AppIsUserLoggedIn() override { return true; }
    bool AppIsLoginEnded() override { return true; }
};

bool HasValue(const char* variable) {
    char value[256] = {};
    ZinGetVariableAsString(variable, value, sizeof value);
    return *value != 0;
}

void BM_DemoFrame(benchmark::State& state, bool staffScreen) {
    char folder[] = "/tmp/demo-frame-bench-XXXXXX";
    const std::string authority = ReadFile(std::string(QZ_DEMO_DIR) + "/MainBundle/cert.pem");
    if (authority.empty() || !mkdtemp(folder) || !WriteBundle(folder) ||
        !WriteFile(std::string(folder) + "/MainBundle/cert.pem", authority) || !QZBench::MakeEglContextCurrent(1)) {
        state.SkipWithError("no demo certificates, no bundle or no EGL context");
        return;
    }
    QZBench::DemoGameServer server(folder, QZ_DEMO_DIR, QZ_SOURCE_DIR);
    if (server.Port() == 0) {
        state.SkipWithError("the demo's game server did not start");
        return;
    }
    ICoreAllocator* allocator = QZ::Allocator::GetDefaultAllocator();
    QZ::Graphics::IGraphicsContext* context =
        QZ::Graphics::CreateGraphicsContext(QZ::Graphics::kContextOpenGLES11, 5, allocator);
    auto* gl = context ? static_cast<QZ::Graphics::IOpenGLES11*>(context->AsInterface(QZ::Graphics::kIOpenGLES11Name)) : nullptr;
    if (!gl) {
        state.SkipWithError("no OpenGL ES 1.1 context");
        return;
    }
    QZBench::OffscreenFramebuffer buffers = QZBench::BindOffscreenFramebuffer(gl, 480, 320);
    gl->glViewport(0, 0, 480, 320);

    // The bundle's authority is read by the HTTP manager the session creates.
    QZ::IO::SetResourceFolder(folder);
    GameSession* session = GameSession::GetInstance();
    session->SetHomeServer(server.Base().c_str());
    GameData data;
    GameConstants constants;
    GameData::SetInstance(&data);
    GameConstants::SetInstance(&constants);
    SignedInGlue glue;
    ScreensContext screens;
    screens.SetGlue(&glue);
    ScreensContext::Install(&screens);

    // The UI host started as the program's start-up starts it.
    ZinGameUi ui;
    SetGameUi(&ui);
    ui.SetGraphics(gl);
    ui.SetAllocator(allocator);
    ui.Init(480, 320);
    ui.AddListener();
    ui.SetShouldLoop(true);
    ui.SetupRenderState();
    ui.ImageCacheInit();
    ui.InstallBitmapDrawer();
    ui.LoadMovie("MainMenu");
    ui.SetShouldLoop(true);
    ui.RegisterLocalManagerObject();
    const auto frame = [&] {
        session->Update(33);
        gl->glFinish();
    };
    for (int i = 0; i < 5; ++i) frame();
    // As on the program's road: the login, whose answer asks for the start data; the movie's poll
    // (every 250 ms of its time) leaves Loading for Home once they are in, with the HUD and the
    // team's players in place. Frames until then, for at most 30 seconds.
    GameRequests::SendLogin("bench-device", "1001", "", "", "", "bench-token", "", 0, false);
    const auto until = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) frame();
        return done();
    };
    const bool home = until([] {
        return DownloadTracker::Instance()->GetProgressPercent() == 100 && HasValue("_level0.team") &&
               HasValue("_level0.hudLevel");
    });
    for (int i = 0; i < 15; ++i) frame();
    if (!home) state.SkipWithError("Home has no team or no HUD");
    // The staff screen, its rows filled by the ready event of the staff answer.
    if (staffScreen) {
        ui.CallFunction("GoStaff", nullptr, nullptr, 0, 0, nullptr);
        if (!until([] { return HasValue("_level0.s3_0"); })) state.SkipWithError("the staff screen has no rows");
    }
    for (int i = 0; i < 5; ++i) frame();
    // Something was drawn: the frame is not one colour.
    std::vector<uint32_t> pixels(480 * 320);
    gl->glReadPixels(0, 0, 480, 320, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    size_t differing = 0;
    for (uint32_t pixel : pixels) differing += pixel != pixels[0];
    if (differing < 1000) state.SkipWithError("the frame shows nothing");
    // DEMO_FRAME_PNG=DIR keeps the frame measured as DIR/home.png or DIR/staff.png, to look at.
    if (const char* shots = std::getenv("DEMO_FRAME_PNG")) {
        std::vector<uint32_t> topDown(pixels.size());
        for (size_t y = 0; y < 320; ++y) std::copy_n(&pixels[(319 - y) * 480], 480, &topDown[y * 480]);
        const std::string path = std::string(shots) + (staffScreen ? "/staff.png" : "/home.png");
        if (!QZ::Platform::WritePng(path.c_str(), reinterpret_cast<const uint8_t*>(topDown.data()), 480, 320))
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    ui.RemoveListener();
    ui.Shutdown();
    ui.ImageCacheClear();
    SetGameUi(nullptr);
    ScreensContext::Install(nullptr);
    GameData::SetInstance(nullptr);
    GameConstants::SetInstance(nullptr);
    GameSession::Destroy();
    QZ::IO::SetResourceFolder(nullptr);
    QZBench::DeleteOffscreenFramebuffer(gl, buffers);
    QZ::Graphics::DestroyGraphicsContext(context, allocator);
    std::system((std::string("rm -rf ") + folder).c_str());
}

void BM_FrameBudget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 30);
}

}  // namespace

BENCHMARK_CAPTURE(BM_DemoFrame, home, false)->Name("Frame/DemoHomeScreenDrawn")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);
BENCHMARK_CAPTURE(BM_DemoFrame, staff, true)->Name("Frame/DemoStaffScreenDrawn")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);
BENCHMARK(BM_FrameBudget)->Name("FrameBudget/DemoHomeScreenDrawn")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);
BENCHMARK(BM_FrameBudget)->Name("FrameBudget/DemoStaffScreenDrawn")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

int main(int argc, char** argv) {
    QZBench::RatioPairing pairing{"Frame/", "FrameBudget/", "frame-budget"};
    pairing.budgetFraction = true;
    return QZBench::RunWithRatios(argc, argv, {pairing});
}
