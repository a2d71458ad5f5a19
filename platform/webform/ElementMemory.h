#pragma once

#include <cstddef>

namespace webform::element_memory {

/// Memory for the element trees a render builds and drops at once: small blocks are kept per thread
/// after their release and handed out again, so that a page's render mostly skips the general
/// allocator. Larger blocks go to it directly.
void* Allocate(std::size_t bytes);
void Release(void* block, std::size_t bytes) noexcept;

/// A standard allocator on that memory, for the containers of an element.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(Allocate(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) noexcept { Release(block, count * sizeof(T)); }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace webform::element_memory
