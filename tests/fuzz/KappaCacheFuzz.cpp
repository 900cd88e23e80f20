// The social cache file ("kappaCache") through its loader: any bytes either load whole or answer
// NO with the cache as it was. A loaded cache is saved and must load again.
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
        folder = std::filesystem::temp_directory_path() / ("zorbmq-fuzz-kappa-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        foundation = std::make_unique<Fdn::FoundationContext>(
            loop, Fdn::FoundationPaths{folder.string(), folder.string(), folder.string()});
        context = std::make_unique<QZ::Social::SocialContext>(*foundation);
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

QZ_FUZZ_TARGET(kappacache) {
    static Harness harness;
    QZ::Social::QZMTX_KAPPAData cache(*harness.context);
    if (!cache.loadFromData(Fdn::Bytes(data, data + size))) return 0;
    (void)cache.getNewsFeeds().size();
    (void)cache.getFullSocialUserWithKeystoneIds(cache.getFriendIdList(), std::nullopt).size();
    const Fdn::Bytes again = cache.getData();
    QZ::Social::QZMTX_KAPPAData reread(*harness.context);
    if (!reread.loadFromData(again)) __builtin_trap();  // our own file refused
    return 0;
}
