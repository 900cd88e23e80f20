#include "platform/uikit/DesktopOpener.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

extern char** environ;

namespace QZ::Platform::UI {

namespace {

bool HasSchemeNoCase(const std::string& url, const char* scheme) {
    const size_t length = std::strlen(scheme);
    if (url.size() < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
}

}  // namespace

DesktopOpener::~DesktopOpener() {
    mLoop.CancelTimers(this);
    for (const Child& child : mChildren) {
        if (child.mPidFd >= 0) {
            mLoop.Unwatch(child.mPidFd);
            ::close(child.mPidFd);
        }
        ::waitpid(child.mPid, nullptr, WNOHANG);
    }
}

bool DesktopOpener::Leaves(const std::string& url) {
    if (url.size() > kMaxUrlLength) return false;
    size_t rest = 0;
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (HasSchemeNoCase(url, scheme)) rest = std::strlen(scheme);
    if (rest == 0 || rest == url.size()) return false;
    // A line break or other control byte has no place in a link; the rest (blanks, quotes, shell
    // signs) is the opener's to read, as one argument.
    return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool DesktopOpener::Open(const std::string& url) {
    if (!Leaves(url)) return false;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    // The program blocks the signals it reads from a descriptor; the opener and the browser it
    // starts begin with none blocked or ignored, in a session of their own, so that a Ctrl-C at
    // the program's terminal leaves the browser alone.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string program = kProgram, argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, kProgram, &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (started != 0) return false;

    // Through syscall: this glibc's <sys/pidfd.h> declares pidfd_open without C linkage.
    Child child{pid, int(::syscall(SYS_pidfd_open, pid, 0)), 0};
    if (child.mPidFd >= 0) {
        // Readable once the child has ended.
        mLoop.Watch(child.mPidFd, [this, pid] { Reap(pid); });
    } else {
        // No pidfd (an old kernel): looked at once a second instead.
        child.mTimer = mLoop.AddTimer(1.0, true, [this, pid] { Reap(pid); }, this);
    }
    mChildren.push_back(child);
    return true;
}

void DesktopOpener::Reap(pid_t pid) {
    const auto child = std::find_if(mChildren.begin(), mChildren.end(), [pid](const Child& c) { return c.mPid == pid; });
    if (child == mChildren.end() || ::waitpid(pid, nullptr, WNOHANG) == 0) return;
    if (child->mPidFd >= 0) {
        mLoop.Unwatch(child->mPidFd);
        ::close(child->mPidFd);
    }
    if (child->mTimer) mLoop.CancelTimer(child->mTimer);
    mChildren.erase(child);
}

}  // namespace QZ::Platform::UI
