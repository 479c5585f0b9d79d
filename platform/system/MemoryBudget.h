// The memory the program may use: the least of its control group's headroom, its address-space
// limit's and the system's MemAvailable, read from the kernel's files; a cached copy of that
// figure for the user-interface thread; and the ledger in which loads reserve what they are about
// to allocate, so that together they never ask for more than the figure allows.
#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

// No address-space limit (RLIM_INFINITY).
constexpr std::uint64_t kNoAddressLimit = ~std::uint64_t{0};

// The bytes the program may still use, read from the files under root ("/" for the system; tests
// give a folder holding proc/ and sys/fs/cgroup/ of their own): the least of
//  - the headroom of every memory control group from the process's own (proc/self/cgroup, found
//    through proc/self/mountinfo) up to its hierarchy's root that has a limit: v2 memory.max less
//    memory.current, v1 memory.limit_in_bytes less memory.usage_in_bytes, each less the page
//    cache the kernel can drop (memory.stat: v2 file less shmem, v1 total_cache less total_shmem);
//  - addressLimit less the process's address space (proc/self/statm), unless kNoAddressLimit;
//  - MemAvailable of proc/meminfo.
// A file missing, too long or not understood adds nothing; nullopt when no part was known.
// Raises nothing.
std::optional<std::uint64_t> UsableMemoryBytes(const QByteArray& root, std::uint64_t addressLimit);

// The figure for this process now (RLIMIT_AS from getrlimit), also kept as the cached figure.
// Reads files: call it on a worker, never on the user-interface thread once it shows pictures.
std::optional<std::uint64_t> RefreshUsableMemory();
// The figure as last refreshed (nullopt before the first refresh); reads no file, so that the
// user-interface thread may ask.
std::optional<std::uint64_t> CachedUsableMemory();

// A load's promise not to allocate more than it reserved, in the ledger it was taken from; gives
// the bytes back when it goes. Move-only.
class TMemoryLedger;
class TMemoryReservation {
  public:
    TMemoryReservation() = default;
    TMemoryReservation(TMemoryReservation&& other) noexcept;
    TMemoryReservation& operator=(TMemoryReservation&& other) noexcept;
    TMemoryReservation(const TMemoryReservation&) = delete;
    TMemoryReservation& operator=(const TMemoryReservation&) = delete;
    ~TMemoryReservation();

    std::uint64_t Bytes() const { return bytes_; }

  private:
    friend class TMemoryLedger;
    void Release() noexcept;
    TMemoryLedger* ledger_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// Raised by TMemoryLedger::Reserve when a preparation does not fit, and when a waiting display's
// stop is requested: the load ends as abandoned.
struct ReservationAbandoned {};

// Whose load reserves: a preparation gives way, a display's load waits for the others.
enum class TReservationKind { Preparation, Display };

// The reservations of every load of the process, against the usable figure read from root.
class TMemoryLedger {
  public:
    // The figure is read from the files under root ("/": the system's, with this process's
    // RLIMIT_AS; tests give a folder of their own).
    explicit TMemoryLedger(QByteArray root = "/");
    TMemoryLedger(const TMemoryLedger&) = delete;
    TMemoryLedger& operator=(const TMemoryLedger&) = delete;

    // The one ledger of the process, over the system's figure.
    static TMemoryLedger& Process();

    // Adds bytes to reservation (made by this ledger, or empty) when they fit: the figure read
    // afresh less what the other reservations hold. A preparation that does not fit raises
    // ReservationAbandoned. A display's load waits until no other reservation is held (a stop
    // requested of stop raises ReservationAbandoned), gives the memory manager's free memory
    // back (ReturnFreedMemory), reads the figure again, and raises EOutOfMemory(bytes, fileName)
    // when it still does not fit. An unknown figure lets everything fit.
    void Reserve(TMemoryReservation& reservation, std::uint64_t bytes, TReservationKind kind,
                 const QByteArray& fileName, const std::stop_token& stop);

    // What all reservations hold, and how many loads wait for memory now (tests).
    std::uint64_t Reserved() const;
    int Waiting() const;

  private:
    friend class TMemoryReservation;
    void Give(std::uint64_t bytes) noexcept;
    std::optional<std::uint64_t> Figure() const;
    // Whether bytes more fit beside what the others hold; own is what the reservation holds.
    bool Fits(std::uint64_t bytes, std::uint64_t own,
              const std::optional<std::uint64_t>& figure) const;

    const QByteArray root_;
    mutable std::mutex lock_;
    std::condition_variable_any released_;
    std::uint64_t reserved_ = 0;
    int waiting_ = 0;
};
