// The program's start as main runs it: StartQt, then the application object. The memory policy
// must hold before the first thread exists. A thread's first block ties it to a heap; a thread
// that Qt starts for the whole run (the X event reader) took one of its own before the one-heap
// rule, and later threads (the decode ahead's workers) were lent that heap in turn, where the
// free pages at its top stayed resident through the idle release. The offscreen platform starts
// no such thread, so main starts one in its place.
#include "app/StartUp.h"
#include "platform/Application.h"
#include "platform/Dispatch.h"
#include "support/TestSupport.h"

#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include <QtTest>

namespace {

// Where the blocks are shown to the world, so that the compiler keeps them.
char* volatile seen;

// A thread of the platform's: it allocates as it starts and runs until the program ends.
class PlatformThread {
  public:
    // Returns once the thread has allocated.
    PlatformThread() {
        std::promise<void> started;
        std::future<void> allocated = started.get_future();
        thread_ = std::thread([&started, ended = end_.get_future()] {
            const auto block = std::make_unique<char[]>(64);
            seen = block.get();
            started.set_value();
            ended.wait();
        });
        allocated.wait();
    }
    ~PlatformThread() {
        end_.set_value();
        thread_.join();
    }
    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;

  private:
    std::promise<void> end_;
    std::thread thread_;
};

}  // namespace

class TestStartUp : public QObject {
    Q_OBJECT

  private slots:
    // Workers' freed picture memory goes back to the system once the program is idle. Two
    // workers one after the other, as the decode ahead starts one per preparation: heaps are
    // lent to new threads in turn.
    void workerMemoryGoesBackWhenIdle() {
        constexpr std::size_t kBlock = std::size_t{20} << 20;
        const long before = ProcStatusKb("RssAnon:");
        for (int i = 0; i < 2; ++i) {
            std::thread([] {
                const auto block = std::make_unique<char[]>(kBlock);
                std::memset(block.get(), 1, kBlock);
                seen = block.get();
            }).join();
        }
        const int releases = Application->FreedMemoryReleases();
        Dispatch([] {});
        QTRY_VERIFY_WITH_TIMEOUT(Application->FreedMemoryReleases() > releases,
                                 TApplication::kIdleMsBeforeRelease + 5000);
        const long after = ProcStatusKb("RssAnon:");
        // Each worker wrote and freed 20,480 KiB; at most a few MB stay.
        QVERIFY2(after - before < 4096,
                 qPrintable(QStringLiteral("%1 -> %2 KiB").arg(before).arg(after)));
    }
};

int main(int argc, char** argv) {
    const auto qt = StartQt(argv[0]);
    const PlatformThread platformThread;
    TApplication application;
    TestStartUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
