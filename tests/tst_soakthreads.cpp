// The soak's check of the viewer's threads (tests/soak/SoakThreads.h): the threads counted by
// name from /proc, the pools' bound from the process's CPU affinity, and the judgement of the
// warm-up's threads against the end's.
#include "soak/SoakThreads.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Converts a row's QStringList into the std::string vector that CountThreads takes, keeping order
// and duplicates, since each repeated name stands for one more thread.
std::vector<std::string> Names(const QStringList& list) {
    std::vector<std::string> names;
    for (const QString& name : list) {
        names.push_back(name.toStdString());
    }
    return names;
}

// Gives one entry per thread, so Repeated("lumo-laden", 3) stands for three load workers; zero
// times gives an empty list.
QStringList Repeated(const QString& name, int times) {
    QStringList list;
    for (int i = 0; i < times; ++i) {
        list << name;
    }
    return list;
}

// A viewer's threads at the warm-up: the window's thread, Qt's X event reader, two load workers
// and the check worker.
const QStringList kWarm = {"lumoskop", "QXcbEventQueue", "lumo-laden", "lumo-laden",
                           "lumo-pruefen"};

}  // namespace

// The tests work on the counts CountThreads makes from a list of names. The judgement rows feed it
// made-up lists, so they need no running viewer, while the /proc and affinity tests look at this
// test process itself.
class TestSoakThreads : public QObject {
    Q_OBJECT

  private slots:
    void judgement_data();
    void judgement();
    void namesReadFromProc();
    void namesCountedForTheSummary();
    void coresFromAffinity_data();
    void coresFromAffinity();
};

void TestSoakThreads::judgement_data() {
    // Qt Test runs judgement() once per row; the column names and types here must match its QFETCH
    // calls.
    QTest::addColumn<QStringList>("warm");
    QTest::addColumn<QStringList>("end");
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("hungFileSystems");
    QTest::addColumn<QStringList>("failures");

    // The two threads of kWarm that are not pool workers. A row built on base sets the number of
    // workers outright, while one built on kWarm adds to the three already there.
    const QStringList base = {"lumoskop", "QXcbEventQueue"};
    QTest::newRow("a load worker started after the warm-up")
        << kWarm << (kWarm + QStringList{"lumo-laden"}) << 8 << 0 << QStringList{};
    // The bound reached exactly: 8 load workers and 1 check worker make 9, which still passes.
    QTest::newRow("every load worker of 8 cores and the check worker")
        << kWarm << (base + Repeated("lumo-laden", 8) + QStringList{"lumo-pruefen"}) << 8 << 0
        << QStringList{};
    // Fewer workers at the end than at the warm-up is no failure.
    QTest::newRow("workers that ended")
        << kWarm << (base + QStringList{"lumo-pruefen"}) << 8 << 0 << QStringList{};
    QTest::newRow("one load worker more than 8 cores have")
        << kWarm << (base + Repeated("lumo-laden", 9) + QStringList{"lumo-pruefen"}) << 8 << 0
        << QStringList{"Arbeiter der Pools am Ende: 10, mehr als die höchstens 9"};
    // The bound does not sink below two load workers and the check worker: with one core, kWarm's
    // 3 workers still pass.
    QTest::newRow("one core keeps two load workers") << kWarm << kWarm << 1 << 0 << QStringList{};
    QTest::newRow("a third load worker on one core")
        << kWarm << (kWarm + QStringList{"lumo-laden"}) << 1 << 0
        << QStringList{"Arbeiter der Pools am Ende: 4, mehr als die höchstens 3"};
    // The bound is applied to both counts, so the same excess is reported twice, the warm-up
    // first.
    QTest::newRow("too many workers already at the warm-up")
        << (kWarm + QStringList{"lumo-laden"}) << (kWarm + QStringList{"lumo-laden"}) << 2 << 0
        << QStringList{"Arbeiter der Pools nach dem Aufwärmen: 4, mehr als die höchstens 3",
                       "Arbeiter der Pools am Ende: 4, mehr als die höchstens 3"};
    // One hung file system raises the bound for 2 cores from 3 to 7: 6 load workers and the check
    // worker pass here, and one more fails in the next row.
    QTest::newRow("workers stuck on a hung drive")
        << kWarm << (base + Repeated("lumo-laden", 6) + QStringList{"lumo-pruefen"}) << 2 << 1
        << QStringList{};
    QTest::newRow("one more than a hung drive leaves stuck")
        << kWarm << (base + Repeated("lumo-laden", 7) + QStringList{"lumo-pruefen"}) << 2 << 1
        << QStringList{"Arbeiter der Pools am Ende: 8, mehr als die höchstens 7"};
    QTest::newRow("another thread after the warm-up")
        << kWarm << (kWarm + QStringList{"QThread"}) << 8 << 0
        << QStringList{"Threads außer den Arbeitern der Pools: 2 -> 3"};
    // Both lists hold 5 threads, but the others fall from 2 to 1 while the workers rise from 3 to
    // 4. Neither is a failure, as only growth of the others counts.
    QTest::newRow("a worker in place of another thread")
        << kWarm
        << (QStringList{"lumoskop"} + Repeated("lumo-laden", 3) + QStringList{"lumo-pruefen"}) << 8
        << 0 << QStringList{};
    QTest::newRow("unnamed threads are not the pools'")
        << Repeated("lumoskop", 5) << Repeated("lumoskop", 6) << 8 << 0
        << QStringList{"Threads außer den Arbeitern der Pools: 5 -> 6"};
    // Names are compared whole, not by prefix: lumo-laden2 counts among the others and raises them
    // from 2 to 3.
    QTest::newRow("a name only like a worker's")
        << kWarm << (kWarm + QStringList{"lumo-laden2"}) << 8 << 0
        << QStringList{"Threads außer den Arbeitern der Pools: 2 -> 3"};
    QTest::newRow("both faults at once")
        << kWarm
        << (base + QStringList{"QThread"} + Repeated("lumo-laden", 3) + QStringList{"lumo-pruefen"})
        << 1 << 0
        << QStringList{"Threads außer den Arbeitern der Pools: 2 -> 3",
                       "Arbeiter der Pools am Ende: 4, mehr als die höchstens 3"};
}

void TestSoakThreads::judgement() {
    QFETCH(QStringList, warm);
    QFETCH(QStringList, end);
    QFETCH(int, cores);
    QFETCH(int, hungFileSystems);
    QFETCH(QStringList, failures);
    const soak::ThreadCounts warmCounts = soak::CountThreads(Names(warm));
    const soak::ThreadCounts endCounts = soak::CountThreads(Names(end));
    QCOMPARE(warmCounts.total, static_cast<int>(warm.size()));
    QCOMPARE(endCounts.workers + endCounts.others, endCounts.total);
    // The two pool names together must account for every worker, so no other name may be counted
    // as one.
    QCOMPARE(soak::Named(endCounts, "lumo-laden") + soak::Named(endCounts, "lumo-pruefen"),
             endCounts.workers);
    // The messages are compared as a list, so their wording and their order both matter: growth of
    // the other threads comes before the pools' excess at the end.
    QStringList found;
    for (const std::string& failure :
         soak::JudgeThreads(warmCounts, endCounts, soak::MostWorkers(cores, hungFileSystems))) {
        found << QString::fromStdString(failure);
    }
    QCOMPARE(found, failures);
}

// Threads of this process named as the pools name theirs are found in /proc by those names.
void TestSoakThreads::namesReadFromProc() {
    const soak::ThreadCounts before = soak::CountThreads(soak::ThreadNames(getpid()));
    QVERIFY(before.total >= 1);
    QCOMPARE(before.workers, 0);

    std::mutex mutex;
    std::condition_variable changed;
    // Both named and release are read and written under the mutex once the threads run.
    int named = 0;
    bool release = false;
    std::vector<std::thread> threads;
    for (const char* name : {"lumo-laden", "lumo-laden", "lumo-pruefen"}) {
        // The name is captured by copy because the loop variable changes with each round while the
        // threads are still starting.
        threads.emplace_back([&, name] {
            // A thread names itself before it counts itself, so once named is 3 all three names
            // can be read from /proc.
            pthread_setname_np(pthread_self(), name);
            std::unique_lock lock(mutex);
            ++named;
            // The test and the threads wait on the same condition variable, so waking just one
            // waiter could pick a thread that is still waiting for release.
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
    }
    {
        std::unique_lock lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(10), [&] { return named == 3; }));
    }
    // The threads are held in their wait until release is set, so all three are alive while /proc
    // is read.
    const soak::ThreadCounts during = soak::CountThreads(soak::ThreadNames(getpid()));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Compared only after the joins: a failing QCOMPARE returns at once, and destroying a
    // std::thread that is still joinable ends the program.
    QCOMPARE(during.workers, 3);
    QCOMPARE(during.others, before.others);
    QCOMPARE(during.total, before.total + 3);
    QCOMPARE(soak::Named(during, "lumo-laden"), 2);
    // The number lies above the largest process ID Linux gives out, so no such process exists, and
    // the answer is an empty list.
    QVERIFY(soak::ThreadNames(999999999).empty());
}

void TestSoakThreads::namesCountedForTheSummary() {
    // The summary is sorted by name, whatever the order of the input, and no threads give an empty
    // string.
    QCOMPARE(soak::NamesCounted(soak::CountThreads({"b", "lumo-laden", "a", "lumo-laden"})),
             std::string("a 1, b 1, lumo-laden 2"));
    QCOMPARE(soak::NamesCounted(soak::CountThreads({})), std::string());
    QCOMPARE(soak::Named(soak::CountThreads({"Thread (pooled)", "a", "Thread (pooled)"}),
                         soak::kQtPoolThreadName),
             2);
    QCOMPARE(soak::Named(soak::CountThreads({"a"}), soak::kQtPoolThreadName), 0);
}

void TestSoakThreads::coresFromAffinity_data() {
    QTest::addColumn<int>("cores");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
}

// The count follows the affinity of the process's main thread (this test's own thread).
void TestSoakThreads::coresFromAffinity() {
    // The test runs on the main thread, whose thread ID equals the process ID, so the affinity set
    // with 0 (the calling thread) is the one looked up by getpid().
    QFETCH(int, cores);
    cpu_set_t all;
    CPU_ZERO(&all);
    QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
    // The process may already be confined to fewer cores than the row needs, and the test narrows
    // only within that set.
    if (CPU_COUNT(&all) < cores) {
        QSKIP("weniger Kerne erlaubt als die Zeile braucht");
    }
    cpu_set_t some;
    CPU_ZERO(&some);
    // Takes the lowest-numbered allowed cores, which need not start at 0 or be adjacent: with 2, 5
    // and 7 allowed, the row "two" picks 2 and 5.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &some);
            ++taken;
        }
    }
    QCOMPARE(sched_setaffinity(0, sizeof some, &some), 0);
    const int found = soak::UsableCoresOf(getpid());
    // The full set is restored before the result is compared, since a failing comparison returns
    // and would leave the later rows with too few cores.
    QCOMPARE(sched_setaffinity(0, sizeof all, &all), 0);
    QCOMPARE(found, cores);
    // With the old affinity back, the count must follow it up again, so it cannot be a value kept
    // from the first call.
    QCOMPARE(soak::UsableCoresOf(getpid()), CPU_COUNT(&all));
}

QTEST_APPLESS_MAIN(TestSoakThreads)
#include "tst_soakthreads.moc"
