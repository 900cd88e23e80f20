#pragma once
// A DovoZeda message: a name, an ordered list of typed key/content pairs and a trailing area of
// chunk blocks. Built messages copy what is added into memory from their DovoZedaAllocator;
// received messages borrow their pairs from a KeyContentBuffer.
//
// Body on the wire (32-bit little-endian integers, texts without terminator):
//   [N][name][K] K x ([L][key][flags][C][content]) [chunk blocks to the end]
// flags = encoding | type << 8 | element size << 16; bit 7: content in the other byte order.
// Chunk block: [id][size including these 8 bytes][data].

#include "framework/dovozeda/DovoZedaAllocator.h"
#include "framework/dovozeda/KeyContentBuffer.h"

#include <cstdint>

namespace DovoZeda {

class DovoZedaInstance;

enum TypeCode : int32_t {
    kTypeRaw = 0,       // text (StringFormat) or raw bytes (BinaryFormat)
    kTypeMessage = 3,   // a nested message body
    kTypeInt8 = 5,      // also booleans
    kTypeUInt8 = 6,
    kTypeInt16 = 7,
    kTypeUInt16 = 8,
    kTypeInt32 = 9,
    kTypeUInt32 = 10,
    kTypeInt64 = 11,
    kTypeUInt64 = 12,
    kTypeFloat = 13,
    kTypeDouble = 14,
    kTypeBlock16 = 15,  // 16-byte elements, never written here
};

inline constexpr uint32_t kChunkSender = 64;      // sender name with its terminator
inline constexpr uint32_t kChunkSynchroId = 65;   // 4-byte synchronous request id
inline constexpr uint32_t kFlagOtherOrder = 0x80;

// Element size of a type when the flags word gives 0.
int32_t DefaultElementSize(int32_t type);

class DovoZedaMessage {
public:
    // The name is kept by pointer. Without an allocator the message makes its own, over the arena
    // when one is given.
    DovoZedaMessage(const char* name, DovoZedaAllocator* allocator);
    DovoZedaMessage(const char* name, void* arena, uint32_t arenaSize, DovoZedaAllocator* allocator);
    // A received message over borrowed pair records; ReadBody fills up to `slotCount` of them.
    DovoZedaMessage(const char* name, KeyContent** slots, int32_t slotCount);
    virtual ~DovoZedaMessage();
    DovoZedaMessage(const DovoZedaMessage&) = delete;
    DovoZedaMessage& operator=(const DovoZedaMessage&) = delete;

    // A message on the DovoZeda heap, owned by `instance` (may be null); its last Release frees it.
    static DovoZedaMessage* CreateOnHeap(const char* name, DovoZedaInstance* instance);
    // A message at the start of `buffer` with the rest as its arena; a buffer too small for the
    // object gives CreateOnHeap. The last Release destroys it without freeing the buffer.
    static DovoZedaMessage* CreateIn(void* buffer, uint32_t size, const char* name,
                                     DovoZedaInstance* instance);

    int32_t AddRef() { return ++mRefCount; }
    int32_t Release();
    int32_t GetRefCount() const { return mRefCount; }
    DovoZedaInstance* GetInstance() const { return mpInstance; }

    const char* GetName() const { return mpName; }
    void SetName(const char* name) { mpName = name; }
    const char* GetSender() const { return mpSender; }
    void* GetPendingRequest() const { return mpPendingRequest; }
    void SetPendingRequest(void* request) { mpPendingRequest = request; }

    int32_t GetKeyCount() const { return mKeyCount; }
    bool KeyEquals(int32_t index, const char* text) const;
    // First index whose key equals text, ASCII case-insensitive; -1 when none.
    int32_t FindKey(const char* text) const;
    const char* GetKey(int32_t index) const;
    const void* GetContent(int32_t index) const;
    uint32_t GetContentSize(int32_t index) const;
    // The type code, or the encoding when the type code is 0 (text 0, raw bytes 1).
    int32_t GetType(int32_t index) const;
    bool IsArray(int32_t index) const { return GetElementCount(index) > 1; }
    uint32_t GetElementCount(int32_t index) const;
    void ClearKeys();

    bool GetError() const { return mError; }
    void ClearError() { mError = false; }

    // Every adder returns the new key count (unchanged when memory runs out).
    int32_t AddKeyContent(const char* key, int32_t encoding, const void* content, uint32_t length);
    int32_t AddString(const char* key, const char* text);
    // The nested message's body, with its own name, as one pair of type 3.
    int32_t AddMessage(const char* key, const DovoZedaMessage* message);
    int32_t AddBool(const char* key, bool value) { return AddInt8(key, value ? 1 : 0); }
    int32_t AddFloat(const char* key, float value) { return AddFloatArray(key, &value, 1); }
    int32_t AddDouble(const char* key, double value) { return AddDoubleArray(key, &value, 1); }
    int32_t AddInt8(const char* key, int8_t value) { return AddInt8Array(key, &value, 1); }
    int32_t AddUInt8(const char* key, uint8_t value) { return AddUInt8Array(key, &value, 1); }
    int32_t AddInt16(const char* key, int16_t value) { return AddInt16Array(key, &value, 1); }
    int32_t AddUInt16(const char* key, uint16_t value) { return AddUInt16Array(key, &value, 1); }
    int32_t AddInt32(const char* key, int32_t value) { return AddInt32Array(key, &value, 1); }
    int32_t AddUInt32(const char* key, uint32_t value) { return AddUInt32Array(key, &value, 1); }
    int32_t AddInt64(const char* key, int64_t value) { return AddInt64Array(key, &value, 1); }
    int32_t AddUInt64(const char* key, uint64_t value) { return AddUInt64Array(key, &value, 1); }
    int32_t AddFloatArray(const char* key, const float* values, uint32_t count);
    int32_t AddDoubleArray(const char* key, const double* values, uint32_t count);
    int32_t AddInt8Array(const char* key, const int8_t* values, uint32_t count);
    int32_t AddUInt8Array(const char* key, const uint8_t* values, uint32_t count);
    int32_t AddInt16Array(const char* key, const int16_t* values, uint32_t count);
    int32_t AddUInt16Array(const char* key, const uint16_t* values, uint32_t count);
    int32_t AddInt32Array(const char* key, const int32_t* values, uint32_t count);
    int32_t AddUInt32Array(const char* key, const uint32_t* values, uint32_t count);
    int32_t AddInt64Array(const char* key, const int64_t* values, uint32_t count);
    int32_t AddUInt64Array(const char* key, const uint64_t* values, uint32_t count);

    // Failed reads set the error flag, which stays until ClearError.
    const char* GetString(int32_t index);
    const char* GetStringByKey(const char* key);
    bool TryGetString(int32_t index, const char*& text);
    // Decodes the nested body of pair `index` into `out`, copying its pairs. The nested name is
    // copied into `stringBuffer`, which must outlive the use of `out`'s name.
    bool GetMessage(int32_t index, DovoZedaMessage* out, char* stringBuffer, uint32_t bufferSize);
    bool GetBool(int32_t index, bool& out);
    bool GetFloat(int32_t index, float& out) { return GetFloatArray(index, &out, 0, 1); }
    bool GetDouble(int32_t index, double& out) { return GetDoubleArray(index, &out, 0, 1); }
    bool GetInt8(int32_t index, int8_t& out) { return GetInt8Array(index, &out, 0, 1); }
    bool GetUInt8(int32_t index, uint8_t& out) { return GetUInt8Array(index, &out, 0, 1); }
    bool GetInt16(int32_t index, int16_t& out) { return GetInt16Array(index, &out, 0, 1); }
    bool GetUInt16(int32_t index, uint16_t& out) { return GetUInt16Array(index, &out, 0, 1); }
    bool GetInt32(int32_t index, int32_t& out) { return GetInt32Array(index, &out, 0, 1); }
    bool GetUInt32(int32_t index, uint32_t& out) { return GetUInt32Array(index, &out, 0, 1); }
    bool GetInt64(int32_t index, int64_t& out) { return GetInt64Array(index, &out, 0, 1); }
    bool GetUInt64(int32_t index, uint64_t& out) { return GetUInt64Array(index, &out, 0, 1); }
    // Elements offset .. offset + count - 1 to the start of `out`, whatever the pair's type.
    bool GetFloatArray(int32_t index, float* out, uint32_t offset, uint32_t count);
    bool GetDoubleArray(int32_t index, double* out, uint32_t offset, uint32_t count);
    bool GetInt8Array(int32_t index, int8_t* out, uint32_t offset, uint32_t count);
    bool GetUInt8Array(int32_t index, uint8_t* out, uint32_t offset, uint32_t count);
    bool GetInt16Array(int32_t index, int16_t* out, uint32_t offset, uint32_t count);
    bool GetUInt16Array(int32_t index, uint16_t* out, uint32_t offset, uint32_t count);
    bool GetInt32Array(int32_t index, int32_t* out, uint32_t offset, uint32_t count);
    bool GetUInt32Array(int32_t index, uint32_t* out, uint32_t offset, uint32_t count);
    bool GetInt64Array(int32_t index, int64_t* out, uint32_t offset, uint32_t count);
    bool GetUInt64Array(int32_t index, uint64_t* out, uint32_t offset, uint32_t count);

    // Appends [id][size + 8][data] to the chunk area.
    bool AddChunk(uint32_t id, const void* data, uint32_t size);
    // Overwrites the data of the first block with this id when it has this size, else appends one:
    // a message sent again must not carry its earlier value first.
    bool SetChunk(uint32_t id, const void* data, uint32_t size);
    // Data of the first block with this id; null when absent or empty.
    const void* FindChunk(uint32_t id, uint32_t& size) const;
    bool GetSynchroId(uint32_t& id) const;
    // Replaces the target's pairs with copies of this message's.
    void CopyKeysTo(DovoZedaMessage& target) const;

    // Length of the body written with `name` (this message's own when null); 0 when it would not
    // fit in 32 bits.
    uint32_t GetBodySize(const char* name = nullptr) const;
    // Writes the body; returns its length, or 0 (nothing written) when it does not fit.
    uint32_t WriteBody(uint8_t* out, uint32_t capacity, const char* name = nullptr) const;

    // Reads [N][name][K] at `position`; false when they pass `end`.
    static bool ReadHeader(const uint8_t*& position, const uint8_t* end, const char*& name,
                           uint32_t& nameLength, uint32_t& keyCount);
    // Reads `keyCount` key records into `message`; every length is checked against `end`, and a
    // bad record sets the message's error flag and ends the reading (the pairs before it stay).
    // Receive mode borrows: keys are ended in place (the byte after each key is overwritten) and
    // texts and unaligned binary contents are copied into the string area. Copy mode adds copies
    // and leaves the source untouched. What follows the records becomes the chunk area.
    static bool ReadBody(uint8_t* position, const uint8_t* end, uint8_t* stringArea,
                         uint32_t stringAreaSize, uint32_t keyCount, DovoZedaMessage& message,
                         bool copyMode);

private:
    void InitKeys();
    KeyContent* AddPair(const char* key, uint32_t keyLength, int32_t encoding, int32_t type,
                        int32_t elementSize, const void* content, uint32_t length, bool nativeOrder);
    const KeyContent* Pair(int32_t index) const;
    bool ReadArray(int32_t index, void* out, uint32_t elementSize, uint32_t offset, uint32_t count);
    void* Alloc(uint32_t size);
    void Free(void* block);
    void FreePair(KeyContent* pair);
    void SetChunkArea(const uint8_t* area, uint32_t length, bool copy);
    void TakeSender();

    const char* mpName = nullptr;
    bool mExternalKeys = false;
    KeyContent** mppKeys = nullptr;
    int32_t mKeyCount = 0;
    int32_t mKeyCapacity = 0;
    void* mpPendingRequest = nullptr;
    int32_t mRefCount = 1;
    DovoZedaInstance* mpInstance = nullptr;
    bool mHeapAllocated = false;
    DovoZedaAllocator* mpAllocator = nullptr;
    bool mOwnsAllocator = false;
    DovoZedaAllocator mOwnedAllocator;
    const char* mpSender = nullptr;
    bool mError = false;
    uint8_t* mpChunkArea = nullptr;
    uint32_t mChunkAreaLength = 0;
    bool mOwnsChunkArea = false;
};

// The reply built for a synchronous request: who answers, and whether the reply went out.
class SyncReplyDovoZedaMessage : public DovoZedaMessage {
public:
    SyncReplyDovoZedaMessage(const char* name, DovoZedaInstance* instance)
        : DovoZedaMessage(name, nullptr), mpAnsweringInstance(instance) {}

    DovoZedaInstance* GetAnsweringInstance() const { return mpAnsweringInstance; }
    int32_t GetSentResult() const { return mSentResult; }
    void SetSentResult(int32_t result) { mSentResult = result; }

private:
    DovoZedaInstance* mpAnsweringInstance;
    int32_t mSentResult = 0;
};

}  // namespace DovoZeda
