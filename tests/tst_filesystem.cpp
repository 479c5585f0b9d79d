// Directory listings behind the file list and the choosers: mask, sort, link and type checks,
// current directory, unreadable directories, raw names, and the drive list.
#include "platform/Errors.h"
#include "platform/FileCtrl.h"
#include "platform/FileSystem.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>

namespace {

QStringList Texts(const std::vector<QByteArray>& names) {
    QStringList out;
    for (const QByteArray& name : names) {
        out << QString::fromUtf8(name);
    }
    return out;
}

void Touch(const WorkingFolder& folder, const QString& name) {
    QVERIFY(WriteBytes(folder.File(name), "x"));
}

}  // namespace

class TestFileSystem : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { app_ = std::make_unique<TestApplication>(); }
    void cleanupTestCase() { app_.reset(); }
    void init() { app_->recorder.Clear(); }

    void mask_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("lower") << QByteArray("hafen.jpg") << true;
        QTest::newRow("camera upper") << QByteArray("IMG_0001.JPG") << true;
        QTest::newRow("mixed") << QByteArray("a.JpG") << true;
        QTest::newRow("bare extension") << QByteArray(".jpg") << true;
        QTest::newRow("jpeg") << QByteArray("a.jpeg") << false;
        QTest::newRow("jpg inside") << QByteArray("a.jpg.txt") << false;
        QTest::newRow("no dot") << QByteArray("ajpg") << false;
        QTest::newRow("double") << QByteArray("a.jpg.jpg") << true;
        QTest::newRow("invalid utf8") << QByteArray("bild\xff\xfe.jpg") << true;
    }
    void mask() {
        QFETCH(QByteArray, name);
        QFETCH(bool, matches);
        QCOMPARE(MatchesMask(name, "*.jpg"), matches);
    }

    void sortIgnoresCaseAndIsStable() {
        std::vector<QByteArray> names{"b.jpg", "A.jpg", "a.jpg",  "Ähre.jpg",
                                      "c.JPG", "B.jpg", "10.jpg", "2.jpg"};
        SortNames(names);
        QCOMPARE(Texts(names), (QStringList{"10.jpg", "2.jpg", "A.jpg", "a.jpg", "B.jpg", "b.jpg",
                                            "c.JPG", "Ähre.jpg"}));
    }

    void listFilesTypesAndDotFiles() {
        WorkingFolder folder;
        Touch(folder, "z.jpg");
        Touch(folder, "IMG_0001.JPG");
        Touch(folder, ".hidden.jpg");
        Touch(folder, "notes.txt");
        Touch(folder, "target.bin");
        QVERIFY(QDir(folder.Path()).mkdir("folder.jpg"));
        QVERIFY(::symlink("target.bin", "link.jpg") == 0);
        QVERIFY(::symlink("nowhere", "dangling.jpg") == 0);
        QVERIFY(::symlink("folder.jpg", "dirlink.jpg") == 0);
        QVERIFY(::mkfifo("pipe.jpg", 0600) == 0);
        QCOMPARE(Texts(ListFiles(folder.PathBytes(), "*.jpg")),
                 (QStringList{"IMG_0001.JPG", "link.jpg", "z.jpg"}));
    }

    void subdirectoriesSortedWithoutDotDirectories() {
        WorkingFolder folder;
        QDir dir(folder.Path());
        QVERIFY(dir.mkdir("beta") && dir.mkdir("Alpha") && dir.mkdir(".cache") &&
                dir.mkdir("gamma"));
        Touch(folder, "file");
        QVERIFY(::symlink("gamma", "delta") == 0);
        QCOMPARE(Texts(ListSubdirectories(folder.PathBytes())),
                 (QStringList{"Alpha", "beta", "delta", "gamma"}));
    }

    void fileListSetsCurrentDirectory() {
        WorkingFolder start;
        WorkingFolder other;
        Touch(other, "b.jpg");
        Touch(other, "a.jpg");
        ChangeDirectory(start.PathBytes());
        TFileListBox list(nullptr);
        list.SetMask("*.jpg");
        QCOMPARE(list.Count(), 0);
        list.SetDirectory(other.PathBytes());
        QCOMPARE(CurrentDirectory(), other.PathBytes());
        QCOMPARE(list.Count(), 2);
        QCOMPARE(list.Item(0), QByteArray("a.jpg"));
        QCOMPARE(list.ItemIndex(), -1);
        QVERIFY_THROWS_EXCEPTION(EListError, list.Item(2));
        QVERIFY_THROWS_EXCEPTION(EListError, list.Item(-1));
    }

    // The list re-reads its directory whenever its mask is set, as the list control does: a
    // list made in a folder and given its mask afterwards holds only what the mask matches.
    void maskSetAfterCreationRereadsTheList() {
        WorkingFolder folder;
        Touch(folder, "z.jpg");
        Touch(folder, "IMG_0001.JPG");
        Touch(folder, "a.jpg");
        QVERIFY(AddFolderClutter(folder.PathBytes()));
        TFileListBox list(nullptr);
        QCOMPARE(list.Directory(), folder.PathBytes());
        QCOMPARE(list.Count(), 6);  // every regular file that is not hidden
        list.SetMask("*.jpg");
        QCOMPARE(Texts(Items(list)), (QStringList{"a.jpg", "IMG_0001.JPG", "z.jpg"}));
        list.SetMask("*.txt");
        QCOMPARE(Items(list), (std::vector<QByteArray>{"Gr\xfc\xdf"
                                                       "e.txt",
                                                       "notiz.txt"}));
        QVERIFY(app_->recorder.errors.isEmpty());

        // A mask set while the directory cannot be read leaves no stale item and shows why.
        WorkingFolder doomed;
        Touch(doomed, "alt.txt");
        list.SetDirectory(doomed.PathBytes());
        QCOMPARE(list.Count(), 1);
        QVERIFY(QDir(doomed.Path()).removeRecursively());
        list.SetMask("*.jpg");
        QCOMPARE(list.Count(), 0);
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY2(app_->recorder.errors[0].contains(QStringLiteral("kann nicht gelesen werden")),
                 qPrintable(app_->recorder.errors[0]));
    }

    void unreadableDirectoryChangesNothing() {
        WorkingFolder folder;
        Touch(folder, "keep.jpg");
        TFileListBox list(nullptr);
        list.SetMask("*.jpg");
        list.SetDirectory(folder.PathBytes());
        const QByteArray gone = folder.PathBytes() + "/removed";
        QVERIFY(QDir(folder.Path()).mkdir("removed"));
        QVERIFY(QDir(folder.Path()).rmdir("removed"));
        try {
            list.SetDirectory(gone);
            QFAIL("no error for a missing directory");
        } catch (const EInOutError& error) {
            QVERIFY2(error.Message().contains(QStringLiteral("removed")),
                     qPrintable(error.Message()));
        }
        QVERIFY_THROWS_EXCEPTION(EInOutError, list.SetDirectory(folder.PathBytes() + "/keep.jpg"));
        QCOMPARE(list.Directory(), folder.PathBytes());
        QCOMPARE(list.Count(), 1);
        QCOMPARE(CurrentDirectory(), folder.PathBytes());
    }

    void directoryWithoutReadPermission() {
        // Root reads every directory; the check runs in a child that gives up root.
        WorkingFolder folder;
        QVERIFY(::chmod(folder.PathBytes().constData(), 0755) == 0);
        QVERIFY(QDir(folder.Path()).mkdir("locked"));
        QVERIFY(::chmod("locked", 0) == 0);
        const QByteArray locked = folder.PathBytes() + "/locked";
        const int result = RunWithoutRoot([&] {
            try {
                ListFiles(locked, "*.jpg");
            } catch (const EInOutError& error) {
                return error.Message().endsWith(QStringLiteral("Zugriff verweigert")) ? 0 : 1;
            }
            return 2;
        });
        if (result < 0) {
            QSKIP("cannot give up root here");
        }
        QCOMPARE(result, 0);
    }

    void nonUtf8NameListedAndKept() {
        WorkingFolder folder;
        const QByteArray raw("bild\xff.jpg");
        {
            const QByteArray path = folder.PathBytes() + "/" + raw;
            FILE* file = std::fopen(path.constData(), "wb");
            QVERIFY(file != nullptr);
            std::fclose(file);
        }
        TFileListBox list(nullptr);
        list.SetMask("*.jpg");
        list.SetDirectory(folder.PathBytes());
        QCOMPARE(list.Count(), 1);
        QCOMPARE(list.Item(0), raw);
        QCOMPARE(ReadWholeFile(list.Item(0), 10), QByteArray());
        QCOMPARE(DisplayFileName(list.Item(0)), QString::fromUtf8(raw));
        QVERIFY(DisplayFileName(list.Item(0)).contains(QChar(0xFFFD)));
    }

    void drivesFromMountInfo() {
        const QByteArray mountInfo =
            "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
            "23 22 0:21 / /proc rw - proc proc rw\n"
            "24 22 0:22 / /sys rw - sysfs sysfs rw\n"
            "25 22 0:23 / /run rw - tmpfs tmpfs rw\n"
            "26 25 0:24 / /run/user/1000 rw - tmpfs tmpfs rw\n"
            "27 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
            "28 22 8:17 / /media/anna/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
            "29 22 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
            "30 22 0:25 / /mnt/ram rw - tmpfs tmpfs rw\n"
            "31 22 0:26 / /run/media/anna/CARD rw - exfat /dev/mmcblk0p1 rw\n"
            "32 22 0:27 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
        const std::vector<QByteArray> drives = ParseDrives(mountInfo, "/home/anna");
        QCOMPARE(Texts(drives), (QStringList{"/", "/home", "/media/anna/USB STICK", "/mnt/backup",
                                             "/run/media/anna/CARD"}));
        QCOMPARE(DriveOf(drives, "/home/anna/Bilder"), QByteArray("/home"));
        QCOMPARE(DriveOf(drives, "/homework"), QByteArray("/"));
        QCOMPARE(DriveOf(drives, "/media/anna/USB STICK/DCIM"),
                 QByteArray("/media/anna/USB STICK"));
    }

    void pathLevels() {
        QCOMPARE(Texts(PathLevels("/", "/home/anna")), (QStringList{"/", "/home", "/home/anna"}));
        QCOMPARE(Texts(PathLevels("/home", "/home/anna/x")),
                 (QStringList{"/home", "/home/anna", "/home/anna/x"}));
        QCOMPARE(Texts(PathLevels("/", "/")), QStringList{"/"});
    }

    void chainedChoosers() {
        WorkingFolder folder;
        QDir dir(folder.Path());
        QVERIFY(dir.mkdir("sub"));
        QVERIFY(WriteBytes(folder.File("sub/x.jpg"), "x"));
        QVERIFY(WriteBytes(folder.File("sub/x.txt"), "x"));
        QVERIFY(AddFolderClutter(folder.PathBytes()));
        TFileListBox files(nullptr);
        files.SetMask("*.jpg");
        TDirectoryListBox directories(nullptr);
        directories.SetFileList(&files);
        TDriveComboBox drives(nullptr);
        drives.SetDirList(&directories);
        QCOMPARE(directories.Directory(), folder.PathBytes());
        // The path levels come first, then the subdirectory; opening it sets the file list.
        const int levels =
            static_cast<int>(PathLevels(directories.Root(), folder.PathBytes()).size());
        QCOMPARE(files.Count(), 0);  // the clutter holds no picture
        QCOMPARE(directories.EntryCount(), levels + 3);
        QCOMPARE(directories.EntryText(levels), QStringLiteral("Ordner.jpg"));
        QCOMPARE(directories.EntryText(levels + 1), QStringLiteral("sub"));
        QCOMPARE(directories.EntryText(levels + 2), QStringLiteral("Unterordner"));
        directories.OpenEntry(levels + 1);
        QCOMPARE(files.Directory(), folder.PathBytes() + "/sub");
        QCOMPARE(files.Count(), 1);
        QCOMPARE(CurrentDirectory(), folder.PathBytes() + "/sub");
        QCOMPARE(drives.CurrentDirectoryOf(directories.Root()), folder.PathBytes() + "/sub");
        // Opening the level above goes back up.
        directories.OpenEntry(levels - 2);
        QCOMPARE(files.Directory(), PathLevels(directories.Root(), folder.PathBytes())[levels - 2]);
    }

  private:
    static std::vector<QByteArray> Items(const TFileListBox& list) {
        std::vector<QByteArray> items;
        items.reserve(static_cast<std::size_t>(list.Count()));
        for (int i = 0; i < list.Count(); ++i) {
            items.push_back(list.Item(i));
        }
        return items;
    }

    std::unique_ptr<TestApplication> app_;
};

QTEST_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
