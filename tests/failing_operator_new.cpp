// The failing allocator (failing_allocator.h) as a replacement operator new, for builds whose
// sanitizers keep the C library's allocator for themselves: every operator new and new[] counts,
// with the nothrow and aligned ones, and a failing one throws std::bad_alloc or, nothrow, gives
// null. The codecs' own malloc is left alone.
#include <atomic>
#include <cstdlib>
#include <new>

#include "failing_allocator.h"

namespace {

// Shared by every operator new below, and atomic because several threads may allocate at once. A
// `fail_at` of 0 means disarmed; otherwise it is the number, from 1, of the first allocation to
// fail.
std::atomic<unsigned long long> fail_at{0};
std::atomic<bool> fail_from_on{false};
std::atomic<unsigned long long> asked{0};
std::atomic<unsigned long long> failed{0};

bool fails() {
    const unsigned long long at = fail_at.load();
    if (at == 0) {
        return false;
    }
    // `fetch_add` gives the old value, so the + 1 numbers allocations from 1, and concurrent
    // callers never share a number. Armed with 3, the calls get 1, 2, 3, 4: the third fails, and
    // the fourth too only with `fail_from_on`.
    const unsigned long long number = asked.fetch_add(1) + 1;
    if (number == at || (number > at && fail_from_on.load())) {
        failed.fetch_add(1);
        return true;
    }
    return false;
}

void* take(std::size_t size) noexcept {
    // `malloc(0)` may give null, which would read as a failure; operator new owes a non-null
    // pointer even for no bytes.
    return fails() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

void* take_aligned(std::size_t size, std::align_val_t alignment) noexcept {
    if (fails()) {
        return nullptr;
    }
    // The division rounds up: 40 bytes aligned to 32 become (40 + 31) / 32 * 32 = 64, while 64
    // stays 64.
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

// A null from a counted failure and one from the C library look alike here and both throw; only
// the former is in `failed`.
void* take_or_throw(void* memory) {
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

extern "C" void failing_allocator_arm(unsigned long long nth, int from_on) {
    // Disarmed first and armed last: an allocation that loads `fail_at` during the reset sees 0
    // and leaves the counters alone, and one that sees `nth` finds the new mode in place.
    fail_at.store(0);
    asked.store(0);
    failed.store(0);
    fail_from_on.store(from_on != 0);
    fail_at.store(nth);
}

extern "C" unsigned long long failing_allocator_asked(void) {
    return asked.load();
}

extern "C" unsigned long long failing_allocator_failed(void) {
    return failed.load();
}

// One attempt, with no new-handler and no retry, so each call takes at most one number.
void* operator new(std::size_t size) {
    return take_or_throw(take(size));
}
void* operator new[](std::size_t size) {
    return take_or_throw(take(size));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return take(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return take(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return take_or_throw(take_aligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return take_or_throw(take_aligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return take_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return take_aligned(size, alignment);
}

// Both `malloc` and `aligned_alloc` memory goes back through `free`, so every form of delete is
// alike and the size or alignment passed is not needed.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
// Called when a constructor throws inside a `new (std::nothrow)` expression.
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
