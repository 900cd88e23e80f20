/*
 * Builds the numeric keys under which handlers register with the message server and by which
 * messages are sent or posted. The server looks up the exact id, so a raw message and its
 * framework counterpart reach separate handler lists, even though they differ in a single bit.
 * LifeCycle shows the usual path: it receives a raw id of group 6, changes its state, then sends
 * the matching id of group 0x106. The constants hold no state, but senders and handlers must be
 * built with the same values.
 */
#pragma once
// The program's message ids. An id is a kind shifted left by 17 bits, or-ed with a group (bits 0 to
// 8). The platform layer posts raw messages in groups below 0x100; a framework component that
// re-announces a raw family sends them in the same group plus 0x100.

#include <cstdint>

namespace QZ::Messaging {

// Kind 5 in group 6 gives 0xA0000 | 6 = 0xA0006. A kind has 15 bits, up to 0x7FFF; higher bits are
// shifted out, so 0x8000 would produce the same id as kind 0. A group above 0x1FF would spill past
// its field.
constexpr uint32_t MakeMessageId(uint32_t kind, uint32_t group) { return kind << 17 | group; }

// True for the platform's own messages, false for the framework's re-announcements.
constexpr bool IsRawMessage(uint32_t id) { return (id & 0x100) == 0; }

// Registering for this id receives every message.
inline constexpr uint32_t kAllMessages = 0xFFFFFFFF;

}  // namespace QZ::Messaging

namespace QZMCore {

using QZ::Messaging::MakeMessageId;

// Raw groups, and the framework group that re-announces each.
inline constexpr uint32_t kGroupAccelerometer = 1;
// A group number must be unique and stay below 0x100, since two groups sharing a number would
// yield equal ids for equal kinds.
inline constexpr uint32_t kGroupKeyboard = 3;
inline constexpr uint32_t kGroupDisplay = 5;
inline constexpr uint32_t kGroupLifeCycle = 6;
inline constexpr uint32_t kGroupLocation = 7;
inline constexpr uint32_t kGroupVolumeKey = 8;
inline constexpr uint32_t kGroupVirtualKeyboard = 9;
inline constexpr uint32_t kGroupMemory = 10;
inline constexpr uint32_t kGroupNotification = 11;
inline constexpr uint32_t kGroupOrientation = 12;
inline constexpr uint32_t kGroupTouch = 13;
// No raw message is defined for this group; only kMsgPowerState uses it.
inline constexpr uint32_t kGroupPower = 14;
inline constexpr uint32_t kGroupFrame = 15;
// The same bit that IsRawMessage tests with a literal, so the two have to change together.
inline constexpr uint32_t kFrameworkGroup = 0x100;

// Raw messages posted by the platform layer.
inline constexpr uint32_t kMsgAccelerometerReading = MakeMessageId(0, kGroupAccelerometer);
inline constexpr uint32_t kMsgCharacterTyped = MakeMessageId(0, kGroupKeyboard);
inline constexpr uint32_t kMsgVirtualKeyboardShown = MakeMessageId(0, kGroupVirtualKeyboard);
inline constexpr uint32_t kMsgDisplaySizeChanged = MakeMessageId(0, kGroupDisplay);
// Distinct from kMsgDeviceOrientationChanged: this one is 0x20005 in the display group, the other
// 0xC in a group of its own.
inline constexpr uint32_t kMsgDisplayOrientationChanged = MakeMessageId(1, kGroupDisplay);
inline constexpr uint32_t kMsgDisplayContextLost = MakeMessageId(2, kGroupDisplay);
inline constexpr uint32_t kMsgDisplayContextRestored = MakeMessageId(3, kGroupDisplay);
inline constexpr uint32_t kMsgDisplayDisconnected = MakeMessageId(4, kGroupDisplay);
inline constexpr uint32_t kMsgDisplayConnected = MakeMessageId(5, kGroupDisplay);
// Kind 0 leaves the bare group number, here 6. LifeCycle drops the messages of this group until
// kMsgLaunch has been handled.
inline constexpr uint32_t kMsgTerminate = MakeMessageId(0, kGroupLifeCycle);
inline constexpr uint32_t kMsgBecameActive = MakeMessageId(1, kGroupLifeCycle);
inline constexpr uint32_t kMsgWillResignActive = MakeMessageId(2, kGroupLifeCycle);
inline constexpr uint32_t kMsgEnteredBackground = MakeMessageId(3, kGroupLifeCycle);
inline constexpr uint32_t kMsgWillEnterForeground = MakeMessageId(4, kGroupLifeCycle);
inline constexpr uint32_t kMsgLaunch = MakeMessageId(5, kGroupLifeCycle);
inline constexpr uint32_t kMsgLocationFix = MakeMessageId(0, kGroupLocation);     // at most 14 s old
// Age selects the id, so a handler that wants fixes of any age registers for both.
inline constexpr uint32_t kMsgLocationOldFix = MakeMessageId(1, kGroupLocation);  // older
inline constexpr uint32_t kMsgLocationDenied = MakeMessageId(2, kGroupLocation);
// The payload's first value is an int32_t key code, which the volume variant of LifeCycle compares
// with 24 and 25.
inline constexpr uint32_t kMsgVolumeKey = MakeMessageId(2, kGroupVolumeKey);
inline constexpr uint32_t kMsgMemoryWarning = MakeMessageId(0, kGroupMemory);
inline constexpr uint32_t kMsgPushNotification = MakeMessageId(0, kGroupNotification);
inline constexpr uint32_t kMsgPushRegistration = MakeMessageId(1, kGroupNotification);
// Opened URLs share the group of the push messages and are told apart by kind alone.
inline constexpr uint32_t kMsgUrlOpened = MakeMessageId(2, kGroupNotification);
inline constexpr uint32_t kMsgDeviceOrientationChanged = MakeMessageId(0, kGroupOrientation);
inline constexpr uint32_t kMsgTouchGroup = MakeMessageId(0, kGroupTouch);
// Unlike the other touch kinds, this one has no framework counterpart below.
inline constexpr uint32_t kMsgTouchesCancelled = MakeMessageId(1, kGroupTouch);
inline constexpr uint32_t kMsgTouchMoved = MakeMessageId(2, kGroupTouch);
inline constexpr uint32_t kMsgTouchBegan = MakeMessageId(3, kGroupTouch);
inline constexpr uint32_t kMsgTouchEnded = MakeMessageId(4, kGroupTouch);
inline constexpr uint32_t kMsgFrameTick = MakeMessageId(0, kGroupFrame);

// Framework messages.
inline constexpr uint32_t kMsgDisplaySize = kMsgDisplaySizeChanged | kFrameworkGroup;
inline constexpr uint32_t kMsgDisplayOrientation = kMsgDisplayOrientationChanged | kFrameworkGroup;
inline constexpr uint32_t kMsgDisplayContextLostNotice = kMsgDisplayContextLost | kFrameworkGroup;
inline constexpr uint32_t kMsgDisplayContextRestoredNotice = kMsgDisplayContextRestored | kFrameworkGroup;
inline constexpr uint32_t kMsgDisplayDisconnectedNotice = kMsgDisplayDisconnected | kFrameworkGroup;
inline constexpr uint32_t kMsgDisplayConnectedNotice = kMsgDisplayConnected | kFrameworkGroup;
// LifeCycle sends these after storing the new state, so their handlers read the current one. A
// handler of the raw id may run before LifeCycle and still read the old state: at equal priority
// the newest registration goes first.
inline constexpr uint32_t kMsgTerminating = kMsgTerminate | kFrameworkGroup;
inline constexpr uint32_t kMsgActivated = kMsgBecameActive | kFrameworkGroup;
inline constexpr uint32_t kMsgDeactivated = kMsgWillResignActive | kFrameworkGroup;
inline constexpr uint32_t kMsgInBackground = kMsgEnteredBackground | kFrameworkGroup;
// Sent on entering the inactive state, so activation is still to come. A launch normally yields
// 0xA0106, 0x80106 and then 0x20106.
inline constexpr uint32_t kMsgInForeground = kMsgWillEnterForeground | kFrameworkGroup;
inline constexpr uint32_t kMsgLaunching = kMsgLaunch | kFrameworkGroup;
inline constexpr uint32_t kMsgLowMemory = kMsgMemoryWarning | kFrameworkGroup;
inline constexpr uint32_t kMsgOrientationChanged = kMsgDeviceOrientationChanged | kFrameworkGroup;
inline constexpr uint32_t kMsgTouch = kMsgTouchGroup | kFrameworkGroup;
// The suffix separates this id, 0x4010D, from the raw 0x4000D; registering for the wrong one
// compiles but listens to the other stage.
inline constexpr uint32_t kMsgTouchMovedNotice = kMsgTouchMoved | kFrameworkGroup;
inline constexpr uint32_t kMsgTouchBeganNotice = kMsgTouchBegan | kFrameworkGroup;
inline constexpr uint32_t kMsgTouchEndedNotice = kMsgTouchEnded | kFrameworkGroup;
// Assembled from the group directly, as there is no raw id to derive it from: 0xE | 0x100 = 0x10E.
inline constexpr uint32_t kMsgPowerState = MakeMessageId(0, kGroupPower) | kFrameworkGroup;
inline constexpr uint32_t kMsgFrameUpdate = kMsgFrameTick | kFrameworkGroup;

}  // namespace QZMCore
