#pragma once
// A debug tool run by the tool manager once the DovoZeda link is up.

class ICoreAllocator;

namespace DovoZeda {
class DovoZedaManager;
}

class ITool {
public:
    virtual ~ITool() = default;
    virtual void Init(ICoreAllocator* allocator, DovoZeda::DovoZedaManager* manager) = 0;
    virtual void Update() = 0;
    virtual void Shutdown() = 0;
};
