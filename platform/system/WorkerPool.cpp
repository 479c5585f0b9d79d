#include "platform/system/WorkerPool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Task {
    std::function<void(const std::stop_token&)> work;
    std::stop_source stop;
    TTaskPlace place;
};

// A task on a worker now. Once abandoned it no longer counts against the pool's size; while it
// has not returned, it holds back the tasks of its file and counts against its file system.
struct Running {
    std::stop_source stop;
    TTaskPlace place;
    std::optional<Clock::time_point> abandoned;
};

}  // namespace

// Shared with every worker, so that a worker left behind at the pool's end still has it.
struct TWorkerPool::State : std::enable_shared_from_this<TWorkerPool::State> {
    std::mutex lock;
    std::condition_variable wake;      // a task may run, or the pool ends
    std::condition_variable finished;  // a worker ended
    std::deque<Task> queue;
    std::vector<Running> running;
    int size = 1;
    TWorkerPool::TScheduling scheduling = TWorkerPool::TScheduling::Batch;
    std::string threadName;
    int workers = 0;
    int idle = 0;
    bool ending = false;

    // Busy workers whose task has not been abandoned: those that count against the size.
    int Working() const {
        return static_cast<int>(std::count_if(running.begin(), running.end(), [](const Running& r) {
            return !r.abandoned && !r.stop.stop_requested();
        }));
    }
    int Stuck() const { return static_cast<int>(running.size()) - Working(); }

    // Whether a task of place waits behind abandoned tasks that have not returned: one of its
    // own file abandoned by fileBefore, or as many of its file system as may stay, each
    // abandoned by fileSystemBefore.
    bool Behind(const TTaskPlace& place, Clock::time_point fileBefore,
                Clock::time_point fileSystemBefore) const {
        int ofFileSystem = 0;
        for (const Running& r : running) {
            if (!r.abandoned) {
                continue;
            }
            if (!place.file.empty() && r.place.file == place.file && *r.abandoned <= fileBefore) {
                return true;
            }
            ofFileSystem +=
                r.place.fileSystem == place.fileSystem && *r.abandoned <= fileSystemBefore ? 1 : 0;
        }
        return ofFileSystem >= TWorkerPool::kMaxStuckPerFileSystem;
    }

    // Whether a queued task waits: behind its own file's abandoned read however briefly (no
    // second read beside it), behind its file system's only once those have been away for
    // kStuckAfterMs (tasks abandoned together, as the preparations are, end at their next chunk
    // or row and count for nothing).
    bool HeldBack(const TTaskPlace& place) const {
        return Behind(place, Clock::time_point::max(),
                      Clock::now() - std::chrono::milliseconds(TWorkerPool::kStuckAfterMs));
    }

    std::deque<Task>::iterator FirstRunnable() {
        return std::find_if(queue.begin(), queue.end(),
                            [this](const Task& task) { return !HeldBack(task.place); });
    }

    // Starts as many workers as the runnable tasks need beyond the idle ones, within the size,
    // and wakes the idle ones. An idle worker just woken still counts as idle until it takes its
    // task, and takes one runnable task: so the tasks it will take are not counted twice.
    void StartWorkersLocked() {
        const int runnable =
            static_cast<int>(std::count_if(queue.begin(), queue.end(), [this](const Task& task) {
                return !HeldBack(task.place);
            }));
        const int wanted = std::min(runnable, size - Working());
        // A worker counts as idle from its start until it takes its first task. It waits for
        // the lock held here, so it is counted before it runs.
        for (int started = idle; started < wanted; ++started) {
            std::thread(RunWorker, shared_from_this()).detach();
            ++workers;
            ++idle;
        }
        if (runnable > 0) {
            wake.notify_all();
        }
    }

    static void RunWorker(const std::shared_ptr<State>& state);
};

TWorkerPool::TWorkerPool(int workers, TScheduling scheduling, std::string threadName)
    : state_(std::make_shared<State>()) {
    state_->size = workers < 1 ? 1 : workers;
    state_->scheduling = scheduling;
    state_->threadName = std::move(threadName);
}

TWorkerPool::~TWorkerPool() {
    std::unique_lock<std::mutex> guard(state_->lock);
    state_->ending = true;
    for (Task& task : state_->queue) {
        task.stop.request_stop();
    }
    state_->queue.clear();
    for (Running& task : state_->running) {
        task.stop.request_stop();
    }
    state_->wake.notify_all();
    // Those that still run end soon, or are stuck in a call, which the wait does not outlast.
    state_->finished.wait_for(guard, std::chrono::milliseconds(kWaitMsAtEnd),
                              [this] { return state_->workers == 0; });
}

std::stop_source TWorkerPool::Submit(std::function<void(const std::stop_token&)> work, bool urgent,
                                     TTaskPlace place) {
    Task task{std::move(work), std::stop_source(), std::move(place)};
    std::stop_source stop = task.stop;
    const std::lock_guard<std::mutex> guard(state_->lock);
    if (urgent) {
        state_->queue.push_front(std::move(task));
    } else {
        state_->queue.push_back(std::move(task));
    }
    state_->StartWorkersLocked();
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
    for (Running& running : state_->running) {
        if (running.stop == task && !running.abandoned) {
            running.abandoned = Clock::now();
        }
    }
    state_->StartWorkersLocked();
}

bool TWorkerPool::Stalled(const TTaskPlace& place, std::chrono::milliseconds since) const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    const Clock::time_point before = Clock::now() - since;
    return state_->Behind(place, before, before);
}

int TWorkerPool::Workers() const {
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->workers;
}

void TWorkerPool::State::RunWorker(const std::shared_ptr<State>& state) {
    // A batch thread: the user-interface thread, when it wakes, always takes the core from it,
    // and it never takes a core from the user-interface thread; yet it keeps its fair share, so
    // that a display waiting for it is not held up by other programs.
    if (state->scheduling == TWorkerPool::TScheduling::Batch) {
        sched_param parameters{};
        (void)::sched_setscheduler(0, SCHED_BATCH, &parameters);
    }
    (void)::pthread_setname_np(::pthread_self(), state->threadName.substr(0, 15).c_str());
    std::unique_lock<std::mutex> guard(state->lock);
    --state->idle;  // counted as idle since it was started
    for (;;) {
        // More workers than the size besides the stuck ones (this one took a stuck one's place,
        // which has come back): the surplus ends.
        if (state->ending || state->workers - state->Stuck() > state->size) {
            break;
        }
        const auto next =
            state->Working() < state->size ? state->FirstRunnable() : state->queue.end();
        if (next == state->queue.end()) {
            ++state->idle;
            state->wake.wait(guard);
            --state->idle;
            continue;
        }
        Task task = std::move(*next);
        state->queue.erase(next);
        state->running.push_back(Running{task.stop, task.place, std::nullopt});
        guard.unlock();
        task.work(task.stop.get_token());
        task.work = nullptr;  // what it holds goes before the next task
        guard.lock();
        std::erase_if(state->running,
                      [&](const Running& running) { return running.stop == task.stop; });
        // Back from an abandoned task: those waiting behind it may run now.
        state->StartWorkersLocked();
    }
    --state->workers;
    state->finished.notify_all();
}
