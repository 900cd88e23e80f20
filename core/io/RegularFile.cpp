/*
 * Opens a file, checks that it is a regular one, and reads it in two steps. OpenForReading gives a
 * descriptor and a size within the caller's cap; ReadAndClose fills a buffer of that size and
 * closes the descriptor. Between the two the caller owns the descriptor, so a successful open must
 * be followed by ReadAndClose even when no buffer could be had.
 */
#include "core/io/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace QZ::IO {

int OpenRegularFile(const char* path, int flags, mode_t mode) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer; it changes nothing for a
    // regular file's reads and writes, but is cleared all the same.
    const int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    struct stat info {};
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // used even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

const char* FileReadText(FileRead result) {
    switch (result) {
        case FileRead::kRead: return "read";
        case FileRead::kMissing: return "missing";
        case FileRead::kNotRegular: return "not a regular file";
        case FileRead::kTooBig: return "too big";
        case FileRead::kFailed: break;
    }
    return "cannot be read";
}

void KeepDamagedFileAside(const std::string& path, std::string_view reason) {
    const std::string aside = path + ".damaged";
    // A rename replaces an earlier .damaged file, so the latest one is kept.
    const bool kept = std::rename(path.c_str(), aside.c_str()) == 0;
    std::fprintf(stderr, "zorbmq: %s: %.*s; %s %s\n", path.c_str(), int(reason.size()), reason.data(),
                 kept ? "kept as" : "could not be kept as", aside.c_str());
}

namespace Detail {

FileRead OpenForReading(const char* path, size_t maxBytes, int& fd, size_t& size) {
    fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return FileRead::kMissing;
        // EINVAL also comes from the kernel for odd flags, never for these.
        return errno == EINVAL ? FileRead::kNotRegular : FileRead::kFailed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) {
        ::close(fd);
        fd = -1;
        return FileRead::kFailed;
    }
    // Compared in 64 bits, before the narrowing to size_t. A file of exactly maxBytes passes.
    if (uint64_t(info.st_size) > maxBytes) {
        ::close(fd);
        fd = -1;
        return FileRead::kTooBig;
    }
    size = size_t(info.st_size);
    return FileRead::kRead;
}

bool ReadAndClose(int fd, uint8_t* buffer, size_t size, size_t& length) {
    length = 0;
    bool ok = true;
    while (length < size) {
        const ssize_t got = ::read(fd, buffer + length, size - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        // Zero means the file shrank: ok stays true and length holds the shorter count.
        if (got <= 0) break;
        length += size_t(got);
    }
    ::close(fd);
    return ok;
}

}  // namespace Detail

}  // namespace QZ::IO
