#include "core/io/StreamProxy.h"

#include <cstring>
#include <new>

#include "core/io/FileStream.h"
#include "core/io/PathString.h"
#include "core/io/QZStreamMemory.h"
#include "core/runtime/TextConversion.h"

namespace QZ::IO {

namespace {

// Collapses every run of '/' and every run of '\' to one character. Both are ASCII, so this works
// on the UTF-8 bytes directly and no character outside the BMP is lost to a 16-bit round trip.
void CollapseSeparatorRuns(PathString& path) {
    char* out = path.begin();
    for (const char* in = path.begin(); in != path.end(); ++in) {
        if ((*in == '/' || *in == '\\') && out != path.begin() && out[-1] == *in) continue;
        *out++ = *in;
    }
    path.truncate(static_cast<size_t>(out - path.begin()));
}

}  // namespace

StreamProxy::StreamProxy(const char* path, int mode, ICoreAllocator* allocator)
    : mnMode(mode), mpAllocator(allocator) {
    // A path that is not valid UTF-8 becomes the empty path, which opens nothing.
    PathString normalised(path && QZ::StdC::Utf8ToUtf16(nullptr, path, 0) >= 0 ? path : nullptr);
    CollapseSeparatorRuns(normalised);
    if (mode == kModeFile)
        mpStream = new (std::nothrow) FileStream(normalised.c_str());
    else if (mode == kModeMemory)
        mpStream = LoadWholeFile(normalised.c_str());
}

StreamProxy::~StreamProxy() {
    if (mpStream) mpStream->Release();
}

bool StreamProxy::Open() {
    if (mnMode == kModeFile && mpStream)
        return static_cast<FileStream*>(mpStream)->Open(kAccessFlagRead, kCDDefault, kShareRead, 0);
    return mpStream != nullptr;
}

int StreamProxy::Release() {
    if (!mpStream) return 0;
    const int remaining = mpStream->Release();
    if (remaining < 1) mpStream = nullptr;
    return remaining;
}

IStream* StreamProxy::LoadWholeFile(const char* path) {
    auto* block = new (mpAllocator, QZIOZoneObject::kDefaultName)
        SharedMemoryBlock(kInitialBlock, nullptr, SharedMemoryBlock::kDefaultDataName);
    if (!block) return nullptr;
    if (!block->Data()) {
        delete block;
        return nullptr;
    }
    std::memset(block->Data(), 0, kInitialBlock);
    auto* memory = new (std::nothrow) QZStreamMemory(block, kInitialBlock);
    if (!memory) {
        delete block;
        return nullptr;
    }
    memory->SetOption(QZStreamMemory::kOptionResizeEnabled, 1.0f);

    // A read error or a failed copy leaves no stream: a truncated file never passes for whole.
    bool whole = false;
    FileStream file(path);
    if (file.Open(kAccessFlagRead, kCDDefault, kShareRead, 0)) {
        uint8_t chunk[kLoadChunk];
        uint32_t total = 0;
        for (;;) {
            const int32_t n = file.Read(chunk, kLoadChunk);
            if (n < 0) break;
            if (n > 0 && !memory->Write(chunk, static_cast<uint32_t>(n))) break;
            total += static_cast<uint32_t>(n);
            if (static_cast<uint32_t>(n) != kLoadChunk) {
                whole = true;
                break;
            }
        }
        // The first block may be larger than the file.
        whole = whole && memory->SetPosition(0, kPositionTypeBegin) && memory->SetSize(total);
        file.Close();
    }
    if (!whole) {
        delete memory;
        return nullptr;
    }
    return memory;
}

}  // namespace QZ::IO
