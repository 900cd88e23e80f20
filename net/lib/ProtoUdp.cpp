/*
 * Queues the incoming datagrams of one IPv4 socket in fixed-size slots of a single block, while
 * sends go straight to the platform. Bind has to open a socket before SendTo, Update or Recv do
 * any work. Update advances mWrite and Recv advances mRead, both under mSection. Bind and Close
 * leave the ring alone, so packets queued earlier can still come out after a new Bind.
 */
#include "net/lib/ProtoUdp.h"

#include <cstring>
#include <netinet/in.h>
#include <new>

#include "net/lib/NetMem.h"

namespace {
constexpr int32_t kTag = NetCode("pudp");
constexpr int32_t kAddressSize = 16;
}  // namespace

ProtoUdp* ProtoUdp::Create(int32_t packetSize, int32_t packetCount) {
    if (packetSize < 1 || packetSize > kMaxPacketSize || packetCount < 1 || packetCount > kMaxPacketCount) {
        return nullptr;
    }
    int32_t groupId = 0;
    void* groupData = nullptr;
    NetPlatform::GetMemGroup(&groupId, &groupData);
    void* block = NetMemAlloc(int32_t(sizeof(ProtoUdp)), kTag, groupData);
    if (!block) return nullptr;
    auto* udp = new (block) ProtoUdp;
    udp->mGroupId = groupId;
    udp->mpGroupData = groupData;
    udp->mPacketSize = packetSize;
    // Slots stay 4-byte aligned so that the length at their start can be read in place.
    udp->mSlotSize = (packetSize + kSlotHeader + 3) & ~3;
    udp->mSlotCount = packetCount;
    // With a single slot this gives 0, equal to mRead, so such a ring counts as full from the
    // start and Update reads no packet into it.
    udp->mWrite = 1 % packetCount;
    udp->mpRing = static_cast<uint8_t*>(NetMemAlloc(udp->mSlotSize * packetCount, kTag, groupData));
    if (!udp->mpRing) {
        udp->~ProtoUdp();
        NetMemFree(block, kTag, groupData);
        return nullptr;
    }
    NetPlatform::InitCritSect(&udp->mSection, "protoudp");
    return udp;
}

void ProtoUdp::Destroy(ProtoUdp* udp) {
    if (!udp) return;
    Close(udp);
    NetPlatform::DestroyCritSect(&udp->mSection);
    // Read out before the destructor runs, because the last free needs the group data after the
    // object's lifetime has ended.
    void* groupData = udp->mpGroupData;
    NetMemFree(udp->mpRing, kTag, groupData);
    udp->~ProtoUdp();
    NetMemFree(udp, kTag, groupData);
}

int32_t ProtoUdp::Bind(ProtoUdp* udp, int32_t port) {
    Close(udp);
    udp->mpSocket = NetPlatform::OpenSocket(AF_INET, NetPlatform::kSocketDatagram, 0);
    if (!udp->mpSocket) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return NetPlatform::Bind(udp->mpSocket, reinterpret_cast<const sockaddr*>(&address), kAddressSize);
}

void ProtoUdp::Close(ProtoUdp* udp) {
    if (!udp->mpSocket) return;
    NetPlatform::CloseSocket(udp->mpSocket);
    udp->mpSocket = nullptr;
}

int32_t ProtoUdp::SendTo(ProtoUdp* udp, const void* data, int32_t length, const sockaddr* address) {
    if (!udp->mpSocket) return -1;
    return NetPlatform::SendTo(udp->mpSocket, data, length, address, kAddressSize);
}

void ProtoUdp::Update(ProtoUdp* udp) {
    if (!udp->mpSocket || !NetPlatform::TryLock(&udp->mSection)) return;
    while (udp->mWrite != udp->mRead) {
        uint8_t* slot = udp->Slot(udp->mWrite);
        int32_t fromLength = kAddressSize;
        // The data goes to offset 20 and the address to offset 4, which leaves the first 4 bytes
        // for the length.
        const int32_t length = NetPlatform::RecvFrom(udp->mpSocket, slot + kSlotHeader, udp->mPacketSize, 0,
                                                     reinterpret_cast<sockaddr*>(slot + 4), &fromLength);
        if (length <= 0) break;
        std::memcpy(slot, &length, sizeof length);
        udp->mWrite = (udp->mWrite + 1) % udp->mSlotCount;
    }
    NetPlatform::Unlock(&udp->mSection);
}

int32_t ProtoUdp::Recv(ProtoUdp* udp, void* buffer, int32_t size, sockaddr* from) {
    if (!udp->mpSocket) return -1;
    NetPlatform::Lock(&udp->mSection);
    // With 4 slots, mRead 0 and mWrite 1 give next 1, which equals mWrite: empty. After three
    // packets mWrite has wrapped to 0 and meets mRead: full, with slots 1 to 3 waiting.
    const int32_t next = (udp->mRead + 1) % udp->mSlotCount;
    int32_t result = 0;
    if (next != udp->mWrite) {
        const uint8_t* slot = udp->Slot(next);
        std::memcpy(&result, slot, sizeof result);
        if (result > size) {
            result = -1;
        } else {
            if (from) std::memcpy(from, slot + 4, kAddressSize);
            std::memcpy(buffer, slot + kSlotHeader, size_t(result));
            udp->mRead = next;
        }
    }
    NetPlatform::Unlock(&udp->mSection);
    return result;
}
