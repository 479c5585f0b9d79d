// Preloaded into the fault tests (LD_PRELOAD): reads of chosen files fail in the middle, come back
// short or are interrupted, crawl or hang, and large allocations fail, as a failing disk, a network
// file system, a signal, a slow drive, a stalled mount or exhausted memory make them. The rules
// come from the environment (FaultShim.h); without them every call goes straight on.
//
// Where the calls go on: read and pread to the next definition (dlsym(RTLD_NEXT)), the C
// library's or the address sanitizer's interceptor in front of it; malloc, calloc and realloc to
// the sanitizer's allocator when its runtime is loaded and to the C library's otherwise, both
// bound by name when the shim loads, as dlsym may allocate itself; operator new to the next
// definition, the sanitizer's own or libstdc++'s, which allocates through this malloc again (an
// allocation that passed the check there passes it here too: the rules look only at the size and
// the thread). Built without sanitizers, so that it can stand in front of the sanitizer's runtime.
#include "faults/FaultShim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

// The runtimes' own names, reserved as they are. NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
// The address sanitizer's allocator, when its runtime is loaded (weak: null otherwise).
void* __interceptor_malloc(std::size_t size) __attribute__((weak));
void* __interceptor_calloc(std::size_t count, std::size_t size) __attribute__((weak));
void* __interceptor_realloc(void* block, std::size_t size) __attribute__((weak));
// The C library's allocator under its own names.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
// The shim's control (FaultShim.h).
int LumoskopFaultsConfigure();
long LumoskopFaultsMade(int onMainThread);
long LumoskopFaultsRelease();
long LumoskopFaultsBlocked();
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

enum class ReadFault { None, Error, Short, Interrupt, Slow, Block };
enum class Calls { Any, Read, Pread };
enum class Threads { Any, Main, Other };

struct Rules {
    char file[1024] = {};  // one name or several separated by '|'
    Calls calls = Calls::Any;
    ReadFault read = ReadFault::None;
    off_t at = 0;               // eio@N: the first byte that fails; short@N: the most a read gives
    long long delay = 0;        // Slow: microseconds before each read
    std::size_t chunk = 65536;  // Slow: the most a read gives
    std::size_t allocFrom = 0;  // 0: allocations do not fail
    long times = -1;            // -1: without end
    Threads threads = Threads::Any;
};

// The rules and the counts, changed only under the lock. armed tells, without the lock, whether
// there is any rule at all, so that calls without one cost a load.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
Rules rules;
long madeOnMain = 0;
long madeOnOthers = 0;
std::atomic<bool> armed{false};
// Blocked reads wait on released until releases has moved on from the value they saw; blocked
// counts them until then. Configure touches none of the three, so only LumoskopFaultsRelease
// wakes them.
pthread_cond_t released = PTHREAD_COND_INITIALIZER;
unsigned long releases = 0;
long blocked = 0;

bool Armed(const Rules& r) {
    return r.read != ReadFault::None || r.allocFrom > 0;
}

bool OnMainThread() {
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

bool ThreadWanted(const Rules& r, bool onMain) {
    return r.threads == Threads::Any || (r.threads == Threads::Main) == onMain;
}

// One more fault made when the rule still has one to make. Called under the lock.
bool TakeOne(Rules& r, bool onMain) {
    if (r.times == 0) {
        return false;
    }
    if (r.times > 0) {
        --r.times;
    }
    ++(onMain ? madeOnMain : madeOnOthers);
    return true;
}

bool ParseNumber(const char* text, long long& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= 0;
}

// True when text is one name or several separated by '|', none of them empty.
bool NameList(const char* text) {
    if (text == nullptr || *text == '\0' || *text == '|') {
        return false;
    }
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at == '|' && (at[1] == '|' || at[1] == '\0')) {
            return false;
        }
    }
    return true;
}

bool Parse(Rules& r) {
    const char* file = std::getenv("LUMOSKOP_FAULT_FILE");
    const char* calls = std::getenv("LUMOSKOP_FAULT_CALL");
    const char* read = std::getenv("LUMOSKOP_FAULT_READ");
    const char* delay = std::getenv("LUMOSKOP_FAULT_DELAY");
    const char* chunk = std::getenv("LUMOSKOP_FAULT_CHUNK");
    const char* block = std::getenv("LUMOSKOP_FAULT_BLOCK");
    const char* alloc = std::getenv("LUMOSKOP_FAULT_ALLOC");
    const char* times = std::getenv("LUMOSKOP_FAULT_TIMES");
    const char* threads = std::getenv("LUMOSKOP_FAULT_THREAD");
    if (read != nullptr) {
        long long value = 0;
        if (std::strcmp(read, "eintr") == 0) {
            r.read = ReadFault::Interrupt;
        } else if (std::strncmp(read, "eio@", 4) == 0 && ParseNumber(read + 4, value)) {
            r.read = ReadFault::Error;
            r.at = static_cast<off_t>(value);
        } else if (std::strncmp(read, "short@", 6) == 0 && ParseNumber(read + 6, value) &&
                   value > 0) {
            r.read = ReadFault::Short;
            r.at = static_cast<off_t>(value);
        } else {
            return false;
        }
    }
    if (delay != nullptr) {
        long long value = 0;
        if (r.read != ReadFault::None || !ParseNumber(delay, value)) {
            return false;
        }
        r.read = ReadFault::Slow;
        r.delay = value;
    }
    if (chunk != nullptr) {
        long long value = 0;
        if (r.read != ReadFault::Slow || !ParseNumber(chunk, value) || value == 0) {
            return false;
        }
        r.chunk = static_cast<std::size_t>(value);
    }
    if (block != nullptr && std::strcmp(block, "0") != 0) {
        if (r.read != ReadFault::None || std::strcmp(block, "1") != 0) {
            return false;
        }
        r.read = ReadFault::Block;
    }
    if (r.read != ReadFault::None) {
        if (!NameList(file) || std::strlen(file) >= sizeof r.file) {
            return false;
        }
        std::strcpy(r.file, file);
    }
    if (calls != nullptr) {
        if (std::strcmp(calls, "read") == 0) {
            r.calls = Calls::Read;
        } else if (std::strcmp(calls, "pread") == 0) {
            r.calls = Calls::Pread;
        } else if (std::strcmp(calls, "any") != 0) {
            return false;
        }
    }
    if (alloc != nullptr) {
        long long value = 0;
        if (!ParseNumber(alloc, value) || value == 0) {
            return false;
        }
        r.allocFrom = static_cast<std::size_t>(value);
    }
    if (times != nullptr) {
        long long value = 0;
        if (!ParseNumber(times, value)) {
            return false;
        }
        r.times = static_cast<long>(value);
    }
    if (threads != nullptr) {
        if (std::strcmp(threads, "main") == 0) {
            r.threads = Threads::Main;
        } else if (std::strcmp(threads, "other") == 0) {
            r.threads = Threads::Other;
        } else if (std::strcmp(threads, "any") != 0) {
            return false;
        }
    }
    return true;
}

// True when fd is open on a file of one of the names (the last part of its path), which are
// separated by '|'.
bool NamesFile(int fd, const char* names) {
    char link[32] = "/proc/self/fd/";
    char digits[12];
    int count = 0;
    for (unsigned value = static_cast<unsigned>(fd); count == 0 || value > 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
    }
    std::size_t at = std::strlen(link);
    while (count > 0) {
        link[at++] = digits[--count];
    }
    link[at] = '\0';
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) {
        return false;
    }
    path[length] = '\0';
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const std::size_t nameLength = std::strlen(name);
    for (const char* at = names;;) {
        const char* end = std::strchr(at, '|');
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (length == nameLength && std::memcmp(at, name, length) == 0) {
            return true;
        }
        if (end == nullptr) {
            return false;
        }
        at = end + 1;
    }
}

// Sleeps the whole time, a signal's interruption or not.
void Sleep(long long microseconds) {
    timespec left{static_cast<time_t>(microseconds / 1000000),
                  static_cast<long>(microseconds % 1000000) * 1000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// A read that the BLOCK rule stops waits until the next release (the lock given up meanwhile),
// unless the rule is gone by now (released, configured anew) or has blocked its number already.
void WaitForRelease(bool onMain) {
    pthread_mutex_lock(&lock);
    if (rules.read == ReadFault::Block && TakeOne(rules, onMain)) {
        ++blocked;
        const unsigned long seen = releases;
        while (releases == seen) {
            pthread_cond_wait(&released, &lock);
        }
    }
    pthread_mutex_unlock(&lock);
}

// What a read of count bytes at offset of fd does under the rules: the count it may read
// (possibly less than asked), or -1 with errno set when it fails instead. A slowed read has slept
// and a blocked one been released when this returns.
ssize_t ReadAllowance(int fd, std::size_t count, off_t offset, Calls call) {
    if (!armed.load(std::memory_order_acquire) || fd < 0 || count == 0) {
        return static_cast<ssize_t>(count);
    }
    pthread_mutex_lock(&lock);
    Rules r = rules;
    pthread_mutex_unlock(&lock);
    const bool onMain = OnMainThread();
    if (r.read == ReadFault::None || (r.calls != Calls::Any && r.calls != call) ||
        !ThreadWanted(r, onMain) || r.times == 0 || !NamesFile(fd, r.file)) {
        return static_cast<ssize_t>(count);
    }
    const auto asked = static_cast<ssize_t>(count);
    if (r.read == ReadFault::Block) {
        const int saved = errno;
        WaitForRelease(onMain);
        errno = saved;
        return asked;
    }
    if (r.read == ReadFault::Slow) {
        pthread_mutex_lock(&lock);
        const bool slowed = TakeOne(rules, onMain);
        pthread_mutex_unlock(&lock);
        if (!slowed) {
            return asked;
        }
        const int saved = errno;
        Sleep(r.delay);
        errno = saved;
        return count > r.chunk ? static_cast<ssize_t>(r.chunk) : asked;
    }
    if (offset < 0) {
        offset = ::lseek(fd, 0, SEEK_CUR);
    }
    ssize_t allowed = asked;
    int error = 0;
    switch (r.read) {
        case ReadFault::Error:
            if (offset >= r.at) {
                error = EIO;
            } else if (offset + static_cast<off_t>(count) > r.at) {
                return static_cast<ssize_t>(r.at - offset);  // up to the bad byte, not a fault
            }
            break;
        case ReadFault::Short:
            allowed = count > static_cast<std::size_t>(r.at) ? static_cast<ssize_t>(r.at) : asked;
            break;
        case ReadFault::Interrupt:
            error = EINTR;
            break;
        case ReadFault::None:
        case ReadFault::Slow:
        case ReadFault::Block:
            break;
    }
    if (error == 0 && allowed == asked) {
        return asked;
    }
    pthread_mutex_lock(&lock);
    const bool made = TakeOne(rules, onMain);
    pthread_mutex_unlock(&lock);
    if (!made) {
        return asked;
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    return allowed;
}

// True when an allocation of size bytes is to fail.
bool AllocationFails(std::size_t size) {
    if (!armed.load(std::memory_order_acquire)) {
        return false;
    }
    pthread_mutex_lock(&lock);
    const bool onMain = OnMainThread();
    const bool fails = rules.allocFrom > 0 && size >= rules.allocFrom &&
                       ThreadWanted(rules, onMain) && TakeOne(rules, onMain);
    pthread_mutex_unlock(&lock);
    return fails;
}

template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using ReadFunction = ssize_t (*)(int, void*, std::size_t);
using PreadFunction = ssize_t (*)(int, void*, std::size_t, off_t);
using NewFunction = void* (*)(std::size_t);
using NothrowNewFunction = void* (*)(std::size_t, const std::nothrow_t&);

ssize_t FaultyRead(const char* name, int fd, void* buffer, std::size_t count, off_t offset,
                   Calls call) {
    const ssize_t allowed = ReadAllowance(fd, count, offset, call);
    if (allowed < 0) {
        return -1;
    }
    if (call == Calls::Read) {
        static const auto next = Next<ReadFunction>(name);
        return next(fd, buffer, static_cast<std::size_t>(allowed));
    }
    // pread and pread64 are one function on this platform.
    static const auto next = Next<PreadFunction>(name);
    return next(fd, buffer, static_cast<std::size_t>(allowed), offset);
}

// The rules of the environment the program starts in.
__attribute__((constructor)) void ConfigureOnLoad() {
    (void)LumoskopFaultsConfigure();
}

}  // namespace

extern "C" {

int LumoskopFaultsConfigure() {
    Rules fresh;
    const bool ok = Parse(fresh);
    pthread_mutex_lock(&lock);
    rules = ok ? fresh : Rules{};
    madeOnMain = 0;
    madeOnOthers = 0;
    armed.store(Armed(rules), std::memory_order_release);
    pthread_mutex_unlock(&lock);
    return ok ? 0 : -1;
}

long LumoskopFaultsRelease() {
    pthread_mutex_lock(&lock);
    if (rules.read == ReadFault::Block) {
        rules.read = ReadFault::None;
        armed.store(Armed(rules), std::memory_order_release);
    }
    const long woken = blocked;
    blocked = 0;  // counted off here, so that the count is right as soon as this returns
    ++releases;
    pthread_cond_broadcast(&released);
    pthread_mutex_unlock(&lock);
    return woken;
}

long LumoskopFaultsBlocked() {
    pthread_mutex_lock(&lock);
    const long now = blocked;
    pthread_mutex_unlock(&lock);
    return now;
}

long LumoskopFaultsMade(int onMainThread) {
    pthread_mutex_lock(&lock);
    const long made = onMainThread != 0 ? madeOnMain : madeOnOthers;
    pthread_mutex_unlock(&lock);
    return made;
}

ssize_t read(int fd, void* buffer, std::size_t count) {
    return FaultyRead("read", fd, buffer, count, -1, Calls::Read);
}

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
    return FaultyRead("pread", fd, buffer, count, offset, Calls::Pread);
}

ssize_t pread64(int fd, void* buffer, std::size_t count, off_t offset) {
    return FaultyRead("pread64", fd, buffer, count, offset, Calls::Pread);
}

void* malloc(std::size_t size) {
    if (AllocationFails(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_malloc != nullptr ? __interceptor_malloc(size) : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (!__builtin_mul_overflow(count, size, &bytes) && AllocationFails(bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size)
                                           : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    if (AllocationFails(size)) {
        errno = ENOMEM;
        return nullptr;  // the block stays as it was
    }
    return __interceptor_realloc != nullptr ? __interceptor_realloc(block, size)
                                            : __libc_realloc(block, size);
}

}  // extern "C"

void* operator new(std::size_t size) {
    if (AllocationFails(size)) {
        throw std::bad_alloc();
    }
    static const auto next = Next<NewFunction>("_Znwm");
    return next(size);
}

void* operator new[](std::size_t size) {
    if (AllocationFails(size)) {
        throw std::bad_alloc();
    }
    static const auto next = Next<NewFunction>("_Znam");
    return next(size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    if (AllocationFails(size)) {
        return nullptr;
    }
    static const auto next = Next<NothrowNewFunction>("_ZnwmRKSt9nothrow_t");
    return next(size, tag);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    if (AllocationFails(size)) {
        return nullptr;
    }
    static const auto next = Next<NothrowNewFunction>("_ZnamRKSt9nothrow_t");
    return next(size, tag);
}
