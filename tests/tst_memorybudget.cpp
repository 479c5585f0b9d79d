// What the viewer may use of memory: the figure from control groups (v2 and v1, at the process's
// level or above, without a limit, page cache discounted, files broken or missing), from an
// address-space limit and from MemAvailable, each carried through to how many pictures are
// prepared ahead and to the decoder's bound; and the ledger that keeps the loads within it.
#include "ImageWin/ImageWin.h"
#include "platform/pictures/JpegDecoder.h"
#include "platform/system/Errors.h"
#include "platform/system/MemoryBudget.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

namespace {

// Checks the memory figure, what follows from it and the ledger that hands it out. Fake /proc and
// /sys trees in a temporary folder stand for the kernel's files, and the reader gets that folder
// as its root. The figure read from them then goes into PicturesAhead and the decoder's limit, so
// one table row covers the chain from file text to both results. The address-space limit is tried
// on a real process, a forked child. The ledger tests run a second thread against a held
// reservation and rewrite the fake meminfo to change the figure midway.
constexpr qint64 kMiB = qint64{1} << 20;
constexpr qint64 kGiB = qint64{1} << 30;
// "No figure" in a table.
constexpr qint64 kUnknown = -1;
// cgroup v1's value for no limit.
const QByteArray kV1NoLimit = "9223372036854771712";

using Files = QList<QPair<QByteArray, QByteArray>>;

// The kernel's files as a process sees them, each a path under the tree's root and its text.
const QByteArray kMeminfo8GiB =
    "MemTotal:       16384000 kB\nMemFree:         1000000 kB\nMemAvailable:    8388608 kB\n";
// The fourth field of a mountinfo line is the folder of the hierarchy that is mounted, the fifth
// is where it is mounted, and the file system type follows the dash. Here the whole v2 hierarchy
// sits at /sys/fs/cgroup.
const QByteArray kV2Mounts =
    "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
    "31 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev - cgroup2 cgroup2 rw,nsdelegate\n";
// A mixed system: the v1 memory controller has its own mount, and a v2 hierarchy is mounted beside
// it. The reader has to pick the mount whose options name memory, not the first cgroup line, which
// is for cpu.
const QByteArray kV1Mounts =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// The path after 0:: is appended to the mount point, which gives
// sys/fs/cgroup/user.slice/viewer.scope as the process's own level and user.slice as the one
// above.
const QByteArray kV2Own = "0::/user.slice/viewer.scope\n";
// In v1 a process may sit in a different group per controller. The memory line leads to
// /user/viewer; the cpu line and the v2 line name other groups and must not be used for it.
const QByteArray kV1Own = "4:memory:/user/viewer\n3:cpu,cpuacct:/user\n0::/\n";

// The kernel ends its one-number files with a line feed, so the reader has to accept one.
QByteArray Bytes(qint64 value) {
    return QByteArray::number(value) + '\n';
}

// The kernel counts shared memory within file, though it cannot be dropped like page cache. What
// may be discounted is therefore file less shmem, and the other lines check that values are found
// by name.
QByteArray V2Stat(qint64 file, qint64 shmem) {
    return "anon 1000\nfile " + QByteArray::number(file) + "\nkernel 200\nshmem " +
           QByteArray::number(shmem) + "\n";
}

// The total_ lines include the groups below and carry the values here. The plain cache and shmem
// lines are 0, so a reader that took those would discount nothing and miss the expected figure.
QByteArray V1Stat(qint64 cache, qint64 shmem) {
    return "cache 0\nrss 0\nshmem 0\ntotal_cache " + QByteArray::number(cache) +
           "\ntotal_rss 1000\ntotal_shmem " + QByteArray::number(shmem) + "\n";
}

// A fake root: proc/ and sys/fs/cgroup/ of a process in its control groups.
class FakeRoot {
  public:
    // Paths are relative to the temporary folder, without a leading slash, because
    // QTemporaryDir::filePath does not accept absolute ones.
    explicit FakeRoot(const Files& files) {
        for (const auto& [path, text] : files) {
            Write(path, text);
        }
    }
    // Creates the folders on the way and replaces a file that exists, which lets a test change the
    // figure while a ledger is in use. The text is on disk once the local QFile closes at the end.
    // A failed QVERIFY records the failure but leaves only this method; the caller goes on.
    void Write(const QByteArray& path, const QByteArray& text) {
        const QString full = dir_.filePath(QString::fromUtf8(path));
        QVERIFY(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(text), text.size());
    }
    QByteArray Root() const { return QFile::encodeName(dir_.path()); }

  private:
    // Removes the tree when it is destroyed, so a FakeRoot has to outlive whatever still reads
    // from its root. The tests declare it before the ledger for that reason.
    QTemporaryDir dir_;
};

// What a figure gives the window and the decoder: how many 1920 x 1080 pictures are prepared
// ahead with 7 cores to spare, and the decoder's bound.
std::int32_t AheadFor(const std::optional<std::uint64_t>& figure, int cores = 7) {
    // PicturesAhead gets 0 for an unknown figure, so a known figure of 0 is raised to 1 to stay
    // distinct. The rows depend on it: unknown expects 7 pictures, nothing left expects 1.
    const qint64 available = figure ? std::max<qint64>(static_cast<qint64>(*figure), 1) : 0;
    return PicturesAhead(1920, 1080, cores, available);
}

// Folds the optional into one signed number, so that a table column can hold "no figure" as -1
// beside a real 0.
qint64 Figure(const std::optional<std::uint64_t>& figure) {
    return figure ? static_cast<qint64>(*figure) : kUnknown;
}

// How the loading thread ended: Reserve returned, threw ReservationAbandoned or threw
// EOutOfMemory.
enum class Outcome { Reserved, Abandoned, OutOfMemory };
// What the test does while a display waits.
enum class Then { Nothing, Release, RaiseFigureThenRelease, Stop };

}  // namespace

// Table columns store their values in QVariant, which needs these types registered, and the macro
// has to stand outside the namespace. The Files alias also keeps the comma of the pair type out of
// the macro's argument.
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(TReservationKind)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Then)

class TestMemoryBudget : public QObject {
    Q_OBJECT
  private slots:
    // The figure from the files of a process in its control groups, and what it makes of the
    // pictures prepared ahead (1920 x 1080, 7 cores: 12,441,600 bytes each, in a quarter of it)
    // and of the decoder's bound (512 MiB at most).
    void figureFromControlGroups_data() {
        QTest::addColumn<Files>("files");
        QTest::addColumn<qint64>("figure");
        QTest::addColumn<int>("ahead");
        QTest::addColumn<qint64>("decoderLimit");
        // These prefixes are the mount points joined with the group paths of kV2Own and kV1Own.
        // They have to change together with those constants, or the files written below would lie
        // where the reader does not look.
        const QByteArray v2 = "sys/fs/cgroup/user.slice/";
        const QByteArray v2Scope = v2 + "viewer.scope/";
        const QByteArray v1 = "sys/fs/cgroup/memory/user/";
        const QByteArray v1Own = v1 + "viewer/";
        // The 8 GiB of MemAvailable lie above the group headrooms in the rows that use them, so a
        // result of 8 GiB shows that no group limit was applied.
        const Files base{{"proc/meminfo", kMeminfo8GiB}};
        const Files v2Process =
            base + Files{{"proc/self/cgroup", kV2Own}, {"proc/self/mountinfo", kV2Mounts}};
        const Files v1Process =
            base + Files{{"proc/self/cgroup", kV1Own}, {"proc/self/mountinfo", kV1Mounts}};

        // 400 - 300 leaves 100 MiB. A quarter of that is 26,214,400 bytes, which holds two
        // pictures of 12,441,600.
        QTest::newRow("v2, 400 MiB at the process's level, 300 used: 100 MiB")
            << v2Process + Files{{v2Scope + "memory.max", Bytes(400 * kMiB)},
                                 {v2Scope + "memory.current", Bytes(300 * kMiB)},
                                 {v2Scope + "memory.stat", V2Stat(0, 0)},
                                 {v2 + "memory.max", "max\n"},
                                 {v2 + "memory.current", Bytes(2 * kGiB)}}
            << 100 * kMiB << 2 << 100 * kMiB;
        // A limit on a parent binds its children too, so the walk must not stop at the process's
        // own level. 400 - 350 leaves 50 MiB, whose quarter of 13,107,200 bytes holds one picture.
        QTest::newRow("v2, the limit only a level above: 50 MiB")
            << v2Process + Files{{v2Scope + "memory.max", "max\n"},
                                 {v2Scope + "memory.current", Bytes(300 * kMiB)},
                                 {v2 + "memory.max", Bytes(400 * kMiB)},
                                 {v2 + "memory.current", Bytes(350 * kMiB)},
                                 {v2 + "memory.stat", V2Stat(0, 0)}}
            << 50 * kMiB << 1 << 50 * kMiB;
        // The scope has 1024 - 824 = 200 MiB left, the slice 2048 - 1792 = 256. The smaller
        // headroom counts, although neither row writes a memory.stat, so usage counts whole.
        QTest::newRow("v2, both levels limited: the least headroom")
            << v2Process + Files{{v2Scope + "memory.max", Bytes(1 * kGiB)},
                                 {v2Scope + "memory.current", Bytes(824 * kMiB)},
                                 {v2 + "memory.max", Bytes(2 * kGiB)},
                                 {v2 + "memory.current", Bytes(1792 * kMiB)}}
            << 200 * kMiB << 4 << 200 * kMiB;
        // With 8 GiB the quarter would hold far more than seven pictures, so the 7 cores set the
        // number, and the decoder stops at its ceiling of 512 MiB.
        QTest::newRow("v2, max everywhere: MemAvailable")
            << v2Process + Files{{v2Scope + "memory.max", "max\n"},
                                 {v2Scope + "memory.current", Bytes(300 * kMiB)},
                                 {v2 + "memory.max", "max\n"},
                                 {v2 + "memory.current", Bytes(2 * kGiB)}}
            << 8 * kGiB << 7 << 512 * kMiB;
        // 150 - 50 = 100 MiB of cache can be dropped, so 290 of the 390 count as used and 400 -
        // 290 = 110 remain.
        QTest::newRow("v2, page cache discounted, its shared memory not: 110 MiB")
            << v2Process + Files{{v2Scope + "memory.max", Bytes(400 * kMiB)},
                                 {v2Scope + "memory.current", Bytes(390 * kMiB)},
                                 {v2Scope + "memory.stat", V2Stat(150 * kMiB, 50 * kMiB)}}
            << 110 * kMiB << 2 << 110 * kMiB;
        // Usage can exceed a limit, and the unsigned difference would wrap round to a huge figure.
        // It has to end at 0, which is a known figure and not the same as unknown.
        QTest::newRow("v2, more used than the limit: nothing, one ahead, the decoder one byte")
            << v2Process + Files{{v2Scope + "memory.max", Bytes(400 * kMiB)},
                                 {v2Scope + "memory.current", Bytes(420 * kMiB)}}
            << qint64{0} << 1 << qint64{1};
        // 200 - 20 = 180 MiB of cache come off the 380 used, which leaves 200 used and 200 free.
        // The level above has v1's value for no limit and must add nothing.
        QTest::newRow("v1, 400 MiB at the process's level, 380 used of which 180 cache: 200 MiB")
            << v1Process + Files{{v1Own + "memory.limit_in_bytes", Bytes(400 * kMiB)},
                                 {v1Own + "memory.usage_in_bytes", Bytes(380 * kMiB)},
                                 {v1Own + "memory.stat", V1Stat(200 * kMiB, 20 * kMiB)},
                                 {v1 + "memory.limit_in_bytes", kV1NoLimit + '\n'},
                                 {v1 + "memory.usage_in_bytes", Bytes(2 * kGiB)}}
            << 200 * kMiB << 4 << 200 * kMiB;
        // This row leaves out base so that there is no MemAvailable to fall back on. Taken as a
        // real limit, the huge value would give an enormous figure instead of none. The root's
        // limit file has no line feed, which must be accepted too.
        QTest::newRow("v1, the huge value everywhere and no MemAvailable: unknown")
            << Files{{"proc/self/cgroup", kV1Own}, {"proc/self/mountinfo", kV1Mounts}} +
                   Files{{v1Own + "memory.limit_in_bytes", kV1NoLimit + '\n'},
                         {v1Own + "memory.usage_in_bytes", Bytes(380 * kMiB)},
                         {v1 + "memory.limit_in_bytes", kV1NoLimit + '\n'},
                         {v1 + "memory.usage_in_bytes", Bytes(2 * kGiB)},
                         {"sys/fs/cgroup/memory/memory.limit_in_bytes", kV1NoLimit},
                         {"sys/fs/cgroup/memory/memory.usage_in_bytes", Bytes(4 * kGiB)}}
            << kUnknown << 7 << 512 * kMiB;
        // The walk has to include the mount point itself: 1024 - 700 = 324 MiB, whose quarter
        // holds six pictures.
        QTest::newRow("v1, the limit at the hierarchy's root")
            << v1Process + Files{{v1Own + "memory.limit_in_bytes", kV1NoLimit + '\n'},
                                 {v1Own + "memory.usage_in_bytes", Bytes(380 * kMiB)},
                                 {"sys/fs/cgroup/memory/memory.limit_in_bytes", Bytes(1 * kGiB)},
                                 {"sys/fs/cgroup/memory/memory.usage_in_bytes", Bytes(700 * kMiB)}}
            << 324 * kMiB << 6 << 324 * kMiB;
        // The mount shows the folder /docker/abc of the hierarchy, which is the process's own
        // group. That part has to be taken off the group path, since the files lie directly at the
        // mount point.
        QTest::newRow("v1, the group mounted as the root (a container's namespace)")
            << base + Files{{"proc/self/cgroup", "4:memory:/docker/abc\n"},
                            {"proc/self/mountinfo",
                             "36 32 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup "
                             "rw,memory\n"},
                            {"sys/fs/cgroup/memory/memory.limit_in_bytes", Bytes(600 * kMiB)},
                            {"sys/fs/cgroup/memory/memory.usage_in_bytes", Bytes(300 * kMiB)}}
            << 300 * kMiB << 6 << 300 * kMiB;
        QTest::newRow("v1 and v2 mounted, v2 without the memory controller: v1's")
            << v1Process + Files{{v1Own + "memory.limit_in_bytes", Bytes(400 * kMiB)},
                                 {v1Own + "memory.usage_in_bytes", Bytes(300 * kMiB)},
                                 {"sys/fs/cgroup/unified/cgroup.controllers", "hugetlb\n"}}
            << 100 * kMiB << 2 << 100 * kMiB;
        // The group would allow 1024 - 100 = 924 MiB, but 65536 kB are 64 MiB, and the lower of
        // the two counts.
        QTest::newRow("MemAvailable below the group's headroom: MemAvailable")
            << Files{{"proc/meminfo", "MemTotal: 1000000 kB\nMemAvailable:    65536 kB\n"},
                     {"proc/self/cgroup", kV2Own},
                     {"proc/self/mountinfo", kV2Mounts},
                     {v2Scope + "memory.max", Bytes(1 * kGiB)},
                     {v2Scope + "memory.current", Bytes(100 * kMiB)}}
            << 64 * kMiB << 1 << 64 * kMiB;
        // The third character is a letter O. A parser that stopped there would read a limit of 40
        // bytes and report nothing left, so the text has to be a number as a whole.
        QTest::newRow("a malformed limit: the level adds nothing")
            << v2Process + Files{{v2Scope + "memory.max", "40O000000\n"},
                                 {v2Scope + "memory.current", Bytes(300 * kMiB)}}
            << 8 * kGiB << 7 << 512 * kMiB;
        QTest::newRow("a malformed usage: the level adds nothing")
            << v1Process + Files{{v1Own + "memory.limit_in_bytes", Bytes(400 * kMiB)},
                                 {v1Own + "memory.usage_in_bytes", "-5\n"}}
            << 8 * kGiB << 7 << 512 * kMiB;
        // A limit without its usage says nothing about headroom, so the walk passes over this
        // level and takes 1024 - 900 = 124 MiB from the one above.
        QTest::newRow("a missing usage: the level adds nothing, the one above counts")
            << v2Process + Files{{v2Scope + "memory.max", Bytes(400 * kMiB)},
                                 {v2 + "memory.max", Bytes(1 * kGiB)},
                                 {v2 + "memory.current", Bytes(900 * kMiB)}}
            << 124 * kMiB << 2 << 124 * kMiB;
        // Without a readable file value nothing is discounted. That errs on the low side: 400 -
        // 300 = 100 MiB.
        QTest::newRow("a malformed memory.stat: usage counted whole")
            << v2Process + Files{{v2Scope + "memory.max", Bytes(400 * kMiB)},
                                 {v2Scope + "memory.current", Bytes(300 * kMiB)},
                                 {v2Scope + "memory.stat", "file lots\nshmem 0\n"}}
            << 100 * kMiB << 2 << 100 * kMiB;
        // Trimmed, this text would be a limit of 1 MiB, below the usage, and the figure would be
        // 0. The 8 GiB show that the length alone rules the file out.
        QTest::newRow("a limit file far too long: not taken")
            << v2Process + Files{{v2Scope + "memory.max", "1048576" + QByteArray(100000, ' ')},
                                 {v2Scope + "memory.current", Bytes(300 * kMiB)}}
            << 8 * kGiB << 7 << 512 * kMiB;
        QTest::newRow("no control group file: MemAvailable") << base << 8 * kGiB << 7 << 512 * kMiB;
        // The files outside the hierarchy are there to be found: following the path would give a
        // figure of 1 MiB.
        QTest::newRow("a group naming a folder above the hierarchy: not followed")
            << base + Files{{"proc/self/cgroup", "0::/../outside\n"},
                            {"proc/self/mountinfo", kV2Mounts},
                            {"sys/fs/cgroup/cgroup.controllers", "cpu memory\n"},
                            {"sys/fs/outside/memory.max", Bytes(1 * kMiB)},
                            {"sys/fs/outside/memory.current", Bytes(0)}}
            << 8 * kGiB << 7 << 512 * kMiB;
        QTest::newRow("MemAvailable malformed, no group: unknown, the 512 MiB")
            << Files{{"proc/meminfo", "MemAvailable: many kB\n"}} << kUnknown << 7 << 512 * kMiB;
    }
    void figureFromControlGroups() {
        QFETCH(Files, files);
        QFETCH(qint64, figure);
        QFETCH(int, ahead);
        QFETCH(qint64, decoderLimit);
        const FakeRoot root(files);
        // kNoAddressLimit keeps a limit set on the test process itself out of the result, so the
        // fake files alone decide.
        const std::optional<std::uint64_t> read = UsableMemoryBytes(root.Root(), kNoAddressLimit);
        QCOMPARE(Figure(read), figure);
        QCOMPARE(AheadFor(read), ahead);
        QCOMPARE(static_cast<qint64>(DecoderMemoryLimitFor(read)), decoderLimit);
    }

    // An address-space limit set in a child process (setrlimit, as `ulimit -v` does): the
    // process's own figure is that limit less what it maps already, and the window and the
    // decoder follow it. The child reports back through a pipe.
    void figureFromAddressSpaceLimit_data() {
        QTest::addColumn<qint64>("headroom");  // the limit set beyond what the child maps
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("ahead");
        // 15 cores keep the core count from capping the result at 7. A quarter of 400 MiB,
        // 104,857,600 bytes, holds eight pictures.
        QTest::newRow("400 MiB beyond: eight of fifteen") << 400 * kMiB << 15 << 8;
        // The check below tolerates a figure up to 4 MiB short. Even 96 MiB have a quarter of
        // 25,165,824 bytes, enough for two pictures at 24,883,200.
        QTest::newRow("100 MiB beyond: two") << 100 * kMiB << 7 << 2;
        // A quarter of 8 MiB holds no picture at all, but one is still prepared.
        QTest::newRow("a few MiB beyond: one") << 8 * kMiB << 7 << 1;
    }
    // The limit is set in a forked child because it would otherwise bind the tests that follow,
    // and an unprivileged process cannot raise a hard limit again. The child makes no Qt Test
    // checks: a failed one would return from here and leave a second process running the remaining
    // tests.
    void figureFromAddressSpaceLimit() {
        QFETCH(qint64, headroom);
        QFETCH(int, cores);
        QFETCH(int, ahead);
        // Plain numbers without pointers, so the bytes can cross the pipe as they are.
        struct Report {
            qint64 mapped;
            qint64 figure;
            qint64 cached;
            qint64 decoderLimit;
            int ahead;
        };
        int pipeEnds[2];
        QCOMPARE(pipe(pipeEnds), 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            close(pipeEnds[0]);
            // Starts as zeros, so a step that fails in the child shows up in the parent as mapped
            // 0 or as a figure below the accepted range.
            Report report{};
            QFile statm(QStringLiteral("/proc/self/statm"));
            if (statm.open(QIODevice::ReadOnly)) {
                // The first number in statm is the mapped size in pages, hence the multiplication.
                // An empty file gives 0, which the check below turns away.
                report.mapped =
                    statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
            }
            const rlimit limit{static_cast<rlim_t>(report.mapped + headroom),
                               static_cast<rlim_t>(report.mapped + headroom)};
            if (report.mapped > 0 && setrlimit(RLIMIT_AS, &limit) == 0) {
                // Refreshed before the next lines ask for the cached figure and the decoder's
                // limit, which are expected to match this reading.
                const std::optional<std::uint64_t> figure = RefreshUsableMemory();
                report.figure = Figure(figure);
                report.cached = Figure(CachedUsableMemory());
                report.decoderLimit = static_cast<qint64>(DecoderMemoryLimit());
                report.ahead = AheadFor(figure, cores);
            }
            const bool written = write(pipeEnds[1], &report, sizeof report) == sizeof report;
            // _exit skips the exit handlers and buffered output inherited from the parent, which
            // would otherwise run or appear twice.
            _exit(written ? 0 : 1);
        }
        // As long as the parent held its own write end open, the read below would wait forever for
        // a child that died without writing.
        close(pipeEnds[1]);
        Report report{};
        const ssize_t got = read(pipeEnds[0], &report, sizeof report);
        close(pipeEnds[0]);
        int status = 0;
        // Waited for after the read and before the report is judged, so a failed check leaves no
        // zombie behind.
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(got, static_cast<ssize_t>(sizeof report));
        QVERIFY(report.mapped > 0);
        // What the child mapped between its look and the figure's is a few pages at most.
        QVERIFY2(report.figure <= headroom && report.figure > headroom - 4 * kMiB,
                 qPrintable(QStringLiteral("%1 of %2").arg(report.figure).arg(headroom)));
        QCOMPARE(report.cached, report.figure);
        QCOMPARE(report.decoderLimit, std::min(report.figure, 512 * kMiB));
        QCOMPARE(report.ahead, ahead);
    }

    // Loads reserve what they will allocate against a figure of 100 MiB (MemAvailable) while
    // another load holds a reservation: a preparation that does not fit gives way, a display's
    // load waits for the others to end, reads the figure again and goes on or runs out of
    // memory, naming its file; a stop ends its wait at once. Nothing stays reserved after.
    void reservations_data() {
        QTest::addColumn<qint64>("held");
        QTest::addColumn<TReservationKind>("kind");
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<Then>("then");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("error");
        const auto prepare = TReservationKind::Preparation;
        const auto display = TReservationKind::Display;
        // 60 + 30 = 90 MiB stay within the 100.
        QTest::newRow("a preparation that fits")
            << 60 * kMiB << prepare << 30 * kMiB << Then::Nothing << Outcome::Reserved << QString();
        QTest::newRow("a preparation that does not fit is abandoned")
            << 60 * kMiB << prepare << 50 * kMiB << Then::Nothing << Outcome::Abandoned
            << QString();
        // 60 + 40 is exactly 100 MiB, so a request that fills the figure to the last byte still
        // fits.
        QTest::newRow("a display that fits beside the other")
            << 60 * kMiB << display << 40 * kMiB << Then::Nothing << Outcome::Reserved << QString();
        QTest::newRow("a display waits for the other and goes on once it is released")
            << 60 * kMiB << display << 50 * kMiB << Then::Release << Outcome::Reserved << QString();
        // The wait is worth it even for a request above the figure, because the figure is read
        // again afterwards. It is still 100 MiB here, and 120 x 1,048,576 gives the 125829120
        // bytes in the message.
        QTest::newRow("a display that does not fit once the others ended: out of memory")
            << 60 * kMiB << display << 120 * kMiB << Then::Release << Outcome::OutOfMemory
            << QStringLiteral(
                   "Zu wenig Arbeitsspeicher: 125829120 Bytes für „Urlaub 12.jpg“ "
                   "können nicht belegt werden");
        // With nothing held there is no release to wait for. The reservation of 0 bytes must not
        // count as another load.
        QTest::newRow("a display alone that does not fit: out of memory at once")
            << qint64{0} << display << 120 * kMiB << Then::Nothing << Outcome::OutOfMemory
            << QStringLiteral(
                   "Zu wenig Arbeitsspeicher: 125829120 Bytes für „Urlaub 12.jpg“ "
                   "können nicht belegt werden");
        // The second reading finds 204800 kB, which is 200 MiB, so 120 fit.
        QTest::newRow("a display reads the figure again once the others ended")
            << 60 * kMiB << display << 120 * kMiB << Then::RaiseFigureThenRelease
            << Outcome::Reserved << QString();
        QTest::newRow("a stopped waiting display ends at once")
            << 60 * kMiB << display << 50 * kMiB << Then::Stop << Outcome::Abandoned << QString();
    }
    // The main thread holds the first reservation while a second thread asks for the other. Rows
    // that expect a wait first make sure it has begun, then act on it; the outcome is compared
    // after the thread has ended.
    void reservations() {
        QFETCH(qint64, held);
        QFETCH(TReservationKind, kind);
        QFETCH(qint64, asked);
        QFETCH(Then, then);
        QFETCH(Outcome, outcome);
        QFETCH(QString, error);
        FakeRoot root(Files{{"proc/meminfo", "MemAvailable:  102400 kB\n"}});
        TMemoryLedger ledger(root.Root());
        // Only this flag is read while the thread runs. The plain variables after it are written
        // by the thread and read after join(), which makes their values visible here.
        std::atomic<bool> ended{false};
        Outcome reached = Outcome::Reserved;
        QString raised;
        std::uint64_t reservedBytes = 0;
        // Declared before the other load's reservation, which therefore goes first at the end
        // and lets a display that still waits end, whatever the checks found.
        std::jthread load;
        TMemoryReservation other;
        // The empty stop token can never be triggered, so this reservation has to fit at once; the
        // held amounts do, with 60 MiB at most.
        ledger.Reserve(other, static_cast<std::uint64_t>(held), TReservationKind::Display,
                       "Urlaub 11.jpg", {});
        QCOMPARE(ledger.Reserved(), static_cast<std::uint64_t>(held));
        load = std::jthread([&](const std::stop_token& stop) {
            // Lives until the lambda returns, so its bytes stay reserved for a moment after ended
            // is set.
            TMemoryReservation mine;
            try {
                ledger.Reserve(mine, static_cast<std::uint64_t>(asked), kind, "Urlaub 12.jpg",
                               stop);
                reservedBytes = mine.Bytes();
            } catch (const ReservationAbandoned&) {
                reached = Outcome::Abandoned;
            } catch (const EOutOfMemory& out) {
                reached = Outcome::OutOfMemory;
                raised = out.Message();
            }
            ended.store(true);
        });
        const bool waits = then != Then::Nothing;
        if (waits) {
            // Without this a release could come before the thread has asked, and the row would
            // pass without any waiting.
            QTRY_COMPARE_WITH_TIMEOUT(ledger.Waiting(), 1, 10000);
            QVERIFY(!ended.load());
        }
        switch (then) {
            case Then::Nothing:
                break;
            case Then::RaiseFigureThenRelease:
                // Written before the release, because the release wakes the waiting load, which
                // reads the figure straight away and might still find 100 MiB.
                root.Write("proc/meminfo", "MemAvailable:  204800 kB\n");
                other = TMemoryReservation();
                break;
            case Then::Release:
                // Assigning an empty reservation gives back the bytes held.
                other = TMemoryReservation();
                break;
            case Then::Stop:
                // The other reservation stays held, so nothing but the stop can end the wait.
                load.request_stop();
                break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(ended.load(), 10000);
        // Needed before the ledger is checked: only the end of the thread releases its own
        // reservation.
        load.join();
        QCOMPARE(reached, outcome);
        QCOMPARE(raised, error);
        // Set only after Reserve returned, so it stays 0 when an exception ended the attempt.
        QCOMPARE(reservedBytes, outcome == Outcome::Reserved ? static_cast<std::uint64_t>(asked)
                                                             : std::uint64_t{0});
        QCOMPARE(ledger.Waiting(), 0);
        // Gives back what the rows without a release still hold; for the others it is empty
        // already.
        other = TMemoryReservation();
        QCOMPARE(ledger.Reserved(), std::uint64_t{0});
    }

    // A load reserves in steps (its file, then its bitmap and the decoder's memory): what it
    // holds already is in the figure by then and is not counted against it twice.
    void aLoadsOwnReservationIsNotCountedTwice() {
        // Starts with 100 MiB, of which the first step takes 60 for the file.
        FakeRoot root(Files{{"proc/meminfo", "MemAvailable:  102400 kB\n"}});
        TMemoryLedger ledger(root.Root());
        TMemoryReservation load;
        ledger.Reserve(load, 60 * kMiB, TReservationKind::Preparation, "Urlaub 1.jpg", {});
        root.Write("proc/meminfo", "MemAvailable:  40960 kB\n");  // the file now read
        // 40 MiB are available now, since the 60 are in use. The further 30 fit only if the load's
        // own 60 are left out; counted again, 90 would exceed 40 and the preparation would be
        // abandoned. The same reservation object grows to 90 MiB.
        ledger.Reserve(load, 30 * kMiB, TReservationKind::Preparation, "Urlaub 1.jpg", {});
        QCOMPARE(load.Bytes(), static_cast<std::uint64_t>(90 * kMiB));
        QCOMPARE(ledger.Reserved(), static_cast<std::uint64_t>(90 * kMiB));
        load = TMemoryReservation();
        QCOMPARE(ledger.Reserved(), std::uint64_t{0});
    }
};

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestMemoryBudget)
#include "tst_memorybudget.moc"
