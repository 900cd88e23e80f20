// One whole frame of the demo's Home screen (the HUD, the level's progress bar and the eleven
// players) and of its Staff screen (a table with a header row and five cells for each member of the
// staff), the busiest two, with the tab bar, against the 33 ms budget of a frame at 30 frames a
// second: the game session's update with the UI host's frame as the program runs it (the game's UI
// binding over the UI manager: BeginFrame, the runtime's update and render walk, the host's batch
// and text fields drawn through OpenGL ES 1.1, the context the program creates, EndFrame), then
// glFinish, on Mesa's software renderer into a 480 x 320 framebuffer object. The bundle is the
// demo's movie archive with the demo's fonts; the session holds the demo's login, team and staff
// answers, given as the program gets them (the login, then the team, Home shown by the movie).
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
#include "bench/BenchRatios.h"
#include "core/io/Volume.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/IGameUi.h"
#include "game/ResponseDispatcher.h"
#include "game/screens/ZinGameUi.h"
#include "graphics/GraphicsContext.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11.h"
#include "net/game/HttpMgr.h"
#include "net/game/HttpRequest.h"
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

void Dispatch(int32_t id, const std::string& text) {
    // Tagged as the game tags what it sends: an answer of another round changes nothing.
    HttpRequest request(HttpRequest::kKindGet, "/bench", nullptr, id, nullptr, 1, true, 1, false, nullptr,
                        GameRequests::Tag());
    request.SetBody(text.data(), text.size());
    ResponseDispatcher::Dispatch(GameSession::Peek(), &request);
}

void BM_DemoFrame(benchmark::State& state, bool staffScreen) {
    const std::string answers = QZ_DEMO_ANSWERS;
    const std::string login = ReadFile(answers + "/login.json"), team = ReadFile(answers + "/team.json"),
                      staff = ReadFile(answers + "/staff.json");
    char folder[] = "/tmp/demo-frame-bench-XXXXXX";
    if (login.empty() || team.empty() || staff.empty() || !mkdtemp(folder) || !WriteBundle(folder) || !QZBench::MakeEglContextCurrent(1)) {
        state.SkipWithError("no answers, no bundle or no EGL context");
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

    QZ::IO::SetResourceFolder(folder);
    GameSession* session = GameSession::GetInstance();
    HttpMgr::Destroy();
    GameData data;
    GameConstants constants;
    GameData::SetInstance(&data);
    GameConstants::SetInstance(&constants);
    data.SetLoggedIn(true);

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
    // As on the program's road: the login answer, then the team's; the movie's poll (every 250 ms
    // of its time) then leaves Loading for Home with the HUD and the team's players in place.
    Dispatch(16, login);
    Dispatch(13, team);
    for (int i = 0; i < 15; ++i) frame();
    if (staffScreen) {
        // The staff screen, its rows filled by the ready event of the staff answer that follows.
        ui.CallFunction("GoStaff", nullptr, nullptr, 0, 0, nullptr);
        Dispatch(75, staff);
    }
    for (int i = 0; i < 5; ++i) frame();
    char row[256] = {};
    ZinGetVariableAsString("_level0.s3_0", row, sizeof row);
    if (staffScreen && !*row) state.SkipWithError("the staff screen has no rows");
    char teamValue[64] = {}, level[16] = {};
    ZinGetVariableAsString("_level0.team", teamValue, sizeof teamValue);
    ZinGetVariableAsString("_level0.hudLevel", level, sizeof level);
    if (!*teamValue || !*level) state.SkipWithError("Home has no team or no HUD");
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
