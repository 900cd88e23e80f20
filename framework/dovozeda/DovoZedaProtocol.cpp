/*
 * Keeps one non-blocking TCP connection to the server and turns the bytes it receives into frame
 * callbacks. Connect starts an attempt, which later calls see through LinkState as under way, up
 * or down. Send pushes out a whole block, while Receive reads one portion and feeds it to the
 * parser. When either finds the link broken it calls Disconnect, which also resets the parser, so
 * that a new connection starts at a frame boundary.
 */
#include "framework/dovozeda/DovoZedaProtocol.h"

#include "framework/dovozeda/DovoZedaAllocator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <new>
#include <sys/socket.h>

namespace {

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

}  // namespace

DovoZedaProtocol::DovoZedaProtocol(const char* address, int32_t port) : mPort(port) {
    if (!address || !*address) {
        mServerAddress = kLoopback;
        mAddressValid = true;
    } else {
        mServerAddress = UTFSockets::ParseAddress(address);
        // 255.255.255.255 is also what ParseAddress answers for a text that is no address.
        mAddressValid = mServerAddress != 0xFFFFFFFF;
        if (!mAddressValid) std::printf("'%s' is not a DovoZeda server address\n", address);
        // The unspecified address names no server; as a peer it would mean this machine.
        if (mServerAddress == 0) mServerAddress = kLoopback;
    }
    // A port out of range blocks Connect just as a bad address does; otherwise the cast to 16 bits
    // there would turn 65537 into port 1.
    if (port < 1 || port > 65535) mAddressValid = false;
    Connect();
}

DovoZedaProtocol::~DovoZedaProtocol() {
    mSocket.Close();
    RemoveReceiveCallback();
}

void DovoZedaProtocol::RemoveReceiveCallback() {
    if (!mpParser) return;
    // The parser was built by placement new in a block of the DovoZeda heap, so its destructor
    // must be run by hand before the block goes back.
    mpParser->~Parser();
    DovoZeda::HeapFree(mpParser);
    mpParser = nullptr;
}

DovoZedaProtocol::Link DovoZedaProtocol::LinkState() {
    if (!mSocket.IsOpen()) return Link::kDown;
    if (mSocket.IsConnected()) return Link::kUp;
    if (mSocket.GetState() != UTFSockets::kStateConnecting) return Link::kDown;
    // An attempt under way has no peer yet; a failed one has its error pending.
    int error = 0;
    // Reading SO_ERROR also clears it, so a failed attempt shows its error only once. Both callers
    // therefore close the socket as soon as they get kDown.
    socklen_t length = sizeof(error);
    if (::getsockopt(mSocket.GetHandle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Link::kDown;
    return error == 0 ? Link::kConnecting : Link::kDown;
}

bool DovoZedaProtocol::IsConnected() {
    return mSocket.IsConnected();
}

bool DovoZedaProtocol::Connect() {
    if (!mAddressValid) return false;
    // A dead socket still counts as open and has to be closed before a new one is made. An attempt
    // under way is left alone, so calling this repeatedly does not restart it.
    if (mSocket.IsOpen() && LinkState() == Link::kDown) Disconnect();
    if (!mSocket.IsOpen()) {
        if (!mSocket.Create()) return false;
        mSocket.SetNonBlocking(true);
        if (!mSocket.BindLocal()) std::puts("Wasn't able to bind to local socket");
        UTFSockets::SocketAddress peer;
        peer.mFamily = AF_INET;
        peer.mPort = htons(static_cast<uint16_t>(mPort));
        peer.mAddress = mServerAddress;
        mSocket.SetPeerAddress(peer);
        bool connected = false;
        mSocket.Connect(connected, -1);
        if (!connected) mSocket.UpdateState();
    }
    return IsConnected();
}

bool DovoZedaProtocol::SetBlocking(bool blocking) {
    mSocket.SetNonBlocking(!blocking);
    return true;
}

void DovoZedaProtocol::Disconnect() {
    mSocket.Close();
    if (mpParser) mpParser->Reset();
}

void DovoZedaProtocol::SetReceiveCallback(DovoZeda::FrameCallback callback, void* target) {
    if (mpParser) {
        std::puts("mParser is non-null - this could indicate that a Parser and its corresponding "
                  "callback have already been registered");
        return;
    }
    void* block = DovoZeda::HeapAlloc(sizeof(DovoZeda::Parser));
    if (block) mpParser = new (block) DovoZeda::Parser(callback, target);
}

bool DovoZedaProtocol::Send(const void* data, uint32_t size) {
    if (!IsConnected()) return false;
    const auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // A part is capped at 1 GiB so that it fits the signed count; the loop goes on from
        // wherever a partial send stopped.
        const int part = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
        const int sent = mSocket.Send(at, part, 0);
        if (sent > 0) {
            at += sent;
            size -= static_cast<uint32_t>(sent);
            continue;
        }
        const int error = mSocket.GetLastError().mCode;
        if (sent < 0 && error == EINTR) continue;
        // A full send buffer (or a connection still being made) gets a bounded wait, never a spin.
        if (sent < 0 && (error == EAGAIN || error == EWOULDBLOCK) && mSocket.WaitWritable(kSendStallMs)) {
            continue;
        }
        // Some of the block may already have gone out, and the peer would take whatever came next
        // for the rest of that frame. Closing the link avoids this.
        Disconnect();
        return false;
    }
    return true;
}

int32_t DovoZedaProtocol::Receive() {
    switch (LinkState()) {
    case Link::kConnecting:
        return 0;
    case Link::kDown:
        Disconnect();
        return -1;
    case Link::kUp:
        break;
    }
    // A handler that waits for a reply must not feed the parser under the frame it is reading.
    if (mpParser && mpParser->IsBusy()) return 0;
    const int count = mSocket.Recv(mReceiveBuffer, DOVOZEDA_RECEIVE_BUFFER_SIZE, 0);
    if (count > 0) {
        if (mpParser && !mpParser->Feed(mReceiveBuffer, static_cast<uint32_t>(count))) {
            Disconnect();
            return -1;
        }
        return count;
    }
    if (count < 0) {
        const int error = mSocket.GetLastError().mCode;
        // Nothing waiting, or a call cut short by a signal, leaves the link up; other errors fall
        // through to the disconnect.
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return 0;
    }
    // 0 bytes is the peer's orderly close.
    Disconnect();
    return -1;
}
