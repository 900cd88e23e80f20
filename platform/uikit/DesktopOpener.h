#pragma once
// Links that leave the program go to the desktop's opener, as a Linux desktop opens them:
// `xdg-open URL`, found on PATH and started without a shell, the URL its one argument. Only web
// pages and mail addresses leave; any other scheme could reach a handler nobody chose. The frame
// never waits on the opener: each child is watched through a pidfd on the run loop and reaped
// without blocking once it ends (the opener may live as long as the browser it starts).

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"

namespace QZ::Platform::UI {

class DesktopOpener {
public:
    static constexpr const char* kProgram = "xdg-open";
    // Longest URL handed on.
    static constexpr size_t kMaxUrlLength = 8192;

    explicit DesktopOpener(RunLoop& loop) : mLoop(loop) {}
    // Stops watching; an opener still running is reaped if it has ended, else left to init.
    ~DesktopOpener();
    DesktopOpener(const DesktopOpener&) = delete;
    DesktopOpener& operator=(const DesktopOpener&) = delete;

    // An http, https or mailto URL with something after its scheme and no control character.
    static bool Leaves(const std::string& url);
    // Starts the opener with the URL; false when the URL may not leave or the start failed.
    bool Open(const std::string& url);
    // Openers started and not yet reaped.
    size_t Running() const { return mChildren.size(); }

private:
    struct Child {
        pid_t mPid;
        int mPidFd;              // -1 without one
        RunLoop::TimerId mTimer;  // 0 with a pidfd
    };
    void Reap(pid_t pid);

    RunLoop& mLoop;
    std::vector<Child> mChildren;
};

}  // namespace QZ::Platform::UI
