#pragma once
// Reachability of the IPv4 any-address, from the interface list (getifaddrs): reachable when an
// interface other than loopback is up with an address; over a transient connection when every
// such interface is a mobile link (wwan, ppp, rmnet). Linux knows no carrier: its facts are
// absent unless a test injects them, as it may inject the interface list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QZ::Platform::Foundation {

class Reachability {
public:
    static constexpr uint32_t kTransientConnection = 1u << 0;
    static constexpr uint32_t kReachable = 1u << 1;

    struct Interface {
        std::string mName;
        bool mbUp = false;
        bool mbLoopback = false;
        bool mbHasAddress = false;  // an IPv4 or IPv6 address
    };
    struct Carrier {
        std::string mCountryCode;
        std::string mNetworkCode;
        std::string mName;
    };

    // False when the flags cannot be read.
    bool GetFlags(uint32_t& flags) const;
    static uint32_t FlagsOf(const std::vector<Interface>& interfaces);

    // Tests: a fixed interface list, or std::nullopt to read the machine's again; `unreadable`
    // makes GetFlags fail.
    void InjectInterfaces(std::optional<std::vector<Interface>> interfaces, bool unreadable = false) {
        mInjected = std::move(interfaces);
        mbUnreadable = unreadable;
    }

    std::optional<Carrier> GetCarrier() const { return mCarrier; }
    void InjectCarrier(std::optional<Carrier> carrier) { mCarrier = std::move(carrier); }

private:
    std::optional<std::vector<Interface>> mInjected;
    bool mbUnreadable = false;
    std::optional<Carrier> mCarrier;
};

}  // namespace QZ::Platform::Foundation
