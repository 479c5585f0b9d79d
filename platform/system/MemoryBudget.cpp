/*
 * Works out how many bytes the process may still take and shares them out among loads.
 * UsableMemoryBytes parses kernel text files below a root folder into separate parts, where
 * nullopt means "says nothing", and keeps the least of the parts that are known.
 * RefreshUsableMemory does this for the running process and leaves the result in an atomic, from
 * which CachedUsableMemory answers. TMemoryLedger::Reserve sets a fresh figure against the total
 * in reserved_, which lock_ guards, and records the bytes in a TMemoryReservation. When that
 * reservation is released, Give lowers the total and wakes the loads waiting in Reserve.
 */
#include "platform/system/MemoryBudget.h"

#include "platform/system/Checked.h"
#include "platform/system/Errors.h"
#include "platform/system/RunTime.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Values from here on mean "no limit" (cgroup v1 writes the largest page multiple of a long).
constexpr std::uint64_t kUnlimited = std::uint64_t{1} << 62;
// The kernel's files report no size: each is read up to a bound, and one longer is not taken.
constexpr std::size_t kSmallFileBound = 64 << 10;
// The mount table has a line for each mount and can outgrow the bound of the other files, so it
// gets 4 MiB.
constexpr std::size_t kMountTableBound = 4 << 20;

// The file's contents when it could be read whole within bound bytes.
std::optional<std::string> ReadBounded(const std::string& path, std::size_t bound) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    // Text stays unconfirmed until read reports the end with 0. A read error or a file over the
    // bound leaves whole false, so a cut-off number or table is not parsed as if complete.
    std::string text;
    char chunk[4096];
    bool whole = false;
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        // Tested before appending, so text stays within bound. With a bound of 65536, a file of
        // just that size fills it in 16 full chunks and the next read returns 0; one byte more
        // ends the loop here.
        if (text.size() + static_cast<std::size_t>(got) > bound) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    if (!whole) {
        return std::nullopt;
    }
    return text;
}

// The result points into the caller's text and is valid as long as that is. Text of blanks alone
// gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

// A decimal count, all of the text; numbers from kUnlimited on are kept as kUnlimited.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
    text = Trimmed(text);
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // from_chars takes no leading blank or sign for an unsigned value, and it stops at the first
    // other character; hence the trimming above and the test of end below. The v1 "no limit"
    // 9223372036854771712 parses normally and is lowered to 2^62 by the last line.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        return kUnlimited;
    }
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return std::min(value, kUnlimited);
}

// Empty parts are kept: n separators give n + 1 parts, and empty text gives one empty part, so
// element 0 exists in each result. The parts are views into text.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// The value of the line "key value" of a memory.stat.
std::optional<std::uint64_t> StatValue(const std::string& stat, std::string_view key) {
    for (const std::string_view line : Split(stat, '\n')) {
        // The space after the key tells "file 4096" from "file_mapped 4096". The size test comes
        // first so that the index lies inside the line.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ') {
            return ParseCount(line.substr(key.size() + 1));
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> CountFile(const std::string& path) {
    const std::optional<std::string> text = ReadBounded(path, kSmallFileBound);
    return text ? ParseCount(*text) : std::nullopt;
}

// A mount point as mountinfo writes it: space, tab, newline and backslash as octal escapes.
std::string Unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The first digit is at most 3, which keeps the value in one byte: 3 * 64 + 7 * 8 + 7 is
        // 255. "\040" gives 4 * 8 = 32, a space. A backslash without three characters after it is
        // copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3') {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// A machine may have both kinds mounted at once, so the functions below are asked for each version
// in turn.
enum class TVersion { V1, V2 };

struct TMount {
    std::string root;   // the part of the hierarchy mounted
    std::string point;  // where
};

// The mount of the memory hierarchy of this version (v1: a cgroup mount with the memory
// controller; v2: the cgroup2 mount).
std::optional<TMount> MemoryMount(const std::string& mountinfo, TVersion version) {
    for (const std::string_view line : Split(mountinfo, '\n')) {
        // A varying number of optional fields stands before " - ", so the fields behind it are
        // counted from there. In "36 25 0:31 / /sys/fs/cgroup/memory rw shared:9 - cgroup cgroup
        // rw,memory", before[3] is the root "/", before[4] the mount point, after[0] the type and
        // after[2] the options naming the controller.
        const auto dash = line.find(" - ");
        if (dash == std::string_view::npos) {
            continue;
        }
        const std::vector<std::string_view> before = Split(line.substr(0, dash), ' ');
        const std::vector<std::string_view> after = Split(line.substr(dash + 3), ' ');
        if (before.size() < 5 || after.size() < 3) {
            continue;
        }
        bool memory = false;
        if (version == TVersion::V2) {
            memory = after[0] == "cgroup2";
        } else if (after[0] == "cgroup") {
            for (const std::string_view option : Split(after[2], ',')) {
                memory = memory || option == "memory";
            }
        }
        if (memory) {
            return TMount{Unescaped(before[3]), Unescaped(before[4])};
        }
    }
    return std::nullopt;
}

// The process's group in that hierarchy, as /proc/self/cgroup names it.
std::optional<std::string> OwnGroup(const std::string& cgroups, TVersion version) {
    for (const std::string_view line : Split(cgroups, '\n')) {
        // A line reads "id:controllers:path", as in "5:memory:/a/b" for v1 or "0::/a/b" for v2.
        // The path is all that follows the second colon, so it may hold colons itself.
        const auto first = line.find(':');
        const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        bool memory = false;
        if (version == TVersion::V2) {
            memory = id == "0" && controllers.empty();
        } else {
            for (const std::string_view controller : Split(controllers, ',')) {
                memory = memory || controller == "memory";
            }
        }
        // A path with "/.." names a group above the root this process sees; joined to the mount
        // point it would lead out of the hierarchy.
        if (memory && path.starts_with('/') && path.find("/..") == std::string_view::npos) {
            return std::string(path);
        }
    }
    return std::nullopt;
}

// One level's headroom: its limit less what it uses beyond the page cache the kernel can drop;
// nullopt without a limit or when its files are not understood.
std::optional<std::uint64_t> LevelHeadroom(const std::string& folder, TVersion version) {
    const bool v2 = version == TVersion::V2;
    const std::optional<std::string> limitText =
        ReadBounded(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), kSmallFileBound);
    if (!limitText || (v2 && Trimmed(*limitText) == "max")) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> limit = ParseCount(*limitText);
    if (!limit || *limit >= kUnlimited) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> usage =
        CountFile(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
    if (!usage) {
        return std::nullopt;
    }
    // The viewer's file pages are clean: the kernel drops them before it runs short. Shared
    // memory counts as cache too but stays.
    std::uint64_t reclaimable = 0;
    // Without a readable memory.stat nothing counts as reclaimable, which gives the smaller
    // headroom.
    if (const std::optional<std::string> stat =
            ReadBounded(folder + "/memory.stat", kSmallFileBound)) {
        std::optional<std::uint64_t> cache = StatValue(*stat, v2 ? "file" : "total_cache");
        std::optional<std::uint64_t> shmem = StatValue(*stat, v2 ? "shmem" : "total_shmem");
        // The total_ figures include the groups below, as the usage does. Both values are taken
        // again together, so that cache and shared memory describe the same set of groups.
        if (!v2 && !cache) {
            cache = StatValue(*stat, "cache");
            shmem = StatValue(*stat, "shmem");
        }
        if (cache) {
            reclaimable = *cache - std::min(*cache, shmem.value_or(0));
        }
    }
    // The files are read one after another and need not agree, so the subtraction is bounded at
    // zero. With limit 1000, usage 900, file 300 and shmem 50, 250 can be dropped, 650 count as
    // used and 350 remain.
    const std::uint64_t used = *usage - std::min(*usage, reclaimable);
    // Usage at or over the limit gives 0, a known figure that lets nothing more fit, unlike
    // nullopt, which sets no bound.
    return *limit > used ? CheckedSub(*limit, used) : 0;
}

// The least headroom of the levels with a limit from the process's group up to the hierarchy's
// root.
std::optional<std::uint64_t> GroupHeadroom(const std::string& root, const std::string& mountinfo,
                                           const std::string& cgroups, TVersion version) {
    const std::optional<TMount> mount = MemoryMount(mountinfo, version);
    const std::optional<std::string> group = OwnGroup(cgroups, version);
    if (!mount || !group) {
        return std::nullopt;
    }
    // Inside a namespace the group is named from the mount's root; outside it from the
    // hierarchy's.
    std::string relative = *group;
    if (mount->root != "/" && relative.starts_with(mount->root)) {
        relative.erase(0, mount->root.size());
    }
    std::string base = root + mount->point;
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    // The group "/" becomes empty here, so that the mount point itself is the one level asked.
    while (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    std::optional<std::uint64_t> least;
    // A limit on a parent group binds its children too, so a group without its own limit may still
    // be bounded from above. For "/a/b" the levels asked are base/a/b, base/a and base; those
    // without a limit leave least as it is.
    for (;;) {
        if (const std::optional<std::uint64_t> headroom = LevelHeadroom(base + relative, version)) {
            least = std::min(least.value_or(*headroom), *headroom);
        }
        if (relative.empty()) {
            return least;
        }
        relative.erase(relative.rfind('/'));
    }
}

std::optional<std::uint64_t> AddressHeadroom(const std::string& root, std::uint64_t limit) {
    if (limit == kNoAddressLimit) {
        return std::nullopt;
    }
    const std::optional<std::string> statm =
        ReadBounded(root + "/proc/self/statm", kSmallFileBound);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!statm || pageSize <= 0) {
        return std::nullopt;
    }
    // The first field of statm is the whole address space in pages. 50000 pages of 4096 bytes are
    // 204800000 bytes, which under a limit of 1 GiB leaves 868941824.
    const std::optional<std::uint64_t> pages = ParseCount(Split(Trimmed(*statm), ' ')[0]);
    std::uint64_t size = 0;
    if (!pages || __builtin_mul_overflow(*pages, static_cast<std::uint64_t>(pageSize), &size)) {
        return std::nullopt;
    }
    return limit > size ? limit - size : 0;
}

std::optional<std::uint64_t> MemAvailable(const std::string& root) {
    const std::optional<std::string> info = ReadBounded(root + "/proc/meminfo", kSmallFileBound);
    if (!info) {
        return std::nullopt;
    }
    for (const std::string_view line : Split(*info, '\n')) {
        if (line.starts_with("MemAvailable:")) {
            std::string_view value = Trimmed(line.substr(13));
            if (!value.ends_with(" kB")) {
                return std::nullopt;
            }
            value.remove_suffix(3);
            const std::optional<std::uint64_t> kib = ParseCount(value);
            // 2^52 KiB are 2^62 bytes, so a smaller count can be multiplied by 1024 without
            // overflow and stays below kUnlimited.
            if (!kib || *kib >= (std::uint64_t{1} << 52)) {
                return std::nullopt;
            }
            return *kib * 1024;
        }
    }
    return std::nullopt;
}

// The cached figure; -1 while unknown.
std::atomic<std::int64_t> cachedFigure{-1};

}  // namespace

std::optional<std::uint64_t> UsableMemoryBytes(const QByteArray& root, std::uint64_t addressLimit) {
    std::string base = root.toStdString();
    // "/" becomes empty, so the paths appended below begin with a single slash.
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    std::optional<std::uint64_t> least;
    const auto take = [&least](const std::optional<std::uint64_t>& part) {
        if (part) {
            least = std::min(least.value_or(*part), *part);
        }
    };
    const std::optional<std::string> cgroups =
        ReadBounded(base + "/proc/self/cgroup", kSmallFileBound);
    const std::optional<std::string> mountinfo =
        cgroups ? ReadBounded(base + "/proc/self/mountinfo", kMountTableBound) : std::nullopt;
    if (cgroups && mountinfo) {
        // Both versions are asked because the memory controller may sit in either; one without a
        // mount, a group or a limit adds nothing.
        take(GroupHeadroom(base, *mountinfo, *cgroups, TVersion::V2));
        take(GroupHeadroom(base, *mountinfo, *cgroups, TVersion::V1));
    }
    take(AddressHeadroom(base, addressLimit));
    take(MemAvailable(base));
    return least;
}

std::optional<std::uint64_t> RefreshUsableMemory() {
    rlimit limit{};
    std::uint64_t addressLimit = kNoAddressLimit;
    // The soft limit is the one the kernel enforces. If getrlimit fails, the address space counts
    // as unlimited.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        addressLimit = static_cast<std::uint64_t>(limit.rlim_cur);
    }
    const std::optional<std::uint64_t> figure = UsableMemoryBytes("/", addressLimit);
    // Capped at 2^62, the figure stays positive as a signed number and cannot be taken for the -1
    // of "unknown". An unknown result replaces an earlier figure. Relaxed order is enough, as no
    // other data is published with it.
    cachedFigure.store(figure ? static_cast<std::int64_t>(std::min(*figure, kUnlimited)) : -1,
                       std::memory_order_relaxed);
    return figure;
}

std::optional<std::uint64_t> CachedUsableMemory() {
    const std::int64_t figure = cachedFigure.load(std::memory_order_relaxed);
    if (figure < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(figure);
}

// The source is left without a ledger, so its destructor gives nothing back and the bytes are
// returned once.
TMemoryReservation::TMemoryReservation(TMemoryReservation&& other) noexcept
    : ledger_(std::exchange(other.ledger_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

TMemoryReservation& TMemoryReservation::operator=(TMemoryReservation&& other) noexcept {
    if (this != &other) {
        // The bytes held so far go back before the others are taken over. Without the test for
        // self-assignment this would drop the very reservation being kept.
        Release();
        ledger_ = std::exchange(other.ledger_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

TMemoryReservation::~TMemoryReservation() {
    Release();
}

// Clearing both fields makes a second call harmless. The ledger is held by plain pointer, so it
// must outlive its reservations.
void TMemoryReservation::Release() noexcept {
    if (ledger_ != nullptr) {
        ledger_->Give(bytes_);
    }
    ledger_ = nullptr;
    bytes_ = 0;
}

TMemoryLedger::TMemoryLedger(QByteArray root) : root_(std::move(root)) {}

TMemoryLedger& TMemoryLedger::Process() {
    // Never destroyed: a worker left stuck in a read at the program's end may still release.
    static TMemoryLedger* const ledger = new TMemoryLedger("/");
    return *ledger;
}

// For "/" each call also renews the cached figure, so every load that reserves keeps it current.
// Another root leaves the cache alone and applies no address-space limit.
std::optional<std::uint64_t> TMemoryLedger::Figure() const {
    if (root_ == "/") {
        return RefreshUsableMemory();
    }
    return UsableMemoryBytes(root_, kNoAddressLimit);
}

// Call with lock_ held. With figure 1000, reserved_ 700 and own 200, the others hold 500 and up to
// 500 more fit. Comparing bytes with the remainder, after checking that there is one, avoids a sum
// that could overflow.
bool TMemoryLedger::Fits(std::uint64_t bytes, std::uint64_t own,
                         const std::optional<std::uint64_t>& figure) const {
    if (!figure) {
        return true;
    }
    // What this load reserved before is in the figure by now (its file is read); the others'
    // reservations may not be yet.
    const std::uint64_t others = reserved_ - own;
    return *figure >= others && bytes <= *figure - others;
}

void TMemoryLedger::Reserve(TMemoryReservation& reservation, std::uint64_t bytes,
                            TReservationKind kind, const QByteArray& fileName,
                            const std::stop_token& stop) {
    if (bytes == 0) {
        return;
    }
    std::optional<std::uint64_t> figure = Figure();  // the files are read outside the lock
    std::unique_lock<std::mutex> lock(lock_);
    while (!Fits(bytes, reservation.bytes_, figure)) {
        if (kind == TReservationKind::Preparation) {
            throw ReservationAbandoned();
        }
        ++waiting_;
        // The wait gives up lock_ while it sleeps, so that Give can run. It returns the
        // condition's value: true once this reservation is all that is held, even if a stop came
        // too, and false when a stop ended it sooner.
        const bool othersEnded =
            released_.wait(lock, stop, [&] { return reserved_ == reservation.bytes_; });
        --waiting_;
        if (!othersEnded) {
            throw ReservationAbandoned();
        }
        // Returning memory and reading files can be slow, so others may use the ledger meanwhile.
        lock.unlock();
        ReturnFreedMemory();
        figure = Figure();
        lock.lock();
        // Another load may have reserved while the lock was open. Then the loop waits again; the
        // error is raised when this load is alone and still does not fit. It reports the whole
        // need: 200 held and 300 asked for give 500.
        if (!Fits(bytes, reservation.bytes_, figure) && reserved_ == reservation.bytes_) {
            throw EOutOfMemory(CheckedAdd(reservation.bytes_, bytes), fileName);
        }
    }
    // The lock has been held since the last successful Fits, so no other load can take the same
    // bytes between test and entry.
    reserved_ = CheckedAdd(reserved_, bytes);
    reservation.ledger_ = this;
    reservation.bytes_ = CheckedAdd(reservation.bytes_, bytes);
}

std::uint64_t TMemoryLedger::Reserved() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return reserved_;
}

int TMemoryLedger::Waiting() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return waiting_;
}

void TMemoryLedger::Give(std::uint64_t bytes) noexcept {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // Bounded so that the total cannot wrap below zero.
        reserved_ -= std::min(reserved_, bytes);
    }
    // All are woken, since each waiter compares the total with its own bytes and a single wake
    // could reach one that must go on waiting. The lock is already free, so those woken need not
    // block on this thread.
    released_.notify_all();
}
