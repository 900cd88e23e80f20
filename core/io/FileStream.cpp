/*
 * Implements a byte stream directly on a POSIX descriptor, with no buffer of its own, so the
 * position is the kernel's file offset. The path is held in UTF-8 and can change only while the
 * stream is closed. Open turns access flags and disposition into system flags and stores the
 * descriptor that reads, writes and seeks then use. Close resets everything except the path, so
 * the same object can be opened again.
 */
#include "core/io/FileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io/RegularFile.h"
#include "core/runtime/Strings.h"
#include "core/runtime/TextConversion.h"

namespace QZ::IO {

namespace {

// Replaces `out` with the UTF-8 form of a 16- or 32-bit path.
template <typename Char>
void AssignUtf8(PathString& out, const Char* path) {
    const auto convert = [](char* destination, const Char* source, size_t capacity) {
        if constexpr (sizeof(Char) == 2)
            return QZ::StdC::Utf16ToUtf8(destination, source, capacity);
        else
            return QZ::StdC::Utf32ToUtf8(destination, source, capacity);
    };
    // The converter runs twice: with a null destination it only measures, then it fills the
    // resized string. The extra unit of capacity is for the terminator. For example, u"é.txt" is 5
    // units but 6 bytes, so the second call gets a capacity of 7. A length of zero or less leaves
    // `out` empty.
    const int32_t length = convert(nullptr, path, 0);
    out.resize(length > 0 ? static_cast<size_t>(length) : 0);
    if (length > 0) convert(out.data(), path, static_cast<size_t>(length) + 1);
}

}  // namespace

FileStream::FileStream(const char* path) {
    if (path) mPath8.assign(path);
}

FileStream::FileStream(const char16_t* path) {
    if (path) AssignUtf8(mPath8, path);
}

FileStream::~FileStream() {
    Close();
}

FileStream& FileStream::SetPath(const char* path) {
    if (!IsOpen() && path) mPath8.assign(path);
    return *this;
}

FileStream& FileStream::SetPath(const char16_t* path) {
    if (!IsOpen() && path) AssignUtf8(mPath8, path);
    return *this;
}

FileStream& FileStream::SetPath(const char32_t* path) {
    if (!IsOpen() && path) AssignUtf8(mPath8, path);
    return *this;
}

int32_t FileStream::GetPath(char16_t* path, uint32_t capacity) const {
    return QZ::StdC::Utf8ToUtf16(path, mPath8.c_str(), capacity);
}

int32_t FileStream::GetPath(char32_t* path, uint32_t capacity) const {
    return QZ::StdC::Utf8ToUtf32(path, mPath8.c_str(), capacity);
}

int32_t FileStream::GetPath(char* path, uint32_t capacity) const {
    if (path) QZ::StdC::Strlcpy(path, mPath8.c_str(), capacity);
    // This is the full length even when the copy was cut, so a result of `capacity` or more means
    // the buffer was too small.
    return static_cast<int32_t>(mPath8.size());
}

bool FileStream::Open(uint32_t accessFlags, uint32_t creationDisposition, uint32_t sharing,
                      uint32_t usageHints) {
    if (IsOpen()) return true;
    if (accessFlags == 0) return false;

    // Reading alone must not create a file, while write access creates a missing one and keeps the
    // contents of an existing one.
    if (creationDisposition == kCDDefault)
        creationDisposition = (accessFlags & kAccessFlagWrite) ? kCDOpenAlways : kCDOpenExisting;

    int flags = accessFlags == kAccessFlagReadWrite ? O_RDWR
                : accessFlags == kAccessFlagWrite   ? O_WRONLY
                                                    : O_RDONLY;
    switch (creationDisposition) {
        case kCDCreateNew: flags |= O_CREAT | O_EXCL; break;
        case kCDCreateAlways: flags |= O_CREAT | O_TRUNC; break;
        case kCDOpenAlways: flags |= O_CREAT; break;
        case kCDTruncateExisting: flags |= O_TRUNC; break;
        default: break;  // open existing
    }

    // The umask reduces mode 0666, which matters only when O_CREAT makes a new file.
    const int fd = OpenRegularFile(mPath8.c_str(), flags, 0666);
    if (fd < 0) {
        mnState = errno;
        return false;
    }
    mnFileHandle = fd;
    mnAccessFlags = accessFlags;
    mnCD = creationDisposition;
    mnSharing = sharing;
    mnUsageHints = usageHints;
    mnState = kStateSuccess;
    return true;
}

bool FileStream::Close() {
    if (IsOpen()) {
        ::close(mnFileHandle);
        mnFileHandle = -1;
        mnAccessFlags = 0;
        mnCD = 0;
        mnSharing = 0;
        mnUsageHints = 0;
        mnState = kStateNotOpen;
    }
    return true;
}

int32_t FileStream::GetSize() const {
    if (!IsOpen()) return -1;
    // The size is found by seeking to the end, which moves the offset that Read and Write use, so
    // the old offset is saved here and restored below.
    const off_t saved = ::lseek(mnFileHandle, 0, SEEK_CUR);
    const off_t end = saved < 0 ? -1 : ::lseek(mnFileHandle, 0, SEEK_END);
    if (end < 0) {
        mnState = errno;
        return -1;
    }
    ::lseek(mnFileHandle, saved, SEEK_SET);
    return static_cast<int32_t>(static_cast<uint32_t>(end));
}

bool FileStream::SetSize(uint32_t size) {
    if (!IsOpen()) return false;
    // ftruncate does not move the file offset; a file that grows is filled with zeros.
    if (::ftruncate(mnFileHandle, static_cast<off_t>(size)) != 0) {
        mnState = errno;
        return false;
    }
    return true;
}

int32_t FileStream::GetPosition(int positionType) const {
    if (positionType != kPositionTypeBegin && positionType != kPositionTypeEnd) return 0;
    const off_t offset = ::lseek(mnFileHandle, 0, SEEK_CUR);  // fails on a closed stream
    if (offset < 0) return -1;
    const auto position = static_cast<int32_t>(offset);
    if (positionType == kPositionTypeBegin) return position;
    const int32_t size = GetSize();
    // At offset 10 of a 100-byte file this gives -90, and at the end 0.
    return size < 0 ? position : position - size;
}

bool FileStream::SetPosition(int32_t position, int positionType) {
    if (!IsOpen()) return false;
    // An unlisted type counts from the start. With SEEK_END, a position of -4 lands four bytes
    // before the end.
    const int whence = positionType == kPositionTypeEnd       ? SEEK_END
                       : positionType == kPositionTypeCurrent ? SEEK_CUR
                                                              : SEEK_SET;
    if (::lseek(mnFileHandle, static_cast<off_t>(position), whence) < 0) {
        mnState = errno;
        return false;
    }
    return true;
}

int32_t FileStream::GetAvailable() const {
    // Computed directly rather than by negating the end-relative position, which would read a
    // single remaining byte (position - size = -1) as a failure.
    if (!IsOpen()) return -1;
    const off_t offset = ::lseek(mnFileHandle, 0, SEEK_CUR);
    if (offset < 0) return -1;
    const int32_t size = GetSize();
    if (size < 0) return -1;
    const auto position = static_cast<int32_t>(offset);
    // A seek can leave the offset beyond the end; giving 0 there keeps the result from being
    // negative, which means failure.
    return position < size ? size - position : 0;
}

int32_t FileStream::Read(void* data, uint32_t size) {
    if (!IsOpen()) return -1;
    // One system call per Read; the kernel caps a single read well below INT32_MAX.
    const ssize_t n = ::read(mnFileHandle, data, size);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

bool FileStream::Flush() {
    if (IsOpen()) ::fsync(mnFileHandle);
    return true;
}

bool FileStream::Write(const void* data, uint32_t size) {
    if (!IsOpen()) return false;  // the state is -2 or the failed open's errno
    const auto* bytes = static_cast<const char*>(data);
    size_t remaining = size;
    // One write may take fewer bytes than asked: if 6 of 10 are accepted, the next pass sends the
    // remaining 4 from bytes + 6. EINTR means that nothing was transferred, so the same range is
    // tried again. After a failure, bytes from earlier passes stay in the file.
    while (remaining > 0) {
        const ssize_t n = ::write(mnFileHandle, bytes, remaining);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // a regular file that accepts nothing will not accept more later
            mnState = kStateWriteFailed;
            return false;
        }
        bytes += n;
        remaining -= static_cast<size_t>(n);
    }
    mnState = kStateSuccess;
    return true;
}

}  // namespace QZ::IO
