#pragma once
// The touch-screen module (id 1000). The view posts one raw message per platform touch event; the
// module's tracker turns them into touches with small increasing indices, in the coordinate frame
// of the current orientation, and reports their beginning, movement, end and cancellation first
// as framework messages, then to its listeners. Touches live only while the application is active.
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>

#include "core/runtime/Allocator.h"
#include "framework/app/HandlerPart.h"
#include "framework/app/ListenerVector.h"
#include "framework/app/MessageServer.h"
#include "framework/app/ModuleBase.h"

namespace QZ::Flare {

class ITouchScreen;

// Indices are those of the module: from 1, never reused. Positions in pixels of the orientation.
class ITouchListener {
public:
    virtual ~ITouchListener() = default;
    virtual void OnTouchBegan(ITouchScreen* screen, uint32_t index, float x, float y) = 0;
    virtual void OnTouchMoved(ITouchScreen* screen, uint32_t index, float x, float y) = 0;
    virtual void OnTouchEnded(ITouchScreen* screen, uint32_t index, float x, float y) = 0;
    virtual void OnTouchCancelled(ITouchScreen* screen, uint32_t index, float x, float y) = 0;
};

class ITouchScreen : public QZMCore::IModule {
public:
    // Null and present listeners are ignored.
    virtual void AddListener(ITouchListener* listener) = 0;
    // Takes effect at once: a walk in progress skips it.
    virtual void RemoveListener(ITouchListener* listener) = 0;
    virtual int32_t GetMaxTouchCount() = 0;
    // -1 by -1 until the display's size is known.
    virtual void GetScreenSize(float& width, float& height) = 0;
    // False, outputs untouched, when the index is not active.
    virtual bool GetTouchPosition(uint32_t index, float& x, float& y) = 0;
    virtual bool IsTouchActive(uint32_t index) = 0;
    // Inclusive bounds.
    virtual bool IsAnyTouchInRect(float left, float top, float right, float bottom) = 0;
    virtual bool IsTouchInRect(uint32_t index, float left, float top, float right, float bottom) = 0;
    virtual uint32_t GetTouchCount() = 0;
    // A display orientation (1, 2, 4 or 8); a change cancels every touch.
    virtual void SetOrientation(int32_t orientation) = 0;
};

}  // namespace QZ::Flare

namespace QZMCore {

inline constexpr int32_t kTouchScreenModuleId = 1000;
inline constexpr char kTouchScreenModuleKey[] = "TouchScreen";
inline constexpr char kTouchScreenModuleDescription[] = "touch screen";

// The touches themselves. A platform touch is known by an identity that stays the same from its
// first contact to its release; each new one gets the next index.
class TouchTracker : public QZ::Messaging::IHandler {
public:
    TouchTracker() = default;
    ~TouchTracker() override = default;
    TouchTracker(const TouchTracker&) = delete;
    TouchTracker& operator=(const TouchTracker&) = delete;

    // Life-cycle messages: active enables, inactive disables. Always true.
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override;
    // Registers for the life cycle's active and inactive messages and enables at once when the
    // application is already active. `owner` is passed to listeners; `sourceId` marks the messages.
    virtual void Init(QZ::Flare::ITouchScreen* owner, int32_t sourceId, ISystem* system, ICoreAllocator* allocator);
    // Removes the registrations and disables, which cancels every touch.
    virtual void Shutdown();
    virtual void SetOrientation(int32_t orientation);
    virtual void AddListener(QZ::Flare::ITouchListener* listener) { mListeners.Add(listener); }
    virtual void RemoveListener(QZ::Flare::ITouchListener* listener) { mListeners.Remove(listener); }
    virtual bool GetTouchPosition(uint32_t index, float& x, float& y) const;
    virtual bool IsTouchActive(uint32_t index) const { return mTouches.count(index) != 0; }
    virtual bool IsTouchInRect(uint32_t index, float left, float top, float right, float bottom) const;
    virtual bool IsAnyTouchInRect(float left, float top, float right, float bottom) const;
    virtual uint32_t GetTouchCount() const { return static_cast<uint32_t>(mTouches.size()); }
    virtual bool IsEnabled() const { return mbEnabled; }
    // Disabling cancels every touch first.
    virtual void SetEnabled(bool enabled);
    virtual void OnTouchCancelled(uintptr_t identity, float x, float y);
    // Cancels the active touches in increasing index order, each at its last position.
    virtual void CancelAllTouches();
    // Began and moved are one operation: an unknown identity begins a touch, a known one moves.
    virtual void OnTouchBegan(uintptr_t identity, float x, float y) { OnTouch(identity, x, y); }
    virtual void OnTouchMoved(uintptr_t identity, float x, float y) { OnTouch(identity, x, y); }
    virtual void OnTouchEnded(uintptr_t identity, float x, float y);

    // A change of size cancels every touch first.
    void SetScreenSize(float width, float height);
    void GetScreenSize(float& width, float& height) const { width = mWidth, height = mHeight; }
    int32_t GetOrientation() const { return mOrientation; }

private:
    struct Touch {
        uintptr_t mIdentity = 0;
        float mX = 0;
        float mY = 0;
    };
    template <typename K, typename V>
    using CoreMap = std::map<K, V, std::less<K>, QZ::Allocator::CoreStdAllocator<std::pair<const K, V>>>;

    void OnTouch(uintptr_t identity, float x, float y);
    // Ended and cancelled: an unknown identity is ignored.
    void Finish(uintptr_t identity, float x, float y, uint32_t messageId,
                void (QZ::Flare::ITouchListener::*operation)(QZ::Flare::ITouchScreen*, uint32_t, float, float));
    // Raw position to the orientation's frame.
    void Transform(float& x, float& y) const;
    // The framework message, then every listener.
    void Notify(uint32_t messageId,
                void (QZ::Flare::ITouchListener::*operation)(QZ::Flare::ITouchScreen*, uint32_t, float, float),
                uint32_t index, float x, float y);

    ListenerVector<QZ::Flare::ITouchListener> mListeners;
    bool mbEnabled = false;
    int32_t mOrientation = 1;
    CoreMap<uintptr_t, uint32_t> mPlatformTouches;
    CoreMap<uint32_t, Touch> mTouches;
    uint32_t mLastIndex = 0;
    float mWidth = -1.0f;
    float mHeight = -1.0f;
    QZ::Flare::ITouchScreen* mpOwner = nullptr;
    int32_t mSourceId = 0;
    QZ::Messaging::Server* mpDispatcher = nullptr;
    ICoreAllocator* mpAllocator = nullptr;
};

// The platform-independent module: the view's raw touch messages and the display's size and
// orientation messages reach the tracker through it.
class TouchScreen : public ModuleBase<QZ::Flare::ITouchScreen> {
public:
    TouchScreen() = default;
    ~TouchScreen() override = default;

    // Starts the tracker, registers for the raw touch and display messages, and takes the
    // display's size when the display already exists.
    bool Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) override;
    void Shutdown() override;
    // Always true.
    virtual bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message);

    void SetOrientation(int32_t orientation) override { mTracker.SetOrientation(orientation); }
    void AddListener(QZ::Flare::ITouchListener* listener) override { mTracker.AddListener(listener); }
    void RemoveListener(QZ::Flare::ITouchListener* listener) override { mTracker.RemoveListener(listener); }
    void GetScreenSize(float& width, float& height) override { mTracker.GetScreenSize(width, height); }
    bool GetTouchPosition(uint32_t index, float& x, float& y) override { return mTracker.GetTouchPosition(index, x, y); }
    bool IsTouchActive(uint32_t index) override { return mTracker.IsTouchActive(index); }
    bool IsTouchInRect(uint32_t index, float left, float top, float right, float bottom) override {
        return mTracker.IsTouchInRect(index, left, top, right, bottom);
    }
    bool IsAnyTouchInRect(float left, float top, float right, float bottom) override {
        return mTracker.IsAnyTouchInRect(left, top, right, bottom);
    }
    uint32_t GetTouchCount() override { return mTracker.GetTouchCount(); }
    virtual void OnTouchCancelled(uintptr_t identity, float x, float y) { mTracker.OnTouchCancelled(identity, x, y); }
    virtual void CancelAllTouches() { mTracker.CancelAllTouches(); }
    virtual void OnTouchBegan(uintptr_t identity, float x, float y) { mTracker.OnTouchBegan(identity, x, y); }
    virtual void OnTouchMoved(uintptr_t identity, float x, float y) { mTracker.OnTouchMoved(identity, x, y); }
    virtual void OnTouchEnded(uintptr_t identity, float x, float y) { mTracker.OnTouchEnded(identity, x, y); }
    // The display's orientation changed: every touch is cancelled.
    virtual void OnDisplayChanged() { mTracker.CancelAllTouches(); }
    virtual void OnScreenSize(uint32_t width, uint32_t height) {
        mTracker.SetScreenSize(static_cast<float>(width), static_cast<float>(height));
    }

private:
    HandlerPart<TouchScreen> mHandler{this};
    TouchTracker mTracker;
};

class TouchScreenIos : public TouchScreen {
public:
    static constexpr const char* kAllocationName = "QZMCore::TouchScreenIos";
    static constexpr int32_t kMaxTouchCount = 5;

    int32_t GetMaxTouchCount() override { return kMaxTouchCount; }
};

// Registers "TouchScreen" (id 1000, created on first use). Its factory makes nothing when the
// system's "sys.touchScreenCount" is below 1.
void RegisterTouchScreenModule();

}  // namespace QZMCore
