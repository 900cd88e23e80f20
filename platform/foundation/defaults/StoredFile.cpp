#include "platform/foundation/defaults/StoredFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace QZ::Platform::Foundation {

bool ReadWholeFile(const std::string& path, size_t maxBytes, Bytes& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= maxBytes;
    if (ok) {
        out.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = read(fd, out.data() + done, out.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += size_t(got);
        }
        out.resize(done);
    }
    close(fd);
    return ok;
}

bool WriteFileAtomically(const std::string& path, const Bytes& bytes, mode_t mode) {
    const std::string temporary = path + ".tmp";
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = fchmod(fd, mode) == 0;  // the umask may have taken bits away
    while (ok && done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) ok = false;
        else done += size_t(put);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

}  // namespace QZ::Platform::Foundation
