#include "core/json/JsonTree.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json/JsonReader.h"
#include "core/json/JsonScanner.h"
#include "core/runtime/Allocator.h"
#include "core/runtime/NameHash.h"

namespace JsonTree {

namespace {

// Names and short texts: a few overlapping word copies, without a call or a loop's hard-to-predict
// exit; a library call for longer ones.
[[gnu::always_inline]] inline void CopyBytes(char* to, const char* from, size_t length) {
    if (length > 16 && length <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + length - 16, from + length - 16, 16);
    } else if (length >= 8 && length <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + length - 8, from + length - 8, 8);
    } else if (length >= 4 && length < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + length - 4, from + length - 4, 4);
    } else if (length < 4) {
        for (size_t i = 0; i < length; ++i) to[i] = from[i];
    } else {
        std::memcpy(to, from, length);
    }
}

// Every record, name and string of one tree comes from a chain of growing blocks, freed together
// when the tree is released.
class Arena {
public:
    // `first` (of `size` bytes, owned by the caller) is used before any block is allocated.
    Arena(char* first, size_t size) : mpFirst(first), mFirstSize(size) { Clear(); }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { Clear(); }

    // Frees every block (keeping a few of the largest size for the next tree); the first buffer is
    // free again.
    void Clear() {
        while (mpHead) {
            Block* next = mpHead->mpNext;
            SpareBlocks::Local().Give(mpHead);
            mpHead = next;
        }
        mpCursor = mpFirst;
        mpEnd = mpFirst + mFirstSize;
        mNextSize = kFirstBlock;
    }

    // Null when memory is exhausted.
    void* Alloc(size_t size, size_t alignment = alignof(std::max_align_t)) {
        uintptr_t at = (reinterpret_cast<uintptr_t>(mpCursor) + alignment - 1) & ~(alignment - 1);
        if (!mpCursor || at + size > reinterpret_cast<uintptr_t>(mpEnd)) {
            if (!AddBlock(size + alignment)) return nullptr;
            at = (reinterpret_cast<uintptr_t>(mpCursor) + alignment - 1) & ~(alignment - 1);
        }
        mpCursor = reinterpret_cast<char*>(at + size);
        return reinterpret_cast<void*>(at);
    }

    template <typename T>
    T* New() {
        void* block = Alloc(sizeof(T), alignof(T));
        return block ? new (block) T() : nullptr;
    }

    // A terminated copy of `length` bytes after `before` bytes of room.
    char* CopyText(const char* text, size_t length, size_t before = 0) {
        auto* copy = static_cast<char*>(Alloc(before + length + 1, before ? 4 : 1));
        if (!copy) return nullptr;
        copy += before;
        CopyBytes(copy, text, length);
        copy[length] = 0;
        return copy;
    }

    template <typename T>
    const T* CopyArray(const T* items, size_t count) {
        if (count == 0) return nullptr;
        auto* copy = static_cast<T*>(Alloc(sizeof(T) * count, alignof(T)));
        if (copy) std::memcpy(copy, items, sizeof(T) * count);
        return copy;
    }

private:
    struct Block {
        Block* mpNext;
        size_t mSize;
    };
    static constexpr size_t kFirstBlock = 4096;
    static constexpr size_t kLargestBlock = 64 << 10;

    // Blocks of the largest size kept by each thread from released trees for the next ones. Freed
    // at once, a large tree's blocks leave the top of the C heap empty, which the heap gives back
    // to the system; the next parse then takes it again page by page, several times the cost of
    // the parse itself.
    class SpareBlocks {
    public:
        static SpareBlocks& Local() {
            static thread_local SpareBlocks tSpares;
            return tSpares;
        }
        SpareBlocks() = default;
        SpareBlocks(const SpareBlocks&) = delete;
        SpareBlocks& operator=(const SpareBlocks&) = delete;
        ~SpareBlocks() {
            while (Block* block = Take()) QZ::Allocator::GetDefaultAllocator()->Free(block, 0);
        }
        void Give(Block* block) {
            if (block->mSize != kLargestBlock || mCount == kKept) {
                QZ::Allocator::GetDefaultAllocator()->Free(block, 0);
                return;
            }
            block->mpNext = mpFirst;
            mpFirst = block;
            ++mCount;
        }
        Block* Take() {
            Block* block = mpFirst;
            if (block) {
                mpFirst = block->mpNext;
                --mCount;
            }
            return block;
        }

    private:
        static constexpr size_t kKept = 16;  // 1 MiB
        Block* mpFirst = nullptr;
        size_t mCount = 0;
    };

    bool AddBlock(size_t need) {
        size_t size = mNextSize;
        while (size < need + sizeof(Block)) size *= 2;
        if (size > UINT32_MAX) return false;
        Block* block = size == kLargestBlock ? SpareBlocks::Local().Take() : nullptr;
        if (!block) {
            block = static_cast<Block*>(QZ::Allocator::GetDefaultAllocator()->Alloc(uint32_t(size), "JsonTree", 0));
        }
        if (!block) return false;
        block->mpNext = mpHead;
        block->mSize = size;
        mpHead = block;
        mpCursor = reinterpret_cast<char*>(block + 1);
        mpEnd = reinterpret_cast<char*>(block) + size;
        if (mNextSize < kLargestBlock) mNextSize *= 2;
        return true;
    }

    char* mpFirst;
    size_t mFirstSize;
    Block* mpHead = nullptr;
    char* mpCursor = nullptr;
    char* mpEnd = nullptr;
    size_t mNextSize = kFirstBlock;
};

constexpr uint32_t kIndexedFrom = 9;

// The name hash's low bits depend only on the low bits of each step; tables index by all of them.
inline uint32_t Spread(uint32_t hash) {
    hash ^= hash >> 16;
    hash *= 0x7feb352du;
    return hash ^ (hash >> 15);
}

template <typename Word>
Word Load(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Names are short: they are compared by a load or two of words of their size class (the two
// overlap for lengths between the sizes), not in a loop whose exit, depending on the length, is
// hard to predict.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, uint32_t length) {
    if (length >= 8) {
        for (uint32_t i = 0; i + 8 < length; i += 8) {
            if (Load<uint64_t>(a + i) != Load<uint64_t>(b + i)) return false;
        }
        return Load<uint64_t>(a + length - 8) == Load<uint64_t>(b + length - 8);
    }
    if (length >= 4) {
        return int(Load<uint32_t>(a) == Load<uint32_t>(b)) &
               int(Load<uint32_t>(a + length - 4) == Load<uint32_t>(b + length - 4));
    }
    if (length >= 2) {
        return int(Load<uint16_t>(a) == Load<uint16_t>(b)) &
               int(Load<uint16_t>(a + length - 2) == Load<uint16_t>(b + length - 2));
    }
    return length == 0 || a[0] == b[0];
}

float Narrow(double value) {
    if (std::fabs(value) <= FLT_MAX) return float(value);
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return float(value);
}

// Truncation toward zero that saturates at the limits of the result (and gives 0 for NaN).
template <typename Int>
Int Truncate(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lowest = double(std::numeric_limits<Int>::min());
    constexpr double highest = -lowest;  // one past the largest value
    if (value <= lowest) return std::numeric_limits<Int>::min();
    if (value >= highest) return std::numeric_limits<Int>::max();
    return Int(value);
}

// atol with a 32-bit long: strtol's saturation at 32 bits.
int32_t Atol32(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

// A small answer's tree fits the document's own buffer: one allocation for the whole tree.
struct Document {
    Document() {}  // user-provided, so the buffer is not zeroed by the value-initialising new
    Arena mArena{mFirst, sizeof mFirst};
    alignas(std::max_align_t) char mFirst[3072];
};

// ---- building ----

class Builder {
    struct Frame;
    struct Name;

public:
    // The builder's working lists, kept by each thread between parses so that a parse allocates
    // little but the tree itself. Only their capacity carries over: each builder starts them empty.
    struct Scratch {
        std::vector<Frame> mFrames;
        std::vector<const Node*> mChildren;
        std::vector<Value> mValues;
        std::vector<const Array*> mArrays;
        std::vector<Slot> mSlots;
        std::vector<uint8_t> mKinds;
        // The name cache, then the recent names by nesting depth and place in the object.
        std::vector<Name> mNames = std::vector<Name>(kNameSlots + kRecentNames, Name{nullptr, 0, 0});
        // The parse that filled each slot of mNames: the slots of earlier ones are free.
        std::vector<uint32_t> mNameParses = std::vector<uint32_t>(kNameSlots + kRecentNames, 0);
        uint32_t mParse = 0;
        std::vector<uint8_t> mUnescaped;   // the scanner's
        bool mbInUse = false;

        // Lists grown past this size are freed after the parse rather than kept: an object of
        // 32768 members or an array of 131072 elements still parses without growing them again.
        static constexpr size_t kKeptBytes = 1 << 20;
        template <typename T>
        static void Trim(std::vector<T>& list) {
            if (list.capacity() * sizeof(T) > kKeptBytes) std::vector<T>().swap(list);
        }
    };

    Builder(Arena& arena, Scratch& scratch)
        : mArena(arena), mScratch(scratch), mFrames(scratch.mFrames), mChildren(scratch.mChildren),
          mValues(scratch.mValues), mpValues(mValues.data()), mValueCapacity(mValues.size()), mArrays(scratch.mArrays),
          mSlots(scratch.mSlots), mKinds(scratch.mKinds), mpSlots(mSlots.data()), mpKinds(mKinds.data()), mElementCapacity(mSlots.size()),
          mNames(scratch.mNames), mpNameParses(scratch.mNameParses.data()) {
        mScratch.mbInUse = true;
        mChildren.clear();
        mArrays.clear();
        // The names point into an earlier tree's arena: a new parse number frees the slots it
        // filled. Once in 2^32 parses the numbers start again, with every slot free.
        if (++mScratch.mParse == 0) {
            std::fill(mScratch.mNameParses.begin(), mScratch.mNameParses.end(), 0);
            mScratch.mParse = 1;
        }
        mParse = mScratch.mParse;
    }
    ~Builder() {
        Scratch::Trim(mFrames);
        Scratch::Trim(mChildren);
        Scratch::Trim(mValues);
        Scratch::Trim(mArrays);
        Scratch::Trim(mSlots);
        Scratch::Trim(mKinds);
        Scratch::Trim(mScratch.mUnescaped);
        mScratch.mbInUse = false;
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Tokens within these bytes are the scanner's strings in place, which hold no NUL (it refuses
    // control bytes): their length is the length strlen would find.
    void TrustInPlace(const char* text, uint32_t length) {
        mInPlaceBegin = reinterpret_cast<uintptr_t>(text);
        mInPlaceEnd = mInPlaceBegin + length;
    }

    // The root, or null when the text held no object and no array. Events come from `source`'s
    // Next: the reader's (see ReaderEvents) or the scanner's, whose 0 stops the building with
    // Abandoned set.
    template <typename Source>
    Node* Run(Source& source);
    bool Abandoned() const { return mAbandoned; }

private:
    enum FrameKind : uint8_t { kTop, kObject, kArrayFrame };

    // A member name in the tree. mKey is the name cache's own key. The four bytes before the text
    // hold the name hash once an object's index has needed it, 0 before: only objects with many
    // members are indexed, so most names are never hashed (a name whose hash is 0 is hashed
    // each time it is needed).
    struct Name {
        const char* mpText;
        uint32_t mLength;
        uint32_t mKey;
    };
    static uint32_t StoredHash(const char* text) {
        uint32_t hash;
        std::memcpy(&hash, text - sizeof hash, sizeof hash);
        return hash;
    }
    static void StoreHash(const char* text, uint32_t hash) {
        std::memcpy(const_cast<char*>(text) - sizeof hash, &hash, sizeof hash);
    }
    // The empty name with its hash before it (little-endian, as StoredHash reads it).
    static constexpr char kEmptyName[5] = {char(QZ::kNameHashBasis & 0xFF), char((QZ::kNameHashBasis >> 8) & 0xFF),
                                           char((QZ::kNameHashBasis >> 16) & 0xFF), char(QZ::kNameHashBasis >> 24), 0};
    static constexpr Name kNoName = {kEmptyName + 4, 0, 0};
    // Slots of the name cache: 16 KiB, which stays in the nearest cache.
    static constexpr uint32_t kNameSlots = 1024;
    static constexpr uint32_t kRecentNames = 256;

    struct Frame {
        FrameKind mKind;
        Name mName;
        Name mPendingName;  // the last member name read, until a member takes it
        uint32_t mNamesRead;
        size_t mChildren, mValues, mArrays, mSlots;
    };

    // The open frames are the first mDepth of mFrames, which only grows: a push is then a store,
    // where a vector's push_back is a call.
    [[gnu::always_inline]] void Push(FrameKind kind, Name name) {
        if (mDepth == mFrames.size()) mFrames.resize(mDepth * 2 + 16);
        mpTop = mFrames.data() + mDepth++;
        *mpTop = {kind, name, kNoName, 0, mChildren.size(), mValueCount, mArrays.size(),
                             mElementCount};
    }
    Frame& Top() { return *mpTop; }
    // Back to the parent frame, which there always is: the top level's frame is never closed.
    void Pop() { mpTop = mFrames.data() + --mDepth - 1; }
    Name TakePendingName(Frame& frame) {
        const Name name = frame.mPendingName;
        frame.mPendingName = kNoName;
        return name;
    }
    Name Intern(const char* text, uint32_t length);
    template <typename Entry>
    static void HashNames(const Entry* entries, uint32_t count);

    // Inlined into Run's loop: as calls, with the token and the value being made passed through
    // memory, they cost about a sixth of the time of a parse.
    [[gnu::always_inline]] Name InternMemberName(Frame& frame, const QZ::Json::JsonToken& token);
    [[gnu::always_inline]] bool OnObjectEvent(uint32_t event, const QZ::Json::JsonToken& token);
    [[gnu::always_inline]] bool OnArrayEvent(uint32_t event, const QZ::Json::JsonToken& token);
    void AddElement(Slot slot, ArrayKind kind) {
        if (mElementCount == mElementCapacity) GrowElements();
        mpSlots[mElementCount] = slot;
        mpKinds[mElementCount] = uint8_t(kind);
        ++mElementCount;
    }
    void GrowElements();
    // An array's float, from a batch taken from the arena.
    float* NewFloat() {
        if (mpFloats == mpFloatsEnd && !TakeFloats()) return nullptr;
        return mpFloats++;
    }
    bool TakeFloats();
    const char* CopyToken(const QZ::Json::JsonToken& token) {
        return Check(mArena.CopyText(token.mpText, token.mLength));
    }
    // The bytes of a copied string before its first NUL.
    uint32_t TextLength(const QZ::Json::JsonToken& token, const char* copy) const {
        const uintptr_t at = reinterpret_cast<uintptr_t>(token.mpText);
        return token.mNoNul || (at >= mInPlaceBegin && at < mInPlaceEnd) ? token.mLength : uint32_t(std::strlen(copy));
    }
    // An array's string, its length in the four bytes before it.
    const char* CopyElementText(const QZ::Json::JsonToken& token) {
        char* copy = Check(mArena.CopyText(token.mpText, token.mLength, sizeof(uint32_t)));
        if (!copy) return nullptr;
        const uint32_t length = TextLength(token, copy);
        std::memcpy(copy - sizeof length, &length, sizeof length);
        return copy;
    }
    template <typename T>
    T* Check(T* made) {
        if (!made) mFailed = true;
        return made;
    }
    [[gnu::always_inline]] Node* CloseObject() {
        const Frame& frame = Top();
        const size_t values = mValueCount - frame.mValues;
        if (mChildren.size() == frame.mChildren && mArrays.size() == frame.mArrays && values - 1 < kIndexedFrom - 1) {
            return CloseRecord(frame, values);
        }
        return CloseNode();
    }
    [[gnu::always_inline]] Node* CloseRecord(const Frame& frame, size_t count);
    Node* CloseNode();
    const Array* CloseArray();
    // Most objects have no arrays, many no values: those take no call.
    template <typename Entry>
    bool FillMembers(Node::Members<Entry>& members, const Entry* pending, size_t count) {
        if (count == 0) {
            members = {nullptr, 0, 0};
            return true;
        }
        return FillSomeMembers(members, pending, uint32_t(count));
    }
    template <typename Entry>
    bool FillSomeMembers(Node::Members<Entry>& members, const Entry* pending, uint32_t count);
    Value& NewValue() {
        if (mValueCount == mValueCapacity) GrowValues();
        return mpValues[mValueCount++];
    }
    void GrowValues();

    Arena& mArena;
    Scratch& mScratch;
    std::vector<Frame>& mFrames;
    size_t mDepth = 0;
    Frame* mpTop = nullptr;  // the last open frame
    std::vector<const Node*>& mChildren;
    // The values of the open objects, in a list kept at the size it grew to.
    std::vector<Value>& mValues;
    Value* mpValues;
    size_t mValueCapacity;
    size_t mValueCount = 0;
    std::vector<const Array*>& mArrays;
    // The elements of the open arrays, a slot and a kind byte each. The two lists are kept at the
    // size they grew to, so that adding an element is two stores and a count.
    std::vector<Slot>& mSlots;
    std::vector<uint8_t>& mKinds;
    Slot* mpSlots;
    uint8_t* mpKinds;
    size_t mElementCapacity;
    size_t mElementCount = 0;
    float* mpFloats = nullptr;
    float* mpFloatsEnd = nullptr;
    size_t mFloatBatch = 8;  // doubling up to 256: a small answer's few floats take little room
    std::vector<Name>& mNames;  // kNameSlots, direct-mapped by hash, then the recent names
    uint32_t* mpNameParses;  // the scratch's mNameParses
    uint32_t mParse;
    uintptr_t mInPlaceBegin = 0;
    uintptr_t mInPlaceEnd = 0;
    Node* mpResult = nullptr;
    bool mFailed = false;  // out of memory: stop with what is built
    bool mAbandoned = false;
};

// The reader's events with what each holds.
class ReaderEvents {
public:
    explicit ReaderEvents(QZ::Json::JsonReader& reader) : mReader(reader) {}
    uint32_t Next(QZ::Json::JsonToken& token) {
        const uint32_t event = mReader.Read();
        token.mpText = mReader.GetTokenText();
        token.mLength = mReader.GetTokenLength();
        token.mInteger = mReader.GetInteger();
        token.mDouble = mReader.GetDouble();
        token.mBool = mReader.GetBool();
        return event;
    }

private:
    QZ::Json::JsonReader& mReader;
};

// Names repeat from object to object (every record of a list has the same members), so a name is
// copied into the tree once while it keeps its slot of a direct-mapped cache. A name that lost its
// slot to another is copied again when it comes back: some memory, but no probing of a table as
// large as the names of a big object, nor its misses.
Builder::Name Builder::Intern(const char* text, uint32_t length) {
    // The key: the name's first and last eight bytes (or fewer) and its length.
    uint64_t head = 0;
    uint64_t tail = 0;
    if (length >= 8) {
        head = Load<uint64_t>(text);
        tail = Load<uint64_t>(text + length - 8);
    } else if (length >= 4) {
        head = Load<uint32_t>(text);
        tail = Load<uint32_t>(text + length - 4);
    } else if (length > 0) {
        head = uint8_t(text[0]) | uint32_t(uint8_t(text[length / 2])) << 8 | uint32_t(uint8_t(text[length - 1])) << 16;
    }
    const uint64_t mixed = (head ^ (tail * 0x9e3779b97f4a7c15u) ^ length) * 0xff51afd7ed558ccdu;
    const uint32_t key = uint32_t(mixed >> 32);
    const uint32_t slot = key & (kNameSlots - 1);
    Name& entry = mNames[slot];
    if (mpNameParses[slot] == mParse && entry.mKey == key && entry.mLength == length &&
        SameBytes(entry.mpText, text, length)) {
        return entry;
    }
    char* copy = Check(mArena.CopyText(text, length, sizeof(uint32_t)));
    if (!copy) return kNoName;
    mpNameParses[slot] = mParse;
    // Given back from the parts, not read back from the slot: a load of the two halves just
    // stored separately would wait for them.
    const Name made = {copy, length, key};
    StoreHash(copy, 0);
    entry = made;
    return made;
}

// Stores the hashes of the entries' names that have none yet, four names at a time: their chains
// of multiplications run side by side.
template <typename Entry>
void Builder::HashNames(const Entry* entries, uint32_t count) {
    const char* text[4];
    uint32_t length[4];
    uint32_t waiting = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const auto* record = Node::RecordOf(entries[i]);
        if (StoredHash(record->mpName) != 0) continue;
        text[waiting] = record->mpName;
        length[waiting] = record->mNameLength;
        if (++waiting < 4) continue;
        waiting = 0;
        const uint32_t common = std::min(std::min(length[0], length[1]), std::min(length[2], length[3]));
        uint32_t hash[4] = {QZ::kNameHashBasis, QZ::kNameHashBasis, QZ::kNameHashBasis, QZ::kNameHashBasis};
        for (uint32_t b = 0; b < common; ++b) {
            for (int n = 0; n < 4; ++n) hash[n] = (hash[n] * QZ::kNameHashPrime) ^ uint8_t(text[n][b]);
        }
        for (int n = 0; n < 4; ++n) {
            for (uint32_t b = common; b < length[n]; ++b) hash[n] = (hash[n] * QZ::kNameHashPrime) ^ uint8_t(text[n][b]);
        }
        for (int n = 0; n < 4; ++n) StoreHash(text[n], hash[n]);
    }
    for (uint32_t n = 0; n < waiting; ++n) StoreHash(text[n], QZ::NameHash(text[n], length[n]));
}

// The records of a list name their members alike and in the same order, so a member name is first
// compared with the name read at the same depth and place in the object before; only a new name
// is looked up. Past its first 32 members an object is a map of its own names, not a record.
inline Builder::Name Builder::InternMemberName(Frame& frame, const QZ::Json::JsonToken& token) {
    const uint32_t place = frame.mNamesRead++;
    if (place >= 32) return Intern(token.mpText, token.mLength);
    const uint32_t slot = kNameSlots + uint32_t(mDepth * 32 + place) % kRecentNames;
    Name& recent = mNames[slot];
    if (mpNameParses[slot] == mParse && recent.mLength == token.mLength &&
        SameBytes(recent.mpText, token.mpText, token.mLength)) {
        return recent;
    }
    mpNameParses[slot] = mParse;
    recent = Intern(token.mpText, token.mLength);
    return recent;
}

template <typename Source>
Node* Builder::Run(Source& source) {
    using namespace QZ::Json;
    Push(kTop, kNoName);
    JsonToken token;
    while (!mFailed) {
        const uint32_t event = source.Next(token);
        if (event == 0) {
            mAbandoned = true;
            return nullptr;
        }
        Frame& frame = Top();
        bool keepGoing = true;
        if (frame.mKind == kArrayFrame) {
            keepGoing = OnArrayEvent(event, token);
        } else if (frame.mKind == kObject) {
            keepGoing = OnObjectEvent(event, token);
        } else if (event == kEventMemberName) {
            frame.mPendingName = InternMemberName(frame, token);
        } else if (event == kEventBeginObject) {
            Push(kObject, TakePendingName(frame));
        } else if (event == kEventBeginArray) {
            Push(kArrayFrame, TakePendingName(frame));
        } else if (event == kEventError || event == kEventEndDocument || event == kEventEndObject ||
                   event == kEventEndArray) {
            break;
        }
        if (keepGoing) continue;
        // The frame on top is complete: hand it to its parent.
        const FrameKind kind = Top().mKind;
        if (kind == kObject) {
            Node* node = CloseObject();
            Pop();
            Frame& parent = Top();
            if (!node) break;
            if (parent.mKind == kTop) {
                mpResult = node;
                break;
            }
            if (parent.mKind == kObject) {
                mChildren.push_back(node);
            } else {
                AddElement(reinterpret_cast<Slot>(node), kArrayObject);
            }
        } else {
            const Array* array = CloseArray();
            Pop();
            Frame& parent = Top();
            if (!array) break;
            if (parent.mKind == kArrayFrame) {
                AddElement(reinterpret_cast<Slot>(array), kArrayArray);
            } else {
                mArrays.push_back(array);
            }
        }
    }
    if (mpResult || mFailed) return mpResult;
    // No object: the top level keeps the arrays it read, if any.
    mDepth = 1;
    mpTop = mFrames.data();
    return mArrays.empty() ? nullptr : CloseObject();
}

// False when the object is complete.
inline bool Builder::OnObjectEvent(uint32_t event, const QZ::Json::JsonToken& token) {
    using namespace QZ::Json;
    Frame& frame = Top();
    switch (event) {
    case kEventMemberName:
        frame.mPendingName = InternMemberName(frame, token);
        return true;
    case kEventInteger:
    case kEventFloat:
    case kEventBool:
    case kEventString: {
        // Filled in place: a value made aside and copied in is stored in pieces and loaded whole,
        // which stalls on the pieces.
        const Name name = TakePendingName(frame);
        Value& value = NewValue();
        value.mpName = name.mpText;
        value.mNameLength = name.mLength;
        value.mNameHash = 0;  // stored by FillMembers when it indexes the object
        value.mKind = event;
        value.mTextLength = 0;
        value.mInteger = 0;
        if (event == kEventInteger) value.mInteger = token.mInteger;
        if (event == kEventFloat) value.mFloat = Narrow(token.mDouble);
        if (event == kEventBool) value.mWord = token.mBool ? 1 : 0;
        if (event == kEventString) {
            const char* copy = CopyToken(token);
            value.mWord = reinterpret_cast<uintptr_t>(copy);
            if (copy) {
                value.mTextLength = TextLength(token, copy);
            } else {
                --mValueCount;
            }
        }
        return true;
    }
    case kEventBeginObject:
        Push(kObject, TakePendingName(frame));
        return true;
    case kEventBeginArray:
        Push(kArrayFrame, TakePendingName(frame));
        return true;
    case kEventError:
    case kEventEndDocument:
    case kEventEndObject:
    case kEventEndArray:
        return false;
    default:
        return true;  // nulls among them: the pending name stays until the next name
    }
}

inline bool Builder::OnArrayEvent(uint32_t event, const QZ::Json::JsonToken& token) {
    using namespace QZ::Json;
    switch (event) {
    case kEventInteger:
        AddElement(Slot(uint32_t(token.mInteger)), kArrayInteger);
        return true;
    case kEventFloat:
        if (float* number = Check(NewFloat())) {
            *number = Narrow(token.mDouble);
            AddElement(reinterpret_cast<Slot>(number), kArrayFloat);
        }
        return true;
    case kEventBool:
        AddElement(token.mBool ? 1 : 0, kArrayBool);
        return true;
    case kEventString:
        if (const char* text = CopyElementText(token)) AddElement(reinterpret_cast<Slot>(text), kArrayString);
        return true;
    case kEventBeginObject:
        Push(kObject, kNoName);
        return true;
    case kEventBeginArray:
        Push(kArrayFrame, kNoName);
        return true;
    case kEventError:
    case kEventEndDocument:
    case kEventEndArray:
        return false;
    default:
        return true;
    }
}

// Copies the entries gathered since `from` (at least one) into the tree and indexes a larger
// map, in one pass over the entries once their names are hashed. Of entries with one name the
// index keeps the later, as the newest-first search does. The index is at most a third full, so a
// member's first slot is mostly free: at two thirds full, whether it was free was mispredicted for
// one member in three.
template <typename Entry>
bool Builder::FillSomeMembers(Node::Members<Entry>& members, const Entry* pending, uint32_t count) {
    members = {nullptr, count, 0};
    uint32_t slots = 0;
    if (count >= kIndexedFrom) {
        for (slots = 16; slots < count * 3;) slots *= 2;
    }
    static_assert(alignof(Entry) >= alignof(uint32_t));
    auto* entries = static_cast<Entry*>(
        Check(mArena.Alloc(sizeof(Entry) * count + sizeof(uint32_t) * slots, alignof(Entry))));
    if (!entries) return false;
    members.mpEntries = entries;
    if (slots == 0) {
        std::memcpy(static_cast<void*>(entries), pending, sizeof(Entry) * count);
        return true;
    }
    HashNames(pending, count);
    auto* index = reinterpret_cast<uint32_t*>(entries + count);
    std::memset(index, 0, sizeof(uint32_t) * slots);
    const uint32_t mask = slots - 1;
    // The index of a large map outgrows the nearest cache: the slot of the entry a few places on
    // is fetched while this one is placed.
    constexpr uint32_t kAhead = 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            const uint32_t ahead = StoredHash(Node::RecordOf(pending[i + kAhead])->mpName);
            __builtin_prefetch(&index[Spread(ahead) & mask], 1);
        }
        entries[i] = pending[i];
        if constexpr (std::is_same_v<Entry, Value>) {
            entries[i].mNameHash = StoredHash(entries[i].mpName);
        } else {
            const_cast<Array*>(entries[i])->mNameHash = StoredHash(entries[i]->mpName);  // made by CloseArray
        }
        const auto* record = Node::RecordOf(entries[i]);
        const uint32_t hash = record->mNameHash;
        for (uint32_t slot = Spread(hash) & mask;; slot = (slot + 1) & mask) {
            uint32_t& place = index[slot];
            if (place == 0) {
                place = i + 1;
                break;
            }
            const auto* other = Node::RecordOf(entries[place - 1]);
            if (other->mNameHash == hash && other->mNameLength == record->mNameLength &&
                std::memcmp(other->mpName, record->mpName, record->mNameLength) == 0) {
                if constexpr (std::is_same_v<Entry, Value>) entries[place - 1].mNameLength |= Value::kHidden;
                place = i + 1;
                break;
            }
        }
    }
    members.mIndexMask = mask;
    return true;
}

Node* Builder::CloseNode() {
    const Frame& frame = Top();
    const size_t values = mValueCount - frame.mValues;
    Node* node = Check(mArena.New<Node>());
    if (!node) return nullptr;
    node->mpDocument = nullptr;
    node->mpName = frame.mName.mpText;
    node->mNameLength = frame.mName.mLength;
    const size_t children = mChildren.size() - frame.mChildren;
    node->mChildCount = uint32_t(children);
    node->mpChildren = mArena.CopyArray(mChildren.data() + frame.mChildren, children);
    mChildren.resize(frame.mChildren);
    const bool filled = FillMembers(node->mValues, mpValues + frame.mValues, values) &&
                        FillMembers(node->mArrays, mArrays.data() + frame.mArrays, mArrays.size() - frame.mArrays);
    mValueCount = frame.mValues;
    mArrays.resize(frame.mArrays);
    if ((children && !Check(node->mpChildren)) || !filled) return nullptr;
    return node;
}

// A few values and nothing else, the usual element of a list: the node and its values take one
// block, every field written once, the values copied by a plain loop rather than a call.
inline Node* Builder::CloseRecord(const Frame& frame, size_t count) {
    auto* node = static_cast<Node*>(Check(mArena.Alloc(sizeof(Node) + sizeof(Value) * count, alignof(Node))));
    if (!node) return nullptr;
    static_assert(sizeof(Node) % alignof(Value) == 0);
    auto* entries = reinterpret_cast<Value*>(node + 1);
    const Value* pending = mpValues + frame.mValues;
    for (size_t i = 0; i < count; ++i) entries[i] = pending[i];
    mValueCount = frame.mValues;
    node->mpDocument = nullptr;
    node->mpName = frame.mName.mpText;
    node->mNameLength = frame.mName.mLength;
    node->mChildCount = 0;
    node->mpChildren = nullptr;
    node->mValues = {entries, uint32_t(count), 0};
    node->mArrays = {nullptr, 0, 0};
    return node;
}

const Array* Builder::CloseArray() {
    const Frame& frame = Top();
    Array* array = Check(mArena.New<Array>());
    if (!array) return nullptr;
    array->mpName = frame.mName.mpText;
    array->mNameLength = frame.mName.mLength;
    array->mNameHash = 0;  // stored by FillMembers when it indexes the object
    const size_t count = mElementCount - frame.mSlots;
    array->mKind = count ? mpKinds[mElementCount - 1] : uint32_t(kArrayInteger);
    array->mCount = uint32_t(count);
    array->mpElements = nullptr;
    if (count) {
        // The slots, then a kind byte for each.
        auto* slots = static_cast<Slot*>(Check(mArena.Alloc((sizeof(Slot) + 1) * count, alignof(Slot))));
        if (!slots) return nullptr;
        std::memcpy(slots, mpSlots + frame.mSlots, sizeof(Slot) * count);
        std::memcpy(slots + count, mpKinds + frame.mSlots, count);
        array->mpElements = slots;
    }
    mElementCount = frame.mSlots;
    return array;
}

void Builder::GrowValues() {
    mValueCapacity = std::max<size_t>(16, mValueCapacity * 2);
    mValues.resize(mValueCapacity);
    mpValues = mValues.data();
}

void Builder::GrowElements() {
    const size_t capacity = std::max<size_t>(64, mElementCapacity * 2);
    mSlots.resize(capacity);
    mKinds.resize(capacity);
    mpSlots = mSlots.data();
    mpKinds = mKinds.data();
    mElementCapacity = capacity;
}

bool Builder::TakeFloats() {
    auto* batch = static_cast<float*>(Check(mArena.Alloc(sizeof(float) * mFloatBatch, alignof(float))));
    if (!batch) return false;
    mpFloats = batch;
    mpFloatsEnd = batch + mFloatBatch;
    mFloatBatch = std::min<size_t>(mFloatBatch * 2, 256);
    return true;
}

// ---- parsing and release ----

void Parse(Node** root, const char* text, uint32_t length) {
    *root = nullptr;
    auto* document = QZ::Allocator::NewObject<Document>(QZ::Allocator::GetDefaultAllocator(), "JsonTree");
    if (!document) return;
    // Well-formed texts are built straight from the scanner; anything it leaves is read again by
    // the reader into a cleared arena.
    Node* result = nullptr;
    bool abandoned;
    static thread_local Builder::Scratch tScratch;
    std::optional<Builder::Scratch> spare;  // for a parse started while this thread's scratch is taken
    Builder::Scratch& scratch = tScratch.mbInUse ? spare.emplace() : tScratch;
    {
        QZ::Json::JsonScanner scanner(text, length, scratch.mUnescaped);
        Builder builder(document->mArena, scratch);
        builder.TrustInPlace(text, length);
        result = builder.Run(scanner);
        abandoned = builder.Abandoned();
    }
    if (abandoned) {
        document->mArena.Clear();
        QZ::Json::JsonReader reader;
        reader.Init(nullptr, 256);
        if (reader.SetBuffer(text, length, false)) {
            Builder builder(document->mArena, scratch);
            ReaderEvents events(reader);
            result = builder.Run(events);
        }
    }
    if (!result) {
        result = document->mArena.New<Node>();
        if (!result) {
            QZ::Allocator::DeleteObject(QZ::Allocator::GetDefaultAllocator(), document);
            return;
        }
        *result = Node{};
        result->mpName = "";
    }
    result->mpDocument = document;
    *root = result;
}

Node* Parse(const char* text, uint32_t length) {
    Node* root = nullptr;
    Parse(&root, text, length);
    return root;
}

void Node::Release(Node** root) {
    if (!root) return;
    if (*root && (*root)->mpDocument) {
        QZ::Allocator::DeleteObject(QZ::Allocator::GetDefaultAllocator(), (*root)->mpDocument);
    }
    *root = nullptr;
}

// ---- lookups ----

template <typename Entry>
auto Node::Find(const Members<Entry>& members, const Key& key) -> decltype(RecordOf(*members.mpEntries)) {
    const uint32_t hash = key.GetHash();
    const uint32_t length = key.GetLength();
    if (members.mIndexMask == 0) {
        // The few members of an unindexed object have no hashes: their names are compared.
        for (uint32_t i = members.mCount; i-- > 0;) {
            const auto* record = RecordOf(members.mpEntries[i]);
            if (record->mNameLength == length && SameBytes(record->mpName, key.GetName(), length)) return record;
        }
        return nullptr;
    }
    auto matches = [&](const auto* record) {
        return record->mNameHash == hash && record->mNameLength == length &&
               SameBytes(record->mpName, key.GetName(), length);
    };
    const auto* index = reinterpret_cast<const uint32_t*>(members.mpEntries + members.mCount);
    for (uint32_t slot = Spread(hash) & members.mIndexMask;; slot = (slot + 1) & members.mIndexMask) {
        const uint32_t entry = index[slot];
        if (entry == 0) return nullptr;
        if (matches(RecordOf(members.mpEntries[entry - 1]))) return RecordOf(members.mpEntries[entry - 1]);
    }
}

namespace {
// The first member object named `name`, in document order.
const Node* FirstChild(const Node* node, std::string_view name) {
    for (const Node* child : node->GetChildren()) {
        if (name == child->GetName()) return child;
    }
    return nullptr;
}

// Walks the leading parts of a path; `last` receives the part after the final "/".
const Node* WalkPath(const Node* node, const char* path, std::string_view& last) {
    std::string_view rest(path);
    for (size_t slash; node && (slash = rest.find('/')) != std::string_view::npos;) {
        node = FirstChild(node, rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
    }
    last = rest;
    return node;
}
}  // namespace

const Node* Node::GetChild(const Node* node, const char* path) {
    if (!node || !path) return nullptr;
    std::string_view last;
    node = WalkPath(node, path, last);
    return node ? FirstChild(node, last) : nullptr;
}

const Array* Node::GetArray(const Node* node, const char* path) {
    if (!node || !path) return nullptr;
    std::string_view last;
    node = WalkPath(node, path, last);
    return node ? Find(node->mArrays, Key::Of(last)) : nullptr;
}

const Value* Node::GetValue(const Node* node, const char* name, int /*flag*/) {
    if (!node || !name) return nullptr;
    return Find(node->mValues, Key::Of(name));
}

const Value* Node::GetValue(const Node* node, const Key& key) {
    if (!node || !key.GetName()) return nullptr;
    return Find(node->mValues, key);
}

const Value* Node::GetValue(const Node* node, const Key& key, uint32_t& next) {
    if (!node || !key.GetName()) return nullptr;
    const Members<Value>& values = node->mValues;
    // Only an indexed map marks the values a later one hides; a small one is searched whole.
    if (values.mIndexMask != 0 && next < values.mCount) {
        const Value& candidate = values.mpEntries[next];
        if (candidate.mNameHash == key.GetHash() && candidate.mNameLength == key.GetLength() &&
            SameBytes(candidate.mpName, key.GetName(), key.GetLength())) {
            ++next;
            return &candidate;
        }
    }
    const Value* found = Find(values, key);
    if (found) next = uint32_t(found - values.mpEntries) + 1;
    return found;
}

std::span<const Slot> Array::GetElements(const Array* array) {
    if (!array || array->mCount == 0) return {};
    return {array->mpElements, array->mCount};
}

uint32_t Array::GetElementKind(const Array* array, uint32_t index) {
    return array && index < array->mCount ? array->Kinds()[index] : uint32_t(kArrayNoElement);
}

bool Array::IsUniform(const Array* array) {
    const uint32_t count = GetCount(array);
    if (count == 0) return true;
    const uint8_t* kinds = array->Kinds();
    return std::all_of(kinds + 1, kinds + count, [first = kinds[0]](uint8_t kind) { return kind == first; });
}

const Slot* Array::SlotOf(const Array* array, uint32_t index, uint32_t kind) {
    return GetElementKind(array, index) == kind ? &array->mpElements[index] : nullptr;
}

const Node* Array::GetNode(const Array* array, uint32_t index) {
    const Slot* slot = SlotOf(array, index, kArrayObject);
    return slot ? ElementNode(*slot) : nullptr;
}

const Array* Array::GetArray(const Array* array, uint32_t index) {
    const Slot* slot = SlotOf(array, index, kArrayArray);
    return slot ? ElementArray(*slot) : nullptr;
}

const char* Array::GetString(const Array* array, uint32_t index) {
    const Slot* slot = SlotOf(array, index, kArrayString);
    return slot ? ElementString(*slot) : nullptr;
}

std::string_view Array::GetText(const Array* array, uint32_t index) {
    const Slot* slot = SlotOf(array, index, kArrayString);
    if (!slot) return {};
    const char* text = ElementString(*slot);
    uint32_t length;
    std::memcpy(&length, text - sizeof length, sizeof length);
    return {text, length};
}

bool Array::GetBool(const Array* array, uint32_t index) {
    const Slot* slot = SlotOf(array, index, kArrayBool);
    return slot && ElementBool(*slot);
}

int32_t Array::GetInt(const Array* array, uint32_t index) {
    if (const Slot* slot = SlotOf(array, index, kArrayInteger)) return ElementInt(*slot);
    if (const Slot* slot = SlotOf(array, index, kArrayFloat)) return Truncate<int32_t>(ElementFloat(*slot));
    return 0;
}

float Array::GetFloat(const Array* array, uint32_t index) {
    if (const Slot* slot = SlotOf(array, index, kArrayFloat)) return ElementFloat(*slot);
    if (const Slot* slot = SlotOf(array, index, kArrayInteger)) return float(ElementInt(*slot));
    return 0;
}

// ---- getters ----

bool Value::GetBool(const Value* value) {
    return value && (value->mKind == kValueString || (value->mKind == kValueBool && value->mWord != 0));
}

const char* Value::GetString(const Value* value) {
    return value && value->mKind == kValueString ? reinterpret_cast<const char*>(value->mWord) : nullptr;
}

int32_t Value::GetInt(const Value* value) {
    if (!value) return 0;
    switch (value->mKind) {
    case kValueInteger: return int32_t(uint32_t(uint64_t(value->mInteger)));
    case kValueFloat: return Truncate<int32_t>(value->mFloat);
    case kValueString: return Atol32(GetString(value));
    default: return 0;
    }
}

int64_t Value::GetInt64(const Value* value) {
    if (!value) return 0;
    switch (value->mKind) {
    case kValueInteger: return value->mInteger;
    case kValueFloat: return Truncate<int64_t>(value->mFloat);
    case kValueString: return Atol32(GetString(value));
    default: return 0;
    }
}

}  // namespace JsonTree
