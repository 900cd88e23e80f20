// The social cache file ("kappaCache") through its loader: any bytes either load whole or answer
// NO with the cache as it was. A loaded cache is saved and must load again.
#include "social/data/QZMTX_KAPPAData.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/support/SocialFuzzContext.h"

namespace Fdn = QZ::Platform::Foundation;

QZ_FUZZ_TARGET(kappacache) {
    static QZFuzz::SocialFuzzContext harness("kappa");
    QZ::Social::QZMTX_KAPPAData cache(*harness.context);
    if (!cache.loadFromData(Fdn::Bytes(data, data + size))) return 0;
    (void)cache.getNewsFeeds().size();
    (void)cache.getFullSocialUserWithKeystoneIds(cache.getFriendIdList(), std::nullopt).size();
    const Fdn::Bytes again = cache.getData();
    QZ::Social::QZMTX_KAPPAData reread(*harness.context);
    if (!reread.loadFromData(again)) __builtin_trap();  // our own file refused
    return 0;
}
