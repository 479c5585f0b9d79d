// The worker pool under the picture loads: urgent tasks first, an abandoned task dropped before
// it starts and asked to stop while it runs, a task stuck in a call that never returns replaced
// by a fresh worker, and the pool's end not held up by it.
#include "platform/system/WorkerPool.h"

#include <QtTest>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A gate tasks wait at until the test opens it; shared, so that a task left behind by the
// pool's end still finds it.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    int waiting = 0;

    void Wait() {
        std::unique_lock<std::mutex> guard(lock);
        ++waiting;
        opened.wait(guard, [this] { return open; });
        --waiting;
    }
    void Open() {
        const std::lock_guard<std::mutex> guard(lock);
        open = true;
        opened.notify_all();
    }
    int Waiting() {
        const std::lock_guard<std::mutex> guard(lock);
        return waiting;
    }
};

// What the tasks did, in order.
struct Log {
    std::mutex lock;
    std::vector<int> done;

    void Add(int task) {
        const std::lock_guard<std::mutex> guard(lock);
        done.push_back(task);
    }
    std::vector<int> Done() {
        const std::lock_guard<std::mutex> guard(lock);
        return done;
    }
};

}  // namespace

class TestWorkerPool : public QObject {
    Q_OBJECT
  private slots:
    void urgentTasksRunFirst() {
        TWorkerPool pool(1);
        auto gate = std::make_shared<Gate>();
        auto log = std::make_shared<Log>();
        pool.Submit([gate](const std::stop_token&) { gate->Wait(); }, false);
        QTRY_COMPARE(gate->Waiting(), 1);
        pool.Submit([log](const std::stop_token&) { log->Add(1); }, false);
        pool.Submit([log](const std::stop_token&) { log->Add(2); }, false);
        pool.Submit([log](const std::stop_token&) { log->Add(3); }, true);
        gate->Open();
        QTRY_COMPARE(log->Done().size(), std::size_t{3});
        QCOMPARE(log->Done(), (std::vector<int>{3, 1, 2}));
    }

    // Abandoned before it starts, a task never runs; while it runs, it is asked to stop.
    void abandonedTasks() {
        TWorkerPool pool(1);
        auto gate = std::make_shared<Gate>();
        auto log = std::make_shared<Log>();
        std::stop_source busy = pool.Submit(
            [gate, log](const std::stop_token& stop) {
                gate->Wait();
                log->Add(stop.stop_requested() ? -1 : 1);
            },
            false);
        QTRY_COMPARE(gate->Waiting(), 1);
        std::stop_source queued =
            pool.Submit([log](const std::stop_token&) { log->Add(2); }, false);
        pool.Submit([log](const std::stop_token&) { log->Add(3); }, false);
        pool.Abandon(queued);
        pool.Abandon(busy);
        gate->Open();
        // The third may run first, on the worker that took the abandoned one's place.
        QTRY_COMPARE(log->Done().size(), std::size_t{2});
        std::vector<int> done = log->Done();
        std::sort(done.begin(), done.end());
        QCOMPARE(done, (std::vector<int>{-1, 3}));
    }

    // A task that ignores its stop and never returns (a read from a hung share) holds up
    // nothing once abandoned: the next task runs on a fresh worker, and when it comes back at
    // last, the surplus worker ends.
    void stuckTaskIsReplaced() {
        TWorkerPool pool(1);
        auto gate = std::make_shared<Gate>();
        auto log = std::make_shared<Log>();
        std::stop_source stuck =
            pool.Submit([gate](const std::stop_token&) { gate->Wait(); }, false);
        QTRY_COMPARE(gate->Waiting(), 1);
        pool.Abandon(stuck);
        pool.Submit([log](const std::stop_token&) { log->Add(1); }, true);
        QTRY_COMPARE(log->Done(), std::vector<int>{1});
        pool.Submit([log](const std::stop_token&) { log->Add(2); }, false);
        QTRY_COMPARE(log->Done(), (std::vector<int>{1, 2}));
        QCOMPARE(gate->Waiting(), 1);
        gate->Open();
        QTRY_COMPARE(gate->Waiting(), 0);
        pool.Submit([log](const std::stop_token&) { log->Add(3); }, false);
        QTRY_COMPARE(log->Done(), (std::vector<int>{1, 2, 3}));
        QTRY_COMPARE(pool.Workers(), 1);
    }

    // The pool's end asks its tasks to stop and does not wait for one stuck in a call.
    void endLeavesAStuckWorkerBehind() {
        auto gate = std::make_shared<Gate>();
        auto log = std::make_shared<Log>();
        {
            TWorkerPool pool(2);
            pool.Submit([gate](const std::stop_token&) { gate->Wait(); }, false);
            pool.Submit(
                [log](const std::stop_token& stop) {
                    log->Add(0);  // running: the pool's end finds it at work, not queued
                    std::mutex lock;
                    std::condition_variable_any woken;
                    std::unique_lock<std::mutex> guard(lock);
                    woken.wait(guard, stop, [] { return false; });
                    log->Add(stop.stop_requested() ? 1 : -1);
                },
                false);
            QTRY_COMPARE(gate->Waiting(), 1);
            QTRY_COMPARE(log->Done(), std::vector<int>{0});
        }
        // The stoppable task ends with the pool; the stuck one goes on when released.
        QTRY_COMPARE(log->Done(), (std::vector<int>{0, 1}));
        gate->Open();
        QTRY_COMPARE(gate->Waiting(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "tst_workerpool.moc"
