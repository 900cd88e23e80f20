#pragma once
// One datagram socket of the platform layer with a small ring of received packets. Update moves
// waiting datagrams into the ring from the owner's thread; Recv hands them out in arrival order. The
// platform's receive thread fills the socket's buffer meanwhile, so the ring has a section of its
// own ("protoudp") and Update only try-locks it.
//
// Memory comes from NetMemAlloc with the tag 'pudp' and the memory group read at creation.

#include <cstdint>

#include "net/lib/NetPlatform.h"

class ProtoUdp {
public:
    static constexpr int32_t kMaxPacketSize = 65507;  // the largest UDP payload over IPv4
    static constexpr int32_t kMaxPacketCount = 1024;

    // A ring of `packetCount` slots for packets of at most `packetSize` bytes; it holds one packet
    // fewer than its slots. Null when memory is short or a count is out of range.
    static ProtoUdp* Create(int32_t packetSize, int32_t packetCount);
    static void Destroy(ProtoUdp* udp);

    // Closes any socket, opens a datagram socket and binds it to the port on any address: the bind
    // result, or -1 when no socket could be opened.
    static int32_t Bind(ProtoUdp* udp, int32_t port);
    static void Close(ProtoUdp* udp);

    // Sends one datagram to a 16-byte IPv4 socket address: the platform's send result, -1 without
    // socket.
    static int32_t SendTo(ProtoUdp* udp, const void* data, int32_t length, const sockaddr* address);

    // Moves waiting datagrams into the ring while it has room; skips the pass when the ring is busy.
    static void Update(ProtoUdp* udp);

    // The oldest packet: its length, with the data copied into the buffer and its 16-byte source
    // address (bytes 8 to 11 holding the receive tick) into `from` when given. 0 when the ring is
    // empty; -1 without socket, or when the packet is longer than the size (it then stays first).
    static int32_t Recv(ProtoUdp* udp, void* buffer, int32_t size, sockaddr* from);

    ProtoUdp(const ProtoUdp&) = delete;
    ProtoUdp& operator=(const ProtoUdp&) = delete;

private:
    ProtoUdp() = default;
    ~ProtoUdp() = default;

    // A slot: the packet length (32-bit), the 16-byte source address, then the data.
    static constexpr int32_t kSlotHeader = 20;

    uint8_t* Slot(int32_t index) const { return mpRing + int64_t(index) * mSlotSize; }

    NetSocket* mpSocket = nullptr;
    NetCritSect mSection;
    int32_t mGroupId = 0;
    void* mpGroupData = nullptr;
    uint8_t* mpRing = nullptr;
    int32_t mPacketSize = 0;
    int32_t mSlotSize = 0;
    int32_t mSlotCount = 0;
    int32_t mRead = 0;   // the slot taken last; the ring is empty when the next one is mWrite
    int32_t mWrite = 1;  // the slot filled next; the ring is full when it reaches mRead
};
