/* The C library's allocator with a count in front of it (failing_allocator.h), for glibc: what
 * it allows is handed to glibc's own functions, so that free, which stays glibc's, takes back
 * whatever either gave. */
#include "failing_allocator.h"

#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* memory, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static atomic_ullong fail_at;
static atomic_int fail_from_on;
static atomic_ullong asked;
static atomic_ullong failed;

void failing_allocator_arm(unsigned long long nth, int from_on) {
    atomic_store(&fail_at, 0);
    atomic_store(&asked, 0);
    atomic_store(&failed, 0);
    atomic_store(&fail_from_on, from_on);
    atomic_store(&fail_at, nth);
}

unsigned long long failing_allocator_asked(void) {
    return atomic_load(&asked);
}

unsigned long long failing_allocator_failed(void) {
    return atomic_load(&failed);
}

/* Whether this allocation fails; every allocation counts while armed. */
static int fails(void) {
    const unsigned long long at = atomic_load(&fail_at);
    if (at == 0) {
        return 0;
    }
    const unsigned long long number = atomic_fetch_add(&asked, 1) + 1;
    if (number == at || (number > at && atomic_load(&fail_from_on))) {
        atomic_fetch_add(&failed, 1);
        errno = ENOMEM;
        return 1;
    }
    return 0;
}

void* malloc(size_t size) {
    return fails() ? NULL : __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    return fails() ? NULL : __libc_calloc(count, size);
}

void* realloc(void* memory, size_t size) {
    /* A realloc to nothing frees, which never fails. */
    if (memory != NULL && size == 0) {
        return __libc_realloc(memory, size);
    }
    return fails() ? NULL : __libc_realloc(memory, size);
}

void* memalign(size_t alignment, size_t size) {
    return fails() ? NULL : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    return fails() ? NULL : __libc_memalign(alignment, size);
}

int posix_memalign(void** memory, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    if (fails()) {
        return ENOMEM;
    }
    void* taken = __libc_memalign(alignment, size);
    if (taken == NULL) {
        return ENOMEM;
    }
    *memory = taken;
    return 0;
}

/* Preloaded: the environment arms it as the program starts, and the count is written as it
 * ends. Linked into a test, neither variable is set and the test arms it itself. */
static const char* count_file;

/* `value` in decimal at `text`, which has room for 20 digits; the digits' count. */
static size_t decimal(unsigned long long value, char* text) {
    char digits[20];
    size_t length = 0;
    do {
        digits[length++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < length; ++i) {
        text[i] = digits[length - 1 - i];
    }
    return length;
}

__attribute__((constructor)) static void arm_from_environment(void) {
    const char* setting = getenv("TARNQUILL_FAILING_ALLOCATION");
    if (setting == NULL || *setting == '\0') {
        return;
    }
    count_file = getenv("TARNQUILL_ALLOCATION_COUNT");
    char* end = NULL;
    const unsigned long long nth = strtoull(setting, &end, 10);
    /* "0" counts every allocation and fails none: past any count a run reaches. */
    failing_allocator_arm(nth == 0 ? (unsigned long long)-1 : nth, *end == '+');
}

__attribute__((destructor)) static void write_count(void) {
    if (count_file == NULL) {
        return;
    }
    char line[64];
    size_t length = decimal(failing_allocator_asked(), line);
    line[length++] = ' ';
    length += decimal(failing_allocator_failed(), line + length);
    line[length++] = '\n';
    const int file = open(count_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file >= 0) {
        (void)!write(file, line, length);
        close(file);
    }
}
