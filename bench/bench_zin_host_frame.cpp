// One whole UI frame through the host on Mesa's software renderer: the manager's BeginFrame, update
// and render of the 1,000-clip benchmark movie loaded from its archive (each shape a solid quad of
// the geometry member), the host's batch sent to OpenGL ES 1.1, EndFrame and glFinish, into a
// 480 x 320 framebuffer object. Printed against the 33 ms budget of a frame at 30 frames a second:
// "ratio" is the budget over the frame, "budget" the frame's share of it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchEgl.h"
#include "bench/BenchFramebuffer.h"
#include "bench/BenchRatios.h"
#include "bench/ZinBenchMovie.h"
#include "core/io/Volume.h"
#include "graphics/GraphicsContext.h"
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11.h"
#include "tools/moviebuilder/ArchiveBuilder.h"
#include "zin/host/QZMZinManager.h"

namespace {

namespace MB = MovieBuilder;

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The bundle: MainBundle/flash/Bench.big with the movie's images and a quad for its shape.
bool WriteBundle(const std::string& root) {
    int32_t shape = 0;
    const MB::Movie movie = QZBench::BuildThousandClipMovie(&shape);
    std::vector<uint8_t> record, constants;
    if (!movie.Build(&record, &constants)) return false;
    MB::GeoPart quad;
    quad.vertices = {0, 0, 0, 10, 10, 10, 10, 10, 10, 0, 0, 0};
    quad.colour = 0xFF3080C0;
    const std::vector<uint8_t> archive = MB::BuildArchive({{"Bench.zin", record, true},
                                                           {"Bench.const", constants, true},
                                                           {"Bench.geo", MB::BuildGeometry({{uint32_t(shape), {quad}}}), true}});
    ::mkdir((root + "/MainBundle").c_str(), 0755);
    ::mkdir((root + "/MainBundle/flash").c_str(), 0755);
    return WriteBytes(root + "/MainBundle/flash/Bench.big", archive);
}

void BM_HostFrame(benchmark::State& state) {
    char folder[] = "/tmp/zin-host-bench-XXXXXX";
    if (!mkdtemp(folder) || !WriteBundle(folder) || !QZBench::MakeEglContextCurrent(1)) {
        state.SkipWithError("no bundle or no EGL context");
        return;
    }
    ICoreAllocator* allocator = QZ::Allocator::GetDefaultAllocator();
    QZ::Graphics::IGraphicsContext* context = QZ::Graphics::CreateGraphicsContext(QZ::Graphics::kContextOpenGLES11, 5, allocator);
    auto* gl = context ? static_cast<QZ::Graphics::IOpenGLES11*>(context->AsInterface(QZ::Graphics::kIOpenGLES11Name)) : nullptr;
    if (!gl) {
        state.SkipWithError("no OpenGL ES 1.1 context");
        return;
    }
    QZBench::OffscreenFramebuffer buffers = QZBench::BindOffscreenFramebuffer(gl, 480, 320);

    QZ::IO::SetResourceFolder(folder);
    QZMZinManager* manager = QZMZinManager::GetInstance();
    manager->SetGraphics(gl);
    manager->SetAllocator(allocator);
    manager->Init(480, 320);
    manager->SetupRenderState();
    manager->LoadMovie("Bench");
    auto frame = [&] {
        manager->BeginFrame();
        manager->Update(33);
        manager->EndFrame();
        gl->glFinish();
    };
    for (int i = 0; i < 5; ++i) frame();
    if (manager->GetState() != QZMZinManager::kStateRunning) state.SkipWithError("the movie did not load");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    manager->Shutdown();
    manager->SetGraphics(nullptr);
    QZ::IO::SetResourceFolder(nullptr);
    QZBench::DeleteOffscreenFramebuffer(gl, buffers);
    QZ::Graphics::DestroyGraphicsContext(context, allocator);
    std::system((std::string("rm -rf ") + folder).c_str());
}

void BM_FrameBudget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 30);
}

}  // namespace

BENCHMARK(BM_HostFrame)->Name("Frame/ZinHost1000Clips")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);
BENCHMARK(BM_FrameBudget)->Name("FrameBudget/ZinHost1000Clips")->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5);

int main(int argc, char** argv) {
    QZBench::RatioPairing pairing{"Frame/", "FrameBudget/", "frame-budget"};
    pairing.budgetFraction = true;
    return QZBench::RunWithRatios(argc, argv, {pairing});
}
