// The program's start as main runs it: StartQt, then the application object. The memory policy
// must hold before the first thread exists. A thread's first block ties it to a heap; a thread
// that Qt starts for the whole run (on X11 the event reader, started while QApplication is
// made) took one of its own before the one-heap rule, and later threads (the picture store's
// workers) were lent that heap in turn, where the free pages at its top stayed resident through
// the idle release. So this test runs on a real X server (CTest starts it under xvfb-run), where
// Qt's own thread exists; the offscreen platform starts none.
#include "app/StartUp.h"
#include "platform/components/Application.h"
#include "platform/components/MemoryPolicy.h"
#include "support/TestSupport.h"

#include <cstring>
#include <memory>
#include <thread>

#include <QGuiApplication>
#include <QtTest>

namespace {

// Where the blocks are shown to the world, so that the compiler keeps them.
char* volatile seen;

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
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The release as the idle timer runs it, on a clock of the test's, without waiting.
        std::int64_t now = 0;
        TIdleRelease idle([&now] { return now; });
        idle.NoteActivity();
        now += TIdleRelease::kIdleMs;
        idle.Check();
        QCOMPARE(idle.Releases(), 1);
        const long after = ProcStatusKb("RssAnon:");
        // Each worker wrote and freed 20,480 KiB; at most a few MB stay.
        QVERIFY2(after - before < 4096,
                 qPrintable(QStringLiteral("%1 -> %2 KiB").arg(before).arg(after)));
    }
};

int main(int argc, char** argv) {
    const auto qt = StartQt(argv[0]);
    TApplication application;
    TestStartUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
