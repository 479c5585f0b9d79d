#include "platform/system/RunTime.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// AddressSanitizer and ThreadSanitizer bring allocators of their own, which glibc's figures and
// trimming do not see.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMOSKOP_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMOSKOP_SANITIZER_ALLOCATOR 1
#endif
#if defined(LUMOSKOP_SANITIZER_ALLOCATOR)
// The sanitizer runtime's own entries (its allocator interface), weak so that a runtime without
// one leaves its pointer null.
extern "C" __attribute__((weak)) void __sanitizer_purge_allocator();
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();
#endif

std::uint32_t RandSeed = 0;

namespace {

std::uint32_t NextState(std::uint32_t state) {
    return state * 134775813u + 1u;
}

std::int32_t Scaled(std::uint32_t state, std::int32_t range) {
    const std::uint64_t product =
        static_cast<std::uint64_t>(state) * static_cast<std::uint32_t>(range);
    return static_cast<std::int32_t>(product >> 32);
}

}  // namespace

std::int32_t Random(std::int32_t range) {
    RandSeed = NextState(RandSeed);
    return Scaled(RandSeed, range);
}

std::int32_t NextRandom(std::int32_t range) {
    return Scaled(NextState(RandSeed), range);
}

std::int32_t ValInteger(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) {
        ++i;
    }
    auto at = [&](qsizetype k) { return k < n ? text[k].unicode() : char16_t{0}; };
    const bool hex = at(i) == u'$' || at(i) == u'x' || at(i) == u'X' ||
                     (at(i) == u'0' && (at(i + 1) == u'x' || at(i + 1) == u'X'));
    if (hex) {
        i += at(i) == u'0' ? 2 : 1;
        std::uint32_t value = 0;
        for (; i < n; ++i) {
            const char16_t c = at(i);
            unsigned digit;
            if (c >= u'0' && c <= u'9') {
                digit = c - u'0';
            } else if (c >= u'a' && c <= u'f') {
                digit = c - u'a' + 10;
            } else if (c >= u'A' && c <= u'F') {
                digit = c - u'A' + 10;
            } else {
                break;
            }
            if (value > 0x0FFFFFFFu) {
                break;
            }
            value = value * 16u + digit;
        }
        return static_cast<std::int32_t>(value);
    }
    bool negative = false;
    if (at(i) == u'-' || at(i) == u'+') {
        negative = at(i) == u'-';
        ++i;
    }
    std::int64_t value = 0;
    const std::int64_t limit =
        negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                 : std::numeric_limits<std::int32_t>::max();
    for (; i < n; ++i) {
        const char16_t c = at(i);
        if (c < u'0' || c > u'9') {
            break;
        }
        const std::int64_t next = value * 10 + (c - u'0');
        if (next > limit) {
            break;
        }
        value = next;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // Every picture allocates its file (several MB) and freed memory of that size normally goes
    // back to the system; fresh pages then cost about 3 ms per MB on a virtual machine, more than
    // a fifth of a 24-megapixel display. Blocks up to 32 MB (the largest the allocator allows
    // here) come from the heap, and up to 128 MB of free heap is kept.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // One heap for all threads: the decode ahead's memory, freed, then serves the display and
    // the next decode ahead alike instead of being kept twice.
    mallopt(M_ARENA_MAX, 1);
#endif
}

void ReturnFreedMemory() {
#if defined(LUMOSKOP_SANITIZER_ALLOCATOR)
    // The sanitizer's allocator serves every block; glibc's heap holds nothing to give back.
    if (__sanitizer_purge_allocator != nullptr) {
        __sanitizer_purge_allocator();
    }
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

long long AllocatedBytes() {
#if defined(LUMOSKOP_SANITIZER_ALLOCATOR)
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
    }
    return -1;
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
#else
    return -1;
#endif
}

bool UseSsse3() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool use =
        std::getenv("LUMOSKOP_NO_SSSE3") == nullptr && __builtin_cpu_supports("ssse3");
    return use;
#else
    return false;
#endif
}

int UsableCores() {
    int cores = static_cast<int>(std::min(std::thread::hardware_concurrency(), 1u << 20));
    cpu_set_t set;
    CPU_ZERO(&set);
    // A mask wider than cpu_set_t (over 1024 processors) fails; then the count alone holds.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int allowed = CPU_COUNT(&set);
        cores = cores > 0 ? std::min(cores, allowed) : allowed;
    }
    return std::max(cores, 1);
}
