// The view layer's nib loader on any JSON text, for an owner that takes every outlet and action;
// a nib that loads is walked whole.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/FoundationContext.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Nib.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

class AnyOwner final : public UI::NibOwner {
public:
    bool SetOutlet(const std::string&, const std::shared_ptr<UI::View>&) override { return true; }
    UI::Control::Action ActionNamed(const std::string&) override {
        return [](UI::Control&, uint32_t) {};
    }
};

// One application for every input, over an empty bundle of this process.
struct NibContext {
    NibContext()
        : folder(std::filesystem::temp_directory_path() / ("zorbmq-fuzz-nib-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder);
        loop.UseVirtualClock(1767000000);
        foundation = std::make_unique<Fdn::FoundationContext>(
            loop, Fdn::FoundationPaths{folder.string(), folder.string(), folder.string()});
        foundation->Log().SetSink([](const std::string&) {});
        application = std::make_unique<UI::Application>(*foundation);
    }
    std::filesystem::path folder;
    QZ::Platform::RunLoop loop;
    std::unique_ptr<Fdn::FoundationContext> foundation;
    std::unique_ptr<UI::Application> application;
    UI::ViewRegistry registry;
    AnyOwner owner;
};

}  // namespace

QZ_FUZZ_TARGET(nib) {
    static NibContext* context = new NibContext();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto loaded = UI::LoadNibText(*context->application, "fuzz", text, context->owner, context->registry);
    if (loaded.Ok() && loaded.value) (void)UI::DumpTree(*loaded.value).size();
    return 0;
}
