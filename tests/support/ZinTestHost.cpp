/*
 * Puts test functions into the global gZinHostCallbacks table and restores the saved entries on
 * destruction. The callbacks are static and are handed no object, so they find the live one
 * through a file-level pointer that the constructor sets; the allocation callbacks must therefore
 * run while their host lives. The counting host remembers the size of each block it hands out to
 * check the frees, while the printer gathers formatted text.
 */
#include "tests/support/ZinTestHost.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace QZTest {

namespace {
ZinCountingHost* gCurrent = nullptr;
}

ZinCountingHost::ZinCountingHost(bool withSizedFree) : mSaved(gZinHostCallbacks) {
    gCurrent = this;
    gZinHostCallbacks.Malloc = &ZinCountingHost::Malloc;
    gZinHostCallbacks.Free = &ZinCountingHost::Free;
    gZinHostCallbacks.SizedFree = withSizedFree ? &ZinCountingHost::SizedFree : nullptr;
}

ZinCountingHost::~ZinCountingHost() {
    for (auto& [block, size] : mBlocks) std::free(block);
    gZinHostCallbacks = mSaved;
    gCurrent = nullptr;
}

void ZinCountingHost::FailAt(size_t n, bool every) {
    // Counting starts from now: after 5 allocations, FailAt(2) stores 7, so the second one from
    // here fails. Zero turns failing off.
    mFailAt = n ? mAllocations + n : 0;
    mFailEvery = every;
}

void* ZinCountingHost::Malloc(size_t size) {
    ZinCountingHost& host = *gCurrent;
    ++host.mAllocations;
    if (host.mFailAt && (host.mAllocations == host.mFailAt || (host.mFailEvery && host.mAllocations > host.mFailAt))) {
        return nullptr;
    }
    // Asking for at least one byte keeps null as the sign of failure; the recorded size stays 0.
    void* block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    host.mBlocks[block] = size;
    host.mBytes += size;
    return block;
}

void ZinCountingHost::Free(void* block) {
    ZinCountingHost& host = *gCurrent;
    auto it = host.mBlocks.find(block);
    if (it == host.mBlocks.end()) {
        ++host.mMismatches;
        return;
    }
    host.mBytes -= it->second;
    host.mBlocks.erase(it);
    std::free(block);
}

void ZinCountingHost::SizedFree(void* block, size_t size) {
    ZinCountingHost& host = *gCurrent;
    ++host.mSizedFrees;
    auto it = host.mBlocks.find(block);
    // A wrong size is counted here and the block is still freed. An unknown block is left for Free
    // to count, so neither counts twice.
    if (it != host.mBlocks.end() && it->second != size) ++host.mMismatches;
    Free(block);
}

namespace {
ZinCapturingPrint* gPrint = nullptr;
}

ZinCapturingPrint::ZinCapturingPrint() : mSaved(gZinHostCallbacks.Print) {
    gPrint = this;
    gZinHostCallbacks.Print = &ZinCapturingPrint::Print;
}

std::vector<std::string> ZinTraceLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line.rfind("ZinTrace: ", 0) == 0 ? line.substr(10) : line);
    return out;
}

ZinCapturingPrint::~ZinCapturingPrint() {
    gZinHostCallbacks.Print = mSaved;
    gPrint = nullptr;
}

void ZinCapturingPrint::Print(const char* format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    // Text past 8191 characters in one call is cut off.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (gPrint) gPrint->mText += buffer;
}

}  // namespace QZTest
