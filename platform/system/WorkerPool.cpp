#include "platform/system/WorkerPool.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Task {
    std::function<void(const std::stop_token&)> work;
    std::stop_source stop;
};

}  // namespace

// Shared with every worker, so that a worker left behind at the pool's end still has it.
struct TWorkerPool::State {
    std::mutex lock;
    std::condition_variable wake;      // a task was queued, or the pool ends
    std::condition_variable finished;  // a worker ended
    std::deque<Task> queue;
    // The stop sources of the tasks running now, one per busy worker.
    std::vector<std::stop_source> running;
    int size = 1;
    TWorkerPool::TScheduling scheduling = TWorkerPool::TScheduling::Batch;
    int workers = 0;
    int idle = 0;
    bool ending = false;

    // Busy workers whose task has not been abandoned: those that count against the size.
    int Working() const {
        int working = 0;
        for (const std::stop_source& task : running) {
            working += task.stop_requested() ? 0 : 1;
        }
        return working;
    }
};

namespace {

void RunWorker(const std::shared_ptr<TWorkerPool::State>& state);

}  // namespace

TWorkerPool::TWorkerPool(int workers, TScheduling scheduling) : state_(std::make_shared<State>()) {
    state_->size = workers < 1 ? 1 : workers;
    state_->scheduling = scheduling;
}

TWorkerPool::~TWorkerPool() {
    std::unique_lock<std::mutex> guard(state_->lock);
    state_->ending = true;
    for (Task& task : state_->queue) {
        task.stop.request_stop();
    }
    state_->queue.clear();
    for (std::stop_source& task : state_->running) {
        task.request_stop();
    }
    state_->wake.notify_all();
    // Those that still run end soon, or are stuck in a call, which the wait does not outlast.
    state_->finished.wait_for(guard, std::chrono::milliseconds(kWaitMsAtEnd),
                              [this] { return state_->workers == 0; });
}

std::stop_source TWorkerPool::Submit(std::function<void(const std::stop_token&)> work,
                                     bool urgent) {
    Task task{std::move(work), std::stop_source()};
    std::stop_source stop = task.stop;
    const std::lock_guard<std::mutex> guard(state_->lock);
    if (urgent) {
        state_->queue.push_front(std::move(task));
    } else {
        state_->queue.push_back(std::move(task));
    }
    if (state_->idle == 0 && state_->Working() < state_->size &&
        state_->workers < state_->size + kMaxStuckWorkers) {
        StartWorkerLocked();
    }
    state_->wake.notify_one();
    return stop;
}

void TWorkerPool::Abandon(std::stop_source& task) {
    if (!task.stop_possible()) {
        return;
    }
    task.request_stop();
    const std::lock_guard<std::mutex> guard(state_->lock);
    // Dropped from the queue when it has not started.
    std::erase_if(state_->queue, [&](const Task& queued) { return queued.stop == task; });
    if (!state_->queue.empty() && state_->idle == 0 && state_->Working() < state_->size &&
        state_->workers < state_->size + kMaxStuckWorkers) {
        StartWorkerLocked();
    }
}

int TWorkerPool::Workers() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->workers;
}

void TWorkerPool::StartWorkerLocked() {
    ++state_->workers;
    std::thread(RunWorker, state_).detach();
}

namespace {

void RunWorker(const std::shared_ptr<TWorkerPool::State>& state) {
    // A batch thread: the user-interface thread, when it wakes, always takes the core from it,
    // and it never takes a core from the user-interface thread; yet it keeps its fair share, so
    // that a display waiting for it is not held up by other programs.
    if (state->scheduling == TWorkerPool::TScheduling::Batch) {
        sched_param parameters{};
        (void)::sched_setscheduler(0, SCHED_BATCH, &parameters);
    }
    std::unique_lock<std::mutex> guard(state->lock);
    for (;;) {
        ++state->idle;
        state->wake.wait(guard, [&] { return state->ending || !state->queue.empty(); });
        --state->idle;
        // More workers than the size (one took a stuck one's place, which has come back): the
        // surplus ends.
        if (state->ending || state->Working() >= state->size) {
            break;
        }
        Task task = std::move(state->queue.front());
        state->queue.pop_front();
        state->running.push_back(task.stop);
        guard.unlock();
        task.work(task.stop.get_token());
        task.work = nullptr;  // what it holds goes before the next task
        guard.lock();
        std::erase_if(state->running,
                      [&](const std::stop_source& running) { return running == task.stop; });
        if (state->workers > state->size) {
            break;  // it took a stuck worker's place, and that one has come back
        }
    }
    --state->workers;
    state->finished.notify_all();
    if (!state->ending && !state->queue.empty()) {
        state->wake.notify_one();
    }
}

}  // namespace
