// The store catalogue's file ("mtxprods") through the core's loader: any bytes either restore
// the user record, catalogue and badges or leave them as they were. What loaded is listed in
// every mode and saved, and the saved file must load again.
#include <string>

#include "social/core/CoreController.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/support/SocialFuzzContext.h"

namespace Fdn = QZ::Platform::Foundation;

QZ_FUZZ_TARGET(productscache) {
    static QZFuzz::SocialFuzzContext harness("products");
    QZ::Social::SocialContext& context = *harness.context;
    if (!context.IsControllerStarted()) {
        context.CheckMTXController();
        context.GetController().StopMTXTimer();
    }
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
