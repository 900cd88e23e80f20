// The store catalogue's file ("mtxprods") through the core's loader: any bytes either restore
// the user record, catalogue and badges or leave them as they were. What loaded is listed in
// every mode and saved, and the saved file must load again.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/FoundationContext.h"
#include "social/core/SocialContext.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

namespace Fdn = QZ::Platform::Foundation;

struct Harness {
    Harness() {
        folder = std::filesystem::temp_directory_path() / ("zorbmq-fuzz-products-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        loop.UseVirtualClock(1767000000);
        foundation = std::make_unique<Fdn::FoundationContext>(
            loop, Fdn::FoundationPaths{folder.string(), folder.string(), folder.string()});
        foundation->Log().SetSink([](const std::string&) {});
        context = std::make_unique<QZ::Social::SocialContext>(*foundation);
        context->CheckMTXController();
        context->GetController().StopMTXTimer();
    }
    ~Harness() {
        context.reset();
        foundation.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    QZ::Platform::RunLoop loop;
    std::unique_ptr<Fdn::FoundationContext> foundation;
    std::unique_ptr<QZ::Social::SocialContext> context;
};

}  // namespace

QZ_FUZZ_TARGET(productscache) {
    static Harness harness;
    QZ::Social::SocialContext& context = *harness.context;
    context.SaveDataForKey(Fdn::Bytes(data, data + size), "mtxprods", false);
    context.LoadProductsCache();
    for (const char* category : {"", "1", "new"}) {
        (void)context.GetCategoryBadgeCount(category);
        context.GetStoreItemsByCategory(Fdn::Value(std::string(category)));
    }
    context.GetNewStoreItems();
    context.GetOwnedStoreItems();
    (void)context.GetDownloadProgressPercent(1);
    context.GetController().requestsQ.clear();
    harness.loop.Advance(0.2);
    context.SaveProductsCache();
    const size_t keys = context.CatalogueKeys().size();
    context.LoadProductsCache();
    if (context.CatalogueKeys().size() != keys) __builtin_trap();  // our own file refused
    return 0;
}
