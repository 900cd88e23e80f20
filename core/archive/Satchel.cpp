/*
 * Wraps minizip with two independent handles, one for the archive being read and one for the
 * archive being written. Both ways of opening a reader end in OpenReader, and bytes in memory
 * reach minizip through the Memory callbacks, which share the position kept in mSource.
 * UnzipFileTo walks the members and opens each, ExtractCurrent settles where it goes, and
 * ReadCurrentMember inflates it into a temporary file that is renamed at the end. Whichever of
 * them finishes with a member must close it before the walk moves on. Writing runs from
 * CreateZipFile2 through addFileToZip to CloseZipFile2.
 */
#include "core/archive/Satchel.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/io/RegularFile.h"

namespace {

constexpr const char kDataName[] = "gData";
// Buffer size for reading members and for adding files, and so the largest chunk a sink receives.
constexpr size_t kCopyChunk = 64 * 1024;

// Owns one descriptor, with any negative value meaning none. It has neither copy nor move, so a
// function can return one only as a fresh temporary, as CreateTemporary does.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : mFd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return mFd; }
    explicit operator bool() const { return mFd >= 0; }
    // Closes the descriptor held; false when that close reported an error.
    bool Reset(int fd = -1) {
        // Holding nothing counts as success. The new descriptor is stored even when closing the
        // old one failed.
        const bool ok = mFd < 0 || close(mFd) == 0;
        mFd = fd;
        return ok;
    }

private:
    int mFd;
};

// minizip's file functions over a Satchel::MemorySource, which is the opaque argument. Only the
// pseudo-file "gData" opens, for reading; positions stay within the data.
using Source = Satchel::MemorySource;

// The stream handed back is the opaque source itself, so the other callbacks find their state in
// the stream argument. Opening rewinds it.
voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void* filename, int mode) {
    auto* source = static_cast<Source*>(opaque);
    source->mPosition = 0;
    if (!filename || std::strcmp(static_cast<const char*>(filename), kDataName) != 0) return nullptr;
    // The mask keeps only the read and write bits, so a mode that asks for writing, alone or with
    // reading, is refused.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return source;
}

uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* source = static_cast<Source*>(stream);
    if (!source || source->mPosition >= source->mLength) return 0;
    const size_t available = source->mLength - source->mPosition;
    // A read near the end is cut short: with length 100 and position 90, a request for 64 bytes
    // gives 10, and the next one gives 0.
    const size_t n = size < available ? size_t(size) : available;
    std::memcpy(buffer, source->mData + source->mPosition, n);
    source->mPosition += n;
    return uLong(n);
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream) {
    return stream ? static_cast<Source*>(stream)->mPosition : 0;
}

long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* source = static_cast<Source*>(stream);
    if (!source) return -1;
    // Relative seeks carry negative offsets in the unsigned argument.
    const auto delta = static_cast<int64_t>(offset);
    int64_t position;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: position = delta; break;
        case ZLIB_FILEFUNC_SEEK_CUR: position = int64_t(source->mPosition) + delta; break;
        case ZLIB_FILEFUNC_SEEK_END: position = int64_t(source->mLength) + delta; break;
        default: return -1;
    }
    // The position may equal the length, where reads return 0. A refused seek leaves the old
    // position in place, and a delta of -4 from position 10 gives 6.
    if (position < 0 || uint64_t(position) > source->mLength) return -1;
    source->mPosition = size_t(position);
    return 0;
}

// There is nothing to release, since the bytes belong to the caller and the source to the Satchel.
int ZCALLBACK MemoryClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemoryError(voidpf, voidpf) { return 0; }

// Splits a member name (already with "/" separators) into its path parts, dropping empty and "."
// parts. False for a name that is absolute or climbs with "..".
bool SplitMemberName(const std::string& name, std::vector<std::string>& parts) {
    // The name "a//./b.txt" gives "a" and "b.txt", and "a/" gives just "a". On failure `parts` may
    // already hold the parts before the "..", so callers must not use it then.
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = slash + 1;
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // signal only causes a retry, while a result of 0 counts as failure and keeps the loop
        // from spinning.
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Creates a file with a fresh name beside the target; O_EXCL keeps it from being anything else.
UniqueFd CreateTemporary(int dirFd, std::string& name) {
    // Extractions may run on several threads at once.
    static std::atomic<uint32_t> counter{0};
    // Another try makes sense only when the name was taken; any other error ends the loop. `name`
    // is set on success alone, which lets ExtractCurrent tell from an empty name that there is
    // nothing to delete.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The counter advances on each attempt, so a retry gets a different name even if clock()
        // has not moved.
        const uint32_t salt = uint32_t(getpid()) * 2654435761u ^ uint32_t(clock()) ^ ++counter;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, ".qzunzip.%08x", salt);
        const int fd = openat(dirFd, buffer, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            name = buffer;
            return UniqueFd(fd);
        }
        if (errno != EEXIST) break;
    }
    return UniqueFd();
}

}  // namespace

Satchel::Satchel() = default;

// The results of both closes are lost here. A caller that needs to know whether the written
// archive is complete must call CloseZipFile2 itself first.
Satchel::~Satchel() {
    CloseZipFile2();
    UnzipCloseFile();
}

// Takes over the reader: it is either kept in _unzFile or closed. The old handle is overwritten
// without a close, so callers run UnzipCloseFile first.
bool Satchel::OpenReader(unzFile reader) {
    if (!reader) return false;
    unz_global_info64 info;
    if (unzGetGlobalInfo64(reader, &info) != UNZ_OK) {
        unzClose(reader);
        return false;
    }
    _unzFile = reader;
    return true;
}

bool Satchel::UnzipOpenFile(const std::string& path) {
    UnzipCloseFile();
    return OpenReader(unzOpen64(path.c_str()));
}

bool Satchel::UnzipOpenData(const void* data, size_t length) {
    // The close must come before mSource changes, because a reader opened from memory still uses
    // it as its stream.
    UnzipCloseFile();
    mSource = {static_cast<const uint8_t*>(data), data ? length : 0, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = MemoryOpen;
    functions.zread_file = MemoryRead;
    functions.zwrite_file = MemoryWrite;
    functions.ztell64_file = MemoryTell;
    functions.zseek64_file = MemorySeek;
    functions.zclose_file = MemoryClose;
    functions.zerror_file = MemoryError;
    // minizip keeps this pointer and passes it to the callbacks for as long as the reader is open,
    // so the Satchel must stay at the same address.
    functions.opaque = &mSource;
    return OpenReader(unzOpen2_64(kDataName, &functions));
}

bool Satchel::ReadCurrentMember(unzFile reader, const std::function<bool(const uint8_t*, size_t)>& sink,
                                uint64_t maxSize) {
    unz_file_info64 info;
    // Bytes past the declared size are refused as they arrive, so a declared size within the cap
    // bounds what is inflated.
    bool ok = unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
              info.uncompressed_size <= maxSize;
    // When the entry is refused the buffer stays empty and the loop does not run, but the member
    // is still closed below.
    std::vector<uint8_t> buffer(ok ? kCopyChunk : 0);
    uint64_t total = 0;
    while (ok) {
        const int n = unzReadCurrentFile(reader, buffer.data(), unsigned(buffer.size()));
        if (n == 0) break;
        total += uint64_t(n > 0 ? n : 0);
        // The order of the tests matters: the sink runs last, so it sees only bytes within the
        // declared size. A member declaring 100 bytes that yields 150 in one chunk is refused
        // before the sink gets any of them.
        ok = n > 0 && total <= info.uncompressed_size && sink(buffer.data(), size_t(n));
    }
    // minizip checks the CRC at the close only once the declared size has been read, so a member
    // that ends short of what it declares must be refused here.
    const bool closed = unzCloseCurrentFile(reader) == UNZ_OK;
    return ok && closed && total == info.uncompressed_size;
}

bool Satchel::UnzipCloseFile() {
    if (!_unzFile) return true;
    const int rc = unzClose(_unzFile);
    // Cleared even when the close reports an error, so a later call cannot close the same handle
    // twice.
    _unzFile = nullptr;
    return rc == UNZ_OK;
}

bool Satchel::UnzipFileTo(const std::string& folder, bool overWrite, uint64_t maxTotal) {
    // An archive without members has no first member to open: a failure like any other.
    int ret = unzGoToFirstFile(_unzFile);
    if (ret != UNZ_OK) {
        OutputErrorMessage("Failed");
        OutputErrorMessage("Error occurs");
        return false;
    }
    std::error_code ec;
    // The error code is not looked at, because opening the folder just below fails if it could not
    // be created.
    std::filesystem::create_directories(folder, ec);
    const UniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) {
        OutputErrorMessage("Error occurs");
        return false;
    }
    // Turns false for members that are refused or fail while the walk goes on; errors that end the
    // walk return at once.
    bool all = true;
    std::map<uint64_t, uint64_t> bodies;  // compressed data of the members so far: start -> end
    // Sum of declared sizes. It grows only by sizes that passed the cap test below, so maxTotal -
    // written cannot wrap. With a cap of 100 and 70 written, a member declaring 40 ends the
    // extraction.
    uint64_t written = 0;
    while (ret == UNZ_OK) {
        if (unzOpenCurrentFile(_unzFile) != UNZ_OK) {
            OutputErrorMessage("Error occurs");
            return false;
        }
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(_unzFile, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            OutputErrorMessage("Error occurs while getting file info");
            unzCloseCurrentFile(_unzFile);
            return false;
        }
        // One byte more than the name's length leaves room for the terminator; the resize then
        // cuts the string at the first zero byte.
        std::string name(info.size_filename + 1, '\0');
        unzGetCurrentFileInfo64(_unzFile, nullptr, name.data(), uLong(name.size()), nullptr, 0,
                                nullptr, 0);
        name.resize(std::strlen(name.c_str()));
        // The position of the member's compressed data, which is known only while the member is
        // open.
        const uint64_t start = unzGetCurrentFileZStreamPos64(_unzFile);
        const uint64_t end = start + info.compressed_size;
        const auto next = bodies.lower_bound(start);
        // Stored ranges never overlap each other, so checking the neighbour on either side is
        // enough. With 100 to 200 stored, 150 to 250 is caught by the previous range's end, 50 to
        // 120 by the next one's start, and 200 to 300 passes. A member with no compressed data is
        // not compared or stored.
        const bool overlaps = end > start && ((next != bodies.end() && next->first < end) ||
                                              (next != bodies.begin() && std::prev(next)->second > start));
        if (overlaps) {
            OutputErrorMessage("Refused member sharing another's data: " + name);
            unzCloseCurrentFile(_unzFile);
            all = false;
        } else if (info.uncompressed_size > maxTotal - written) {
            OutputErrorMessage("Refused member past the size cap: " + name);
            unzCloseCurrentFile(_unzFile);
            return false;
        } else {
            if (end > start) bodies.emplace(start, end);
            if (!ExtractCurrent(folderFd.Get(), folder, std::move(name), overWrite, maxTotal - written)) all = false;
            // The declared size is charged whether the member was written, kept or failed.
            written += info.uncompressed_size;
        }
        ret = unzGoToNextFile(_unzFile);
    }
    // Reaching the end of the list is the one normal way out of the loop; any other code means the
    // directory could not be read on.
    if (ret != UNZ_END_OF_LIST_OF_FILE) {
        OutputErrorMessage("Error occurs");
        return false;
    }
    return all;
}

// Extracts the open current member and closes it. Folders are entered one part at a time without
// following symbolic links, so nothing lands outside `folderFd`.
bool Satchel::ExtractCurrent(int folderFd, const std::string& folder, std::string name,
                             bool overWrite, uint64_t maxSize) {
    for (char& c : name)
        if (c == '\\') c = '/';
    // Must be worked out before the split, which drops the trailing "/". The name "./" is a folder
    // with no parts and means the target folder itself, while "." is refused.
    const bool isFolder = !name.empty() && name.back() == '/';
    std::vector<std::string> parts;
    if (!SplitMemberName(name, parts) || (parts.empty() && !isFolder)) {
        OutputErrorMessage("Refused member outside the folder: " + name);
        unzCloseCurrentFile(_unzFile);
        return false;
    }

    // A duplicate, because the loop closes and replaces `dir` at each step while the caller needs
    // its own descriptor for the next members.
    UniqueFd dir(dup(folderFd));
    // For a file, the test above guarantees at least one part, so the subtraction cannot wrap.
    const size_t folderParts = isFolder ? parts.size() : parts.size() - 1;
    for (size_t i = 0; dir && i < folderParts; ++i) {
        // A part that already exists is fine for mkdirat; openat then fails if it is a link or not
        // a folder. The openat argument is evaluated before Reset closes the parent it starts
        // from. An empty `dir` ends the loop.
        if (mkdirat(dir.Get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) dir.Reset();
        else dir.Reset(openat(dir.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!dir) {
        OutputErrorMessage("Error occurs while creating folder for " + name);
        unzCloseCurrentFile(_unzFile);
        return false;
    }
    if (isFolder) return unzCloseCurrentFile(_unzFile) == UNZ_OK;

    const std::string& leaf = parts.back();
    struct stat existing;
    // OverWrite is asked only when something exists under that name and `overWrite` is not set. A
    // refusal keeps the file and counts as success.
    if (fstatat(dir.Get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !overWrite &&
        !OverWrite(folder + "/" + name)) {
        unzCloseCurrentFile(_unzFile);
        return true;
    }

    std::string temporary;
    UniqueFd out = CreateTemporary(dir.Get(), temporary);
    bool ok = bool(out);
    if (!ok) OutputErrorMessage("Error occurs while creating file for " + name);
    // Tells a failed write from a failed read, so that the right message is reported.
    bool written = true;
    if (!ok) {
        unzCloseCurrentFile(_unzFile);
    } else if (!ReadCurrentMember(
                   _unzFile,
                   [&](const uint8_t* data, size_t size) {
                       written = WriteAll(out.Get(), data, size);
                       return written;
                   },
                   maxSize)) {
        OutputErrorMessage(written ? "Failed to reading zip file" : "Error occurs while writing " + name);
        ok = false;
    }
    // Closing can report a write error that was held back until then, so it has to happen before
    // the rename puts the file in place.
    if (out && !out.Reset()) ok = false;
    // Both names are in the same folder, so the rename stays within one file system and replaces
    // an old file in a single step.
    if (ok && renameat(dir.Get(), temporary.c_str(), dir.Get(), leaf.c_str()) != 0) {
        OutputErrorMessage("Error occurs while writing " + name);
        ok = false;
    }
    if (!ok && !temporary.empty()) unlinkat(dir.Get(), temporary.c_str(), 0);
    return ok;
}

bool Satchel::CreateZipFile2(const std::string& path) {
    CloseZipFile2();
    _zipFile = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    return _zipFile != nullptr;
}

bool Satchel::addFileToZip(const std::string& file, const std::string& newname) {
    if (!_zipFile) return false;
    const UniqueFd in(QZ::IO::OpenRegularFile(file.c_str(), O_RDONLY));
    struct stat st;
    if (!in || fstat(in.Get(), &st) != 0) return false;

    // Zeroed so that dosDate stays 0, which makes minizip take the date from tmz_date.
    zip_fileinfo info{};
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = uInt(local.tm_sec);
    info.tmz_date.tm_min = uInt(local.tm_min);
    info.tmz_date.tm_hour = uInt(local.tm_hour);
    info.tmz_date.tm_mday = uInt(local.tm_mday);
    info.tmz_date.tm_mon = uInt(local.tm_mon);
    // tm_year counts from 1900, so 124 becomes 2024. The month counts from 0 in both structures
    // and is copied as it is.
    info.tmz_date.tm_year = uInt(local.tm_year + 1900);
    // Plain zip size fields have 32 bits and reserve 0xffffffff as the mark for a zip64 size, so
    // files from that size up need the zip64 form.
    const int zip64 = uint64_t(st.st_size) >= 0xffffffffu ? 1 : 0;
    if (zipOpenNewFileInZip64(_zipFile, newname.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK)
        return false;

    bool ok = true;
    std::vector<uint8_t> buffer(kCopyChunk);
    for (;;) {
        const ssize_t n = read(in.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (zipWriteInFileInZip(_zipFile, buffer.data(), unsigned(n)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    // The close comes first in the expression so that it runs after a failure too; the member must
    // be closed before another can be added.
    return zipCloseFileInZip(_zipFile) == ZIP_OK && ok;
}

bool Satchel::CloseZipFile2() {
    if (!_zipFile) return false;
    // This writes the archive's central directory, without which the file cannot be opened as a
    // zip.
    const int rc = zipClose(_zipFile, nullptr);
    _zipFile = nullptr;
    return rc == ZIP_OK;
}

bool Satchel::OverWrite(const std::string& path) {
    // Having no delegate means no, whereas a delegate that does not override OverWriteOperation
    // says yes.
    return _delegate ? _delegate->OverWriteOperation(path) : false;
}

void Satchel::OutputErrorMessage(const std::string& text) {
    if (_delegate) _delegate->ErrorMessage(text);
}
