// The main window on the offscreen platform: start state, modes and their transitions, the
// display and its caption, what a failed display leaves changed, the layout rule and the focus.
#include "ImageWin/ImageWin.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"

#include <QtTest>

namespace {

const QStringList kHarbour{"anker.jpg", "boot.jpg",       "hafen.jpg", "insel.jpg",
                           "kai.jpg",   "leuchtturm.jpg", "mole.jpg",  "netz.jpg",
                           "ozean.jpg", "pier.jpg",       "segel.jpg", "welle.jpg"};

// A progressive picture whose second scan is invalid: the header reads, the decode fails.
QByteArray DamagedAfterHeader() {
    JpegRecipe recipe;
    recipe.width = 80;
    recipe.height = 60;
    recipe.progressive = true;
    QByteArray bytes = MakeJpeg(recipe);
    const qsizetype first = bytes.indexOf("\xff\xda");
    const qsizetype second = bytes.indexOf("\xff\xda", first + 2);
    const int components = static_cast<unsigned char>(bytes[second + 4]);
    bytes[second + 5 + 2 * components] = static_cast<char>(70);  // spectral start beyond 63
    return bytes;
}

}  // namespace

class TestImageForm : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { app_ = std::make_unique<TestApplication>(); }
    void cleanupTestCase() { app_.reset(); }

    void init() {
        folder_ = std::make_unique<WorkingFolder>();
        for (const QString& name : kHarbour) {
            QVERIFY(WriteBytes(folder_->File(name), SmallJpeg(800, 400)));
        }
        CurrentIndex = 0;
        app_->recorder.Clear();
        ImageForm = new TImageForm();
        ImageForm->show();
        ImageForm->resize(640, 480);
        QVERIFY(QTest::qWaitForWindowExposed(ImageForm));
        app_->recorder.Clear();
    }

    void cleanup() {
        delete ImageForm;
        ImageForm = nullptr;
        folder_.reset();
    }

    void startState() {
        QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
        QVERIFY(ImageForm->Image1->Visible());
        for (TControl* c : BrowseControls()) {
            QVERIFY(c->Visible());
        }
        QVERIFY(!ImageForm->Timer1->Enabled());
        QCOMPARE(ImageForm->Edit1->Text(), QStringLiteral("5"));
        QCOMPARE(ImageForm->Timer1->Interval(), 5000u);
        QCOMPARE(ImageForm->FileListBox1->Count(), 12);
        QCOMPARE(ImageForm->FileListBox1->Directory(), folder_->PathBytes());
        QCOMPARE(ImageForm->FileListBox1->ItemIndex(), -1);
        QCOMPARE(ImageForm->DirectoryListBox1->Directory(), folder_->PathBytes());
        QCOMPARE(ImageForm->Panel1->Height(), 249);
        QCOMPARE(ImageForm->Panel1->Top(), ImageForm->ClientHeight() - 249);
        QCOMPARE(ImageForm->Panel1->Width(), ImageForm->ClientWidth());
        QVERIFY(ImageForm->FileListBox1->Focused() || QApplication::focusWidget() == nullptr);
        QVERIFY(app_->recorder.errors.isEmpty());
    }

    void captionForThirdOfTwelve() {
        SetOuterSize(640, 480);
        ImageForm->FileListBox1->SetItemIndex(2);
        ImageForm->FileListBox1DblClick(ImageForm->FileListBox1);
        QCOMPARE(ImageForm->Width(), 640);
        QCOMPARE(ImageForm->Caption(),
                 QStringLiteral("hafen.jpg (640 x 480)        Bild 3 von 12"));
        QCOMPARE(CurrentIndex, 2);
        // 800 x 400 is relatively wider than the client area: as wide as the client area.
        const int clientWidth = ImageForm->ClientWidth();
        QVERIFY(clientWidth % 2 == 0);
        TBitmap& bitmap = ImageForm->Image1->Picture().Bitmap();
        QCOMPARE(bitmap.Width(), clientWidth);
        QCOMPARE(bitmap.Height(), clientWidth / 2);
        QCOMPARE(ImageForm->Image1->Left(), 0);
        QCOMPARE(ImageForm->Image1->Top(), 0);
        QCOMPARE(ImageForm->Image1->Width(), clientWidth);
        QCOMPARE(ImageForm->Image1->Height(), clientWidth / 2);
        QVERIFY(ImageForm->Image1->AutoSize());
        QVERIFY(!ImageForm->Image1->Stretch());
        QVERIFY(app_->recorder.errors.isEmpty());
    }

    void showAndBrowseModes() {
        ImageForm->FileListBox1->SetItemIndex(0);
        ImageForm->FileListBox1DblClick(ImageForm->FileListBox1);
        QVERIFY(ImageForm->Image1->Visible());
        for (TControl* c : BrowseControls()) {
            QVERIFY(!c->Visible());
        }
        QVERIFY(!ImageForm->Timer1->Enabled());  // a double-click does not touch the timer
        QVERIFY(ImageForm->HasOwnFocus());       // hiding the focused list gave the window focus
        QTest::keyClick(ImageForm, Qt::Key_Escape);
        QVERIFY(!ImageForm->Image1->Visible());
        for (TControl* c : BrowseControls()) {
            QVERIFY(c->Visible());
        }
        QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
        QCOMPARE(CurrentIndex, 0);  // left as it was

        ImageForm->Button1Click(ImageForm->Button1);
        QCOMPARE(CurrentIndex, 0);
        QVERIFY(ImageForm->Timer1->Enabled());
        QVERIFY(ImageForm->Caption().startsWith(QStringLiteral("anker.jpg (")));
        ShowBrowser();
        QVERIFY(!ImageForm->Timer1->Enabled());
        QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
        QVERIFY(app_->recorder.errors.isEmpty());
    }

    void driveChooserDoubleClickActsLikeFileList() {
        ImageForm->FileListBox1->SetItemIndex(3);
        QTest::mouseDClick(ImageForm->DriveComboBox1, Qt::LeftButton);
        QCOMPARE(CurrentIndex, 3);
        QVERIFY(ImageForm->Caption().startsWith(QStringLiteral("insel.jpg")));
        QVERIFY(!ImageForm->DriveComboBox1->Visible());
    }

    void fileListDoubleClickWithMouse() {
        TFileListBox* list = ImageForm->FileListBox1;
        const QRect item = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QCOMPARE(CurrentIndex, 1);
        QVERIFY(ImageForm->Caption().startsWith(QStringLiteral("boot.jpg")));
    }

    void doubleClickWithoutSelection() {
        QTest::mouseDClick(ImageForm->FileListBox1->viewport(), Qt::LeftButton, {},
                           QPoint(5, ImageForm->FileListBox1->viewport()->height() - 3));
        QCOMPARE(CurrentIndex, -1);
        QVERIFY(ImageForm->Image1->Visible());
        QVERIFY(!ImageForm->FileListBox1->Visible());
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY(app_->recorder.errors[0].contains(QStringLiteral("Listenindex -1")));
        QTest::keyClick(ImageForm, Qt::Key_Escape);
        QVERIFY(ImageForm->FileListBox1->Visible());
    }

    // Each failure of the display: the error text, and what stays changed.
    void failures_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("errorContains");
        QTest::addColumn<bool>("bitmapResized");
        QTest::newRow("index -1") << "" << -1 << "Listenindex -1" << false;
        QTest::newRow("index past the end") << "" << 12 << "Listenindex 12" << false;
        QTest::newRow("file deleted after listing") << "delete" << 0 << "nicht gefunden" << false;
        QTest::newRow("not a jpeg") << "garbage" << 0 << "JPEG error #" << false;
        QTest::newRow("empty file") << "empty" << 0 << "Ungültige Gleitkommaoperation" << false;
        QTest::newRow("directory in place of the file")
            << "directory" << 0 << "ist ein Verzeichnis" << false;
        QTest::newRow("damaged data after the header") << "damaged" << 0 << "JPEG error #" << true;
    }
    void failures() {
        QFETCH(QString, setup);
        QFETCH(int, index);
        QFETCH(QString, errorContains);
        QFETCH(bool, bitmapResized);
        const QString first = folder_->File(kHarbour[0]);
        if (setup == "delete") {
            QVERIFY(QFile::remove(first));
        } else if (setup == "garbage") {
            QVERIFY(WriteBytes(first, "GIF89a not really"));
        } else if (setup == "empty") {
            QVERIFY(WriteBytes(first, ""));
        } else if (setup == "directory") {
            QVERIFY(QFile::remove(first));
            QVERIFY(QDir(folder_->Path()).mkdir(kHarbour[0]));
        } else if (setup == "damaged") {
            QVERIFY(WriteBytes(first, DamagedAfterHeader()));
        }
        // A good picture first, so there is something that must stay.
        ImageForm->FileListBox1->SetItemIndex(5);
        ImageForm->FileListBox1DblClick(nullptr);
        const QString caption = ImageForm->Caption();
        TBitmap& bitmap = ImageForm->Image1->Picture().Bitmap();
        const QSize before(bitmap.Width(), bitmap.Height());
        ImageForm->resize(600, 500);

        CurrentIndex = index;
        Application->Dispatch([&] { ImageForm->Anzeigen(index); });
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY2(app_->recorder.errors[0].contains(errorContains),
                 qPrintable(app_->recorder.errors[0]));
        QVERIFY(app_->recorder.errors[0].endsWith(QLatin1Char('.')));
        QCOMPARE(ImageForm->Caption(), caption);
        const QSize after(bitmap.Width(), bitmap.Height());
        if (bitmapResized) {
            QCOMPARE(after, QSize(600, 450));  // 80 x 60 fitted into 600 x 500
        } else {
            QCOMPARE(after, before);
        }
    }

    void startWithEmptyList() {
        WorkingFolder empty;
        ImageForm->DirectoryListBox1->SetDirectory(ImageForm->DirectoryListBox1->Root(),
                                                   empty.PathBytes());
        QCOMPARE(ImageForm->FileListBox1->Count(), 0);
        ImageForm->Button1->Click();
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY(app_->recorder.errors[0].contains(QStringLiteral("Listenindex 0")));
        QVERIFY(!ImageForm->Timer1->Enabled());
        QVERIFY(ImageForm->Image1->Visible());
        QTest::keyClick(ImageForm, Qt::Key_Escape);
        QVERIFY(ImageForm->FileListBox1->Visible());
    }

    void layoutRule_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("even") << 1000 << 700;
        QTest::newRow("odd width") << 1001 << 600;
        QTest::newRow("small") << 541 << 412;
    }
    void layoutRule() {
        QFETCH(int, width);
        QFETCH(int, height);
        ImageForm->resize(width, height);
        ImageForm->FormPaint(ImageForm);
        const int outerWidth = ImageForm->Width();
        const int outerHeight = ImageForm->Height();
        const int comboHeight = ImageForm->DriveComboBox1->Height();
        QCOMPARE(ImageForm->DriveComboBox1->Width(), outerWidth / 2);
        QCOMPARE(ImageForm->DirectoryListBox1->Width(), outerWidth / 2);
        QCOMPARE(ImageForm->DirectoryListBox1->Height(), outerHeight - comboHeight - 249);
        QCOMPARE(ImageForm->FileListBox1->Left(), outerWidth / 2);
        QCOMPARE(ImageForm->FileListBox1->Width(), outerWidth - outerWidth / 2);
        QCOMPARE(ImageForm->FileListBox1->Height(), outerHeight - 249);
        QCOMPARE(ImageForm->DriveComboBox1->Top(), 0);
        QCOMPARE(ImageForm->DirectoryListBox1->Top(), 20);
        QCOMPARE(ImageForm->FileListBox1->Top(), 0);
    }

    void layoutRuleRunsOnPaintInShowMode() {
        ImageForm->FileListBox1->SetItemIndex(0);
        ImageForm->FileListBox1DblClick(nullptr);
        ImageForm->resize(900, 600);
        QTRY_COMPARE_WITH_TIMEOUT(ImageForm->DriveComboBox1->Width(), ImageForm->Width() / 2, 5000);
    }

    void keysReachWindowOnlyWithItsOwnFocus() {
        // In browse mode the file list has the focus: keys it leaves unused stay there.
        ImageForm->activateWindow();
        ImageForm->FileListBox1->SetFocus();
        QTest::keyClick(ImageForm->FileListBox1, Qt::Key_Escape);
        QTest::keyClick(ImageForm->FileListBox1, Qt::Key_F5);
        QVERIFY(app_->recorder.messages.isEmpty());
        QVERIFY(ImageForm->FileListBox1->Visible());
        // In show mode the window has the focus; Tab never reaches its key handler.
        ImageForm->FileListBox1->SetItemIndex(0);
        ImageForm->FileListBox1DblClick(nullptr);
        QVERIFY(ImageForm->HasOwnFocus());
        QTest::keyClick(ImageForm, Qt::Key_Tab);
        QVERIFY(app_->recorder.messages.isEmpty());
        QTest::keyClick(ImageForm, Qt::Key_Escape);
        QVERIFY(ImageForm->FileListBox1->Visible());
        QVERIFY(ImageForm->HasOwnFocus());  // the window keeps the focus after the show
    }

  private:
    // Sizes the window so that its outer size, frame included, is width x height.
    static void SetOuterSize(int width, int height) {
        const int frameWidth = ImageForm->Width() - ImageForm->ClientWidth();
        const int frameHeight = ImageForm->Height() - ImageForm->ClientHeight();
        ImageForm->resize(width - frameWidth, height - frameHeight);
    }

    static std::vector<TControl*> BrowseControls() {
        return {ImageForm->FileListBox1, ImageForm->DirectoryListBox1, ImageForm->DriveComboBox1,
                ImageForm->Panel1};
    }

    std::unique_ptr<TestApplication> app_;
    std::unique_ptr<WorkingFolder> folder_;
};

QTEST_MAIN(TestImageForm)
#include "tst_imageform.moc"
