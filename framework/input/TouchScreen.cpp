/*
 * Turns raw touch messages into numbered touches and tells the rest of the program about them.
 * TouchScreen::HandleMessage unpacks a message and calls the tracker, which finds the touch by its
 * platform identity, rotates the position, updates its maps and ends in Notify. Two maps hold the
 * state, identity to index and index to touch, and are always changed together. Init must run
 * before touches arrive, as it gives the containers their allocator.
 */
#include "framework/input/TouchScreen.h"

#include "framework/app/LifeCycle.h"
#include "framework/app/ModuleManager.h"
#include "framework/app/ModuleRegistry.h"
#include "framework/display/Display.h"

namespace QZMCore {

namespace {

using QZ::Flare::ITouchListener;

// Init and Shutdown both walk this list, so registrations and removals stay matched.
constexpr uint32_t kLifeCycleMessages[] = {kMsgDeactivated, kMsgActivated};
// The raw touch messages of the view (13 cancels one touch, as the platform may), then the
// display's size and orientation announcements.
constexpr uint32_t kModuleMessages[] = {kMsgTouchGroup,  kMsgTouchesCancelled, kMsgTouchBegan,  kMsgTouchMoved,
                                        kMsgTouchEnded,  kMsgDisplayOrientation, kMsgDisplaySize};

IModuleInstance* CreateTouchScreen(ICoreAllocator* allocator, ISystem* system) {
    if (!system || system->GetPropertyInt("sys.touchScreenCount") < 1) return nullptr;
    return QZ::Allocator::NewObject<TouchScreenIos>(allocator, TouchScreenIos::kAllocationName);
}

}  // namespace

bool TouchTracker::HandleMessage(uint32_t id, QZ::Messaging::IMessage*) {
    if (id == kMsgActivated) SetEnabled(true);
    if (id == kMsgDeactivated) SetEnabled(false);
    return true;
}

void TouchTracker::Init(QZ::Flare::ITouchScreen* owner, int32_t sourceId, ISystem* system, ICoreAllocator* allocator) {
    mpOwner = owner;
    mSourceId = sourceId;
    mpDispatcher = system ? system->GetDispatcher() : nullptr;
    mpAllocator = allocator;
    mListeners.Init(allocator);
    // Both maps get the allocator before anything can be inserted. mLastIndex is left alone, so
    // numbering continues after a second Init.
    ResetContainer(mPlatformTouches, allocator);
    ResetContainer(mTouches, allocator);
    if (mpDispatcher) {
        for (uint32_t id : kLifeCycleMessages) mpDispatcher->AddHandler(this, id, false, 0);
    }
    LifeCycle* lifeCycle = system ? system->GetLifeCycle() : nullptr;
    // If the application is already active, its activation message has gone by, so the state is
    // asked for directly.
    if (lifeCycle && lifeCycle->GetState() == LifeCycle::kStateActive) SetEnabled(true);
}

void TouchTracker::Shutdown() {
    // The handlers go first, so that no later activation message can enable the tracker again.
    // Disabling then still reports the cancelled touches, as the dispatcher and listeners remain
    // in place.
    if (mpDispatcher) {
        for (uint32_t id : kLifeCycleMessages) mpDispatcher->RemoveHandler(this, id, QZ::Messaging::kAnyPriority);
    }
    SetEnabled(false);
}

void TouchTracker::SetEnabled(bool enabled) {
    if (!enabled) CancelAllTouches();
    mbEnabled = enabled;
}

void TouchTracker::SetOrientation(int32_t orientation) {
    if (orientation == mOrientation) return;
    // Stored positions are already in the old orientation's frame, so the touches are cancelled
    // there before the frame changes. SetScreenSize keeps the same order for the same reason.
    CancelAllTouches();
    mOrientation = orientation;
}

void TouchTracker::SetScreenSize(float width, float height) {
    if (width == mWidth && height == mHeight) return;
    CancelAllTouches();
    mWidth = width;
    mHeight = height;
}

void TouchTracker::Transform(float& x, float& y) const {
    // Both raw values are copied because each output may need the other's input. With a width of
    // 320 and a height of 480, raw (10, 20) becomes (20, 309) for 2, (309, 459) for 4 and (459,
    // 10) for 8; other orientations leave it unchanged. The -1 maps the last pixel to 0.
    const float rawX = x;
    const float rawY = y;
    switch (mOrientation) {
        case 2: x = rawY, y = mWidth - 1 - rawX; break;
        case 4: x = mWidth - 1 - rawX, y = mHeight - 1 - rawY; break;
        case 8: x = mHeight - 1 - rawY, y = rawX; break;
        default: break;
    }
}

bool TouchTracker::GetTouchPosition(uint32_t index, float& x, float& y) const {
    auto found = mTouches.find(index);
    if (found == mTouches.end()) return false;
    x = found->second.mX;
    y = found->second.mY;
    return true;
}

bool TouchTracker::IsTouchInRect(uint32_t index, float left, float top, float right, float bottom) const {
    auto found = mTouches.find(index);
    if (found == mTouches.end()) return false;
    const Touch& touch = found->second;
    return left <= touch.mX && touch.mX <= right && top <= touch.mY && touch.mY <= bottom;
}

bool TouchTracker::IsAnyTouchInRect(float left, float top, float right, float bottom) const {
    for (const auto& [index, touch] : mTouches) {
        if (IsTouchInRect(index, left, top, right, bottom)) return true;
    }
    return false;
}

// Began and moved both arrive here, so the maps alone decide which it is. After CancelAllTouches a
// finger still on the screen is unknown: if the tracker is enabled, its next movement begins a new
// touch with a new index.
void TouchTracker::OnTouch(uintptr_t identity, float x, float y) {
    auto known = mPlatformTouches.find(identity);
    Transform(x, y);
    if (known == mPlatformTouches.end()) {
        // The index is spent even while disabled: indices are never reused.
        const uint32_t index = ++mLastIndex;
        if (!mbEnabled) return;
        // Both maps are filled before the notice, so a listener can already query the new index.
        mPlatformTouches.emplace(identity, index);
        mTouches.emplace(index, Touch{identity, x, y});
        Notify(kMsgTouchBeganNotice, &ITouchListener::OnTouchBegan, index, x, y);
        return;
    }
    if (!mbEnabled) return;
    const uint32_t index = known->second;
    Touch& touch = mTouches[index];
    // An event at the stored position causes no notice. Comparison is made after the transform, on
    // the values listeners receive.
    if (touch.mX == x && touch.mY == y) return;
    touch.mX = x;
    touch.mY = y;
    // A listener may cancel touches from within this call, so the reference into mTouches must not
    // be used after it.
    Notify(kMsgTouchMovedNotice, &ITouchListener::OnTouchMoved, index, x, y);
}

void TouchTracker::OnTouchEnded(uintptr_t identity, float x, float y) {
    Finish(identity, x, y, kMsgTouchEndedNotice, &ITouchListener::OnTouchEnded);
}

void TouchTracker::OnTouchCancelled(uintptr_t identity, float x, float y) {
    // 0x10D: the framework's cancellation of one touch.
    Finish(identity, x, y, kMsgTouch, &ITouchListener::OnTouchCancelled);
}

void TouchTracker::Finish(uintptr_t identity, float x, float y, uint32_t messageId,
                          void (ITouchListener::*operation)(QZ::Flare::ITouchScreen*, uint32_t, float, float)) {
    auto known = mPlatformTouches.find(identity);
    if (known == mPlatformTouches.end()) return;
    Transform(x, y);
    if (!mbEnabled) return;
    // The index is copied before the erase invalidates the iterator. Both entries are gone before
    // the notice, so listeners find the touch inactive and must use the position passed to them,
    // which is the one of this last event.
    const uint32_t index = known->second;
    mPlatformTouches.erase(known);
    mTouches.erase(index);
    Notify(messageId, operation, index, x, y);
}

void TouchTracker::CancelAllTouches() {
    // The first entry is taken afresh each round instead of walking the map, because a listener
    // may change the touches during Notify. The touch is copied since its entry is erased before
    // it is reported.
    while (!mTouches.empty()) {
        auto first = mTouches.begin();
        const uint32_t index = first->first;
        const Touch touch = first->second;
        mTouches.erase(first);
        mPlatformTouches.erase(touch.mIdentity);
        Notify(kMsgTouch, &ITouchListener::OnTouchCancelled, index, touch.mX, touch.mY);
    }
}

void TouchTracker::Notify(uint32_t messageId,
                          void (ITouchListener::*operation)(QZ::Flare::ITouchScreen*, uint32_t, float, float),
                          uint32_t index, float x, float y) {
    if (mpDispatcher) {
        // Sent, not posted: a record without an allocator stays ours to destroy.
        EventMessage record;
        record.SetSourceId(mSourceId);
        record.SetPayload<float>(0, x);
        record.SetPayload<float>(4, y);
        record.SetPayload<uint32_t>(8, index);
        mpDispatcher->MessageSend(messageId, &record);
    }
    // One pointer to member selects which of the four listener operations is called, so all kinds
    // of notice share this path.
    mListeners.ForEach([&](ITouchListener* listener) { (listener->*operation)(mpOwner, index, x, y); });
}

bool TouchScreen::Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) {
    ModuleBase::Init(system, info, allocator);
    // The fallback must come before the tracker starts, as its containers use this allocator. The
    // tracker in turn is ready before the handlers below can deliver a touch.
    if (!mpAllocator) mpAllocator = QZ::Allocator::GetDefaultAllocator();
    mTracker.Init(this, GetId(), system, mpAllocator);
    if (mpDispatcher) {
        for (uint32_t id : kModuleMessages) mpDispatcher->AddHandler(&mHandler, id, false, 0);
    }
    // A display that exists by now may have announced its size already, so it is read directly;
    // otherwise kMsgDisplaySize brings it later. The module found is released again once its size
    // is taken.
    if (mpModuleManager && mpModuleManager->IsCreated(kDisplayModuleId, 0)) {
        if (auto* display = static_cast<IDisplay*>(mpModuleManager->FindModule(kDisplayModuleId, 0))) {
            OnScreenSize(display->GetWidth(), display->GetHeight());
            mpModuleManager->ReleaseModule(display);
        }
    }
    return true;
}

void TouchScreen::Shutdown() {
    // The tracker stops first, so open touches are reported as cancelled while the module is still
    // up. The base comes last, after mpDispatcher has been used here.
    mTracker.Shutdown();
    if (mpDispatcher) {
        for (uint32_t id : kModuleMessages) mpDispatcher->RemoveHandler(&mHandler, id, QZ::Messaging::kAnyPriority);
    }
    ModuleBase::Shutdown();
}

bool TouchScreen::HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) {
    const auto* record = static_cast<const EventMessage*>(message);
    if (QZ::Messaging::IsRawMessage(id)) {
        // Raw messages from any other source are ignored. The test also covers a null message, so
        // the payload reads below have a record.
        if (!record || record->GetSourceId() != kTouchScreenModuleId) return true;
        const float x = record->GetPayload<float>(0);
        const float y = record->GetPayload<float>(4);
        // The identity travels as 32 bits and is widened here. Position and identity are read
        // before the switch, even for kMsgTouchesCancelled, which uses none of them.
        const uintptr_t identity = record->GetPayload<uint32_t>(8);
        switch (id) {
            // This one cancels a single touch by identity, while the next cancels them all.
            case kMsgTouchGroup: OnTouchCancelled(identity, x, y); break;
            case kMsgTouchesCancelled: CancelAllTouches(); break;
            case kMsgTouchBegan: OnTouchBegan(identity, x, y); break;
            case kMsgTouchMoved: OnTouchMoved(identity, x, y); break;
            case kMsgTouchEnded: OnTouchEnded(identity, x, y); break;
            default: break;
        }
        return true;
    }
    if (id == kMsgDisplaySize && record) OnScreenSize(record->GetPayload<uint32_t>(0), record->GetPayload<uint32_t>(4));
    // Only the touches are cancelled here; the message's content is not read, and the new
    // orientation reaches the tracker through SetOrientation.
    if (id == kMsgDisplayOrientation) OnDisplayChanged();
    return true;
}

void RegisterTouchScreenModule() {
    ModuleRegistry::Register(kTouchScreenModuleKey,
                             ModuleRegistryEntry(&CreateTouchScreen, kTouchScreenModuleId, kTouchScreenModuleKey,
                                                 kTouchScreenModuleDescription, 0));
}

}  // namespace QZMCore
