// A long-lived pool of worker threads that run tasks from one queue, urgent ones first, each with
// a stop source of its own. A worker stuck in a call that never returns (a read from a hung
// network share) holds up neither the queue nor the pool's end: once its task is abandoned, a
// fresh worker takes its place, and the pool's end leaves it behind.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

class TWorkerPool {
  public:
    // How its threads are scheduled: batch threads (SCHED_BATCH) never take a core from the
    // user-interface thread, yet keep their fair share; short tasks that a display waits for
    // (a stat) run as ordinary threads, which wake at once.
    enum class TScheduling { Batch, Ordinary };
    // Runs up to workers tasks at a time. Create and destroy on one thread.
    explicit TWorkerPool(int workers, TScheduling scheduling = TScheduling::Batch);
    // Asks every task to stop and waits up to waitMs for the workers; those still inside a call
    // that has not returned are left to end with the process.
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    static constexpr int kWaitMsAtEnd = 300;
    // At most this many workers beyond the pool's size, for those stuck in abandoned tasks.
    static constexpr int kMaxStuckWorkers = 16;

    // Queues work, before every task that is not urgent when urgent is set, else behind all.
    // The work runs on a worker with the stop token of the returned source; requesting a stop
    // (Abandon) before it starts drops it, and while it runs asks it to end early. The work
    // must catch its own errors.
    std::stop_source Submit(std::function<void(const std::stop_token&)> work, bool urgent);
    // Requests the stop of a task and lets a fresh worker take the place of its own while it
    // ends, so that an abandoned task never holds up the next one.
    void Abandon(std::stop_source& task);

    // Workers alive now (for the tests).
    int Workers() const;

    // What the pool shares with its workers.
    struct State;

  private:
    void StartWorkerLocked();
    std::shared_ptr<State> state_;
};
