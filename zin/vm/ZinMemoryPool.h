#pragma once
// The runtime's two size-class allocators. Small blocks are cut from chunks taken from the host and
// recycled through one free list per 8-byte class threaded through the freed blocks themselves;
// blocks above the pool's small-block limit go straight to the host (tracked in a list when asked).
// The object pool can be walked object by object: a live object has bit 0 of its header word set,
// a free block holds its size (bit 0 clear) in the same word. No lock of its own: every caller runs
// under the runtime lock.

#include <cstddef>
#include <cstdint>

inline constexpr size_t kZinWord = sizeof(uintptr_t);
inline constexpr int kZinTypeCodeCount = 41;  // type codes 0-40

// Block size of objects of each type code as carved from the object pool, 0 for codes never taken
// from it; entered by each value class as it lands. Code 29's entry is a placeholder: an extension
// object keeps its real block size in the word at kZinExtensionBlockSizeOffset.
extern uint32_t gZinObjectSizeTable[kZinTypeCodeCount];
inline constexpr size_t kZinExtensionBlockSizeOffset = 3 * kZinWord;

struct ZinMemoryChunk {
    ZinMemoryChunk* mNext;
    uintptr_t mUsable;  // bytes of the usable area after this header
    uintptr_t mFree;    // bytes of the usable area not yet handed out (the used part comes first)
    uint8_t* Area() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct ZinBigBlockHeader {
    ZinBigBlockHeader* mNext;
    ZinBigBlockHeader* mPrevious;
    uintptr_t mTotal;  // bytes including this header
};

class ZinMemoryPool {
public:
    // A pool record from host memory, or null when the host cannot give the record, its head
    // array or its first chunk.
    static ZinMemoryPool* Create(size_t initialChunk, size_t chunkSize, size_t minimumBlock,
                                 size_t smallLimit, size_t linkOffsetBytes, bool recordSizes,
                                 size_t sizeOffsetBytes, bool trackBig);
    static void Destroy(ZinMemoryPool* pool);

    // A block of at least n bytes, or null when the host has no memory for it.
    void* Alloc(size_t n);
    // Alloc plus the allocated mark in the size word.
    void* AllocObject(size_t n);
    // n must be the size passed at allocation. 1 for a small block, 0 for a big one.
    int Free(void* block, size_t n);

    // The walk over live objects (pools whose size word sits at offset 0 or one word): chunks from
    // the newest, then tracked big blocks newest first. Null at the end.
    void* FirstLiveObject();
    void* NextLiveObject(void* object);
    // Every live object in walk order in an array of *slots pointers from host memory (one per
    // live block, zero-filled after the last object); free it with
    // ZinHostSizedFree(array, *slots * kZinWord). Null when nothing is live or the host has no memory.
    void** ListLiveObjects(size_t* slots);

    // The block size a request of n bytes takes.
    size_t RoundedSize(size_t n) const;

    size_t SmallBytes() const { return mSmallBytes; }
    size_t BigBytes() const { return mBigBytes; }
    size_t LiveCount() const { return mLiveCount; }
    size_t SmallLimit() const { return mSmallLimit; }
    size_t MinimumBlock() const { return mMinimumBlock; }

private:
    size_t HeadArrayBytes() const { return (mSmallLimit / kZinWord + 1) * kZinWord; }
    uintptr_t& WordAt(void* block, size_t offset) const {
        return *reinterpret_cast<uintptr_t*>(static_cast<uint8_t*>(block) + offset);
    }
    size_t StepOf(uint8_t* position) const;
    void* ScanChunk(ZinMemoryChunk* chunk, uint8_t* from) const;
    void* FirstBigObject() const;
    bool InUsedPart(ZinMemoryChunk* chunk, const uint8_t* position) const {
        return position >= chunk->Area() && position < chunk->Area() + (chunk->mUsable - chunk->mFree);
    }

    void** mHeads = nullptr;  // one head per 8-byte class, at index size / 8
    ZinMemoryChunk* mChunks = nullptr;
    // The chunk the last walk step ended in: a walk over many chunks finds each object's chunk at
    // once instead of searching from the newest (chunks live as long as the pool).
    ZinMemoryChunk* mWalkChunk = nullptr;
    size_t mChunkSize = 0;
    size_t mSmallLimit = 0;
    size_t mLinkOffset = 0;
    size_t mSizeOffset = 0;
    size_t mMinimumBlock = 0;
    bool mRecordSizes = false;
    bool mTrackBig = false;
    ZinBigBlockHeader* mBigBlocks = nullptr;
    size_t mSmallBytes = 0;
    size_t mBigBytes = 0;
    size_t mLiveCount = 0;
};

extern ZinMemoryPool* gZinMainPool;
extern ZinMemoryPool* gZinObjectPool;

// Creates the main and object pools (the object pool's block range from gZinObjectSizeTable);
// under the runtime lock. 0 when the host cannot give the memory (nothing is left allocated).
int ZinInitMemory(size_t objectInitialChunk, size_t objectChunkSize, size_t mainInitialChunk,
                  size_t mainChunkSize);
// Destroys the main pool, then the object pool; under the runtime lock.
void ZinShutdownMemory();

// A block of the object pool for a host extension object, its block-size word set; under the lock.
void* ZinAllocateObject(size_t size);
// Returns an object's block to the object pool; under the lock.
void ZinFreeObjectMemory(void* block, size_t size);
