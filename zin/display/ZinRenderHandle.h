#pragma once
// What a render command draws through (a shape's geometry, a text field's host text, a custom
// control): counted on both sides of the hand-off, so the count is atomic; the last release
// destroys the handle on the update side (lists are cleared there).

#include <atomic>
#include <cstdint>

struct ZinMovieHandle;
struct ZinRenderCommand;

class ZinRenderHandle {
public:
    virtual void Draw(const ZinRenderCommand& command, ZinRenderHandle* source) = 0;
    // The movie whose data the handle draws, or null.
    virtual ZinMovieHandle* OwnerMovie() const { return nullptr; }
    // The host's geometry of a shape's handle (what the host's bitmap draw reads its quad from).
    virtual void* HostGeometry() const { return nullptr; }
    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
    }
    int32_t RefCount() const { return mRefCount.load(std::memory_order_relaxed); }

protected:
    explicit ZinRenderHandle(int32_t count) : mRefCount(count) {}
    virtual ~ZinRenderHandle() = default;
    // Gives the handle's resources and block back.
    virtual void Destroy() = 0;

private:
    std::atomic<int32_t> mRefCount;
};
