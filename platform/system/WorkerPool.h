// A long-lived pool of worker threads that run tasks from one queue, urgent ones first, each with
// a stop source of its own. A worker stuck in a call that never returns (a read from a hung
// network share) holds up neither the queue nor the pool's end: once its task is abandoned, a
// fresh worker takes its place, and the pool's end leaves it behind. The threads left in such
// calls are bounded per file system, so a hung drive never starves the files of other drives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

// Where a task reads: the file system (its device number; 0 when none or unknown) and the file.
// Tasks of a file whose abandoned read has not returned wait behind it, rather than start a
// second read that would hang the same way.
struct TTaskPlace {
    std::uint64_t fileSystem = 0;
    std::string file;
};

class TWorkerPool {
  public:
    // How its threads are scheduled: batch threads (SCHED_BATCH) never take a core from the
    // user-interface thread, yet keep their fair share; short tasks that a display waits for
    // (a stat) run as ordinary threads, which wake at once.
    enum class TScheduling { Batch, Ordinary };
    // Runs up to workers tasks at a time on threads named threadName (at most 15 bytes, as the
    // system shows it). Create and destroy on one thread.
    explicit TWorkerPool(int workers, TScheduling scheduling = TScheduling::Batch,
                         std::string threadName = "lumo-arbeit");
    // Asks every task to stop and waits up to kWaitMsAtEnd for the workers; those still inside a
    // call that has not returned are left to end with the process.
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    static constexpr int kWaitMsAtEnd = 300;
    // At most this many abandoned tasks of one file system that have not returned for
    // kStuckAfterMs keep their workers; further tasks of that file system wait until one of them
    // comes back. (A read of a working drive returns its chunk well within that time.)
    static constexpr int kMaxStuckPerFileSystem = 4;
    static constexpr int kStuckAfterMs = 250;

    // Queues work, before every queued task when urgent is set (so of two urgent tasks the newer
    // runs first), else behind all. A worker is started whenever the queued tasks that may run
    // outnumber the idle workers, up to the pool's size. The work runs on a worker with the stop
    // token of the returned source; requesting a stop (Abandon) before it starts drops it, and
    // while it runs asks it to end early. The work must catch its own errors.
    std::stop_source Submit(std::function<void(const std::stop_token&)> work, bool urgent,
                            TTaskPlace place = {});
    // Requests the stop of a task and lets a fresh worker take the place of its own while it
    // ends, so that an abandoned task never holds up the next one.
    void Abandon(std::stop_source& task);

    // True when a task of place would wait now behind abandoned tasks that have not come back
    // for since at least: one of its own file, or as many of its file system as may stay. Its
    // drive does not answer.
    bool Stalled(const TTaskPlace& place, std::chrono::milliseconds since) const;

    // Workers alive now, stuck ones included (for the tests).
    int Workers() const;

    // What the pool shares with its workers.
    struct State;

  private:
    std::shared_ptr<State> state_;
};
