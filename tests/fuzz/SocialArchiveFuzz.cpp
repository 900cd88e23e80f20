// The social core's stored records through the keyed unarchiver, with every social class (MTX
// records and the store screens' state included) registered. A record that reads is described,
// archived again, and that archive must read back; a store state answers its lookups.
#include <string>
#include <string_view>

#include "platform/foundation/archive/KeyedArchive.h"
#include "social/core/MTXRecords.h"
#include "social/core/SocialClasses.h"
#include "store/screens/MTXStoreInfo.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

namespace Fdn = QZ::Platform::Foundation;

const Fdn::ClassRegistry& Registry() {
    static const Fdn::ClassRegistry registry = [] {
        Fdn::ClassRegistry made;
        QZ::Social::RegisterSocialCoreClasses(made);
        QZ::Social::RegisterMTXClasses(made);
        QZ::Store::MTXStoreInfo::Register(made);
        return made;
    }();
    return registry;
}

}  // namespace

QZ_FUZZ_TARGET(socialarchive) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Fdn::Result<Fdn::Value> read = Fdn::UnarchiveRootObject(bytes, Registry());
    if (!read.Ok()) return 0;
    (void)read.value.Describe().size();
    if (auto info = read.value.As<QZ::Store::MTXStoreInfo>(QZ::Store::MTXStoreInfo::kClassName)) {
        for (int32_t sellId : {0, 1, 1001, -1}) {
            (void)info->getItemStatus(sellId);
            (void)info->findItemIndex(sellId);
        }
        (void)info->getDownloadedItemsList();
    }
    const Fdn::Result<Fdn::Bytes> again = Fdn::ArchiveRootObject(read.value);
    if (!again.Ok()) return 0;
    const std::string_view written(reinterpret_cast<const char*>(again.value.data()), again.value.size());
    if (!Fdn::UnarchiveRootObject(written, Registry()).Ok()) __builtin_trap();  // our own archive refused
    return 0;
}
