#pragma once
// One DovoZeda endpoint: a target name towards the tool server, handlers on named channels,
// synchronous request and reply, and the borrowed storage of received messages.

#include "framework/dovozeda/DovoZedaMessage.h"
#include "framework/dovozeda/DovoZedaProtocol.h"
#include "framework/dovozeda/KeyContentBuffer.h"

#include <cstdint>

namespace DovoZeda {

inline constexpr const char* kVersion = "2.9.100.0";
inline constexpr const char* kServerChannel = "DovoZedaServer";
inline constexpr int32_t kMaxPendingRequests = 10;
inline constexpr int32_t kPollAttempts = 200;
inline constexpr int32_t kInitializationAttempts = 200;
inline constexpr uint32_t kKeywordBufferSize = 512;

// Called with (message, user data).
using MessageCallback = void (*)(DovoZedaMessage& message, void* user);
// Called with (instance, sender or null, channel or message name, message, reply or null, user
// data). A reply is passed for synchronous requests: fill it, it is sent when the callback returns.
using FullCallback = void (*)(DovoZedaInstance* instance, const char* sender, const char* name,
                              DovoZedaMessage& message, SyncReplyDovoZedaMessage* reply, void* user);

struct DovoZedaHandler {
    const char* mpChannel = nullptr;  // kept by pointer; null or empty matches every name
    MessageCallback mMessageCallback = nullptr;
    FullCallback mFullCallback = nullptr;
    void* mpUserData = nullptr;
    bool mInUse = false;
};

// What SendSynchronous asks while it waits for the reply.
class ISyncWaiter {
public:
    virtual ~ISyncWaiter() = default;
    // True to stop waiting.
    virtual bool IsReady() = 0;
};

// A name matches a channel when it is the channel or continues it after a dot; a null or empty
// channel matches every name.
bool ChannelMatches(const char* name, const char* channel);

class DovoZedaInstance {
public:
    // An owned transport is destroyed with delete.
    DovoZedaInstance(DovoZedaTransport* transport, int32_t maxHandlers, const char* targetName,
                     bool ownsTransport, bool reconnect, int32_t stringAreaSize);
    virtual ~DovoZedaInstance();
    DovoZedaInstance(const DovoZedaInstance&) = delete;
    DovoZedaInstance& operator=(const DovoZedaInstance&) = delete;

    bool IsConnected();
    const char* GetTargetName() const { return mpTargetName; }
    // Null is ignored.
    void SetTargetName(const char* name);
    void SetOwnsTransport(bool owns) { mOwnsTransport = owns; }

    DovoZedaMessage* CreateMessage(const char* name);
    DovoZedaMessage* CreateMessageIn(void* buffer, uint32_t size, const char* name);

    // Sends `message` named `name` (its own name when null) on `channel`; false when the link is
    // down, and the message is then lost.
    bool Send(const char* channel, const char* name, DovoZedaMessage* message);
    bool SendOnChannel(const char* channel, DovoZedaMessage* message);
    bool SendKeyword(const char* key, const char* value);
    // Sends a request to the endpoint `target` and calls Update until the reply has been copied
    // into `reply` or `waiter` says to stop; true when the reply came.
    bool SendSynchronous(const char* target, const char* channel, DovoZedaMessage* request,
                         DovoZedaMessage* reply, ISyncWaiter& waiter);

    // Receives and dispatches what has arrived; reconnects after the link went down. The bytes
    // received, 0 when none, negative when the link is down.
    int32_t Update();
    // Updates until a message was dispatched (at most kPollAttempts times); with `wait` the
    // receives block. The sum of the updates' results.
    int32_t Poll(bool wait);

    // The channel is kept by pointer. False when the table is full; otherwise the result of
    // telling the server to forward the channel.
    bool RegisterHandler(FullCallback callback, const char* channel, void* user);
    // Removes the first handler with this callback on this channel (any channel when null).
    bool UnregisterHandler(FullCallback callback, const char* channel);
    int32_t GetHandlerCount() const { return mHandlerCount; }
    int32_t GetMaxHandlers() const { return mMaxHandlers; }

    bool SendInitialization();
    bool RegisterChannels();
    void OnFrame(uint8_t* frame, uint32_t size);
    void Dispatch(DovoZedaMessage& message);

private:
    struct PendingRequest {
        DovoZedaInstance* mpInstance;
        uint32_t mId;
        DovoZedaMessage* mpRequest;
        DovoZedaMessage* mpReply;
        bool mDone;
    };

    bool AddHandler(MessageCallback messageCallback, FullCallback fullCallback, const char* channel,
                    void* user);
    bool SendChannelFilter(const char* key, const char* channel);
    void HandleServerMessage(DovoZedaMessage& message);
    static void HandleSynchronousMessages(DovoZedaMessage& message, void* user);
    static void HandleSynchroResponse(DovoZedaMessage& message, void* user);
    void AnswerSynchronous(DovoZedaMessage& request);

    DovoZedaTransport* mpTransport;
    DovoZedaHandler* mpHandlers = nullptr;
    int32_t mHandlerCount = 0;
    int32_t mMaxHandlers;
    char* mpTargetName = nullptr;
    bool mOwnsTransport;
    KeyContentBuffer mKeyContents;
    uint32_t mSynchroCounter = 0;
    bool mReconnect;
    bool mMessageSeen = false;
    // The link came up after this endpoint was made: it still has to introduce itself.
    bool mGreetingPending = false;
    int32_t mStringAreaSize;
    PendingRequest* mPending[kMaxPendingRequests] = {};
};

class DovoZedaManager {
public:
    DovoZedaInstance* GetInstance() const;
    bool mOwnsTransport = false;
};

// The process-wide manager and its one instance, used on the main thread only.
DovoZedaManager* CreateManager(DovoZedaTransport* transport, int32_t maxHandlers,
                               const char* targetName, bool reconnect);
DovoZedaManager* GetManager();
// Destroys the instance and the manager; with `ownsTransport` also the transport, which must then
// have been made with new.
void DestroyManager(bool ownsTransport);
// The instance's SendOnChannel; 0 without a manager.
int32_t SendMessage(const char* channel, DovoZedaMessage* message);
// The instance's Update; 0 without a manager.
int32_t Update();

}  // namespace DovoZeda
