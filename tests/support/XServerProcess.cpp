/*
 * Starts and ends child processes for windowed tests and reads an Xvfb's screen from the file that
 * server writes. SpawnProcess does the launching, and a started child has to be reaped afterwards
 * through WaitProcess or ReapProcess. The XvfbServer constructor waits on a pipe for the display
 * number; Pixel and Screen then open the screen file afresh at each call. To find a pixel,
 * LayoutOf parses the XWD header, PixelOffset checks the point and locates it, and PixelValue
 * decodes the bytes.
 */
#include "tests/support/XServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace QZTest {

pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment, int fd3, int fd1,
                   int fd2) {
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0) environment.emplace_back(*entry);
    // Pointers are taken once all the strings are in place, because a growing vector moves its
    // strings.
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    // The copy dup2 makes is not close-on-exec, so a descriptor opened with O_CLOEXEC, as in
    // SpawnLogged, still reaches the program.
    if (fd1 >= 0) posix_spawn_file_actions_adddup2(&actions, fd1, 1);
    if (fd2 >= 0) posix_spawn_file_actions_adddup2(&actions, fd2, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

pid_t SpawnLogged(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                  const std::string& outputPath, bool errorsToo) {
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) return -1;
    const pid_t pid = SpawnProcess(argv, extraEnvironment, -1, output, errorsToo ? output : -1);
    close(output);
    return pid;
}

bool WriteProgramNib(const std::string& bundleDir, const std::string& name, const std::string& json) {
    // The folders may exist already, so mkdir's results are ignored and a real failure shows in
    // the write. bundleDir itself must exist.
    mkdir((bundleDir + "/MainBundle").c_str(), 0700);
    mkdir((bundleDir + "/MainBundle/nibs").c_str(), 0700);
    return WriteFileText(bundleDir + "/MainBundle/nibs/" + name + ".json", json);
}

std::string ZorbmqPath() {
    char self[4096];
    // readlink adds no terminator, so its length bounds the string. A test at /b/tests/t gives
    // /b/tests/../app/zorbmq.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "zorbmq";
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/')) + "/../app/zorbmq";
}

int WaitProcess(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) != 0; }, limit);
    if (!ended) {
        kill(pid, SIGKILL);
        // The blocking wait after SIGKILL collects the child, so no zombie is left.
        waitpid(pid, &status, 0);
        return -1;
    }
    return status;
}

int ReapProcess(pid_t pid, std::chrono::milliseconds limit) {
    const int status = WaitProcess(pid, limit);
    // An exit with 3 has the raw status 768 and returns 3; an end by a signal returns -1.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WaitForText(const std::string& path, const std::string& text, std::chrono::milliseconds guard) {
    std::string content;
    // A file that is not there yet reads as empty, so the wait may begin before the program
    // creates it.
    WaitFor(
        [&] {
            const std::vector<uint8_t> bytes = ReadFileBytes(path);
            content.assign(bytes.begin(), bytes.end());
            return content.find(text) != std::string::npos;
        },
        guard);
    return content;
}

XvfbServer::XvfbServer(const std::string& frameBufferDir, const std::string& screen) {
    std::string dir = frameBufferDir;
    std::string pattern = "/dev/shm/qzfb-XXXXXX";
    if (const char* made = mkdtemp(pattern.data())) dir = mMemoryDir = made;
    else mkdir(dir.c_str(), 0700);
    mScreenFile = dir + "/Xvfb_screen0";
    int fds[2];
    if (pipe(fds) != 0) return;
    mPid = SpawnProcess({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-fbdir", dir, "-nolisten", "tcp"}, {}, fds[1]);
    // With this copy closed, a server that dies early ends the pipe, and the wait stops at once
    // instead of running to its guard.
    close(fds[1]);
    std::string number;
    WaitFor(
        [&] {
            // Polling with no timeout keeps the read from blocking, so the guard of WaitFor stays
            // in force.
            pollfd entry{fds[0], POLLIN, 0};
            if (mPid <= 0 || poll(&entry, 1, 0) < 0) return true;
            if (entry.revents == 0) return number.find('\n') != std::string::npos;
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) return true;
            number.append(buffer, static_cast<size_t>(n));
            return number.find('\n') != std::string::npos;
        },
        kHangGuard);
    close(fds[0]);
    // A read may bring just part of the number, so it counts only once its newline has come:
    // "12\n" gives ":12".
    if (number.find('\n') != std::string::npos) mDisplay = ":" + number.substr(0, number.find('\n'));
}

XvfbServer::~XvfbServer() {
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        ReapProcess(mPid, std::chrono::seconds(5));
    }
    // rmdir needs an empty folder, so the screen file goes first. A folder named by the caller is
    // left in place.
    if (!mMemoryDir.empty()) {
        unlink(mScreenFile.c_str());
        rmdir(mMemoryDir.c_str());
    }
}

void XvfbServer::Kill() {
    if (mPid <= 0) return;
    kill(mPid, SIGKILL);
    ReapProcess(mPid, std::chrono::seconds(5));
    // Forgetting the pid keeps the destructor from signalling a number the system may have given
    // to another process.
    mPid = -1;
}

namespace {

// The fields of an XWD header that place a 32-bit pixel, read from its first 80 bytes.
struct XwdLayout {
    uint32_t mHeaderSize, mVersion, mWidth, mHeight, mByteOrder, mBitsPerPixel, mBytesPerLine, mColours;
};
// Twenty fields of four bytes: the last one LayoutOf reads, index 19, ends at byte 80.
constexpr size_t kXwdFields = 80;

XwdLayout LayoutOf(const uint8_t* header) {
    auto field = [&](size_t index) {
        const uint8_t* p = header + index * 4;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    };
    return {field(0), field(1), field(4), field(5), field(7), field(11), field(12), field(19)};
}

// Where the pixel at (x, y) lies in the file; none outside the screen or for another kind of file.
std::optional<size_t> PixelOffset(const XwdLayout& layout, uint32_t x, uint32_t y) {
    if (layout.mVersion != 7 || layout.mBitsPerPixel != 32 || x >= layout.mWidth || y >= layout.mHeight) return std::nullopt;
    // With a 160-byte header, 256 colours and 2560 bytes a line, the pixel (2, 1) lies at 160 +
    // 3072 + 2560 + 8 = 5800.
    return size_t{layout.mHeaderSize} + size_t{layout.mColours} * 12 + size_t{y} * layout.mBytesPerLine + size_t{x} * 4;
}

long PixelValue(const XwdLayout& layout, const uint8_t* p) {
    // Byte order 0 puts the least significant byte first: 33 22 11 00 gives 0x112233. The mask
    // drops the top byte, so a pixel can't be confused with the -1 that reports failure.
    const uint32_t pixel = layout.mByteOrder == 0 ? (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0])
                                                  : (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
    return static_cast<long>(pixel & 0xFFFFFF);
}

// `size` bytes of the file at `offset`, whole or not at all.
bool ReadAt(int fd, void* into, size_t size, size_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, static_cast<uint8_t*>(into) + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

}  // namespace

XwdScreen XvfbServer::Screen() const {
    // A count above one means a caller still holds the last look, whose bytes must not change
    // under it, so this look gets a new buffer.
    if (!mLook || mLook.use_count() > 1) mLook = std::make_shared<std::vector<uint8_t>>();
    std::vector<uint8_t>& bytes = *mLook;
    const int fd = open(mScreenFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size <= 0) {
        bytes.clear();
    } else {
        bytes.resize(size_t(info.st_size));
        if (!ReadAt(fd, bytes.data(), bytes.size(), 0)) bytes.clear();
    }
    if (fd >= 0) close(fd);
    return XwdScreen(mLook);
}

long XvfbServer::Pixel(uint32_t x, uint32_t y) const {
    const int fd = open(mScreenFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    long pixel = -1;
    uint8_t header[kXwdFields], value[4];
    if (ReadAt(fd, header, sizeof header, 0)) {
        const XwdLayout layout = LayoutOf(header);
        if (const auto offset = PixelOffset(layout, x, y); offset && ReadAt(fd, value, sizeof value, *offset))
            pixel = PixelValue(layout, value);
    }
    close(fd);
    return pixel;
}

long XwdPixel(const std::vector<uint8_t>& file, uint32_t x, uint32_t y) {
    if (file.size() < 100) return -1;
    const XwdLayout layout = LayoutOf(file.data());
    const auto offset = PixelOffset(layout, x, y);
    // The header may promise more rows than the file holds, so all four bytes must lie inside it.
    if (!offset || *offset + 4 > file.size()) return -1;
    return PixelValue(layout, file.data() + *offset);
}

}  // namespace QZTest
