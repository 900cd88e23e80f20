#pragma once
// Conversions between SocketAddress and the host's sockaddr forms, for the socket library only.

#include "framework/dovozeda/Socket.h"

#include <sys/socket.h>

namespace UTFSockets {

// Families other than IPv6 take the IPv4 form, so the kernel judges them. Returns the length.
socklen_t ToNative(const SocketAddress& address, sockaddr_storage& out);
void FromNative(const sockaddr* native, SocketAddress& out);

}  // namespace UTFSockets
