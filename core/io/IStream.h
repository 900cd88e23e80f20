#pragma once
// The file layer's reference-counted byte stream, and the helpers every reader of binary tables and
// text lines calls with a stream. Sizes, positions and counts are 32-bit; a negative result is an
// error value.

#include <cstdint>

class ICoreAllocator;

namespace QZ::IO {

// Position types of GetPosition and SetPosition.
inline constexpr int kPositionTypeBegin = 0;
inline constexpr int kPositionTypeCurrent = 1;
inline constexpr int kPositionTypeEnd = 2;

// Access flags.
inline constexpr uint32_t kAccessFlagNone = 0;
inline constexpr uint32_t kAccessFlagRead = 1;
inline constexpr uint32_t kAccessFlagWrite = 2;
inline constexpr uint32_t kAccessFlagReadWrite = 3;

// Byte orders of the binary readers: 1 is little-endian; any other value reads big-endian.
inline constexpr int kEndianBig = 0;
inline constexpr int kEndianLittle = 1;

inline constexpr int kStateSuccess = 0;

class IStream {
public:
    virtual ~IStream() = default;

    // Counting starts at 0. Release on a count of 0 or 1 destroys the stream and returns 0.
    virtual int AddRef() = 0;
    virtual int Release() = 0;

    virtual uint32_t GetType() const = 0;
    virtual uint32_t GetAccessFlags() const = 0;
    // 0 when good; negative or an errno value after a failure.
    virtual int GetState() const = 0;
    virtual bool Close() = 0;

    virtual int32_t GetSize() const = 0;  // -1 on failure
    virtual bool SetSize(uint32_t size) = 0;
    // Begin: from the start; current: always 0; end: position minus size. Other types give 0.
    virtual int32_t GetPosition(int positionType = kPositionTypeBegin) const = 0;
    virtual bool SetPosition(int32_t position, int positionType = kPositionTypeBegin) = 0;
    virtual int32_t GetAvailable() const = 0;  // bytes between position and end, -1 on failure

    // Bytes read; 0 at the end; -1 on failure.
    virtual int32_t Read(void* data, uint32_t size) = 0;
    virtual bool Flush() = 0;
    // True when every byte was written.
    virtual bool Write(const void* data, uint32_t size) = 0;
};

// The counting rule shared by the file layer's streams: adds nothing, destroys `stream` through its
// deleting destructor when `count` is 0 or 1 (returning 0), else returns the decremented count.
int ReleaseReference(IStream* stream, int& count);

// The file layer's allocator: the default allocator, fixed on first use. File-layer objects given
// no allocator use it.
ICoreAllocator* GetAllocator();

// Read exactly 2 or 4 bytes; false when fewer arrive. Big-endian unless `endian` is kEndianLittle.
bool ReadUint16(IStream* stream, uint16_t* value, int endian);
bool ReadInt16(IStream* stream, int16_t* value, int endian);
bool ReadUint32(IStream* stream, uint32_t* value, int endian);
// Reads exactly 2 x count bytes in one Read.
bool ReadUint16Array(IStream* stream, uint16_t* values, uint32_t count, int endian);

// Reads one line of 8-bit text ended by CR, LF or CRLF (consumed, not stored). Stores at most
// capacity - 1 bytes and terminates them; returns the full line length, or -2 when the stream
// ended before any byte. With a null buffer it only measures: the position is left unchanged.
int32_t ReadLine(IStream* stream, char* buffer, uint32_t capacity);

}  // namespace QZ::IO
