/*
 * Types into the keyboard delegate's text field and checks the messages that come out. The fixture
 * gives the delegate a message server, and a recorder turns each message into a short line. Edits
 * only queue messages; they reach the recorder when Delivered() processes the queue.
 */
#include "framework/input/VirtualKeyboardIosDelegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/EventMessage.h"
#include "framework/app/MessageServer.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "tests/core/io/RecordingAllocator.h"

namespace {

using namespace QZMCore;

// "char 104", "keyboard 1".
class VirtualKeyboardIosDelegateRecorder : public QZ::Messaging::IHandler {
public:
    bool HandleMessage(uint32_t id, QZ::Messaging::IMessage* message) override {
        const auto* record = static_cast<EventMessage*>(message);
        EXPECT_EQ(record->GetSourceId(), VirtualKeyboardIosDelegate::kSourceId);
        // The payload's width depends on the id: a typed character is read as 16 bits, the shown
        // flag as 8. Both print as numbers, so U+00E9 becomes "char 233".
        mSeen.push_back(id == kMsgCharacterTyped ? "char " + std::to_string(record->GetPayload<uint16_t>(0))
                                                 : "keyboard " + std::to_string(record->GetPayload<uint8_t>(0)));
        return true;
    }
    std::vector<std::string> mSeen;
};

class VirtualKeyboardIosDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        mServer.Init(&mAllocator);
        mServer.AddHandler(&mRecorder, kMsgCharacterTyped, false, 0);
        mServer.AddHandler(&mRecorder, kMsgVirtualKeyboardShown, false, 0);
        mKeyboard.SetDispatcher(&mServer);
        mKeyboard.SetAllocator(&mAllocator);
    }
    void TearDown() override { mServer.Clear(); }
    std::vector<std::string> Delivered() {
        mServer.ProcessQueue();
        // Taking the list leaves it empty, so each call returns only what arrived since the last
        // one.
        return std::exchange(mRecorder.mSeen, {});
    }

    QZTest::RecordingAllocator mAllocator;
    QZ::Messaging::Server mServer;
    VirtualKeyboardIosDelegate mKeyboard;
    VirtualKeyboardIosDelegateRecorder mRecorder;
};

TEST_F(VirtualKeyboardIosDelegateTest, TypingDeletingAndReturnBecomeCharacters) {
    QZ::Platform::TextField& field = *mKeyboard.GetTextField();
    // The letter is there before any typing, so a backspace has something to remove.
    EXPECT_EQ(field.GetText(), u"a");
    EXPECT_LT(field.GetFrame().mX + field.GetFrame().mWidth, 0) << "off screen";

    mKeyboard.SetVisible(true);
    EXPECT_TRUE(field.IsFirstResponder());
    field.InsertText(u"h\u00E9");
    EXPECT_EQ(field.GetText(), u"a") << "the placeholder is back after each change";
    field.DeleteBackward();
    EXPECT_EQ(field.GetText(), u"a");
    field.Return();
    mKeyboard.SetVisible(false);
    // One InsertText of two characters gives two messages, then 8 is the backspace and 13 the
    // return key.
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"keyboard 1", "char 104", "char 233", "char 8", "char 13",
                                                     "keyboard 0"}));
    // Hidden: the keyboard types nothing.
    field.InsertText(u"x");
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(VirtualKeyboardIosDelegateTest, SetVisibleFromAnotherThreadRunsOnTheMainThread) {
    QZ::Platform::RunLoop& loop = QZ::Platform::RunLoop::Main();
    std::atomic<bool> done{false};
    std::thread other([&] {
        mKeyboard.SetVisible(true);
        done = true;
    });
    // The main loop must turn while the other thread is in SetVisible, since the work runs here;
    // joining first would leave nothing to run it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) loop.RunOnce(10);
    other.join();
    EXPECT_TRUE(mKeyboard.GetTextField()->IsFirstResponder());
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"keyboard 1"}));
}

}  // namespace
