// One frame of the demo's staff screen against the 33 ms budget of a frame at 30 frames a second:
// the game session's update (its timers, the popup scheduler, the HUD refresh) with the UI
// runtime's update and render walk of the demo's "MainMenu" movie at its Staff screen (a table of
// the demo's staff: a header row and a row of five cells per member), through a host that only counts its draws: no GL drawing. The
// session holds the demo's team and staff answers. "budget" is the frame's share (goal: below
// 0.06), "ratio" its inverse.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/BenchRatios.h"
#include "bench/ZinCountingHost.h"
#include "game/GameConstants.h"
#include "game/GameData.h"
#include "game/GameRequests.h"
#include "game/GameSession.h"
#include "game/IGameUi.h"
#include "game/ResponseDispatcher.h"
#include "game/screens/ZinGameUi.h"
#include "net/game/HttpMgr.h"
#include "net/game/HttpRequest.h"
#include "tools/demobundle/DemoMovie.h"
#include "zin/display/ZinMovieLoader.h"
#include "zin/display/ZinPlayer.h"
#include "zin/display/ZinRender.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinMemoryPool.h"
#include "zin/vm/ZinRuntime.h"

namespace {

DemoBundle::MainMenuImages gImages;

// The game's UI binding with the runtime's own update and render walk in place of the host's frame.
class WalkOnlyUi final : public ZinGameUi {
public:
    QZ::Graphics::IOpenGLES11* GetGraphics() const override { return nullptr; }
    void BeginFrame() override {}
    void Update(int32_t elapsedMs) override { ZinUpdate(elapsedMs, ~0u); }
    void EndFrame() override { ZinRender(33, ~0u); }
};

std::string DemoAnswer(const char* name) {
    std::ifstream in(std::string(QZ_DEMO_ANSWERS) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Dispatch(int32_t id, const std::string& text) {
    // Tagged as the game tags what it sends: an answer of another round changes nothing.
    HttpRequest request(HttpRequest::kKindGet, "/bench", nullptr, id, nullptr, 1, true, 1, false, nullptr,
                        GameRequests::Tag());
    request.SetBody(text.data(), text.size());
    ResponseDispatcher::Dispatch(GameSession::Peek(), &request);
}

void BM_StaffFrame(benchmark::State& state) {
    const std::string team = DemoAnswer("team.json"), staff = DemoAnswer("staff.json");
    if (!DemoBundle::BuildMainMenu(gImages) || team.empty() || staff.empty()) {
        state.SkipWithError("no movie or no answers");
        return;
    }
    GameSession* session = GameSession::GetInstance();
    HttpMgr::Destroy();
    GameData data;
    GameConstants constants;
    GameData::SetInstance(&data);
    GameConstants::SetInstance(&constants);
    data.SetLoggedIn(true);
    Dispatch(13, team);

    QZBench::ZinCountingHost host(gImages.mRecord, gImages.mConstants);
    WalkOnlyUi ui;
    SetGameUi(&ui);
    ui.RegisterLocalManagerObject();
    ZinLoadMovie("MainMenu", "_level0");
    for (int i = 0; i < 5; ++i) session->Update(33);
    // The staff screen, its rows filled by the ready event of the staff answer that follows.
    ui.CallFunction("GoStaff", nullptr, nullptr, 0, 0, nullptr);
    Dispatch(75, staff);
    for (int i = 0; i < 5; ++i) session->Update(33);
    char row[256] = {};
    ZinGetVariableAsString("_level0.s3_0", row, sizeof row);
    if (!*row) state.SkipWithError("the staff screen has no rows");
    host.ResetDraws();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        session->Update(33);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["draws/frame"] = double(host.Draws()) / double(state.iterations());
    SetGameUi(nullptr);
    GameData::SetInstance(nullptr);
    GameConstants::SetInstance(nullptr);
    GameSession::Destroy();
}

void BM_FrameBudget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 30);
}

}  // namespace

BENCHMARK(BM_StaffFrame)->Name("Frame/DemoStaffScreen")->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5);
BENCHMARK(BM_FrameBudget)->Name("FrameBudget/DemoStaffScreen")->Unit(benchmark::kMicrosecond)->UseManualTime()->Repetitions(5);

int main(int argc, char** argv) {
    QZBench::RatioPairing pairing{"Frame/", "FrameBudget/", "frame-budget"};
    pairing.budgetFraction = true;
    return QZBench::RunWithRatios(argc, argv, {pairing});
}
