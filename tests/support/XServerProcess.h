#pragma once
// Child processes for tests that drive a program in a window: spawning with an environment of
// their own, reaping under a guard, and an Xvfb server on a display number it picks itself.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QZTest {

// Every wait on a program or its server is for an event (a line printed, a pixel drawn, an exit)
// and its bound only a guard against a hang, never a timing: a sanitized program on a loaded
// machine can take many seconds to start, draw or end.
inline constexpr std::chrono::seconds kHangGuard(120);

// The zorbmq program built beside the test programs.
std::string ZorbmqPath();

// Writes a nib into the bundle of a program run with --bundle `bundleDir`: MainBundle/nibs/NAME.json.
bool WriteProgramNib(const std::string& bundleDir, const std::string& name, const std::string& json);

// A child process with the given extra environment (the test's own DISPLAY left out), an optional
// descriptor as its 3 and optional standard output and error. -1 when it could not start.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment, int fd3 = -1,
                   int fd1 = -1, int fd2 = -1);

// The same child with its standard output, and its errors when asked, in a new file at `outputPath`.
pid_t SpawnLogged(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                  const std::string& outputPath, bool errorsToo = false);

// Waits at most `limit` for the child; kills it past that. Its exit status, or -1.
int ReapProcess(pid_t pid, std::chrono::milliseconds limit);
// The same, answering the raw wait status (a signal's end too), or -1 when it was killed.
int WaitProcess(pid_t pid, std::chrono::milliseconds limit);

// The text of a file (a program's output) once it holds `text`, or as it is when `guard` passes.
std::string WaitForText(const std::string& path, const std::string& text,
                        std::chrono::milliseconds guard = kHangGuard);

// The screen pixel at (x, y) of an XWD file as 0xRRGGBB; -1 when the file is not one of 32-bit
// pixels or the point is outside.
long XwdPixel(const std::vector<uint8_t>& file, uint32_t x, uint32_t y);

// A look at an Xvfb's screen: the XWD file as the server last wrote it (empty before), read as a
// `std::vector<uint8_t>`. Its bytes are the server's: while nobody holds the look any more, the
// next look is read into them, so that polling the screen does not take fresh memory at each look.
class XwdScreen {
public:
    explicit XwdScreen(std::shared_ptr<const std::vector<uint8_t>> bytes) : mBytes(std::move(bytes)) {}
    operator const std::vector<uint8_t>&() const { return *mBytes; }

private:
    std::shared_ptr<const std::vector<uint8_t>> mBytes;
};

// An Xvfb of the test's own, writing its screen as an XWD file into a folder (made when missing).
class XvfbServer {
public:
    // The screen's file lies in `frameBufferDir`, or in a folder of its own in memory (/dev/shm)
    // where the machine has one: a file on disk would be written back at each frame.
    XvfbServer(const std::string& frameBufferDir, const std::string& screen = "640x600x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    // Empty when the server did not start.
    const std::string& Display() const { return mDisplay; }
    // The screen pixel at (x, y) as 0xRRGGBB; -1 before the screen is written or outside it. Read
    // by itself from the file: the header and the pixel.
    long Pixel(uint32_t x, uint32_t y) const;
    // The screen as the server last wrote it, an XWD file; empty before.
    XwdScreen Screen() const;
    // Ends the server at once, as a crash would.
    void Kill();

private:
    pid_t mPid = -1;
    std::string mDisplay;
    std::string mScreenFile;
    std::string mMemoryDir;  // removed with the server
    // The last look, whose bytes the next look takes over while nobody else holds them.
    mutable std::shared_ptr<std::vector<uint8_t>> mLook;
};

// Polls `done` every 50 ms until it holds or `guard` passes (a guard against a hang, never a
// timing); its last answer.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds guard);

}  // namespace QZTest

#include <thread>

template <typename Predicate>
bool QZTest::WaitFor(Predicate done, std::chrono::milliseconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
