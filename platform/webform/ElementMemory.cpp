#include "webform/ElementMemory.h"

#include <new>
#include <utility>

namespace webform::element_memory {

namespace {

constexpr std::size_t kGranule = 32;
constexpr std::size_t kLargest = 512;
constexpr std::size_t kClasses = kLargest / kGranule;
// Enough for the largest page's tree; beyond it released blocks go back to the general allocator.
constexpr std::size_t kKeptPerClass = 4096;

struct FreeBlock {
    FreeBlock* next;
};

struct Cache {
    FreeBlock* heads[kClasses] = {};
    std::size_t counts[kClasses] = {};
    ~Cache();
};

// The thread's cache, reached in one step: thread-local data of a loaded library costs a call to
// find. Null before the thread's first block and again once its cache is gone, when blocks go to the
// general allocator.
thread_local Cache* current = nullptr;

Cache::~Cache() {
    current = nullptr;
    for (FreeBlock*& head : heads)
        while (head != nullptr) ::operator delete(std::exchange(head, head->next));
}

Cache* FirstCache() {
    // Made once per thread, and destroyed with it.
    thread_local Cache cache;
    thread_local bool made = false;
    if (made) return nullptr;  // the thread is ending and its cache has gone
    made = true;
    return current = &cache;
}

std::size_t ClassOf(std::size_t bytes) { return (bytes == 0 ? 0 : bytes - 1) / kGranule; }

}  // namespace

void* Allocate(std::size_t bytes) {
    if (bytes > kLargest) return ::operator new(bytes);
    const std::size_t size = ClassOf(bytes);
    Cache* cache = current != nullptr ? current : FirstCache();
    if (cache != nullptr && cache->heads[size] != nullptr) {
        FreeBlock* block = cache->heads[size];
        cache->heads[size] = block->next;
        --cache->counts[size];
        return block;
    }
    return ::operator new((size + 1) * kGranule);
}

void Release(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    const std::size_t size = ClassOf(bytes);
    Cache* cache = bytes > kLargest ? nullptr : current;
    if (cache == nullptr || cache->counts[size] >= kKeptPerClass) {
        ::operator delete(block);
        return;
    }
    cache->heads[size] = new (block) FreeBlock{cache->heads[size]};
    ++cache->counts[size];
}

}  // namespace webform::element_memory
