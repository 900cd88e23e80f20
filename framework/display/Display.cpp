/*
 * Keeps a display's size and orientation and announces each change, first as a message through the
 * dispatcher and then to the listeners. A request to turn goes to SetNativeOrientation; the iOS
 * display turns its view there and posts native messages, which HandleMessage takes back in as the
 * new orientation and size. The graphics context comes from a factory shared by the whole process,
 * which has to be set before CreateGraphics. DisplayIos adds the view's OpenGL ES renderer and
 * moves the work on view and context creation to the main thread, waiting for it to finish.
 */
#include "framework/display/Display.h"

#include <cstdio>

#include "framework/app/AppDelegate.h"
#include "framework/app/EventMessage.h"
#include "framework/app/ModuleRegistry.h"
#include "framework/display/EAGLView.h"
#include "platform/gl/EglRenderer.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/shell/Screen.h"

namespace QZMCore {

namespace {

// Not owned. A display keeps this pointer for as long as it holds a context made through it, so
// the factory has to live at least that long.
const GraphicsContextFactory* gGraphicsFactory = nullptr;

constexpr uint32_t kHandledMessages[] = {kMsgDisplaySizeChanged,     kMsgDisplayOrientationChanged,
                                         kMsgDisplayContextLost,     kMsgDisplayContextRestored,
                                         kMsgDisplayDisconnected,    kMsgDisplayConnected};

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

// The state-shadowing context types, which keep GL state of their own.
bool IsStateShadowing(int32_t type) { return type == 4 || type == 6; }

// The cast is unchecked and relies on the display messages being EventMessage records.
EventMessage* AsRecord(QZ::Messaging::IMessage* message) { return static_cast<EventMessage*>(message); }

IModuleInstance* CreateDisplay(ICoreAllocator* allocator, ISystem*, int32_t) {
    return QZ::Allocator::NewObject<DisplayIos>(allocator, DisplayIos::kAllocationName);
}

}  // namespace

// For the four positions this and NativeToDisplayOrientation undo each other: kDisplayLandscape
// gives 3, and 3 gives kDisplayLandscape. Other values give 0 in both directions, and DisplayIos
// neither turns its view nor posts anything for a native 0.
int32_t DisplayOrientationToNative(int32_t orientation) {
    switch (orientation) {
        case kDisplayPortrait: return 1;
        case kDisplayLandscape: return 3;
        case kDisplayPortraitUpsideDown: return 2;
        case kDisplayLandscapeFlipped: return 4;
        default: return 0;
    }
}

int32_t NativeToDisplayOrientation(int32_t native) {
    switch (native) {
        case 1: return kDisplayPortrait;
        case 2: return kDisplayPortraitUpsideDown;
        case 3: return kDisplayLandscape;
        case 4: return kDisplayLandscapeFlipped;
        default: return 0;
    }
}

void SetGraphicsContextFactory(const GraphicsContextFactory* factory) { gGraphicsFactory = factory; }

const DisplaySettings& GetDisplaySettings() {
    static const DisplaySettings settings;
    return settings;
}

Display::Display() = default;

Display::~Display() = default;

bool Display::Init(ISystem* system, const ModuleInfo* info, ICoreAllocator* allocator) {
    ModuleBase::Init(system, info, allocator);
    // The lists get their allocator before Refresh, which may already announce through them.
    mDisplayListeners.Init(allocator);
    mContextListeners.Init(allocator);
    mConnectionListeners.Init(allocator);
    if (mpDispatcher)
        for (uint32_t id : kHandledMessages) mpDispatcher->AddHandler(&mHandler, id, false, 0);
    Refresh();
    return true;
}

void Display::Shutdown() {
    if (mpDispatcher)
        for (uint32_t id : kHandledMessages) mpDispatcher->RemoveHandler(&mHandler, id, QZ::Messaging::kAnyPriority);
    // The context is destroyed while the view's renderer still exists, since DestroyView drops
    // that renderer. Both steps come before the base shuts down because they use members set up by
    // Init.
    ReleaseGraphics();
    DestroyView();
    ModuleBase::Shutdown();
}

void Display::Refresh() {
    SetOrientation(kDisplayPortrait);
    // Native width and height are the portrait ones, which fits the orientation set just before,
    // so nothing is swapped.
    SetSize(GetNativeWidth(), GetNativeHeight());
}

bool Display::CreateGraphics(int32_t type) {
    // A second context is refused while one is held; ReleaseGraphics has to come first. The
    // context is made for whatever API mApi holds at this moment, so a view is created before it.
    if (mpGraphicsContext || !gGraphicsFactory || !mpAllocator) return false;
    QZ::Graphics::IGraphicsContext* context = gGraphicsFactory->mCreate(type, mApi, mpAllocator);
    if (!context) return false;
    mpGraphicsContext = context;
    // The maker is remembered with the context, so a factory set later is never asked to destroy
    // or query a context it didn't make.
    mpContextFactory = gGraphicsFactory;
    mGraphicsType = type;
    return true;
}

void Display::ReleaseGraphics() {
    if (mpGraphicsContext) mpContextFactory->mDestroy(mpGraphicsContext, mpAllocator);
    mpGraphicsContext = nullptr;
    mpContextFactory = nullptr;
    // The zero type also keeps HandleMessage from using the factory pointer, which is now null,
    // when a context message comes in.
    mGraphicsType = 0;
}

void* Display::GetGraphicsInterface(const char* name) {
    return mpGraphicsContext ? mpContextFactory->mAsInterface(mpGraphicsContext, name) : nullptr;
}

// Either pointer may be null; one that is given is set to 0.
int32_t Display::ReservedGetPair(int32_t* first, int32_t* second) {
    if (first) *first = 0;
    if (second) *second = 0;
    return 0;
}

bool Display::SetOrientation(int32_t orientation) {
    if (!IsOrientationSupported(orientation)) return false;
    // Called even when the orientation is unchanged. The first call, from Init, usually finds no
    // renderer and leaves the view alone, so repeating it after CreateView is what brings the view
    // into line.
    SetNativeOrientation(OrientationToNative(orientation));
    if (orientation != mOrientation) {
        mOrientation = orientation;
        AnnounceOrientation();
    }
    return true;
}

void Display::SetSize(uint32_t width, uint32_t height) {
    if (width == mWidth && height == mHeight) return;
    // Both values are stored before the announcement, so listeners never see a new width beside an
    // old height.
    mWidth = width;
    mHeight = height;
    AnnounceSize();
}

void Display::SetOrientationFromNative(int32_t native) {
    const int32_t orientation = NativeToOrientation(native);
    // This stops the echo of a request: SetOrientation has already stored and announced the value
    // by the time the posted native message comes back, and an equal value isn't announced twice.
    if (orientation == mOrientation) return;
    mOrientation = orientation;
    AnnounceOrientation();
}

// A null message matches no display. The context cases test for null themselves, because a loss or
// restore without a record concerns every display.
bool Display::IsForThisDisplay(QZ::Messaging::IMessage* message) const {
    return message && AsRecord(message)->GetArgument() == static_cast<uint32_t>(GetIndex());
}

bool Display::HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) {
    const bool forThis = IsForThisDisplay(message);
    switch (id) {
        case kMsgDisplaySizeChanged:
            if (forThis) SetSize(AsRecord(message)->GetPayload<uint32_t>(0), AsRecord(message)->GetPayload<uint32_t>(4));
            break;
        case kMsgDisplayOrientationChanged:
            if (forThis) SetOrientationFromNative(AsRecord(message)->GetPayload<int32_t>(0));
            break;
        case kMsgDisplayContextLost:
            if (!message || forThis)
                Announce(kMsgDisplayContextLostNotice, static_cast<uint32_t>(GetIndex()), false, mContextListeners,
                         [this](QZ::Flare::IDisplayContextListener* l) { l->OnDisplayContextLost(this); });
            // Done whichever display the message names. Types 4 and 6 are stored only together
            // with a context and its factory, so the type test covers both pointers. The listeners
            // have heard of the loss before the context does.
            if (IsStateShadowing(mGraphicsType) && mpContextFactory->mContextLost)
                mpContextFactory->mContextLost(mpGraphicsContext);
            break;
        case kMsgDisplayContextRestored:
            // The reverse of the order at a loss: the context rebuilds its objects first, so
            // listeners told of the restore can use them.
            if (IsStateShadowing(mGraphicsType) && mpContextFactory->mRecreateObjects)
                mpContextFactory->mRecreateObjects(mpGraphicsContext);
            if (!message || forThis)
                Announce(kMsgDisplayContextRestoredNotice, static_cast<uint32_t>(GetIndex()), false, mContextListeners,
                         [this](QZ::Flare::IDisplayContextListener* l) { l->OnDisplayContextRestored(this); });
            break;
        case kMsgDisplayDisconnected:
            if (forThis)
                Announce(kMsgDisplayDisconnectedNotice, static_cast<uint32_t>(GetIndex()), true, mConnectionListeners,
                         [this](QZ::Flare::IDisplayConnectionListener* l) {
                             l->OnDisplayDisconnected(this, mConnectionValue);
                         });
            break;
        case kMsgDisplayConnected:
            if (forThis)
                Announce(kMsgDisplayConnectedNotice, static_cast<uint32_t>(GetIndex()), true, mConnectionListeners,
                         [this](QZ::Flare::IDisplayConnectionListener* l) {
                             l->OnDisplayConnected(this, mConnectionValue);
                         });
            break;
        default: break;
    }
    return true;
}

// The common path of the size, context and connection notices: message handlers hear of the event
// before the listeners do. The call is a template parameter, so each notice can pass its own
// arguments to its own listener type.
template <typename Listener, typename Call>
void Display::Announce(uint32_t id, uint32_t argument, bool withSize, ListenerVector<Listener>& listeners, Call call) {
    // Built on the stack without an allocator, so that no handler's Release can free it.
    EventMessage record;
    record.SetArgument(argument);
    if (withSize) {
        record.SetPayload<uint32_t>(0, mWidth);
        // Offsets are in bytes, so the height follows the four bytes of the width. HandleMessage
        // reads incoming sizes in the same layout.
        record.SetPayload<uint32_t>(4, mHeight);
    }
    if (mpDispatcher) mpDispatcher->MessageSend(id, &record);
    listeners.ForEach(call);
}

// The lambda reads the size when each listener is called. If a listener calls SetSize, that change
// is announced in full first, and the listeners left in the outer round are then given the newer
// size too.
void Display::AnnounceSize() {
    Announce(kMsgDisplaySize, static_cast<uint32_t>(GetIndex()), true, mDisplayListeners,
             [this](QZ::Flare::IDisplayListener* l) { l->OnDisplaySizeChanged(this, mWidth, mHeight); });
}

// Builds its own record because the payload is a single orientation, while Announce can add only a
// size.
void Display::AnnounceOrientation() {
    EventMessage record;
    record.SetPayload<int32_t>(0, mOrientation);
    if (mpDispatcher) mpDispatcher->MessageSend(kMsgDisplayOrientation, &record);
    mDisplayListeners.ForEach(
        [this](QZ::Flare::IDisplayListener* l) { l->OnDisplayOrientationChanged(this, mOrientation); });
}

// Without a shared delegate the view is null. Such a display still reports the screen's size, at
// scale 1, but can't make a renderer.
DisplayIos::DisplayIos() : DisplayIos(AppDelegate::Shared() ? AppDelegate::Shared()->GetGLView() : nullptr) {}

DisplayIos::DisplayIos(EAGLView* view) : mpView(view) {
    // Whether OpenGL ES 2.0 is there is learnt once, from a renderer made and dropped at once.
    mbOpenGLES20Available = QZ::Platform::ES2Renderer::Create() != nullptr;
}

DisplayIos::~DisplayIos() {
    // The view holds a plain pointer to the renderer that is about to go with this object, so it
    // is cleared. A view that has since been given another renderer is left as it is.
    if (mpView && mpRenderer && mpView->GetRenderer() == mpRenderer.get()) mpView->SetRenderer(nullptr);
}

bool DisplayIos::IsApiSupported(int32_t api) {
    if (api == kDisplayApiOpenGLES11) return true;
    if (api == kDisplayApiOpenGLES20) return mbOpenGLES20Available;
    return false;
}

bool DisplayIos::CreateView(int32_t api) {
    if (api == mApi) return true;
    // An API can't be swapped for another in place: DestroyView has to set mApi back to none
    // first.
    if (mApi != kDisplayApiNone || !IsApiSupported(api)) return false;
    if (!QZ::Platform::RunLoop::IsMainThread()) {
        bool created = false;
        // Capturing locals by reference works because the call waits for the block. On the main
        // thread the nested CreateView takes the direct path, so it goes no deeper than once.
        QZ::Platform::RunLoop::Main().PerformAndWait([&] { created = CreateView(api); });
        // The calling thread draws through a context of its own that shares the main one's objects.
        if (mpRenderer) mpRenderer->InitSecondaryThread();
        return created;
    }
    if (!mpView) return false;
    if (api == kDisplayApiOpenGLES20) {
        mpRenderer = QZ::Platform::ES2Renderer::Create();
    } else {
        mpRenderer = QZ::Platform::ES1Renderer::Create();
    }
    if (!mpRenderer) return false;
    // The renderer takes its size from the layer before the view is given it.
    mpRenderer->ResizeFromLayer(mpView->GetLayer());
    mpView->SetRenderer(mpRenderer.get());
    // Set last, so a failed attempt leaves mApi at none and CreateView can be tried again.
    mApi = api;
    return true;
}

void DisplayIos::DestroyView() {
    if (!mpRenderer) return;
    // The view lets go of the renderer before it is freed. With mApi back at none, a later
    // CreateView may pick either API.
    if (mpView) mpView->SetRenderer(nullptr);
    mpRenderer.reset();
    mApi = kDisplayApiNone;
}

bool DisplayIos::CreateGraphics(int32_t type) {
    if (!QZ::Platform::RunLoop::IsMainThread()) {
        bool created = false;
        // The qualified name calls the base version directly instead of coming back to this
        // override.
        QZ::Platform::RunLoop::Main().PerformAndWait([&] { created = Display::CreateGraphics(type); });
        return created;
    }
    return Display::CreateGraphics(type);
}

void DisplayIos::SetNativeOrientation(int32_t native) {
    // With nothing to turn, the request ends here without a posted message; SetOrientation still
    // stores and announces the new value.
    if (!mpView || !mpRenderer) return;
    if (!QZ::Platform::RunLoop::IsMainThread()) {
        QZ::Platform::RunLoop::Main().PerformAndWait([&] { SetNativeOrientation(native); });
        return;
    }
    QZ::Platform::SetStatusBarOrientation(native);
    const uint32_t nativeWidth = GetNativeWidth();
    const uint32_t nativeHeight = GetNativeHeight();
    const QZ::Platform::ScreenBounds bounds = QZ::Platform::GetMainScreenBounds();
    // The view turns about its centre, which stays in the middle of the screen, and its bounds are
    // measured along its own axes. On a 320 by 480 screen the centre is (160, 240); native 3 turns
    // the view a quarter and gives it bounds of 480 by 320, which cover the screen again.
    mpView->SetCenter(bounds.mWidth / 2, bounds.mHeight / 2);
    switch (native) {
        case 1:
            mpView->SetTransformAngle(0);
            mpView->SetBounds(bounds.mWidth, bounds.mHeight);
            break;
        case 2:
            mpView->SetTransformAngle(kPi);
            mpView->SetBounds(bounds.mWidth, bounds.mHeight);
            break;
        case 3:
            mpView->SetTransformAngle(kHalfPi);
            mpView->SetBounds(bounds.mHeight, bounds.mWidth);
            break;
        case 4:
            mpView->SetTransformAngle(-kHalfPi);
            mpView->SetBounds(bounds.mHeight, bounds.mWidth);
            break;
        // An unknown number ends here, before either message is posted.
        default: return;
    }
    if (!mpDispatcher || !mpAllocator) return;
    // Posted, not sent, so HandleMessage sees the result only after the caller has finished its
    // own update. Orientation goes ahead of size, and if one record can't be made the other is
    // still tried.
    if (EventMessage* orientation = EventMessage::Create(mpAllocator, nullptr)) {
        orientation->SetPayload<int32_t>(0, native);
        mpDispatcher->MessagePost(kMsgDisplayOrientationChanged, orientation, 0, nullptr);
    }
    if (EventMessage* size = EventMessage::Create(mpAllocator, nullptr)) {
        const bool portrait = native == 1 || native == 2;
        // This size is scaled, unlike the view's bounds. A 320 by 480 screen at scale 2 has a
        // native size of 640 by 960: portrait posts 640 and 960, landscape 960 and 640.
        size->SetPayload<uint32_t>(0, portrait ? nativeWidth : nativeHeight);
        size->SetPayload<uint32_t>(4, portrait ? nativeHeight : nativeWidth);
        mpDispatcher->MessagePost(kMsgDisplaySizeChanged, size, 0, nullptr);
    }
}

// The screen's width times the view's content scale, with any fraction cut off: 375 at scale 2
// gives 750.
uint32_t DisplayIos::GetNativeWidth() {
    const float scale = mpView ? mpView->GetContentScaleFactor() : 1.0f;
    return static_cast<uint32_t>(static_cast<float>(QZ::Platform::GetMainScreenBounds().mWidth) * scale);
}

uint32_t DisplayIos::GetNativeHeight() {
    const float scale = mpView ? mpView->GetContentScaleFactor() : 1.0f;
    return static_cast<uint32_t>(static_cast<float>(QZ::Platform::GetMainScreenBounds().mHeight) * scale);
}

// Each index gets its own key, such as Display0 for 0. Even the longest index, with 11 characters,
// needs no more than 20 bytes in either buffer, counting the terminator.
void RegisterDisplayModule(int32_t index) {
    char key[32];
    char description[32];
    std::snprintf(key, sizeof key, "%s%d", "Display", index);
    std::snprintf(description, sizeof description, "display %d", index);
    ModuleRegistry::Register(key, ModuleRegistryEntry(&CreateDisplay, kDisplayModuleId, index, key, description, 0, 0));
}

}  // namespace QZMCore
