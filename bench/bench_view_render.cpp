// A full redraw of a 200-view screen (labels, images, table cells) by the view layer's Cairo
// renderer, against the 33 ms budget of a frame at 30 frames a second. The printed ratio is the
// budget over the redraw's time: the redraw takes 1/ratio of a frame (goal: below 0.15, a ratio
// above 6.7).

#include <chrono>

#include "bench/BenchRatios.h"
#include "platform/uikit/Renderer.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/TableView.h"

namespace {

using namespace QZ::Platform::UI;

std::shared_ptr<Window> Screen200() {
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    window->SetBackgroundColor(Color::White());
    std::vector<uint8_t> rgba(32 * 32 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
    auto image = Image::FromPixels(32, 32, rgba);
    for (int i = 0; i < 50; ++i) {
        const double y = (i % 10) * 48;
        auto cell = std::make_shared<TableViewCell>("Cell");
        cell->SetFrame(Rect::Make((i / 10) * 64, y, 64, 48));
        cell->SetSelected(i % 7 == 0);
        cell->TextLabel().SetFrame(Rect::Make(0, 24, 64, 24));
        cell->TextLabel().SetText("Row " + std::to_string(i));
        cell->TextLabel().SetFont(Font::SystemFont(12));
        auto picture = std::make_shared<ImageView>(Rect::Make(2, 2, 20, 20));
        picture->SetImage(image);
        auto name = std::make_shared<Label>(Rect::Make(24, 2, 40, 20));
        name->SetText("Player " + std::to_string(i));
        name->SetFont(Font::BoldSystemFont(10));
        cell->AddSubview(picture);
        cell->AddSubview(name);
        window->AddSubview(cell);  // 4 views a cell with its text label: 200 in all
    }
    return window;
}

void Redraw(benchmark::State& state) {
    TextMetrics text;
    Renderer renderer(text);
    auto window = Screen200();
    int frame = 0;
    for (auto _ : state) {
        window->SetTag(++frame);  // a change, so each turn draws everything
        const auto start = std::chrono::steady_clock::now();
        renderer.Render(*window);
        benchmark::DoNotOptimize(renderer.Pixels().data());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void FrameBudget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 30);
}

BENCHMARK(Redraw)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(FrameBudget)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) { return QZBench::RunWithRatios(argc, argv, "Redraw", "FrameBudget", "frame-budget"); }
