/*
 * Serves the runtime's memory from two pools that cut small blocks out of host chunks and hand
 * larger requests to the host. A small request is rounded to a size class and taken from that
 * class's free list, else from the unused tail of a chunk, else from a new chunk put first in the
 * chunk list. Freeing pushes the block back on its class list; chunks go back to the host only
 * when the pool is destroyed. The object walk steps from block to block by size, so
 * gZinObjectSizeTable must agree with the size each object was allocated with.
 */
#include "zin/vm/ZinMemoryPool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zin/vm/ZinHostCallbacks.h"
#include "zin/display/ZinAnimationTarget.h"
#include "zin/display/ZinDisplayHelpers.h"
#include "zin/display/ZinInstance.h"
#include "zin/vm/ZinFunction.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinExtensionObject.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinDateObject.h"
#include "zin/vm/ZinGlobals.h"
#include "zin/vm/ZinXml.h"
#include "zin/vm/ZinUtilObject.h"
#include "zin/vm/ZinInputObjects.h"
#include "zin/vm/ZinMembers.h"
#include "zin/vm/ZinObject.h"
#include "zin/vm/ZinRuntimeLock.h"

namespace {

// Bytes at the end of every chunk that are never handed out.
constexpr size_t kChunkSlack = 3;

// Works by mask, so the word size must be a power of two: with 8-byte words, 13 becomes 20 and is
// then cut to 16.
constexpr size_t RoundUpToWord(size_t n) { return (n + kZinWord - 1) & ~(kZinWord - 1); }

// With 8-byte words the header and slack take 27 bytes, so a 1024-byte chunk leaves 997, cut down
// to 992. A chunk no larger than the overhead yields 0 instead of wrapping around.
size_t UsableBytes(size_t chunkBytes) {
    const size_t overhead = sizeof(ZinMemoryChunk) + kChunkSlack;
    return chunkBytes > overhead ? (chunkBytes - overhead) & ~(kZinWord - 1) : 0;
}

ZinMemoryChunk* NewChunk(size_t bytes, ZinMemoryChunk* next) {
    auto* chunk = static_cast<ZinMemoryChunk*>(ZinHostMalloc(bytes));
    if (!chunk) return nullptr;
    chunk->mNext = next;
    chunk->mUsable = UsableBytes(bytes);
    // The next unused byte sits at mUsable - mFree, so the two start out equal.
    chunk->mFree = chunk->mUsable;
    return chunk;
}

// The type code fills bits 25 to 31 of a live object's header word: type 14 with the live bit set
// reads 0x1C000001.
constexpr uint32_t kTypeShift = 25;
constexpr uint32_t kExtensionTypeCode = 29;

}  // namespace

// Sizes enter as their classes land; 29 is the bare extension-object record.
uint32_t gZinObjectSizeTable[kZinTypeCodeCount] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, sizeof(ZinNativeFunction),                                        // 0-9
    sizeof(ZinFrameStackObject), 0, sizeof(ZinInstance), sizeof(ZinSound), sizeof(ZinArray), sizeof(ZinMathObject),
    sizeof(ZinKeyObject), sizeof(ZinGlobalObject), sizeof(ZinScriptColor), sizeof(ZinScriptObject),  // 10-19
    sizeof(ZinPrototype), sizeof(ZinDateObject), sizeof(ZinScriptObject), sizeof(ZinMouseObject), sizeof(ZinXmlNode), sizeof(ZinXmlNode),
    sizeof(ZinXmlAttributes), sizeof(ZinLoadVars), sizeof(ZinTextFormatObject),
    sizeof(ZinExtensionObject),                                                                   // 20-29
    sizeof(ZinScriptObject), sizeof(ZinStageObject), sizeof(ZinError), sizeof(ZinStringObject), sizeof(ZinFunction),
    sizeof(ZinFunction), sizeof(ZinFunction), sizeof(ZinInstance), sizeof(ZinMovieClipLoader), sizeof(ZinUtilObject), 0,  // 30-40
};

// Both stay null until ZinInitMemory succeeds and become null again at shutdown; the object
// functions at the end of the file test for that.
ZinMemoryPool* gZinMainPool = nullptr;
ZinMemoryPool* gZinObjectPool = nullptr;

ZinMemoryPool* ZinMemoryPool::Create(size_t initialChunk, size_t chunkSize, size_t minimumBlock,
                                     size_t smallLimit, size_t linkOffsetBytes, bool recordSizes,
                                     size_t sizeOffsetBytes, bool trackBig) {
    void* record = ZinHostMalloc(sizeof(ZinMemoryPool));
    if (!record) return nullptr;
    auto* pool = new (record) ZinMemoryPool();
    pool->mChunkSize = chunkSize;
    pool->mSmallLimit = RoundUpToWord(smallLimit);
    pool->mLinkOffset = linkOffsetBytes;
    pool->mSizeOffset = sizeOffsetBytes;
    pool->mRecordSizes = recordSizes;
    pool->mTrackBig = trackBig;
    // A free block must hold its link and, when sizes are recorded, its size.
    size_t minimum = std::max(RoundUpToWord(minimumBlock), linkOffsetBytes + kZinWord);
    // Link and size must both fit in a free block: with the link at offset 0 and the size at
    // offset 8, no block may be smaller than 16 bytes.
    if (recordSizes) minimum = std::max(minimum, sizeOffsetBytes + kZinWord);
    pool->mMinimumBlock = RoundUpToWord(minimum);

    // The byte count comes from mSmallLimit, so the limit has to be set first. A limit of 256
    // gives 33 heads, because index 32 is used as well.
    const size_t headBytes = pool->HeadArrayBytes();
    pool->mHeads = static_cast<void**>(ZinHostMalloc(headBytes));
    if (pool->mHeads) {
        std::memset(pool->mHeads, 0, headBytes);
        pool->mChunks = NewChunk(initialChunk, nullptr);
    }
    // A failed head array leaves mChunks null too, so this one test covers both failures.
    if (!pool->mChunks) {
        ZinHostSizedFree(pool->mHeads, headBytes);
        ZinHostSizedFree(record, sizeof(ZinMemoryPool));
        return nullptr;
    }
    return pool;
}

// Drops all blocks at once without running any destructor, so pointers into the pool are dead
// afterwards. The head array goes first, while the record that gives its size still exists.
void ZinMemoryPool::Destroy(ZinMemoryPool* pool) {
    if (!pool) return;
    ZinHostSizedFree(pool->mHeads, pool->HeadArrayBytes());
    for (ZinMemoryChunk* chunk = pool->mChunks; chunk;) {
        ZinMemoryChunk* next = chunk->mNext;
        ZinHostFree(chunk);
        chunk = next;
    }
    if (pool->mTrackBig) {
        for (ZinBigBlockHeader* big = pool->mBigBlocks; big;) {
            ZinBigBlockHeader* next = big->mNext;
            ZinHostFree(big);
            big = next;
        }
    }
    pool->~ZinMemoryPool();
    ZinHostSizedFree(pool, sizeof(ZinMemoryPool));
}

// Alloc, Free and the walk share this rounding; if they differed, blocks would land in the wrong
// class and the walk would lose its place.
size_t ZinMemoryPool::RoundedSize(size_t n) const { return std::max(RoundUpToWord(n), mMinimumBlock); }

void* ZinMemoryPool::Alloc(size_t n) {
    const size_t size = RoundedSize(n);
    // The rounded size decides: with a limit of 256, a request for 256 bytes is small, while 257
    // rounds to 264 and goes to the host.
    if (size > mSmallLimit) {
        void* block;
        if (!mTrackBig) {
            block = ZinHostMalloc(n);
            if (!block) return nullptr;
        } else {
            auto* header = static_cast<ZinBigBlockHeader*>(ZinHostMalloc(n + sizeof(ZinBigBlockHeader)));
            if (!header) return nullptr;
            header->mNext = mBigBlocks;
            header->mPrevious = nullptr;
            header->mTotal = n + sizeof(ZinBigBlockHeader);
            if (mBigBlocks) mBigBlocks->mPrevious = header;
            mBigBlocks = header;
            // The caller gets the address just past the header; Free steps back by one header to
            // find it again.
            block = header + 1;
        }
        mBigBytes += size;
        ++mLiveCount;
        return block;
    }
    void*& head = mHeads[size / kZinWord];
    void* block = head;
    if (block) {
        // Pops the block: its link word holds the next free block of the class. The rest of the
        // block is not cleared.
        head = reinterpret_cast<void*>(WordAt(block, mLinkOffset));
    } else {
        for (ZinMemoryChunk* chunk = mChunks; chunk; chunk = chunk->mNext) {
            if (chunk->mFree >= size) {
                // Used bytes come first: with 992 usable and 960 free, the new block starts at
                // offset 32.
                block = chunk->Area() + (chunk->mUsable - chunk->mFree);
                chunk->mFree -= size;
                break;
            }
        }
        if (!block) {
            // A chunk always holds the largest small block, whatever size the host configured.
            const size_t bytes = std::max(mChunkSize, mSmallLimit + sizeof(ZinMemoryChunk) + kChunkSlack + kZinWord);
            ZinMemoryChunk* chunk = NewChunk(bytes, mChunks);
            if (!chunk) return nullptr;
            mChunks = chunk;
            block = chunk->Area();
            chunk->mFree -= size;
        }
    }
    // Counted only once a block is in hand, so a failed host call leaves the totals unchanged.
    mSmallBytes += size;
    ++mLiveCount;
    return block;
}

void* ZinMemoryPool::AllocObject(size_t n) {
    void* block = Alloc(n);
    // Sets bit 0 alone. The type bits that StepOf reads must be written by whoever fills in the
    // object.
    if (block) WordAt(block, mSizeOffset) |= 1;
    return block;
}

int ZinMemoryPool::Free(void* block, size_t n) {
    if (!block) return 0;
    --mLiveCount;
    const size_t size = RoundedSize(n);
    if (size > mSmallLimit) {
        mBigBytes -= size;
        if (!mTrackBig) {
            ZinHostSizedFree(block, n);
        } else {
            auto* header = static_cast<ZinBigBlockHeader*>(block) - 1;
            if (header->mNext) header->mNext->mPrevious = header->mPrevious;
            if (header->mPrevious) header->mPrevious->mNext = header->mNext;
            if (mBigBlocks == header) mBigBlocks = header->mNext;
            ZinHostSizedFree(header, n + sizeof(ZinBigBlockHeader));
        }
        return 0;
    }
    mSmallBytes -= size;
    void*& head = mHeads[size / kZinWord];
    WordAt(block, mLinkOffset) = reinterpret_cast<uintptr_t>(head);
    // Rounded sizes are multiples of the word size, so bit 0 is clear and the walk takes this
    // block as free.
    if (mRecordSizes) WordAt(block, mSizeOffset) = size;
    head = block;
    return 1;
}

// A free block's word is its size. A live one is sized by its type code through the table, or by
// its own size word for extension objects, which vary. A type without a table size gives 0,
// meaning the walk cannot pass it.
size_t ZinMemoryPool::StepOf(uint8_t* position) const {
    const uintptr_t word = WordAt(position, mSizeOffset);
    if (!(word & 1)) return word;
    const uint32_t type = uint32_t(word >> kTypeShift) & 0x7F;
    if (type == kExtensionTypeCode) return RoundedSize(WordAt(position, kZinExtensionBlockSizeOffset));
    return type < kZinTypeCodeCount && gZinObjectSizeTable[type] ? RoundedSize(gZinObjectSizeTable[type]) : 0;
}

// The first live object at or after `from` in the chunk's used part.
void* ZinMemoryPool::ScanChunk(ZinMemoryChunk* chunk, uint8_t* from) const {
    uint8_t* end = chunk->Area() + (chunk->mUsable - chunk->mFree);
    for (uint8_t* position = from; position < end;) {
        const size_t step = StepOf(position);
        // Tested before the zero step, so a live object of unknown size is still returned even
        // though the walk cannot go on past it in this chunk.
        if (WordAt(position, mSizeOffset) & 1) return position;
        if (step == 0) break;  // a damaged block: nothing further in this chunk can be trusted
        position += step;
    }
    return nullptr;
}

void* ZinMemoryPool::FirstBigObject() const { return mBigBlocks ? static_cast<void*>(mBigBlocks + 1) : nullptr; }

void* ZinMemoryPool::FirstLiveObject() {
    for (ZinMemoryChunk* chunk = mChunks; chunk; chunk = chunk->mNext) {
        if (void* object = ScanChunk(chunk, chunk->Area())) return object;
    }
    return FirstBigObject();
}

void* ZinMemoryPool::NextLiveObject(void* object) {
    auto* position = static_cast<uint8_t*>(object);
    // The remembered chunk is only a hint: it is used if the object lies in its used part,
    // otherwise the list is searched.
    ZinMemoryChunk* chunk = mWalkChunk && InUsedPart(mWalkChunk, position) ? mWalkChunk : nullptr;
    for (ZinMemoryChunk* c = mChunks; !chunk && c; c = c->mNext) {
        if (InUsedPart(c, position)) chunk = c;
    }
    if (chunk) {
        const size_t step = StepOf(position);
        if (step != 0) {
            if (void* next = ScanChunk(chunk, position + step)) {
                mWalkChunk = chunk;
                return next;
            }
        }
        for (ZinMemoryChunk* older = chunk->mNext; older; older = older->mNext) {
            if (void* next = ScanChunk(older, older->Area())) {
                mWalkChunk = older;
                return next;
            }
        }
        mWalkChunk = nullptr;
        return FirstBigObject();
    }
    // An address in no chunk must be a tracked big block. Its link is read from the header in
    // front of it, so it must not be freed before the walk moves on.
    ZinBigBlockHeader* next = (static_cast<ZinBigBlockHeader*>(object) - 1)->mNext;
    return next ? static_cast<void*>(next + 1) : nullptr;
}

void** ZinMemoryPool::ListLiveObjects(size_t* slots) {
    *slots = 0;
    if (mLiveCount == 0) return nullptr;
    auto** list = static_cast<void**>(ZinHostMalloc(mLiveCount * kZinWord));
    if (!list) return nullptr;
    std::memset(list, 0, mLiveCount * kZinWord);
    size_t n = 0;
    // The walk can find fewer objects than mLiveCount when it stops early in a chunk, hence the
    // zero fill; the bound keeps it from writing past the array.
    for (void* object = FirstLiveObject(); object && n < mLiveCount; object = NextLiveObject(object)) {
        list[n++] = object;
    }
    *slots = mLiveCount;
    return list;
}

int ZinInitMemory(size_t objectInitialChunk, size_t objectChunkSize, size_t mainInitialChunk,
                  size_t mainChunkSize) {
    ZinLockGuard lock;
    // The object pool serves every object class from its own size class.
    size_t smallest = 0, largest = 0;
    for (int code = 1; code < kZinTypeCodeCount; ++code) {
        const size_t size = gZinObjectSizeTable[code];
        if (size == 0) continue;
        if (smallest == 0 || size < smallest) smallest = size;
        largest = std::max(largest, size);
    }
    smallest = std::max<size_t>(smallest, 8);
    gZinMainPool = ZinMemoryPool::Create(mainInitialChunk, mainChunkSize, 4, 256, 0, false, 0, true);
    if (gZinMainPool) {
        // The small limit is the largest table size, so each listed class is served from chunks.
        // The link takes a freed object's first word and the size its second.
        gZinObjectPool = ZinMemoryPool::Create(objectInitialChunk, objectChunkSize, smallest,
                                               std::max(largest, smallest), 0, true, kZinWord, true);
    }
    // Both pools exist or neither does: if the second cannot be made, the first is given back.
    if (!gZinObjectPool) {
        ZinMemoryPool::Destroy(gZinMainPool);
        gZinMainPool = nullptr;
        return 0;
    }
    return 1;
}

void ZinShutdownMemory() {
    ZinLockGuard lock;
    ZinMemoryPool::Destroy(gZinMainPool);
    ZinMemoryPool::Destroy(gZinObjectPool);
    gZinMainPool = nullptr;
    gZinObjectPool = nullptr;
}

void* ZinAllocateObject(size_t size) {
    ZinLockGuard lock;
    // The size word is the fourth word of the block, so with 8-byte words anything under 32 bytes
    // is refused.
    if (!gZinObjectPool || size < kZinExtensionBlockSizeOffset + kZinWord) return nullptr;
    void* block = gZinObjectPool->AllocObject(size);
    if (block) *reinterpret_cast<uintptr_t*>(static_cast<uint8_t*>(block) + kZinExtensionBlockSizeOffset) = size;
    return block;
}

void ZinFreeObjectMemory(void* block, size_t size) {
    ZinLockGuard lock;
    if (gZinObjectPool) gZinObjectPool->Free(block, size);
}
