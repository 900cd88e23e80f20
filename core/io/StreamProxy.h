#pragma once
// A read-only stream on a file, kept on the stack by its user, that hides how the file is read:
// mode 0 straight from the file, mode 1 from a memory copy of the whole file made at construction.
// It shares the inner stream's reference count; releasing it only ever releases the inner stream,
// never the proxy itself.

#include <cstdint>

#include "core/io/IStream.h"

class ICoreAllocator;

namespace QZ::IO {

class StreamProxy : public IStream {
public:
    static constexpr int kModeFile = 0;
    static constexpr int kModeMemory = 1;
    static constexpr uint32_t kLoadChunk = 10000;   // bytes per read of the whole-file load
    static constexpr uint32_t kInitialBlock = 1024;  // first block of the whole-file load

    // `path` in UTF-8; a path that is not valid UTF-8 becomes the empty path. Runs of '/' and runs
    // of '\' collapse to one. Other modes make no inner stream. A null allocator means the file
    // layer's.
    StreamProxy(const char* path, int mode, ICoreAllocator* allocator = nullptr);
    ~StreamProxy() override;
    StreamProxy(const StreamProxy&) = delete;
    StreamProxy& operator=(const StreamProxy&) = delete;

    // Mode 0 opens the file for reading; other modes report whether the inner stream exists.
    virtual bool Open();

    int AddRef() override { return mpStream ? mpStream->AddRef() : 0; }
    // Releases the inner stream (forgotten once that destroyed it); the proxy stays.
    int Release() override;

    uint32_t GetType() const override { return mpStream ? mpStream->GetType() : 0; }
    uint32_t GetAccessFlags() const override { return mpStream ? mpStream->GetAccessFlags() : 0; }
    int GetState() const override { return mpStream ? mpStream->GetState() : -1; }
    bool Close() override { return mpStream && mpStream->Close(); }

    int32_t GetSize() const override { return mpStream ? mpStream->GetSize() : -1; }
    bool SetSize(uint32_t) override { return false; }
    int32_t GetPosition(int positionType = kPositionTypeBegin) const override {
        return mpStream ? mpStream->GetPosition(positionType) : -1;
    }
    bool SetPosition(int32_t position, int positionType = kPositionTypeBegin) override {
        return mpStream && mpStream->SetPosition(position, positionType);
    }
    int32_t GetAvailable() const override { return mpStream ? mpStream->GetAvailable() : -1; }

    int32_t Read(void* data, uint32_t size) override { return mpStream ? mpStream->Read(data, size) : -1; }
    bool Flush() override { return mpStream && mpStream->Flush(); }
    bool Write(const void*, uint32_t) override { return false; }

    IStream* GetInnerStream() const { return mpStream; }

private:
    // The whole file in a resizable memory stream, or null when it cannot be read.
    IStream* LoadWholeFile(const char* path);

    int mnMode;
    IStream* mpStream = nullptr;
    ICoreAllocator* mpAllocator;
};

}  // namespace QZ::IO
