#pragma once
// The one way the program opens and reads a file it did not write this run (the bundle's, the
// Documents and Caches folders', a file named on the command line): only a regular file is
// opened, and the open never waits. A FIFO in a file's place would otherwise hold the opener
// until a writer comes, and a device would feed it without end.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QZ::IO {

// open(2) of a regular file: flags as open's (O_CLOEXEC is added), mode for O_CREAT. The
// descriptor, or -1 with errno set; a directory, FIFO, socket or device gives EINVAL.
int OpenRegularFile(const char* path, int flags, mode_t mode = 0);

enum class FileRead : uint8_t {
    kRead,        // the whole file
    kMissing,     // no such file (ENOENT or ENOTDIR)
    kNotRegular,  // a directory, FIFO, socket or device
    kTooBig,      // longer than the cap
    kFailed,      // cannot be opened or read for another reason
};

// A short text for a result: "missing", "not a regular file", ...
const char* FileReadText(FileRead result);

// The whole regular file, at most maxBytes long. `reserve(size)` gives the buffer for the file's
// size (null gives up with kFailed); `length` is what was read, less than the size when the file
// shrank meanwhile, never more.
template <typename Reserve>
FileRead ReadRegularFile(const char* path, size_t maxBytes, Reserve&& reserve, size_t& length);

// The whole file into a container of bytes (std::string, std::vector<uint8_t> or <char>).
template <typename Container>
FileRead ReadRegularFile(const char* path, size_t maxBytes, Container& out) {
    out.clear();
    size_t length = 0;
    const FileRead result = ReadRegularFile(
        path, maxBytes,
        [&out](size_t size) {
            out.resize(size);
            return reinterpret_cast<uint8_t*>(out.data());
        },
        length);
    out.resize(result == FileRead::kRead ? length : 0);
    return result;
}

// A file of the program's own that cannot be used (not a regular file, too big, or refused by its
// reader) is renamed to "<path>.damaged", so that its store starts empty without the next save
// destroying it, and one line on standard error names it and the reason.
void KeepDamagedFileAside(const std::string& path, std::string_view reason);

namespace Detail {
// The descriptor and size of the regular file, or the failure.
FileRead OpenForReading(const char* path, size_t maxBytes, int& fd, size_t& size);
// Reads up to `size` bytes into `buffer`, then closes the descriptor; false on a read error.
bool ReadAndClose(int fd, uint8_t* buffer, size_t size, size_t& length);
}  // namespace Detail

template <typename Reserve>
FileRead ReadRegularFile(const char* path, size_t maxBytes, Reserve&& reserve, size_t& length) {
    length = 0;
    int fd = -1;
    size_t size = 0;
    const FileRead opened = Detail::OpenForReading(path, maxBytes, fd, size);
    if (opened != FileRead::kRead) return opened;
    uint8_t* buffer = reserve(size);
    if (!buffer && size > 0) {
        Detail::ReadAndClose(fd, nullptr, 0, length);
        return FileRead::kFailed;
    }
    return Detail::ReadAndClose(fd, buffer, size, length) ? FileRead::kRead : FileRead::kFailed;
}

}  // namespace QZ::IO
