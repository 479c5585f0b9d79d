// The worker pool under the picture loads: urgent tasks first, a burst run at once, an abandoned
// task dropped before it starts and asked to stop while it runs, a task stuck in a call that
// never returns replaced by a fresh worker, the threads left in such calls bounded per file system
// while other files and drives are served, and the pool's end not held up by them.
#include "platform/system/WorkerPool.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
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

    // A burst after an idle spell runs at once: one idle worker does not take the whole burst
    // on its own while the pool may have more.
    void burstAfterIdleRunsAtOnce_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("earlier");  // tasks run to their end before the burst
        QTest::addColumn<int>("burst");
        QTest::newRow("fresh pool") << 8 << 0 << 7;
        QTest::newRow("one idle worker") << 8 << 1 << 7;
        QTest::newRow("two idle workers") << 8 << 2 << 8;
        QTest::newRow("more than the size") << 4 << 1 << 9;
    }
    void burstAfterIdleRunsAtOnce() {
        QFETCH(int, size);
        QFETCH(int, earlier);
        QFETCH(int, burst);
        TWorkerPool pool(size);
        auto log = std::make_shared<Log>();
        for (int i = 0; i < earlier; ++i) {
            pool.Submit([log, i](const std::stop_token&) { log->Add(i); }, false);
        }
        QTRY_COMPARE(log->Done().size(), std::size_t(earlier));
        QTRY_COMPARE(pool.Workers(), earlier);  // idle now, waiting for work
        auto gate = std::make_shared<Gate>();
        for (int i = 0; i < burst; ++i) {
            pool.Submit([gate](const std::stop_token&) { gate->Wait(); }, false);
        }
        const int atOnce = std::min(size, burst);
        QTRY_COMPARE(gate->Waiting(), atOnce);
        QCOMPARE(pool.Workers(), atOnce);
        gate->Open();
        QTRY_COMPARE(gate->Waiting(), 0);
    }

    // A file whose abandoned read has not come back is not read a second time beside it: its
    // next task waits behind it however often it is asked for, while the other files of its
    // drive are served; once the read returns, the waiting task runs.
    void hungFileAskedOftenHoldsOneWorker() {
        TWorkerPool pool(2);
        auto hung = std::make_shared<Gate>();
        auto log = std::make_shared<Log>();
        const TTaskPlace hungFile{7, "/mnt/netz/Urlaub/IMG_0003.JPG"};
        for (int visit = 0; visit < 30; ++visit) {
            std::stop_source task =
                pool.Submit([hung](const std::stop_token&) { hung->Wait(); }, true, hungFile);
            if (visit == 0) {
                QTRY_COMPARE(hung->Waiting(), 1);
            }
            pool.Abandon(task);
            pool.Submit([log, visit](const std::stop_token&) { log->Add(visit); }, true,
                        {7, "/mnt/netz/Urlaub/IMG_0002.JPG"});
            QTRY_COMPARE(log->Done().size(), std::size_t(visit + 1));
        }
        QCOMPARE(hung->Waiting(), 1);
        QVERIFY(pool.Workers() <= 3);  // at most the pool's two and the one in the hung read
        QVERIFY(pool.Stalled(hungFile, std::chrono::milliseconds(0)));
        QVERIFY(!pool.Stalled({7, "/mnt/netz/Urlaub/IMG_0002.JPG"}, std::chrono::milliseconds(0)));
        QVERIFY(!pool.Stalled(hungFile, std::chrono::hours(1)));  // not yet for long

        pool.Submit([log](const std::stop_token&) { log->Add(100); }, true, hungFile);
        pool.Submit([log](const std::stop_token&) { log->Add(200); }, false,
                    {7, "/mnt/netz/Urlaub/IMG_0004.JPG"});
        QTRY_COMPARE(log->Done().size(), std::size_t(31));  // a later file passes the held one
        QCOMPARE(log->Done().back(), 200);
        hung->Open();
        QTRY_COMPARE(log->Done().back(), 100);
        QTRY_COMPARE(pool.Workers(), 2);
    }

    // Reads left hanging on one drive keep at most a bound of threads; that drive's further tasks
    // wait, every other drive's run, and when a hung read returns the drive's next task runs.
    void stuckThreadsBoundedPerFileSystem() {
        TWorkerPool pool(2);
        auto hung = std::make_shared<Gate>();
        auto log = std::make_shared<Log>();
        const int bound = TWorkerPool::kMaxStuckPerFileSystem;
        const TTaskPlace sameDrive{7, "/mnt/netz/IMG_0001.JPG"};
        const auto stuckAfter = std::chrono::milliseconds(TWorkerPool::kStuckAfterMs);
        for (int i = 0; i < bound + 3; ++i) {
            std::stop_source task =
                pool.Submit([hung](const std::stop_token&) { hung->Wait(); }, true,
                            {7, "/mnt/netz/hung" + std::to_string(i) + ".jpg"});
            if (i < bound) {
                QTRY_COMPARE(hung->Waiting(), i + 1);
            }
            pool.Abandon(task);
            if (i == bound - 1) {
                // Away long enough to count as hung: the drive's bound is reached.
                QTRY_VERIFY(pool.Stalled(sameDrive, stuckAfter));
            }
        }
        QVERIFY(!pool.Stalled(sameDrive, std::chrono::hours(1)));  // not yet for that long
        pool.Submit([log](const std::stop_token&) { log->Add(1); }, true, sameDrive);
        pool.Submit([log](const std::stop_token&) { log->Add(2); }, true, {3, "/home/a/b.jpg"});
        pool.Submit([log](const std::stop_token&) { log->Add(3); }, false, {});
        QTRY_COMPARE(log->Done().size(), std::size_t{2});
        std::vector<int> done = log->Done();
        std::sort(done.begin(), done.end());
        QCOMPARE(done, (std::vector<int>{2, 3}));
        QCOMPARE(hung->Waiting(), bound);  // the three after the bound never started
        QCOMPARE(pool.Workers(), 2 + bound);
        hung->Open();
        QTRY_COMPARE(log->Done().size(), std::size_t{3});
        QCOMPARE(log->Done().back(), 1);
        QTRY_COMPARE(pool.Workers(), 2);
    }

    // Tasks abandoned together and ending at their next chunk or row, as the preparations are
    // when a display is asked for, do not count as hung: the display's load on their drive runs
    // at once.
    void tasksAbandonedTogetherHoldNothing() {
        TWorkerPool pool(8);
        auto busy = std::make_shared<Gate>();
        auto log = std::make_shared<Log>();
        std::vector<std::stop_source> preparations;
        preparations.reserve(7);
        for (int i = 0; i < 7; ++i) {
            preparations.push_back(
                pool.Submit([busy](const std::stop_token&) { busy->Wait(); }, false,
                            {7, "/home/anna/Bilder/" + std::to_string(i) + ".jpg"}));
        }
        QTRY_COMPARE(busy->Waiting(), 7);
        for (std::stop_source& preparation : preparations) {
            pool.Abandon(preparation);
        }
        pool.Submit([log](const std::stop_token&) { log->Add(1); }, true,
                    {7, "/home/anna/Bilder/IMG_0009.JPG"});
        QTRY_COMPARE(log->Done(), std::vector<int>{1});
        busy->Open();
        QTRY_COMPARE(busy->Waiting(), 0);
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
