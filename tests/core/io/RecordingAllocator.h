#pragma once
// An allocator over the C heap that records every request and can be told to refuse them.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/runtime/Allocator.h"

namespace QZTest {

class RecordingAllocator : public ICoreAllocator {
public:
    struct Request {
        uint32_t size;
        std::string name;
        uint32_t alignment;
        uint32_t alignmentOffset;
        void* block;
    };

    using ICoreAllocator::Alloc;
    void* Alloc(uint32_t size, const char* name, uint32_t flags) override {
        return Alloc(size, name, flags, 0, 0);
    }
    void* Alloc(uint32_t size, const char* name, uint32_t, uint32_t alignment,
                uint32_t alignmentOffset) override {
        if (mnRefuseAfter == 0) return nullptr;
        if (mnRefuseAfter > 0) --mnRefuseAfter;
        void* block = std::malloc(size ? size : 1);
        mRequests.push_back({size, name ? name : "", alignment, alignmentOffset, block});
        ++mnLive;
        return block;
    }
    void Free(void* block, uint32_t size = 0) override {
        if (!block) return;
        mFrees.push_back({block, size});
        --mnLive;
        std::free(block);
    }

    // Refuses every request after the next `count` (-1: never refuses).
    void RefuseAfter(int count) { mnRefuseAfter = count; }

    std::vector<Request> mRequests;
    std::vector<std::pair<void*, uint32_t>> mFrees;
    int mnLive = 0;  // blocks handed out and not yet freed

private:
    int mnRefuseAfter = -1;
};

}  // namespace QZTest
