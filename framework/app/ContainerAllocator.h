#pragma once
// Standard containers over an ICoreAllocator that is known only after construction.

#include <memory>
#include <vector>

#include "core/runtime/Allocator.h"

namespace QZMCore {

template <typename T>
using CoreVector = std::vector<T, QZ::Allocator::CoreStdAllocator<T>>;

// Rebuilds an empty container over `allocator` (the process's default allocator when null).
// Assignment would keep the old allocator, which the container's allocator type does not propagate.
template <typename Container>
void ResetContainer(Container& container, ICoreAllocator* allocator) {
    std::destroy_at(&container);
    std::construct_at(&container, typename Container::allocator_type(allocator));
}

}  // namespace QZMCore
