/*
 * Connects a program to a tool server through a transport. Outgoing messages are framed and sent,
 * while incoming frames arrive through the receive callback during Update and are fanned out to a
 * handler table filtered by channel. The constructor greets the server when the transport is
 * connected; otherwise Update sends the greeting and the channel filters once the connection is
 * up. A synchronous request parks a record in mPending and pumps Update until a reply with its id
 * arrives. The free functions at the end work on one process-wide instance, which CreateManager
 * has to set up first.
 */
#include "framework/dovozeda/DovoZedaInstance.h"

#include "core/runtime/Allocator.h"
#include "core/runtime/Strings.h"
#include "framework/dovozeda/DovoZedaFrames.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace DovoZeda {

namespace {

constexpr const char* kServerMessageName = "Server Message";
// These two channels lack the trailing dot of the name prefixes, because ChannelMatches itself
// looks for the dot after the channel.
constexpr const char* kSynchronousChannel = "DovoZeda.Synchronous";
constexpr const char* kSynchroResponseChannel = "DovoZeda.SynchroResponse";
constexpr const char* kAddFilter = "AddChannelFilter";
constexpr const char* kRemoveFilter = "RemoveChannelFilter";

// CreateManager sets both pointers and DestroyManager clears them. An instance constructed
// directly is not published here.
DovoZedaManager* gpManager = nullptr;
DovoZedaInstance* gpInstance = nullptr;

void PublishInstance(DovoZedaInstance* instance) {
    if (instance && gpInstance) {
        std::puts("You haven't correctly implemented the Thread Local Storage macros!  You cannot "
                  "use the DovoZedaManager with multiple DovoZedaInstances until that is rectified.");
    }
    gpInstance = instance;
}

uint32_t Length(const char* text) {
    return text ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

// A text on the DovoZeda heap, freed with its owner.
class HeapText {
public:
    // Room for the terminator is added here, so callers pass the bare text length. Get returns
    // null when the heap is exhausted, which callers must check before writing.
    explicit HeapText(uint32_t length) : mpText(static_cast<char*>(HeapAlloc(length + 1))) {
        if (mpText) mpText[0] = 0;
    }
    ~HeapText() { HeapFree(mpText); }
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    char* Get() const { return mpText; }

private:
    char* mpText;
};

// "@." + endpoint: the address of one endpoint on the tool server.
bool MakeAddress(HeapText& out, const char* endpoint) {
    // The caller sizes the text as 2 + Length(endpoint): endpoint "Tool" needs 6 characters for
    // "@.Tool". The second copy brings the terminator along.
    if (!out.Get()) return false;
    std::memcpy(out.Get(), "@.", 2);
    std::memcpy(out.Get() + 2, endpoint ? endpoint : "", Length(endpoint) + 1);
    return true;
}

void OnFrameThunk(void* target, uint8_t* frame, uint32_t size) {
    static_cast<DovoZedaInstance*>(target)->OnFrame(frame, size);
}

void DispatchThunk(DovoZedaMessage& message, void* user) {
    static_cast<DovoZedaInstance*>(user)->Dispatch(message);
}

}  // namespace

// Matches a whole name or a prefix that ends at a dot: channel "Foo" accepts "Foo" and "Foo.Bar"
// but not "Foobar". A null or empty channel accepts every message, even one without a name.
bool ChannelMatches(const char* name, const char* channel) {
    if (!channel || !*channel) return true;
    if (!name) return false;
    const size_t length = std::strlen(channel);
    return std::strncmp(name, channel, length) == 0 && (name[length] == 0 || name[length] == '.');
}

// The target name is set before the greeting that sends it, and the table is built before the two
// internal handlers are added. Those handlers take two entries, so maxHandlers of 10 leaves 8 for
// users. With no table, synchronous requests are not answered and replies are not matched.
DovoZedaInstance::DovoZedaInstance(DovoZedaTransport* transport, int32_t maxHandlers,
                                   const char* targetName, bool ownsTransport, bool reconnect,
                                   int32_t stringAreaSize)
    : mpTransport(transport), mMaxHandlers(maxHandlers > 0 ? maxHandlers : 0),
      mOwnsTransport(ownsTransport), mReconnect(reconnect),
      mStringAreaSize(stringAreaSize > 0 ? stringAreaSize : 0) {
    if (!mpTransport) std::puts("Protocol is invalid.");
    if (mpTransport) mpTransport->SetReceiveCallback(OnFrameThunk, this);
    SetTargetName(targetName);
    if (mMaxHandlers > 0) {
        // The count may come from a settings file: a table past 4 GiB is refused, not wrapped.
        const uint64_t tableSize = uint64_t{sizeof(DovoZedaHandler)} * static_cast<uint64_t>(mMaxHandlers);
        void* table = tableSize <= UINT32_MAX ? HeapAlloc(static_cast<uint32_t>(tableSize)) : nullptr;
        if (table) {
            mpHandlers = static_cast<DovoZedaHandler*>(table);
            // The block is raw memory; each entry has to be constructed before AddHandler reads
            // its mInUse.
            for (int32_t i = 0; i < mMaxHandlers; ++i) new (&mpHandlers[i]) DovoZedaHandler();
        } else {
            // With a count of 0, the loops over the table never touch the null pointer.
            mMaxHandlers = 0;
        }
    }
    if (IsConnected()) {
        SendInitialization();
    } else {
        // Leaves the greeting to the first Update that finds the transport connected.
        mGreetingPending = mpTransport != nullptr;
    }
    mKeyContents.Init(DOVOZEDA_MAX_SIMULTANEOUS_MESSAGE_KEYS, static_cast<uint32_t>(mStringAreaSize));
    // The results are not needed: an entry stays in the table even when its filter could not be
    // sent, and Update sends the filters again after a late greeting.
    AddHandler(HandleSynchronousMessages, nullptr, kSynchronousChannel, this);
    AddHandler(HandleSynchroResponse, nullptr, kSynchroResponseChannel, this);
}

// Takes the internal handlers out first, while the transport still exists to carry the filter
// removals. What remains in mHandlerCount is then what users forgot to unregister.
DovoZedaInstance::~DovoZedaInstance() {
    for (int32_t i = 0; i < mMaxHandlers; ++i) {
        DovoZedaHandler& handler = mpHandlers[i];
        const bool own = handler.mMessageCallback == HandleSynchronousMessages ||
                         handler.mMessageCallback == HandleSynchroResponse;
        if (handler.mInUse && own) {
            SendChannelFilter(kRemoveFilter, handler.mpChannel);
            handler = DovoZedaHandler();
            --mHandlerCount;
        }
    }
    if (mHandlerCount > 0) {
        std::puts("Message handlers should be unregistered before releasing the Message Manager!");
    }
    HeapFree(mpHandlers);
    HeapFree(mpTargetName);
    if (mOwnsTransport) {
        delete mpTransport;
    } else if (mpTransport) {
        // The transport outlives this endpoint: its frames must not come here any more.
        mpTransport->RemoveReceiveCallback();
    }
    if (gpInstance == this) gpInstance = nullptr;
}

bool DovoZedaInstance::IsConnected() {
    return mpTransport && mpTransport->IsConnected();
}

// Copies before freeing the old name, so a failed allocation keeps the old one and the argument
// may even point into it. Null leaves the name unchanged.
void DovoZedaInstance::SetTargetName(const char* name) {
    if (!name) return;
    const uint32_t length = Length(name);
    char* copy = static_cast<char*>(HeapAlloc(length + 1));
    if (!copy) return;
    std::memcpy(copy, name, length + 1);
    HeapFree(mpTargetName);
    mpTargetName = copy;
}

DovoZedaMessage* DovoZedaInstance::CreateMessage(const char* name) {
    return DovoZedaMessage::CreateOnHeap(name, this);
}

DovoZedaMessage* DovoZedaInstance::CreateMessageIn(void* buffer, uint32_t size, const char* name) {
    return DovoZedaMessage::CreateIn(buffer, size, name, this);
}

// Frames the message in two passes, the first with a null buffer to learn the size, the second
// into a heap block of that size. The block is freed as soon as the transport returns, so a
// transport that sends later must keep its own copy. A null name uses the message's own.
bool DovoZedaInstance::Send(const char* channel, const char* name, DovoZedaMessage* message) {
    if (!message || !mpTransport) return false;
    const uint32_t size = WriteSentFrame(nullptr, 0, channel, name, *message);
    if (size == 0) return false;
    auto* block = static_cast<uint8_t*>(HeapAlloc(size));
    if (!block) return false;
    WriteSentFrame(block, size, channel, name, *message);
    const bool sent = mpTransport->Send(block, size);
    HeapFree(block);
    return sent;
}

bool DovoZedaInstance::SendOnChannel(const char* channel, DovoZedaMessage* message) {
    return Send(channel, nullptr, message);
}

bool DovoZedaInstance::SendKeyword(const char* key, const char* value) {
    // WriteKeywordFrame reports the full length even when it wrote nothing, so the size has to be
    // checked before the buffer is sent.
    uint8_t buffer[kKeywordBufferSize];
    const uint32_t size = WriteKeywordFrame(buffer, sizeof(buffer), key, value);
    if (size > kKeywordBufferSize - 1 || size == 0) {
        std::puts("The stack keyword buffer size is too small to hold the keyword message to be sent");
    }
    if (size > kKeywordBufferSize || size == 0 || !mpTransport) return false;
    return mpTransport->Send(buffer, size);
}

// Sends platform, version and target name in that order. The first failure stops the sequence, and
// the next attempt starts again from the platform. A lost connection ends the attempts early.
bool DovoZedaInstance::SendInitialization() {
    if (!mpTargetName) SetTargetName("Game.Undefined");
    for (int32_t attempt = 0; attempt < kInitializationAttempts; ++attempt) {
        if (SendKeyword("dovozeda.config.platform", "undefined") &&
            SendKeyword("dovozeda.config.version", kVersion) &&
            SendKeyword("initialize", mpTargetName)) {
            return true;
        }
        if (!IsConnected()) return false;
    }
    return false;
}

// Tells the server which channels to forward, with the key naming the action and the channel as
// its text. The message is built in stack storage, so it must be released before this function
// returns. A null channel goes out as empty text.
bool DovoZedaInstance::SendChannelFilter(const char* key, const char* channel) {
    alignas(16) uint8_t storage[512];
    DovoZedaMessage* message = DovoZedaMessage::CreateIn(storage, sizeof(storage), "Client Message", this);
    if (!message) return false;
    message->AddKeyContent(key, StringFormat, channel ? channel : "", Length(channel));
    const bool sent = Send(kServerChannel, nullptr, message);
    message->Release();
    return sent;
}

// Fills the first free entry and then asks the server for the channel. The channel pointer is
// stored as it is, so the text must stay alive while the handler is registered. The result tells
// whether the filter was sent: after a failed send it is false although the handler is in the
// table and will be called.
bool DovoZedaInstance::AddHandler(MessageCallback messageCallback, FullCallback fullCallback,
                                  const char* channel, void* user) {
    if (mHandlerCount >= mMaxHandlers) {
        std::puts("All available handlers in use. Increase default max handlers.");
    }
    for (int32_t i = 0; i < mMaxHandlers; ++i) {
        DovoZedaHandler& handler = mpHandlers[i];
        if (handler.mInUse) continue;
        handler.mpChannel = channel;
        handler.mMessageCallback = messageCallback;
        handler.mFullCallback = fullCallback;
        handler.mpUserData = user;
        handler.mInUse = true;
        ++mHandlerCount;
        return SendChannelFilter(kAddFilter, channel);
    }
    return false;
}

bool DovoZedaInstance::RegisterHandler(FullCallback callback, const char* channel, void* user) {
    return AddHandler(nullptr, callback, channel, user);
}

// Removes the first entry with this callback; a null channel accepts whichever channel it was
// registered on. A callback registered on two channels therefore needs two calls. The filter
// removal goes first, because resetting the entry loses its channel.
bool DovoZedaInstance::UnregisterHandler(FullCallback callback, const char* channel) {
    for (int32_t i = 0; i < mMaxHandlers; ++i) {
        DovoZedaHandler& handler = mpHandlers[i];
        if (!handler.mInUse || handler.mFullCallback != callback) continue;
        if (channel && QZ::StdC::Stricmp(channel, handler.mpChannel ? handler.mpChannel : "") != 0) continue;
        SendChannelFilter(kRemoveFilter, handler.mpChannel);
        handler = DovoZedaHandler();
        --mHandlerCount;
        return true;
    }
    return false;
}

// Sends the filter of each used entry again, which a server needs after a new connection. A
// failure does not stop the loop, so the remaining channels still get their try.
bool DovoZedaInstance::RegisterChannels() {
    bool all = true;
    for (int32_t i = 0; i < mMaxHandlers; ++i) {
        if (mpHandlers[i].mInUse && !SendChannelFilter(kAddFilter, mpHandlers[i].mpChannel)) all = false;
    }
    if (!all) {
        std::puts("Wasn't able to register all server-side channels with DovoZedaServer - this can "
                  "result in the DovoZedaServer not forwarding messages on channels you wanted to "
                  "register on.");
    }
    return all;
}

// Pumps the transport once; messages are dispatched from inside Receive, through the callback set
// in the constructor. A negative result counts as a lost connection and starts one reconnect
// attempt if that is enabled. Without a transport the result is -1.
int32_t DovoZedaInstance::Update() {
    if (!mpTransport) return -1;
    // Covers a transport that was not connected at construction and a Connect that had not
    // finished in an earlier Update.
    if (mGreetingPending && mpTransport->IsConnected()) {
        mGreetingPending = false;
        SendInitialization();
        RegisterChannels();
    }
    const int32_t received = mpTransport->Receive();
    if (!mReconnect || received >= 0) return received;
    if (!mpTransport->Connect()) {
        // The attempt may still complete; the greeting follows once it has.
        mGreetingPending = true;
        return received;
    }
    // Cleared because the greeting is sent right here; otherwise the next Update would send it a
    // second time.
    mGreetingPending = false;
    SendInitialization();
    RegisterChannels();
    // Receives again, so the caller gets the result of the new connection and not the error that
    // led to it.
    return mpTransport->Receive();
}

// Calls Update until a message has been dispatched, the sum turns negative or the attempts run
// out. The flag is cleared at the start because a plain Update outside Poll sets it too. After a
// waiting poll the transport is put back into non-blocking mode, so later Updates do not stall.
int32_t DovoZedaInstance::Poll(bool wait) {
    mMessageSeen = false;
    if (!mpTransport) return -1;
    mpTransport->SetBlocking(wait);
    int32_t sum = 0;
    for (int32_t i = 0; i < kPollAttempts; ++i) {
        sum += Update();
        if (mMessageSeen || sum < 0) break;
    }
    mMessageSeen = false;
    if (wait) mpTransport->SetBlocking(false);
    return sum;
}

// The bytes are modified while they are decoded, so the transport has to pass a writable buffer.
// Each message in it goes through Dispatch before this returns.
void DovoZedaInstance::OnFrame(uint8_t* frame, uint32_t size) {
    ReadReceivedFrame(frame, size, mKeyContents, DispatchThunk, this);
}

// Offers the message to each matching handler in table order. Server messages are processed first
// and then still reach user handlers whose channel matches. The table is read live, so a handler
// that a callback adds in a later entry is called for this same message.
void DovoZedaInstance::Dispatch(DovoZedaMessage& message) {
    mMessageSeen = true;
    const char* name = message.GetName();
    if (ChannelMatches(name, kServerMessageName)) HandleServerMessage(message);
    for (int32_t i = 0; i < mMaxHandlers; ++i) {
        // A copy: the callback may unregister its own handler.
        const DovoZedaHandler handler = mpHandlers[i];
        if (!handler.mInUse || !ChannelMatches(name, handler.mpChannel)) continue;
        if (handler.mMessageCallback) {
            handler.mMessageCallback(message, handler.mpUserData);
        } else if (handler.mFullCallback) {
            // The null reply tells the callback that this is an ordinary message and no answer is
            // expected.
            handler.mFullCallback(this, message.GetSender(), name, message, nullptr, handler.mpUserData);
        }
    }
}

// Reacts only when the first key is "UpdateTargetName", whatever its case. The new name is copied,
// since the message is dismantled after dispatch. The version and the channel filters then go out
// again.
void DovoZedaInstance::HandleServerMessage(DovoZedaMessage& message) {
    if (message.GetKeyCount() < 1 || QZ::StdC::Stricmp(message.GetKey(0), "UpdateTargetName") != 0) return;
    const char* name = message.GetString(0);
    if (!name) return;
    SetTargetName(name);
    if (!SendKeyword("dovozeda.config.version", kVersion)) {
        std::puts("Wasn't able to send DovoZeda version to DovoZedaServer");
    }
    RegisterChannels();
}

void DovoZedaInstance::HandleSynchronousMessages(DovoZedaMessage& message, void* user) {
    auto* instance = static_cast<DovoZedaInstance*>(user);
    if (!instance) {
        std::puts("The DovoZedaInstance::HandleSynchronousMessages callback has a null "
                  "DovoZedaInstance - something screwy must've happened when this callback was "
                  "registered with DovoZedaInstance.");
        return;
    }
    const char* name = message.GetName();
    const uint32_t prefixLength = Length(kSynchronousPrefix);
    // The handler's channel also accepts the bare name "DovoZeda.Synchronous", which lacks the dot
    // of the prefix and ends here.
    if (!name || std::strncmp(name, kSynchronousPrefix, prefixLength) != 0) {
        std::puts("Somehow the DovoZedaInstance::HandleSynchronousMessages callback has been invoked "
                  "with a message that doesn't have a matching synchronous prefix - this should be "
                  "impossible.");
        return;
    }
    // After the prefix there must be at least a dot and the 10-character id, 11 in all.
    // AnswerSynchronous subtracts these 11 from an unsigned length, which would wrap for a shorter
    // name.
    if (Length(name + prefixLength) < kSynchroIdWidth + 1) {
        std::puts("A synchronous DovoZedaMessage channel doesn't contain all parts that it should "
                  "contain");
        return;
    }
    instance->AnswerSynchronous(message);
}

// Takes the request name apart and answers its sender. For
// "DovoZeda.Synchronous.Tool.Ping.42xxxxxxxx" the rest has 20 characters; less 11 for the dot and
// id, that leaves the 9 of "Tool.Ping" as the channel to match. The reply name keeps the whole
// rest behind the response prefix. If one of the texts cannot be allocated, no reply is sent.
void DovoZedaInstance::AnswerSynchronous(DovoZedaMessage& request) {
    const char* rest = request.GetName() + Length(kSynchronousPrefix);
    const uint32_t restLength = Length(rest);
    const uint32_t channelLength = restLength - (kSynchroIdWidth + 1);
    HeapText channel(channelLength);
    HeapText replyName(Length(kSynchroResponsePrefix) + restLength);
    HeapText address(2 + Length(request.GetSender()));
    if (!channel.Get() || !replyName.Get() || !MakeAddress(address, request.GetSender())) return;
    std::memcpy(channel.Get(), rest, channelLength);
    channel.Get()[channelLength] = 0;
    std::memcpy(replyName.Get(), kSynchroResponsePrefix, Length(kSynchroResponsePrefix));
    std::memcpy(replyName.Get() + Length(kSynchroResponsePrefix), rest, restLength + 1);

    SyncReplyDovoZedaMessage reply(replyName.Get(), this);
    uint32_t idSize = 0;
    // The requester finds its waiting record by this id chunk and not by the reply's name, so it
    // has to travel back unchanged.
    if (const void* id = request.FindChunk(kChunkSynchroId, idSize)) reply.AddChunk(kChunkSynchroId, id, idSize);

    bool matched = false;
    bool replied = false;
    for (int32_t i = 0; i < mMaxHandlers; ++i) {
        const DovoZedaHandler handler = mpHandlers[i];
        if (!handler.mInUse || !ChannelMatches(channel.Get(), handler.mpChannel)) continue;
        matched = true;
        // A message callback has no reply parameter, so such a handler counts as matched but
        // cannot answer.
        if (!handler.mFullCallback) continue;
        handler.mFullCallback(this, request.GetSender(), channel.Get(), request, &reply, handler.mpUserData);
        // The reply goes out right after the first full callback. Later matching callbacks still
        // run with the same reply object, but what they add is not sent from here.
        if (!replied) {
            replied = true;
            reply.SetSentResult(Send(address.Get(), nullptr, &reply) ? 1 : 0);
        }
    }
    // Answers even when no callback did, so that the requester gets a reason and need not wait
    // until its waiter gives up.
    if (!replied) {
        reply.AddString("SynchronousDovoZedaIssue", matched
                                                        ? "User did not reply in their callback"
                                                        : "User did not register a synchronous "
                                                          "DovoZedaMessage handler");
        reply.SetSentResult(Send(address.Get(), nullptr, &reply) ? 1 : 0);
    }
}

// Runs inside the Update loop of SendSynchronous and completes the record with the same id. The
// keys are copied because the incoming message does not outlive its dispatch. A reply that arrives
// after its requester stopped waiting finds no record and is dropped.
void DovoZedaInstance::HandleSynchroResponse(DovoZedaMessage& message, void* user) {
    auto* instance = static_cast<DovoZedaInstance*>(user);
    if (!instance) {
        std::puts("The DovoZeda callback has a null DovoZedaInstance - look at the DovoZedaInstance "
                  "constructor to see why");
        return;
    }
    uint32_t id = 0;
    if (!message.GetSynchroId(id)) return;
    for (PendingRequest* pending : instance->mPending) {
        if (pending && pending->mId == id && !pending->mDone) {
            message.CopyKeysTo(*pending->mpReply);
            pending->mDone = true;
            return;
        }
    }
}

// Sends the request and pumps Update until the reply arrives or the waiter reports ready. Other
// messages are dispatched meanwhile, and their handlers may call this again, so each nested call
// takes its own entry in mPending. Only a true result means that the reply was filled.
bool DovoZedaInstance::SendSynchronous(const char* target, const char* channel,
                                       DovoZedaMessage* request, DovoZedaMessage* reply,
                                       ISyncWaiter& waiter) {
    if (!request || !reply) return false;
    const uint32_t id = ++mSynchroCounter;
    int32_t slot = 0;
    while (slot < kMaxPendingRequests && mPending[slot]) ++slot;
    if (slot == kMaxPendingRequests) return false;

    // The first call only measures: channel "Tool" gives 21 + 4 + 1 + 10 = 36. HeapText adds the
    // terminator, hence the capacity of 37 in the second call.
    const uint32_t nameLength = MakeSynchronousName(nullptr, 0, channel, id);
    HeapText name(nameLength);
    HeapText address(2 + Length(target));
    if (!name.Get() || !MakeAddress(address, target)) return false;
    MakeSynchronousName(name.Get(), nameLength + 1, channel, id);

    PendingRequest pending{this, id, request, reply, false};
    mPending[slot] = &pending;
    request->SetPendingRequest(&pending);
    request->SetChunk(kChunkSynchroId, &id, sizeof(id));
    if (Send(address.Get(), name.Get(), request)) {
        while (!pending.mDone && !waiter.IsReady()) Update();
    }
    // The record lives on this stack frame, so both pointers to it must be cleared before
    // returning.
    mPending[slot] = nullptr;
    request->SetPendingRequest(nullptr);
    return pending.mDone;
}

DovoZedaInstance* DovoZedaManager::GetInstance() const {
    return gpInstance;
}

// A second call ignores its arguments and returns the existing manager. If only the instance
// cannot be allocated, the manager is still returned and its GetInstance gives null. The instance
// starts without owning the transport; DestroyManager decides that.
DovoZedaManager* CreateManager(DovoZedaTransport* transport, int32_t maxHandlers,
                               const char* targetName, bool reconnect) {
    if (gpManager) {
        std::puts("Instance has already been created.");
        return gpManager;
    }
    ICoreAllocator* allocator = QZ::Allocator::GetDefaultAllocator();
    auto* manager = QZ::Allocator::NewObject<DovoZedaManager>(allocator, "DovoZeda::DovoZedaManager");
    if (!manager) return nullptr;
    auto* instance = QZ::Allocator::NewObject<DovoZedaInstance>(
        allocator, "DovoZeda::DovoZedaInstance", transport, maxHandlers, targetName, false, reconnect,
        static_cast<int32_t>(DOVOZEDA_RECEIVE_STRING_BUFFER_SIZE));
    PublishInstance(instance);
    gpManager = manager;
    return manager;
}

DovoZedaManager* GetManager() {
    return gpManager;
}

void DestroyManager(bool ownsTransport) {
    if (!gpManager) {
        std::puts("Instance has not yet been created.");
        return;
    }
    ICoreAllocator* allocator = QZ::Allocator::GetDefaultAllocator();
    gpManager->mOwnsTransport = ownsTransport;
    if (gpInstance) {
        // Has to precede the deletion, because the destructor reads the flag to choose between
        // deleting the transport and just detaching from it.
        gpInstance->SetOwnsTransport(ownsTransport);
        QZ::Allocator::DeleteObject(allocator, gpInstance);
    } else {
        std::puts("DovoZedaInstance has not yet been created.");
    }
    gpInstance = nullptr;
    QZ::Allocator::DeleteObject(allocator, gpManager);
    gpManager = nullptr;
}

// Returns 0 both for a failed send and when there is no manager or instance.
int32_t SendMessage(const char* channel, DovoZedaMessage* message) {
    if (!gpManager || !gpInstance) return 0;
    return gpInstance->SendOnChannel(channel, message) ? 1 : 0;
}

// Without a manager or instance the result is 0, not the -1 that an instance without a transport
// returns.
int32_t Update() {
    if (!gpManager || !gpInstance) return 0;
    return gpInstance->Update();
}

}  // namespace DovoZeda
