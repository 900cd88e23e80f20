/*
 * Derives reachability flags from a list of network interfaces. GetFlags takes the injected list
 * if there is one and otherwise builds one from getifaddrs; FlagsOf reduces either to flags, so
 * both sources follow the same rules.
 */
#include "platform/foundation/net/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <map>

namespace QZ::Platform::Foundation {

namespace {

// rfind from position 0 can match only at the start, so "ppp0" counts and "xppp0" does not.
bool IsMobileLink(const std::string& name) {
    return name.rfind("wwan", 0) == 0 || name.rfind("ppp", 0) == 0 || name.rfind("rmnet", 0) == 0;
}

}  // namespace

uint32_t Reachability::FlagsOf(const std::vector<Interface>& interfaces) {
    bool reachable = false, fixed = false;
    for (const Interface& link : interfaces) {
        if (!link.mbUp || link.mbLoopback || !link.mbHasAddress) continue;
        reachable = true;
        if (!IsMobileLink(link.mName)) fixed = true;
    }
    if (!reachable) return 0;
    // A usable wwan0 alone gives 3, both bits; with a usable wlan0 beside it the result is 2,
    // kReachable only.
    return fixed ? kReachable : kReachable | kTransientConnection;
}

bool Reachability::GetFlags(uint32_t& flags) const {
    flags = 0;
    if (mbUnreadable) return false;
    if (mInjected) {
        flags = FlagsOf(*mInjected);
        return true;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    std::map<std::string, Interface> byName;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        // getifaddrs lists an interface once per address, so entries are merged by name;
        // mbHasAddress, once set, is not cleared by a later entry of another family.
        Interface& link = byName[entry->ifa_name];
        link.mName = entry->ifa_name;
        link.mbUp = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
        link.mbLoopback = entry->ifa_flags & IFF_LOOPBACK;
        if (entry->ifa_addr && (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6))
            link.mbHasAddress = true;
    }
    freeifaddrs(list);
    std::vector<Interface> interfaces;
    for (auto& [name, link] : byName) interfaces.push_back(link);
    flags = FlagsOf(interfaces);
    return true;
}

}  // namespace QZ::Platform::Foundation
