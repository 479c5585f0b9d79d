// Pictures and folders the viewer did not make: every fault is reported in the error box (or
// shown as far as it decodes) and the viewer carries on.
#include "ImageWin/ImageWin.h"
#include "platform/pictures/JpegDecoder.h"
#include "platform/system/Errors.h"
#include "platform/system/FileSystem.h"
#include "support/HostileHeaders.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QtTest>
#include <functional>

namespace {

qsizetype MarkerAt(const QByteArray& bytes, unsigned char marker, qsizetype from = 0) {
    const char pattern[2] = {'\xff', static_cast<char>(marker)};
    return bytes.indexOf(QByteArray(pattern, 2), from);
}

// A progressive picture whose first scan is repeated until it has `scans` scans.
QByteArray ManyScans(int scans) {
    JpegRecipe recipe;
    recipe.width = 32;
    recipe.height = 32;
    recipe.progressive = true;
    const QByteArray bytes = MakeJpeg(recipe);
    const qsizetype first = MarkerAt(bytes, 0xDA);
    qsizetype next = first + 2;
    // The scan's entropy data ends at the next marker that is not a stuffed zero or a restart.
    for (;;) {
        next = bytes.indexOf('\xff', next);
        const auto code = static_cast<unsigned char>(bytes[next + 1]);
        if (code != 0x00 && !(code >= 0xD0 && code <= 0xD7)) {
            break;
        }
        next += 2;
    }
    const QByteArray scan = bytes.mid(first, next - first);
    QByteArray out = bytes.left(bytes.size() - 2);  // without EOI
    for (int i = 0; i < scans; ++i) {
        out += scan;
    }
    return out + QByteArray("\xff\xd9", 2);
}

QByteArray TwelveBit() {
    QByteArray bytes = ProgressiveHeaderOnly(64, 64);
    bytes[MarkerAt(bytes, 0xC2) + 4] = 12;  // sample precision
    return bytes;
}

QByteArray DamagedRestarts() {
    JpegRecipe recipe;
    recipe.width = 128;
    recipe.height = 128;
    recipe.restartRows = 1;
    QByteArray bytes = MakeJpeg(recipe);
    // Swap two restart markers' numbers and break one into garbage.
    const qsizetype a = MarkerAt(bytes, 0xD1);
    const qsizetype b = MarkerAt(bytes, 0xD3);
    bytes[a + 1] = static_cast<char>(0xD5);
    bytes[b + 1] = static_cast<char>(0x42);
    return bytes;
}

QByteArray Flat(FixtureColour colour, const char* stored) {
    JpegRecipe recipe;
    recipe.width = 40;
    recipe.height = 30;
    recipe.lumaH = recipe.lumaV = 1;
    recipe.colour = colour;
    recipe.flat = true;
    std::memcpy(recipe.flatValue, stored, 4);
    return MakeJpeg(recipe);
}

// A change to a listed file: true when it was made; a socket it binds is left in socketFd.
using Change = std::function<bool(const QByteArray& name, int& socketFd)>;

}  // namespace

Q_DECLARE_METATYPE(Change)

class TestHostile : public QObject, protected WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase() { StartApplication(); }
    void cleanupTestCase() { StopApplication(); }

    void init() {
        MakeFolder();
        QVERIFY(WriteBytes(folder_->File("a_gut.jpg"), SmallJpeg(96, 64)));
        QVERIFY(WriteBytes(folder_->File("b_test.jpg"), SmallJpeg(96, 64)));
        QVERIFY(OpenWindow(320, 240, false));
    }

    void cleanup() { CloseWindow(); }

    // Each file as the second picture: the error text (empty: shown without error).
    void badPictures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray good = SmallJpeg(96, 64);
        const qsizetype scanStart = MarkerAt(good, 0xDA);
        QTest::newRow("empty file") << QByteArray() << "Ungültige Gleitkommaoperation";
        QTest::newRow("garbage") << QByteArray(5000, '\x5a') << "JPEG error #";
        QTest::newRow("png named jpg")
            << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20) << "JPEG error #";
        QTest::newRow("header only") << good.left(scanStart) << "JPEG error #";
        QTest::newRow("cut after the header") << good.left(scanStart + 14) << "";
        QTest::newRow("cut mid-scan") << good.left((scanStart + good.size()) / 2) << "";
        QTest::newRow("cut before EOI") << good.left(good.size() - 2) << "";
        for (const HostileHeader& header : HostileHeaders()) {
            QTest::newRow(header.name) << header.bytes << header.error;
        }
        QTest::newRow("thousands of scans") << ManyScans(3000) << "zu viele Scans";
        QTest::newRow("a hundred scans") << ManyScans(100) << "";
        JpegRecipe arithmetic;
        arithmetic.width = 64;
        arithmetic.height = 48;
        arithmetic.arithmetic = true;
        QTest::newRow("arithmetic coded") << MakeJpeg(arithmetic) << "";
        QTest::newRow("12-bit samples") << TwelveBit() << "JPEG error #";
        QTest::newRow("cmyk without Adobe marker")
            << Flat(FixtureColour::Cmyk, "\x00\xff\xff\x00") << "";
        QTest::newRow("cmyk with Adobe marker")
            << Flat(FixtureColour::CmykAdobe, "\xff\x00\x00\xff") << "";
        QTest::newRow("ycck") << Flat(FixtureColour::Ycck, "\xff\x00\x00\xff") << "";
        QTest::newRow("restart markers damaged") << DamagedRestarts() << "";
        // Large enough for the busy cursor, which must be gone afterwards.
        JpegRecipe large;
        large.width = 2048;
        large.height = 2048;
        QTest::newRow("4 megapixels") << MakeJpeg(large) << "";
    }
    void badPictures() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QVERIFY(WriteBytes(folder_->File("b_test.jpg"), bytes));
        QVERIFY(ShowAt(0));
        ImageForm->KeyDown(39, {});  // Right, through the dispatch point
        QVERIFY(Settle());           // the picture arrives, or its error
        QCOMPARE(CurrentIndex, 1);
        if (error.isEmpty()) {
            QCOMPARE(app_->recorder.errors, QStringList());
            QVERIFY(ImageForm->Caption().startsWith(QStringLiteral("b_test.jpg")));
        } else {
            QCOMPARE(app_->recorder.errors.size(), 1);
            QVERIFY2(app_->recorder.errors[0].contains(error),
                     qPrintable(app_->recorder.errors[0]));
            QVERIFY(ImageForm->Caption().startsWith(QStringLiteral("a_gut.jpg")));
        }
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        // The viewer carries on: back to the first picture.
        ImageForm->KeyDown(37, {});
        QVERIFY(Settle());
        QVERIFY(ImageForm->Caption().startsWith(QStringLiteral("a_gut.jpg")));
    }

    // The file changes after the list was read.
    void changedAfterListing_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("deleted") << Change([](const QByteArray&, int&) {
            return true;
        }) << "„b_test.jpg“ kann nicht geöffnet werden: Datei oder Verzeichnis nicht gefunden";
        QTest::newRow("now a directory") << Change([](const QByteArray& name, int&) {
            return ::mkdir(name.constData(), 0700) == 0;
        }) << "ist ein Verzeichnis";
        QTest::newRow("now a fifo") << Change([](const QByteArray& name, int&) {
            return ::mkfifo(name.constData(), 0600) == 0;  // opening it must not block
        }) << "keine gewöhnliche Datei";
        QTest::newRow("now a socket") << Change([](const QByteArray& name, int& socketFd) {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, name.constData());
            return ::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }) << "keine gewöhnliche Datei";
        QTest::newRow("larger than the bound") << Change([](const QByteArray& name, int&) {
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0600);
            const bool sparse =
                fd >= 0 && ::ftruncate(fd, static_cast<off_t>(kMaxPictureFileBytes) + 1) == 0;
            ::close(fd);
            return sparse;
        }) << "zu groß";
        QTest::newRow("replaced by garbage") << Change([](const QByteArray& name, int&) {
            return WriteBytesAt(name, "nicht wirklich ein Bild");
        }) << "JPEG error #";
    }
    void changedAfterListing() {
        QFETCH(Change, change);
        QFETCH(QString, error);
        QVERIFY(ShowAt(0));
        const QByteArray name = "b_test.jpg";
        QVERIFY(::unlink(name.constData()) == 0);
        int socketFd = -1;
        QVERIFY(change(name, socketFd));
        ImageForm->KeyDown(39, {});  // Right, through the dispatch point
        // The file is opened on a worker: the socket stays bound until its answer has come.
        const bool settled = Settle();
        if (socketFd >= 0) {
            ::close(socketFd);
        }
        QVERIFY(settled);
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY2(app_->recorder.errors[0].contains(error), qPrintable(app_->recorder.errors[0]));
        QCOMPARE(CurrentIndex, 1);
        QVERIFY(ImageForm->Image1->Visible());
    }

    void directoryRemovedWhileShown() {
        QVERIFY(ShowAt(0));
        QVERIFY(::unlink("a_gut.jpg") == 0 && ::unlink("b_test.jpg") == 0);
        QVERIFY(::rmdir(folder_->PathBytes().constData()) == 0);
        ImageForm->KeyDown(39, {});  // Right, through the dispatch point
        QVERIFY(Settle());
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY(app_->recorder.errors[0].contains(QStringLiteral("nicht gefunden")));
        QTest::keyClick(ImageForm, Qt::Key_Escape);
        QVERIFY(ImageForm->FileListBox1->Visible());
    }

    void oddNamesListAndOpen() {
        const QByteArray names[] = {QByteArray("neue\nzeile.jpg"), QByteArray("kaputt\xc3\x28.jpg"),
                                    QByteArray(251, 'x') + ".jpg"};
        for (const QByteArray& name : names) {
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            QVERIFY2(fd >= 0, name.constData());
            const QByteArray bytes = SmallJpeg(30, 20);
            QCOMPARE(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())),
                     static_cast<ssize_t>(bytes.size()));
            ::close(fd);
        }
        ImageForm->FileListBox1->Update();
        QCOMPARE(ImageForm->FileListBox1->Count(), 5);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(ShowAt(i));
        }
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    void symbolicLinkLoopInTheChooser() {
        QVERIFY(::symlink("schleife", "schleife") == 0);
        QVERIFY(::symlink(".", "hier") == 0);
        QVERIFY(::mkdir("echt", 0700) == 0);
        const std::vector<QByteArray> subdirectories = ListSubdirectories(folder_->PathBytes());
        QCOMPARE(subdirectories, (std::vector<QByteArray>{"echt", "hier"}));
        // Following the link to itself only nests the path; each level reads fine.
        ImageForm->DirectoryListBox1->SetDirectory(ImageForm->DirectoryListBox1->Root(),
                                                   folder_->PathBytes() + "/hier/hier");
        QCOMPARE(ImageForm->FileListBox1->Count(), 2);
    }

    // Boxes opened by ticks while earlier boxes are still open nest only up to a bound.
    void nestedErrorBoxesAreBounded() {
        int deepest = 0;
        class Nesting : public MessagePresenter {
          public:
            explicit Nesting(int& deepest) : deepest_(deepest) {}
            void ShowError(const QString&, const QString&) override {
                deepest_ = std::max(deepest_, Application->OpenBoxes());
                // As a tick inside the box's own loop would: another failing display.
                Dispatch([] { ImageForm->Anzeigen(99); });
            }
            void ShowMessage(const QString&, const QString&) override {}

          private:
            int& deepest_;
        } nesting(deepest);
        MessagePresenter* recorder = Application->SetPresenter(&nesting);
        Dispatch([] { ImageForm->Anzeigen(99); });
        Application->SetPresenter(recorder);
        QCOMPARE(deepest, TApplication::kMaxNestedBoxes);
        QCOMPARE(Application->OpenBoxes(), 0);
    }
};

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
