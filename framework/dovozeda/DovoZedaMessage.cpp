/*
 * Builds, encodes and decodes messages made of key and content pairs followed by tagged chunk
 * blocks. The functions that add a pair all end in AddPair, and WriteBody then lays out the name,
 * the pairs and the chunk area in exactly the size GetBodySize works out. Decoding runs ReadHeader
 * first and then ReadBody from the position it left. ReadBody either copies the pairs into memory
 * of the message's allocator or, for a message on external slots, borrows them from the received
 * bytes and a string area, which must then outlive the message. Failed text, array and message
 * reads set the shared mError, and a later successful read does not reset it.
 */
#include "framework/dovozeda/DovoZedaMessage.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace DovoZeda {

namespace {

constexpr int32_t kInitialKeyCapacity = 25;
// ReadBody hands out borrowed binary content on addresses that are multiples of this, so it can be
// read in place as wider elements, up to the 16-byte block type.
constexpr uintptr_t kBinaryAlignment = 16;

void Print(const char* text) {
    std::printf("%s\n", text);
}

// Goes through memcpy because words in a body follow names and keys of any length and so may lie
// at unaligned addresses. The word is taken in this machine's byte order.
uint32_t ReadWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Returns the position after the word, so that writes can be chained; the caller has to have
// checked the room beforehand.
uint8_t* WriteWord(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
    return at + 4;
}

uint8_t* WriteBytes(uint8_t* at, const void* data, uint32_t size) {
    // Empty data may come with a null pointer, which memcpy must not be given even for zero bytes.
    if (size) std::memcpy(at, data, size);
    return at + size;
}

// Folds only the ASCII letters, independent of the locale; other bytes must be identical. Null
// equals only null, not an empty text.
bool EqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

uint32_t TextLength(const char* text) {
    return text ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

// Packs the encoding into bits 0 and 1, the type from bit 8 and the element size from bit 16, so
// an element size of 4 contributes 0x40000. ReadBody takes the word apart with the same shifts, so
// both must change together.
uint32_t FlagsWord(const KeyContent& pair) {
    uint32_t flags = (static_cast<uint32_t>(pair.mEncoding) & 3) |
                     (static_cast<uint32_t>(pair.mType) << 8) |
                     (static_cast<uint32_t>(pair.mElementSize) << 16);
    // Contents kept in the other byte order (copied from a received pair) say so on the wire.
    if (!pair.mNativeOrder) flags |= kFlagOtherOrder;
    return flags;
}

}  // namespace

// Stands in when a received flags word carries an element size of 0. Types without a fixed width,
// such as raw bytes, count as single bytes.
int32_t DefaultElementSize(int32_t type) {
    switch (type) {
    case kTypeInt16:
    case kTypeUInt16:
        return 2;
    case kTypeInt32:
    case kTypeUInt32:
    case kTypeFloat:
        return 4;
    case kTypeInt64:
    case kTypeUInt64:
    case kTypeDouble:
        return 8;
    case kTypeBlock16:
        return 16;
    default:
        return 1;
    }
}

// The name is kept by pointer and must stay valid as long as the message uses it. Without an
// allocator from the caller, pairs, table and chunks come from the allocator embedded in the
// message.
DovoZedaMessage::DovoZedaMessage(const char* name, DovoZedaAllocator* allocator) : mpName(name) {
    mOwnsAllocator = allocator == nullptr;
    mpAllocator = allocator ? allocator : &mOwnedAllocator;
    InitKeys();
}

DovoZedaMessage::DovoZedaMessage(const char* name, void* arena, uint32_t arenaSize,
                                 DovoZedaAllocator* allocator)
    : mpName(name), mOwnedAllocator(arena, arenaSize) {
    mOwnsAllocator = allocator == nullptr;
    mpAllocator = allocator ? allocator : &mOwnedAllocator;
    InitKeys();
}

// The slot table and the KeyContent records it points to stay the caller's: the destructor does
// not free them, AddPair refuses to add to them, and ReadBody in borrowing mode fills them. A null
// table gives a capacity of 0, so that decoding the first pair fails cleanly.
DovoZedaMessage::DovoZedaMessage(const char* name, KeyContent** slots, int32_t slotCount)
    : mpName(name), mExternalKeys(true), mppKeys(slots), mKeyCapacity(slots ? slotCount : 0) {}

DovoZedaMessage::~DovoZedaMessage() {
    if (!mExternalKeys) {
        // The pairs go before the table, because the table holds the only pointers to them.
        for (int32_t i = 0; i < mKeyCount; ++i) FreePair(mppKeys[i]);
        Free(mppKeys);
    }
    if (mOwnsChunkArea) Free(mpChunkArea);
}

void DovoZedaMessage::InitKeys() {
    mppKeys = static_cast<KeyContent**>(Alloc(kInitialKeyCapacity * sizeof(KeyContent*)));
    if (mppKeys) {
        std::memset(mppKeys, 0, kInitialKeyCapacity * sizeof(KeyContent*));
        mKeyCapacity = kInitialKeyCapacity;
    }
}

DovoZedaMessage* DovoZedaMessage::CreateOnHeap(const char* name, DovoZedaInstance* instance) {
    void* block = HeapAlloc(sizeof(DovoZedaMessage));
    if (!block) return nullptr;
    // Passing no allocator makes the new message use its embedded one; the heap block holds just
    // the message object itself.
    auto* message = new (block) DovoZedaMessage(name, nullptr);
    message->mpInstance = instance;
    // Tells Release to hand the block back after the destructor has run.
    message->mHeapAllocated = true;
    return message;
}

DovoZedaMessage* DovoZedaMessage::CreateIn(void* buffer, uint32_t size, const char* name,
                                           DovoZedaInstance* instance) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
    // Bytes to skip to reach an aligned address. With an alignment of 8, a start 3 past a multiple
    // gives 5; an aligned start gives (8 - 0) % 8 = 0, which is what the second remainder is for.
    const uintptr_t padding = (alignof(DovoZedaMessage) - start % alignof(DovoZedaMessage)) %
                              alignof(DovoZedaMessage);
    // A null or too small buffer is not an error: the message then lives on the heap, and Release
    // frees it there.
    if (!buffer || size < padding + sizeof(DovoZedaMessage)) return CreateOnHeap(name, instance);
    uint8_t* at = static_cast<uint8_t*>(buffer) + padding;
    const uint32_t used = static_cast<uint32_t>(padding + sizeof(DovoZedaMessage));
    // What is left of the buffer behind the object becomes the arena of the message's own
    // allocator. The buffer therefore has to outlive the message, and it remains the caller's
    // after Release.
    auto* message = new (at) DovoZedaMessage(name, at + sizeof(DovoZedaMessage), size - used, nullptr);
    message->mpInstance = instance;
    return message;
}

int32_t DovoZedaMessage::Release() {
    const int32_t count = --mRefCount;
    if (count == 0) {
        // Read before the destructor runs, since the members must not be touched afterwards.
        const bool heap = mHeapAllocated;
        this->~DovoZedaMessage();
        if (heap) HeapFree(this);
    }
    // Uses the local count because the object may already be gone. At 0 the caller's pointer is no
    // longer valid.
    return count;
}

void* DovoZedaMessage::Alloc(uint32_t size) {
    if (!mpAllocator) {
        Print("mDovoZedaAllocator has not been instantiated - cannot allocate anything for this "
              "DovoZedaMessage in this way.");
        return nullptr;
    }
    return mpAllocator->Alloc(size);
}

void DovoZedaMessage::Free(void* block) {
    if (!mpAllocator) {
        Print("mDovoZedaAllocator has not been instantiated - cannot free anything for this "
              "DovoZedaMessage in this way.");
        return;
    }
    mpAllocator->Free(block);
}

void DovoZedaMessage::FreePair(KeyContent* pair) {
    // A pair without an allocator does not own its memory, so there is nothing to give back.
    if (!pair || !pair->mpAllocator) return;
    // Each pair is freed through the allocator it was made with. The record goes last because the
    // key and content pointers are read from it.
    DovoZedaAllocator* allocator = pair->mpAllocator;
    allocator->Free(const_cast<char*>(pair->mpKey));
    allocator->Free(const_cast<void*>(pair->mpContent));
    allocator->Free(pair);
}

// Copies key and content into three separate allocations and appends the finished pair. Null is
// returned on failure, with the pairs already present unchanged. The key needs no terminator, as
// its length is given, which lets ReadBody pass keys straight from a body.
KeyContent* DovoZedaMessage::AddPair(const char* key, uint32_t keyLength, int32_t encoding,
                                     int32_t type, int32_t elementSize, const void* content,
                                     uint32_t length, bool nativeOrder) {
    if (mExternalKeys || !mpAllocator) {
        Print("mDovoZedaAllocator has not been instantiated - cannot allocate anything for this "
              "DovoZedaMessage in this way.");
        return nullptr;
    }
    if (mKeyCount == mKeyCapacity) {
        // Doubles from 25 to 50 to 100 and so on; a capacity of 0, as after a failed first
        // allocation, starts again at 25.
        const int32_t capacity = mKeyCapacity ? mKeyCapacity * 2 : kInitialKeyCapacity;
        auto* keys = static_cast<KeyContent**>(Alloc(capacity * sizeof(KeyContent*)));
        // The old table is still in place here, so running out of memory loses no pairs.
        if (!keys) return nullptr;
        std::memset(keys, 0, capacity * sizeof(KeyContent*));
        if (mKeyCount) std::memcpy(keys, mppKeys, mKeyCount * sizeof(KeyContent*));
        Free(mppKeys);
        mppKeys = keys;
        mKeyCapacity = capacity;
    }
    // Texts always get a terminator after their content, so GetString never reads past it; the
    // content length stays what the caller gave.
    const bool text = encoding == StringFormat;
    // The lengths get one more byte for the terminator, and the largest 32-bit value would wrap to
    // an allocation of 0 bytes.
    if (keyLength == UINT32_MAX || (text && length == UINT32_MAX)) return nullptr;
    void* record = Alloc(sizeof(KeyContent));
    auto* keyCopy = static_cast<char*>(Alloc(keyLength + 1));
    auto* contentCopy = static_cast<uint8_t*>(Alloc(length + (text ? 1 : 0)));
    // A null content block is accepted only for empty binary content, where nothing is written to
    // it.
    if (!record || !keyCopy || (!contentCopy && (length || text))) {
        Free(record);
        Free(keyCopy);
        Free(contentCopy);
        return nullptr;
    }
    if (keyLength) std::memcpy(keyCopy, key, keyLength);
    keyCopy[keyLength] = '\0';
    // Null content with a length leaves the bytes unset, for a caller such as AddMessage that
    // fills them itself.
    if (content && length) std::memcpy(contentCopy, content, length);
    if (text) contentCopy[length] = 0;

    auto* pair = new (record) KeyContent;
    pair->mpKey = keyCopy;
    pair->mEncoding = encoding;
    pair->mpContent = contentCopy;
    pair->mContentLength = length;
    pair->mNativeOrder = nativeOrder;
    pair->mType = type;
    pair->mElementSize = elementSize;
    pair->mpAllocator = mpAllocator;
    mppKeys[mKeyCount++] = pair;
    return pair;
}

// Returns the number of pairs whether or not one was added; a caller notices a refusal or a failed
// allocation by the count staying the same. Null content is fine as long as the length is 0.
int32_t DovoZedaMessage::AddKeyContent(const char* key, int32_t encoding, const void* content,
                                       uint32_t length) {
    if (!content && length) return mKeyCount;
    AddPair(key, TextLength(key), encoding, kTypeRaw, 1, content, length, true);
    return mKeyCount;
}

int32_t DovoZedaMessage::AddString(const char* key, const char* text) {
    if (!text) text = "";
    // The stored length includes the terminator: "abc" is kept and sent with a content length of
    // 4. A null text becomes an empty one of length 1.
    AddPair(key, TextLength(key), StringFormat, kTypeRaw, 1, text, TextLength(text) + 1, true);
    return mKeyCount;
}

int32_t DovoZedaMessage::AddMessage(const char* key, const DovoZedaMessage* message) {
    if (!message) return mKeyCount;
    const uint32_t size = message->GetBodySize();
    // An encoded body has at least 8 bytes, so 0 can only mean that the size does not fit in 32
    // bits.
    if (size == 0) return mKeyCount;
    // The body is written straight into the pair's content.
    KeyContent* pair = AddPair(key, TextLength(key), BinaryFormat, kTypeMessage,
                               static_cast<int32_t>(size), nullptr, size, true);
    if (pair) message->WriteBody(static_cast<uint8_t*>(const_cast<void*>(pair->mpContent)), size);
    return mKeyCount;
}

namespace {
template <typename T>
bool ArrayBytes(uint32_t count, uint32_t& bytes) {
    // The product is formed in 64 bits to notice overflow: 0x20000000 doubles make 2^32 bytes,
    // which would be cut to 0. `bytes` is meaningful only when the result is true.
    const uint64_t total = uint64_t{count} * sizeof(T);
    bytes = static_cast<uint32_t>(total);
    return total <= UINT32_MAX;
}
}  // namespace

// Defines the adder and the reader for one element type. The adder stores the values in native
// byte order and leaves the message unchanged when the byte count overflows or values are missing;
// the reader relies on ReadArray for bounds and byte order.
#define QZ_DOVOZEDA_ARRAY_ACCESS(Name, T, Code)                                                  \
    int32_t DovoZedaMessage::Add##Name##Array(const char* key, const T* values, uint32_t count) { \
        uint32_t bytes;                                                                          \
        if (ArrayBytes<T>(count, bytes) && (values || !count))                                   \
            AddPair(key, TextLength(key), BinaryFormat, Code, sizeof(T), values, bytes, true);   \
        return mKeyCount;                                                                        \
    }                                                                                            \
    bool DovoZedaMessage::Get##Name##Array(int32_t index, T* out, uint32_t offset, uint32_t count) { \
        return ReadArray(index, out, sizeof(T), offset, count);                                  \
    }

QZ_DOVOZEDA_ARRAY_ACCESS(Float, float, kTypeFloat)
QZ_DOVOZEDA_ARRAY_ACCESS(Double, double, kTypeDouble)
QZ_DOVOZEDA_ARRAY_ACCESS(Int8, int8_t, kTypeInt8)
QZ_DOVOZEDA_ARRAY_ACCESS(UInt8, uint8_t, kTypeUInt8)
QZ_DOVOZEDA_ARRAY_ACCESS(Int16, int16_t, kTypeInt16)
QZ_DOVOZEDA_ARRAY_ACCESS(UInt16, uint16_t, kTypeUInt16)
QZ_DOVOZEDA_ARRAY_ACCESS(Int32, int32_t, kTypeInt32)
QZ_DOVOZEDA_ARRAY_ACCESS(UInt32, uint32_t, kTypeUInt32)
QZ_DOVOZEDA_ARRAY_ACCESS(Int64, int64_t, kTypeInt64)
QZ_DOVOZEDA_ARRAY_ACCESS(UInt64, uint64_t, kTypeUInt64)

#undef QZ_DOVOZEDA_ARRAY_ACCESS

const KeyContent* DovoZedaMessage::Pair(int32_t index) const {
    // The one place where an index is checked; the accessors go through it and treat null as a bad
    // index.
    return index >= 0 && index < mKeyCount ? mppKeys[index] : nullptr;
}

bool DovoZedaMessage::KeyEquals(int32_t index, const char* text) const {
    const KeyContent* pair = Pair(index);
    return pair && EqualsNoCase(pair->mpKey, text);
}

// Returns the first match, so with duplicate keys the earliest added wins. Case is ignored, and -1
// means not found.
int32_t DovoZedaMessage::FindKey(const char* text) const {
    for (int32_t i = 0; i < mKeyCount; ++i) {
        if (KeyEquals(i, text)) return i;
    }
    return -1;
}

const char* DovoZedaMessage::GetKey(int32_t index) const {
    const KeyContent* pair = Pair(index);
    if (!pair) {
        Print("Key Content is Null.");
        return nullptr;
    }
    return pair->mpKey;
}

const void* DovoZedaMessage::GetContent(int32_t index) const {
    const KeyContent* pair = Pair(index);
    if (!pair) {
        Print("Key content is Null.");
        return nullptr;
    }
    return pair->mpContent;
}

uint32_t DovoZedaMessage::GetContentSize(int32_t index) const {
    const KeyContent* pair = Pair(index);
    if (!pair) {
        Print("Key content is Null.");
        return 0;
    }
    return pair->mContentLength;
}

int32_t DovoZedaMessage::GetType(int32_t index) const {
    const KeyContent* pair = Pair(index);
    if (!pair) {
        Print("Key Content is Null.");
        return 0;
    }
    // Pairs without a specific type report their encoding instead. TryGetString takes a result of
    // 0 as text.
    return pair->mType != 0 ? pair->mType : pair->mEncoding;
}

uint32_t DovoZedaMessage::GetElementCount(int32_t index) const {
    const KeyContent* pair = Pair(index);
    if (!pair) return 0;
    const uint32_t size = static_cast<uint32_t>(pair->mElementSize);
    // A 20-byte content with elements of 4 bytes counts 5; a remainder is dropped. A stored size
    // of 0 is treated as 1 to avoid dividing by zero.
    return pair->mContentLength / (size ? size : 1);
}

void DovoZedaMessage::ClearKeys() {
    // External slots keep their records so that the message can be decoded into again; only the
    // count is reset. The chunk area is not touched in either case.
    if (!mExternalKeys) {
        for (int32_t i = 0; i < mKeyCount; ++i) {
            FreePair(mppKeys[i]);
            mppKeys[i] = nullptr;
        }
    }
    mKeyCount = 0;
}

const char* DovoZedaMessage::GetString(int32_t index) {
    const char* text = nullptr;
    TryGetString(index, text);
    return text;
}

// An absent key gives null without setting mError, whereas a key that exists but holds no text
// sets it.
const char* DovoZedaMessage::GetStringByKey(const char* key) {
    const int32_t index = FindKey(key);
    return index < 0 ? nullptr : GetString(index);
}

// On failure `text` is left as it was, which is why GetString starts from null. The returned
// pointer refers to the pair's content and lasts only as long as that.
bool DovoZedaMessage::TryGetString(int32_t index, const char*& text) {
    const KeyContent* pair = Pair(index);
    if (!pair || GetType(index) != 0 || !pair->mpContent) {
        mError = true;
        return false;
    }
    text = static_cast<const char*>(pair->mpContent);
    return true;
}

bool DovoZedaMessage::GetBool(int32_t index, bool& out) {
    int8_t value = 0;
    if (!GetInt8(index, value)) return false;
    out = value != 0;
    return true;
}

// Copies `count` elements starting at element `offset`, using the element size of the type asked
// for. With 20 bytes of 4-byte elements there are 5: offset 3 with count 2 works, count 3 fails.
// The sum is taken in 64 bits so that a huge offset cannot wrap past the check. Content shorter
// than one element fails even for a count of 0.
bool DovoZedaMessage::ReadArray(int32_t index, void* out, uint32_t elementSize, uint32_t offset,
                                uint32_t count) {
    const KeyContent* pair = Pair(index);
    if (!out || !pair || pair->mContentLength < elementSize ||
        uint64_t{offset} + count > pair->mContentLength / elementSize) {
        mError = true;
        return false;
    }
    const auto* from = static_cast<const uint8_t*>(pair->mpContent) + uint64_t{offset} * elementSize;
    auto* to = static_cast<uint8_t*>(out);
    const uint64_t bytes = uint64_t{count} * elementSize;
    if (pair->mNativeOrder || elementSize == 1) {
        std::memcpy(to, from, bytes);
        return true;
    }
    // Reverses the bytes within each element, not the order of elements: for size 4, output byte 0
    // comes from input byte 3 and byte 4 from byte 7.
    for (uint64_t at = 0; at < bytes; at += elementSize) {
        for (uint32_t i = 0; i < elementSize; ++i) to[at + i] = from[at + elementSize - 1 - i];
    }
    return true;
}

// Decodes a nested message into `out`, whose name is placed in stringBuffer. The pairs are copied,
// so `out` must be able to allocate, and they are appended to the ones it already holds.
bool DovoZedaMessage::GetMessage(int32_t index, DovoZedaMessage* out, char* stringBuffer,
                                 uint32_t bufferSize) {
    const KeyContent* pair = Pair(index);
    if (!out || !pair || GetType(index) != kTypeMessage || !pair->mpContent ||
        pair->mContentLength == 0) {
        mError = true;
        return false;
    }
    const auto* position = static_cast<const uint8_t*>(pair->mpContent);
    const uint8_t* end = position + pair->mContentLength;
    const char* name = nullptr;
    uint32_t nameLength = 0, keyCount = 0;
    // The name is copied out so that the content stays as it is (it may be read or sent again).
    if (!ReadHeader(position, end, name, nameLength, keyCount) || !stringBuffer ||
        nameLength >= bufferSize) {
        mError = true;
        return false;
    }
    std::memcpy(stringBuffer, name, nameLength);
    stringBuffer[nameLength] = '\0';
    out->SetName(stringBuffer);
    // Copy mode never writes through the position.
    if (!ReadBody(const_cast<uint8_t*>(position), end, nullptr, 0, keyCount, *out, true)) {
        mError = true;
        return false;
    }
    return true;
}

// Reads the name length, the name and the pair count, then moves `position` to the first pair. The
// name is returned without a terminator and points into the body; on failure `position` does not
// move.
bool DovoZedaMessage::ReadHeader(const uint8_t*& position, const uint8_t* end, const char*& name,
                                 uint32_t& nameLength, uint32_t& keyCount) {
    if (end - position < 8) return false;
    nameLength = ReadWord(position);
    // The 8 bytes are the two words around the name. The test above ensures that the subtraction
    // cannot wrap.
    if (nameLength > static_cast<uint64_t>(end - position) - 8) return false;
    name = reinterpret_cast<const char*>(position + 4);
    keyCount = ReadWord(position + 4 + nameLength);
    position += 8 + nameLength;
    return true;
}

// Decodes keyCount pairs, then takes the bytes that remain as the chunk area. Copy mode leaves the
// body unwritten; borrowing mode writes terminators into it and points the slots at it. Pairs
// decoded before an error stay in the message, so a false result means its contents are
// incomplete.
bool DovoZedaMessage::ReadBody(uint8_t* position, const uint8_t* end, uint8_t* stringArea,
                               uint32_t stringAreaSize, uint32_t keyCount, DovoZedaMessage& message,
                               bool copyMode) {
    if (!stringArea) stringAreaSize = 0;
    if (!copyMode && !message.mExternalKeys) {  // borrowing needs the slots of a received message
        message.mError = true;
        return false;
    }
    uint32_t used = 0;
    for (uint32_t k = 0; k < keyCount; ++k) {
        const uint64_t remaining = static_cast<uint64_t>(end - position);
        // Fewer than 4 bytes give a length of 0, so nothing is read past the end before the check
        // rejects the pair. With 20 bytes remaining, a key may have at most 8.
        const uint32_t keyLength = remaining >= 4 ? ReadWord(position) : 0;
        // L, the key, the flags word and C must all lie within the body, then the content.
        if (remaining < 12 || keyLength > remaining - 12) {
            Print("Bad encoding in DovoZedaMessage");
            message.mError = true;
            return false;
        }
        uint8_t* key = position + 4;
        const uint32_t flags = ReadWord(key + keyLength);
        // This terminator overwrites the first byte of the flags word, which therefore has to be
        // read beforehand. The body cannot be decoded a second time after this.
        if (!copyMode) key[keyLength] = 0;  // ends the key in place
        const uint32_t contentLength = ReadWord(key + keyLength + 4);
        uint8_t* content = key + keyLength + 8;
        if (contentLength > static_cast<uint64_t>(end - content)) {
            Print("Bad encoding in DovoZedaMessage");
            message.mError = true;
            return false;
        }
        const int32_t type = static_cast<int32_t>((flags >> 8) & 0xFF);
        int32_t elementSize = static_cast<int32_t>((flags >> 16) & 0xFF);
        if (elementSize == 0) elementSize = DefaultElementSize(type);
        const int32_t encoding = static_cast<int32_t>(flags & 3);
        const bool nativeOrder = (flags & kFlagOtherOrder) == 0;
        position = content + contentLength;

        if (copyMode) {
            if (!message.AddPair(reinterpret_cast<const char*>(key), keyLength, encoding, type,
                                 elementSize, content, contentLength, nativeOrder)) {
                message.mError = true;
                return false;
            }
            continue;
        }

        const void* stored = content;
        // Binary content that is already aligned, or empty, is used where it lies; other binary
        // content is moved to the string area.
        if (encoding != StringFormat) {
            const uintptr_t address = reinterpret_cast<uintptr_t>(content);
            if (address % kBinaryAlignment != 0 && contentLength != 0) {
                const uintptr_t next = reinterpret_cast<uintptr_t>(stringArea) + used;
                // With an aligned area and 5 bytes used, the padding is 11 and the copy starts at
                // offset 16.
                const uint64_t padding = (kBinaryAlignment - next % kBinaryAlignment) % kBinaryAlignment;
                if (uint64_t{used} + padding + contentLength > stringAreaSize) {
                    Print("BinaryFormat: The string buffer provided to DovoZedaMessage::Create is too "
                          "small - in most cases increasing the size of "
                          "DOVOZEDA_RECEIVE_STRING_BUFFER_SIZE will fix this (or the string buffer "
                          "size handed to the DovoZedaInstance using this function).");
                    message.mError = true;
                    return false;
                }
                uint8_t* copy = stringArea + used + padding;
                std::memcpy(copy, content, contentLength);
                used += static_cast<uint32_t>(padding) + contentLength;
                stored = copy;
            }
        } else {
            // Text is copied because its terminator would otherwise overwrite the key length of
            // the next pair. The extra byte is counted in `used` but not in the pair's content
            // length.
            if (uint64_t{used} + contentLength + 1 > stringAreaSize) {
                Print("StringFormat: The string buffer provided to DovoZedaMessage::Create is too "
                      "small - in most cases increasing the size of "
                      "DOVOZEDA_RECEIVE_STRING_BUFFER_SIZE (or the string buffer size handed to the "
                      "DovoZedaInstance that is using this function) will fix this.");
                message.mError = true;
                return false;
            }
            uint8_t* copy = stringArea + used;
            if (contentLength) std::memcpy(copy, content, contentLength);
            copy[contentLength] = 0;
            used += contentLength + 1;
            stored = copy;
        }
        // More pairs than slots is an error, as is a slot without a record to fill.
        if (message.mKeyCount >= message.mKeyCapacity || !message.mppKeys[message.mKeyCount]) {
            message.mError = true;
            return false;
        }
        KeyContent& pair = *message.mppKeys[message.mKeyCount];
        // Slots are reused between messages, so what the previous pair left is reset first.
        pair = KeyContent{};
        pair.mpKey = reinterpret_cast<const char*>(key);
        pair.mEncoding = encoding;
        pair.mpContent = stored;
        pair.mContentLength = contentLength;
        pair.mNativeOrder = nativeOrder;
        pair.mType = type;
        pair.mElementSize = elementSize;
        ++message.mKeyCount;
    }
    if (position < end) {
        // The chunk area has no length word of its own: it is whatever follows the last pair. It
        // must be set before TakeSender, which searches it.
        message.SetChunkArea(position, static_cast<uint32_t>(end - position), copyMode);
        message.TakeSender();
    }
    return true;
}

// Replaces the chunk area. `area` must not point into one this message owns, since that is freed
// first. If the copy cannot be allocated, the message ends up without chunks.
void DovoZedaMessage::SetChunkArea(const uint8_t* area, uint32_t length, bool copy) {
    if (mOwnsChunkArea) Free(mpChunkArea);
    mpChunkArea = nullptr;
    mChunkAreaLength = 0;
    mOwnsChunkArea = false;
    if (!copy) {
        mpChunkArea = const_cast<uint8_t*>(area);
        mChunkAreaLength = length;
        return;
    }
    // A decoded copy must not point into the message it came from.
    auto* owned = static_cast<uint8_t*>(Alloc(length));
    if (!owned) return;
    std::memcpy(owned, area, length);
    mpChunkArea = owned;
    mChunkAreaLength = length;
    mOwnsChunkArea = true;
}

namespace {
// Walks the chunk blocks; a block that is too short or passes the end ends the walk.
bool FindChunkBlock(const uint8_t* area, uint32_t length, uint32_t id, const uint8_t*& data,
                    uint32_t& size) {
    uint32_t at = 0;
    while (area && length - at >= 8) {
        const uint32_t blockId = ReadWord(area + at);
        const uint32_t blockSize = ReadWord(area + at + 4);
        // The block size includes its own 8-byte header, so a 12-byte block holds 4 bytes of data.
        // Rejecting sizes below 8 also keeps a size of 0 from looping forever.
        if (blockSize > length - at || blockSize < 8) return false;
        if (blockId == id) {
            data = area + at + 8;
            size = blockSize - 8;
            return true;
        }
        at += blockSize;
    }
    return false;
}
}  // namespace

// The sender is not copied: mpSender points into the chunk area and has to be looked up again when
// ReadBody or SetChunk installs another one. It stays null when the chunk is absent, empty or
// lacks its terminator.
void DovoZedaMessage::TakeSender() {
    mpSender = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!FindChunkBlock(mpChunkArea, mChunkAreaLength, kChunkSender, data, size)) return;
    if (size == 0) {
        Print("We found matching ChunkData - but it has zero size.");
    } else if (data[size - 1] != 0) {
        Print("The DovoZedaMessage sender string is not null delimited - there is currently no "
              "work-around for this.");
    } else {
        mpSender = reinterpret_cast<const char*>(data);
    }
}

// Appends a block by building a new area from the old one plus an 8-byte header and the data:
// adding 4 bytes to an empty area gives 12. The old area is released only after the new one is
// complete, so a failed allocation changes nothing.
bool DovoZedaMessage::AddChunk(uint32_t id, const void* data, uint32_t size) {
    if ((!data && size) || uint64_t{mChunkAreaLength} + 8 + size > UINT32_MAX) return false;
    const uint32_t length = mChunkAreaLength + 8 + size;
    auto* area = static_cast<uint8_t*>(Alloc(length));
    if (!area) return false;
    uint8_t* at = WriteBytes(area, mpChunkArea, mChunkAreaLength);
    at = WriteWord(at, id);
    at = WriteWord(at, size + 8);
    WriteBytes(at, data, size);
    if (mOwnsChunkArea) Free(mpChunkArea);
    mpChunkArea = area;
    mChunkAreaLength = length;
    mOwnsChunkArea = true;
    return true;
}

bool DovoZedaMessage::SetChunk(uint32_t id, const void* data, uint32_t size) {
    const uint8_t* block = nullptr;
    uint32_t blockSize = 0;
    if (!data || !FindChunkBlock(mpChunkArea, mChunkAreaLength, id, block, blockSize) || blockSize != size)
        return AddChunk(id, data, size);
    // Kept as an offset because the area may be replaced by a copy below, which would leave
    // `block` pointing into the old one.
    const uint32_t offset = static_cast<uint32_t>(block - mpChunkArea);
    if (!mOwnsChunkArea) {
        // A borrowed area (a received message's) is copied before it is written.
        auto* owned = static_cast<uint8_t*>(Alloc(mChunkAreaLength));
        if (!owned) return false;
        std::memcpy(owned, mpChunkArea, mChunkAreaLength);
        mpChunkArea = owned;
        mOwnsChunkArea = true;
        // mpSender may still point into the borrowed area, so it is taken again from the copy.
        TakeSender();
    }
    std::memcpy(mpChunkArea + offset, data, size);
    return true;
}

// An empty block is reported like an absent one: null with a size of 0.
const void* DovoZedaMessage::FindChunk(uint32_t id, uint32_t& size) const {
    const uint8_t* data = nullptr;
    size = 0;
    if (!FindChunkBlock(mpChunkArea, mChunkAreaLength, id, data, size) || size == 0) {
        size = 0;
        return nullptr;
    }
    return data;
}

bool DovoZedaMessage::GetSynchroId(uint32_t& id) const {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!FindChunkBlock(mpChunkArea, mChunkAreaLength, kChunkSynchroId, data, size)) {
        Print("Why is our synchronized message missing its synchro id?");
        return false;
    }
    if (size != 4) {
        Print("Why isn't the synchro id the same size as size_t data");
        return false;
    }
    id = ReadWord(data);
    return true;
}

// Copies the pairs only, not the name or chunks. `target` must be another message, because its
// pairs are cleared before the copying starts.
void DovoZedaMessage::CopyKeysTo(DovoZedaMessage& target) const {
    target.ClearKeys();
    for (int32_t i = 0; i < mKeyCount; ++i) {
        const KeyContent* pair = mppKeys[i];
        if (!pair) continue;
        target.AddPair(pair->mpKey, TextLength(pair->mpKey), pair->mEncoding, pair->mType,
                       pair->mElementSize, pair->mpContent, pair->mContentLength,
                       pair->mNativeOrder);
    }
}

// Adds 8 bytes for the name length and pair count and 12 per pair for its three words. Name "ab"
// and one pair with key "x" and 4 bytes of content make 2 + 8 + 1 + 4 + 12 = 27. Returns 0 when
// the sum exceeds 32 bits.
uint32_t DovoZedaMessage::GetBodySize(const char* name) const {
    uint64_t size = uint64_t{TextLength(name ? name : mpName)} + 8 + mChunkAreaLength;
    for (int32_t i = 0; i < mKeyCount; ++i) {
        const KeyContent* pair = mppKeys[i];
        if (pair) size += uint64_t{TextLength(pair->mpKey)} + pair->mContentLength + 12;
    }
    return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

// Returns the bytes written, or 0 with nothing written when the body does not fit. The size is
// checked once here, so the writes below need no checks, provided they match GetBodySize term for
// term.
uint32_t DovoZedaMessage::WriteBody(uint8_t* out, uint32_t capacity, const char* name) const {
    if (!name) name = mpName;
    const uint32_t size = GetBodySize(name);
    if (size == 0 || size > capacity || !out) return 0;
    uint32_t keyCount = 0;
    // Empty slots are skipped below, so they must not be counted either, or a reader would take
    // chunk bytes for a pair.
    for (int32_t i = 0; i < mKeyCount; ++i) keyCount += mppKeys[i] ? 1 : 0;
    uint8_t* at = WriteWord(out, TextLength(name));
    at = WriteBytes(at, name, TextLength(name));
    at = WriteWord(at, keyCount);
    for (int32_t i = 0; i < mKeyCount; ++i) {
        const KeyContent* pair = mppKeys[i];
        if (!pair) continue;
        at = WriteWord(at, TextLength(pair->mpKey));
        at = WriteBytes(at, pair->mpKey, TextLength(pair->mpKey));
        at = WriteWord(at, FlagsWord(*pair));
        at = WriteWord(at, pair->mContentLength);
        at = WriteBytes(at, pair->mpContent, pair->mContentLength);
    }
    WriteBytes(at, mpChunkArea, mChunkAreaLength);
    return size;
}

}  // namespace DovoZeda
