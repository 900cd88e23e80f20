#pragma once
// A stream over a POSIX file descriptor. The state keeps errno after a failed open, size query,
// resize or seek, -1 after a failed write, and -2 while the stream is not open.

#include <cstdint>

#include "core/io/IStream.h"
#include "core/io/PathString.h"

namespace QZ::IO {

// Creation dispositions of FileStream::Open.
inline constexpr uint32_t kCDCreateNew = 1;        // fails when the file exists
inline constexpr uint32_t kCDCreateAlways = 2;     // created or emptied
inline constexpr uint32_t kCDOpenExisting = 3;     // fails when the file is missing
inline constexpr uint32_t kCDOpenAlways = 4;       // created when missing
inline constexpr uint32_t kCDTruncateExisting = 5; // emptied; fails when missing
inline constexpr uint32_t kCDDefault = 6;          // open always with write access, else open existing

// Share modes, recorded only.
inline constexpr uint32_t kShareNone = 0;
inline constexpr uint32_t kShareRead = 1;
inline constexpr uint32_t kShareWrite = 2;

inline constexpr int kStateNotOpen = -2;
inline constexpr int kStateWriteFailed = -1;

class FileStream : public IStream {
public:
    static constexpr uint32_t kTypeFileStream = 0x34722300;

    // A null path leaves the path empty; a UTF-16 path is kept in UTF-8.
    explicit FileStream(const char* path = nullptr);
    explicit FileStream(const char16_t* path);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    int AddRef() override { return ++mnRefCount; }
    int Release() override { return ReleaseReference(this, mnRefCount); }

    uint32_t GetType() const override { return kTypeFileStream; }
    uint32_t GetAccessFlags() const override { return mnAccessFlags; }
    int GetState() const override { return mnState; }
    bool Close() override;

    int32_t GetSize() const override;
    bool SetSize(uint32_t size) override;
    int32_t GetPosition(int positionType = kPositionTypeBegin) const override;
    bool SetPosition(int32_t position, int positionType = kPositionTypeBegin) override;
    int32_t GetAvailable() const override;

    int32_t Read(void* data, uint32_t size) override;
    bool Flush() override;
    bool Write(const void* data, uint32_t size) override;

    // Replace the path while the stream is closed; a null path changes nothing.
    virtual FileStream& SetPath(const char* path);
    virtual FileStream& SetPath(const char16_t* path);
    virtual FileStream& SetPath(const char32_t* path);
    // Copy the path, terminated within `capacity` units, in the buffer's width. Return the units
    // the whole path needs (without terminator), or -1 when the stored path is not valid UTF-8.
    virtual int32_t GetPath(char* path, uint32_t capacity) const;
    virtual int32_t GetPath(char16_t* path, uint32_t capacity) const;
    virtual int32_t GetPath(char32_t* path, uint32_t capacity) const;

    // True when the stream is open afterwards; an open stream stays as it is. Only regular files
    // open: a directory, FIFO, socket or device is refused at once (state EINVAL), never waited on.
    virtual bool Open(uint32_t accessFlags = kAccessFlagRead, uint32_t creationDisposition = kCDDefault,
                      uint32_t sharing = kShareRead, uint32_t usageHints = 0);

private:
    bool IsOpen() const { return mnFileHandle >= 0; }

    int mnFileHandle = -1;
    PathString mPath8;
    int mnRefCount = 0;
    uint32_t mnAccessFlags = 0;
    uint32_t mnCD = 0;
    uint32_t mnSharing = 0;
    uint32_t mnUsageHints = 0;
    mutable int mnState = kStateNotOpen;  // size queries record their failure too
};

}  // namespace QZ::IO
