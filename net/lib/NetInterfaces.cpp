// Interface facts from getifaddrs: connectivity, the local address and the link-level address.

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include "net/lib/NetPlatformInternal.h"

namespace NetPlatform::Detail {

namespace {

bool IsActive(const ifaddrs* entry) {
    return entry->ifa_addr && (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK);
}

// Calls visit(entry) for each interface entry until it returns true; false when none did.
template <typename Visit>
bool VisitInterfaces(Visit visit) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) found = visit(entry);
    freeifaddrs(list);
    return found;
}

}  // namespace

bool HasActiveInterface() {
    return VisitInterfaces([](const ifaddrs* entry) { return IsActive(entry); });
}

uint32_t FirstInterfaceAddress() {
    uint32_t address = 0;
    VisitInterfaces([&](const ifaddrs* entry) {
        if (!IsActive(entry) || entry->ifa_addr->sa_family != AF_INET) return false;
        address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        return address != 0;
    });
    return address;
}

bool LinkAddress(uint8_t address[6]) {
    // The device's own interface is "en0"; Linux names them otherwise, so the first Ethernet-type
    // interface stands in when there is no "en0".
    auto ethernet = [](const ifaddrs* entry) -> const sockaddr_ll* {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) return nullptr;
        auto link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        return link->sll_hatype == ARPHRD_ETHER && link->sll_halen == 6 ? link : nullptr;
    };
    auto take = [&](const ifaddrs* entry, bool named) {
        const sockaddr_ll* link = ethernet(entry);
        if (!link || (named ? std::strcmp(entry->ifa_name, "en0") != 0
                            : (entry->ifa_flags & IFF_LOOPBACK) != 0)) {
            return false;
        }
        std::memcpy(address, link->sll_addr, 6);
        return true;
    };
    return VisitInterfaces([&](const ifaddrs* e) { return take(e, true); }) ||
           VisitInterfaces([&](const ifaddrs* e) { return take(e, false); });
}

}  // namespace NetPlatform::Detail
