#pragma once
// The DovoZeda transport: a non-blocking TCP client to the tool server that feeds what it receives
// to a frame parser.

#include "framework/dovozeda/DovoZedaParser.h"
#include "framework/dovozeda/StreamSocket.h"

#include <cstdint>

inline constexpr uint32_t DOVOZEDA_RECEIVE_BUFFER_SIZE = 16384;

// What a DovoZeda endpoint needs of its connection.
class DovoZedaTransport {
public:
    virtual ~DovoZedaTransport() = default;
    virtual bool IsConnected() = 0;
    // True when every byte went out.
    virtual bool Send(const void* data, uint32_t size) = 0;
    // Bytes received and parsed, 0 when none are waiting, -1 when the connection is down.
    virtual int32_t Receive() = 0;
    // Received frames go to `callback`; only the first registration counts.
    virtual void SetReceiveCallback(DovoZeda::FrameCallback callback, void* target) = 0;
    // Forgets the callback (its target goes away); received bytes are dropped until the next one.
    virtual void RemoveReceiveCallback() = 0;
    // Starts a connection attempt unless one is open or under way; returns whether connected.
    virtual bool Connect() = 0;
    virtual bool SetBlocking(bool) { return false; }
};

class DovoZedaProtocol : public DovoZedaTransport {
public:
    // How long a send waits for the socket to take more bytes before it gives the link up.
    static constexpr int kSendStallMs = 1000;

    // Connects at once (one non-blocking attempt). `address` is an IPv4 address in dotted numbers;
    // null, empty and 0.0.0.0 mean 127.0.0.1. Any other text that is not an address makes no
    // attempt.
    DovoZedaProtocol(const char* address, int32_t port);
    ~DovoZedaProtocol() override;
    DovoZedaProtocol(const DovoZedaProtocol&) = delete;
    DovoZedaProtocol& operator=(const DovoZedaProtocol&) = delete;

    bool IsConnected() override;
    bool Send(const void* data, uint32_t size) override;
    int32_t Receive() override;
    void SetReceiveCallback(DovoZeda::FrameCallback callback, void* target) override;
    void RemoveReceiveCallback() override;
    bool Connect() override;
    bool SetBlocking(bool blocking) override;
    // Closes the connection and forgets any partial frame received on it.
    void Disconnect();

    bool HasServerAddress() const { return mAddressValid; }
    // The address connected to, in network order.
    uint32_t GetServerAddress() const { return mServerAddress; }
    int32_t GetPort() const { return mPort; }

private:
    enum class Link { kDown, kConnecting, kUp };
    Link LinkState();

    DovoZeda::Parser* mpParser = nullptr;
    uint32_t mServerAddress = 0;
    bool mAddressValid = false;
    int32_t mPort;
    UTFSockets::StreamSocket mSocket;
    uint8_t mReceiveBuffer[DOVOZEDA_RECEIVE_BUFFER_SIZE];
};
