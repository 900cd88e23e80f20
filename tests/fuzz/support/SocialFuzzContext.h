#pragma once
// A social context over Foundation services whose Documents, Caches and bundle are one temporary
// folder of this process, removed at the end; for the harnesses of the social module's files.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/SocialContext.h"

namespace QZFuzz {

struct SocialFuzzContext {
    explicit SocialFuzzContext(const std::string& name) {
        folder = std::filesystem::temp_directory_path() / ("zorbmq-fuzz-" + name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        loop.UseVirtualClock(1767000000);
        foundation = std::make_unique<QZ::Platform::Foundation::FoundationContext>(
            loop, QZ::Platform::Foundation::FoundationPaths{folder.string(), folder.string(), folder.string()});
        foundation->Log().SetSink([](const std::string&) {});
        context = std::make_unique<QZ::Social::SocialContext>(*foundation);
    }
    ~SocialFuzzContext() {
        context.reset();
        foundation.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    QZ::Platform::RunLoop loop;
    std::unique_ptr<QZ::Platform::Foundation::FoundationContext> foundation;
    std::unique_ptr<QZ::Social::SocialContext> context;
};

// A social context of the process on a virtual clock, whose game listener describes every event (so
// each event's value is walked whole); never freed, as harnesses keep it for every input.
inline QZ::Social::SocialContext* NewDescribingSocialContext(QZ::Platform::RunLoop& loop) {
    loop.UseVirtualClock(1767000000);
    auto* made = new QZ::Social::SocialContext(loop);
    made->SetGameEventCallback([](QZ::Social::SocialEvent, int32_t, const QZ::Platform::Foundation::Value& value) {
        (void)value.Describe().size();
    });
    return made;
}

}  // namespace QZFuzz
