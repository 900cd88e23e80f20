#pragma once
// Zip archives over minizip: read from a file or from bytes in memory, extract every member into a
// folder, create an archive and add files to it.

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Optional callbacks of a Satchel; both have a default for delegates that do not care.
class SatchelDelegate {
public:
    virtual ~SatchelDelegate() = default;
    // Whether the existing file at `path` may be replaced.
    virtual bool OverWriteOperation(const std::string& path) {
        (void)path;
        return true;
    }
    virtual void ErrorMessage(const std::string& message) { (void)message; }
};

class Satchel {
public:
    Satchel();
    ~Satchel();
    Satchel(const Satchel&) = delete;
    Satchel& operator=(const Satchel&) = delete;

    // The delegate is not owned and must outlive its use; null removes it.
    void SetDelegate(SatchelDelegate* delegate) { _delegate = delegate; }
    SatchelDelegate* GetDelegate() const { return _delegate; }

    // Opens a zip archive for reading, closing one opened before.
    bool UnzipOpenFile(const std::string& path);
    // Reads the archive from `length` bytes at `data`, which must stay valid until UnzipCloseFile.
    bool UnzipOpenData(const void* data, size_t length);
    unzFile GetUnZipFP() const { return _unzFile; }

    // What reads and extractions give out at most, all members together: the game's packs are far
    // smaller, a compressed bomb is not.
    static constexpr uint64_t kDefaultSizeCap = uint64_t{64} << 20;

    // Extracts every member under `folder` (created when missing). A member whose name is absolute
    // or has a ".." part, or whose path would pass through a symbolic link, is refused, and so is
    // one whose compressed data overlaps another member's (many entries sharing one body). An
    // existing file is replaced when `overWrite` is set or OverWrite answers yes; a member is
    // written to a temporary file beside its target and moved into place only once it has read
    // back whole, so a damaged archive never replaces a good file. Extraction stops, false, once
    // the members would write more than `maxTotal` bytes together. True when every member was
    // extracted or deliberately kept.
    bool UnzipFileTo(const std::string& folder, bool overWrite, uint64_t maxTotal = kDefaultSizeCap);
    // Reads the member opened with unzOpenCurrentFile on `reader` in bounded chunks, handing each to
    // `sink`, and closes it. True only when the member gave exactly the bytes its entry declares,
    // at most `maxSize`, and its CRC matched; false at once when `sink` refuses a chunk. The
    // declared size is never used to size memory: a hostile entry may declare gigabytes for a few
    // bytes.
    static bool ReadCurrentMember(unzFile reader, const std::function<bool(const uint8_t*, size_t)>& sink,
                                  uint64_t maxSize = kDefaultSizeCap);
    // Closes the archive being read; true also when none was open.
    bool UnzipCloseFile();

    // Creates a new zip archive at `path`, closing one being written before.
    bool CreateZipFile2(const std::string& path);
    // Adds the file's bytes as member `newname`, deflated, dated now.
    bool addFileToZip(const std::string& file, const std::string& newname);
    // Closes the archive being written; false when none was open or the close failed.
    bool CloseZipFile2();

    // The delegate's answer on replacing the file at `path`; with no delegate the file is kept.
    bool OverWrite(const std::string& path);
    void OutputErrorMessage(const std::string& text);

    // Bytes of an archive read from memory, served to minizip as the pseudo-file "gData".
    struct MemorySource {
        const uint8_t* mData = nullptr;
        size_t mLength = 0;
        size_t mPosition = 0;
    };

private:
    bool OpenReader(unzFile reader);
    bool ExtractCurrent(int folderFd, const std::string& folder, std::string name, bool overWrite,
                        uint64_t maxSize);

    zipFile _zipFile = nullptr;
    unzFile _unzFile = nullptr;
    SatchelDelegate* _delegate = nullptr;
    MemorySource mSource;
};
