// The main window on the offscreen platform: start state, modes and their transitions, the
// display and its caption, what a failed display leaves changed, the layout rule and the focus.
#include "ImageWin/ImageWin.h"
#include "platform/system/Errors.h"
#include "platform/system/FileSystem.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowTest.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <map>

namespace {

// A user's folder: twelve pictures, one with an upper-case extension and one whose name is not
// UTF-8 (Latin-1 "möwe"), among the clutter that AddFolderClutter adds.
const std::vector<QByteArray> kHarbour{"anker.jpg", "boot.jpg",       "hafen.jpg",   "insel.jpg",
                                       "kai.jpg",   "leuchtturm.jpg", "m\xf6we.jpg", "netz.jpg",
                                       "ozean.jpg", "pier.jpg",       "segel.jpg",   "Welle.JPG"};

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
    bytes[second + 5 + 2 * qsizetype{components}] =
        static_cast<char>(70);  // spectral start beyond 63
    return bytes;
}

// What a row does to the folder before the display: first is the first picture's path.
using Setup = bool (*)(const QString& first, const QString& folder);
// How a row reaches a display.
using Route = std::function<void()>;

}  // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Route)

class TestImageForm : public QObject, protected WindowTest {
    Q_OBJECT

  private slots:
    void initTestCase() { StartApplication(); }
    void cleanupTestCase() { StopApplication(); }

    void init() {
        MakeFolder();
        for (const QByteArray& name : kHarbour) {
            QVERIFY(WriteBytesAt(folder_->PathBytes() + '/' + name, SmallJpeg(80, 40)));
        }
        QVERIFY(AddFolderClutter(folder_->PathBytes()));
        CurrentIndex = 0;
        app_->recorder.Clear();
        QVERIFY(OpenWindow(640, 480, true));
    }

    void cleanup() { CloseWindow(); }

    // The picture the program is opened on (a file manager's "open with"): a picture of the list
    // shows in show mode as a double-click shows it, and Escape leads to the list with it
    // selected; any other name opens nothing and the box says why, naming the file.
    void openedOnAPicture_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("index");      // where the show starts; -1: it does not
        QTest::addColumn<QString>("error");  // the box's text, from its start
        QTest::newRow("a picture of the list") << QByteArray("hafen.jpg") << 2 << QString();
        QTest::newRow("a camera's upper-case name") << QByteArray("Welle.JPG") << 11 << QString();
        QTest::newRow("a name that is not UTF-8") << QByteArray("m\xf6we.jpg") << 6 << QString();
        QTest::newRow(".jpeg") << QByteArray("karte.jpeg") << -1
                               << QStringLiteral(
                                      "Die Datei „karte.jpeg“ wird nicht gezeigt: "
                                      "Lumoskop listet nur „*.jpg“-Dateien.");
        QTest::newRow("a hidden picture")
            << QByteArray(".versteckt.jpg") << -1
            << QStringLiteral(
                   "Die Datei „.versteckt.jpg“ steht nicht in der Liste dieses Ordners.");
        QTest::newRow("a folder named like a picture")
            << QByteArray("Ordner.jpg") << -1
            << QStringLiteral("Die Datei „Ordner.jpg“ steht nicht in der Liste dieses Ordners.");
        QTest::newRow("a picture of a subfolder")
            << QByteArray("Unterordner/tief.jpg") << -1
            << QStringLiteral(
                   "Die Datei „Unterordner/tief.jpg“ kann nicht geöffnet werden: kein "
                   "Dateiname in diesem Ordner.");
        QTest::newRow("out of the folder")
            << QByteArray("../hafen.jpg") << -1
            << QStringLiteral(
                   "Die Datei „../hafen.jpg“ kann nicht geöffnet werden: kein "
                   "Dateiname in diesem Ordner.");
    }
    void openedOnAPicture() {
        QFETCH(QByteArray, name);
        QFETCH(int, index);
        QFETCH(QString, error);
        Dispatch([&name] { ImageForm->OpenStartPicture(name); });
        QVERIFY(Settle());
        if (index < 0) {
            QCOMPARE(app_->recorder.errors, QStringList{error});
            QVERIFY(ImageForm->FileListBox1->Visible());
            QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
            return;
        }
        QCOMPARE(app_->recorder.errors, QStringList());
        QCOMPARE(CurrentIndex, index);
        QVERIFY(ImageForm->Image1->Visible());
        QVERIFY2(ImageForm->Caption().startsWith(DisplayFileName(name) + QStringLiteral(" (")),
                 qPrintable(ImageForm->Caption()));
        QVERIFY(ImageForm->Caption().endsWith(QStringLiteral("Bild %1 von 12").arg(index + 1)));
        ImageForm->KeyDown(27, {});  // Escape
        QVERIFY(ImageForm->FileListBox1->Visible());
        QCOMPARE(ImageForm->FileListBox1->ItemIndex(), index);
    }

    // The window as the program starts it, against its stored form data: its settings, and
    // nothing shown or reported yet.
    void startWindowSettings() {
        QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
        const Qt::WindowFlags flags = ImageForm->windowFlags();
        for (Qt::WindowType hint :
             {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
              Qt::WindowContextHelpButtonHint}) {
            QVERIFY(flags.testFlag(hint));
        }
        QCOMPARE(ImageForm->palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Button));
        CompareFont(ImageForm, "MS Sans Serif", 11);
        QCOMPARE(CurrentIndex, 0);
        QVERIFY(app_->recorder.errors.isEmpty());
        QVERIFY(app_->recorder.messages.isEmpty());
    }

    // Browse mode at start, with the empty picture box visible but under the browse controls.
    void startInBrowseMode() {
        for (TControl* c : BrowseControls()) {
            QVERIFY(c->Visible());
        }
        QVERIFY(ImageForm->Image1->Visible());
        QVERIFY(!ImageForm->Image1->AutoSize());
        QVERIFY(!ImageForm->Image1->Stretch());
        QVERIFY(ImageForm->Image1->Picture().Graphic() == nullptr);
        // Inside the client area, and under a browse control wherever it lies.
        const QRect box = ImageForm->Image1->geometry();
        QVERIFY(!box.isEmpty());
        QVERIFY(ImageForm->rect().contains(box));
        for (const QPoint at : {box.topLeft(), box.center(), box.bottomRight()}) {
            QWidget* onTop = ImageForm->childAt(at);
            QVERIFY(onTop != nullptr && onTop != ImageForm->Image1);
        }
    }

    // The layout rule has run on the first paint; the panel lies along the bottom.
    void startLayout() {
        QTRY_COMPARE_WITH_TIMEOUT(ImageForm->DriveComboBox1->Width(), ImageForm->Width() / 2, 5000);
        QCOMPARE(ImageForm->FileListBox1->Left(), ImageForm->Width() / 2);
        QCOMPARE(ImageForm->FileListBox1->Height(), ImageForm->Height() - 249);
        QCOMPARE(QRect(ImageForm->Panel1->Left(), ImageForm->Panel1->Top(),
                       ImageForm->Panel1->Width(), ImageForm->Panel1->Height()),
                 QRect(0, ImageForm->ClientHeight() - 249, ImageForm->ClientWidth(), 249));
        QCOMPARE(ImageForm->Panel1->palette().color(QPalette::Window), QColor(Qt::white));
        // The browse controls cover the whole client area: no spot of it, where a press would
        // reach the window's mouse handler, is left between them.
        QVERIFY(ImageForm->DriveComboBox1->Height() >= ImageForm->DirectoryListBox1->Top());
        for (int y = 0; y < ImageForm->ClientHeight(); ++y) {
            for (int x = 0; x < ImageForm->ClientWidth(); ++x) {
                QVERIFY2(ImageForm->childAt(x, y) != nullptr,
                         qPrintable(QStringLiteral("window area at %1, %2").arg(x).arg(y)));
            }
        }
    }

    // The slide-show options at start.
    void startSlideShowOptions() {
        QVERIFY(!ImageForm->RandomCheck->Checked());
        QVERIFY(!ImageForm->Endlos->Checked());
        QCOMPARE(ImageForm->UpDown1->Position(), 5);
        QCOMPARE(ImageForm->UpDown1->Min(), 0);
        QCOMPARE(ImageForm->UpDown1->Max(), 100);
        QCOMPARE(ImageForm->Edit1->Text(), QStringLiteral("5"));
        QVERIFY(!ImageForm->Timer1->Enabled());
        QCOMPARE(ImageForm->Timer1->Interval(), 5000u);  // the up-down wrote 5 seconds
    }

    // The file list at start: only the pictures, sorted without regard to case, none selected.
    void startFileList() {
        std::vector<QByteArray> items;
        items.reserve(static_cast<std::size_t>(ImageForm->FileListBox1->Count()));
        for (int i = 0; i < ImageForm->FileListBox1->Count(); ++i) {
            items.push_back(ImageForm->FileListBox1->Item(i));
        }
        QCOMPARE(items, kHarbour);
        QCOMPARE(ImageForm->FileListBox1->Mask(), QByteArray("*.jpg"));
        QCOMPARE(ImageForm->FileListBox1->model()->rowCount(), 12);
        QCOMPARE(ImageForm->FileListBox1->ItemIndex(), -1);
        QCOMPARE(ImageForm->FileListBox1->Directory(), folder_->PathBytes());
        QCOMPARE(ImageForm->DirectoryListBox1->Directory(), folder_->PathBytes());
        QCOMPARE(CurrentDirectory(), folder_->PathBytes());
    }

    // The focus starts on the file list; Tab walks the tab order and comes back to it, and no
    // key reaches the window meanwhile.
    void startFocusAndTabOrder() {
        QVERIFY(QTest::qWaitForWindowActive(ImageForm));
        QCOMPARE(QApplication::focusWidget(), ImageForm->FileListBox1);
        const std::vector<QWidget*> tabOrder{
            ImageForm->DirectoryListBox1, ImageForm->DriveComboBox1,
            ImageForm->Button1,           ImageForm->Endlos,
            ImageForm->RandomCheck,       ImageForm->Edit1,
            ImageForm->FileListBox1};
        for (QWidget* next : tabOrder) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
        QVERIFY(app_->recorder.errors.isEmpty());
        QVERIFY(app_->recorder.messages.isEmpty());
    }

    // Each control on the start panel at start: on the panel, within it and not hidden under
    // another (a press at its middle reaches it), its text and font (controls without a font of
    // their own take the window's).
    void startPanelControls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixels");
        const QString sans = QStringLiteral("MS Sans Serif");
        QTest::newRow("Image2") << "Image2"
                                << "" << sans << 11;
        QTest::newRow("Image3") << "Image3"
                                << "" << sans << 11;
        QTest::newRow("StaticText1") << "StaticText1"
                                     << "Lumoskop"
                                     << "Comic Sans MS" << 27;
        QTest::newRow("StaticText2") << "StaticText2"
                                     << "Version 2.1" << sans << 19;
        QTest::newRow("RandomCheck") << "RandomCheck"
                                     << "zufällige Reihenfolge" << sans << 11;
        QTest::newRow("Endlos") << "Endlos"
                                << "Endlosschlaufe" << sans << 11;
        QTest::newRow("UpDown1") << "UpDown1"
                                 << "" << sans << 11;
        QTest::newRow("Edit1") << "Edit1"
                               << "5" << sans << 11;
        QTest::newRow("StaticText3") << "StaticText3"
                                     << "Sekunden" << sans << 11;
        QTest::newRow("Button1") << "Button1"
                                 << "Start" << sans << 11;
    }
    void startPanelControls() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, family);
        QFETCH(int, pixels);
        TControl* control = Controls().at(name);
        QWidget& widget = control->Widget();
        QCOMPARE(widget.parentWidget(), ImageForm->Panel1);
        QVERIFY(control->Visible());
        QVERIFY(widget.isVisible());
        const QRect bounds(control->Left(), control->Top(), control->Width(), control->Height());
        QVERIFY(!bounds.isEmpty());
        QVERIFY(ImageForm->Panel1->rect().contains(bounds));
        QWidget* atMiddle = ImageForm->Panel1->childAt(bounds.center());
        QVERIFY2(atMiddle == &widget || widget.isAncestorOf(atMiddle),
                 qPrintable(atMiddle != nullptr ? atMiddle->objectName() : QStringLiteral("-")));
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(&widget)) {
            shown = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
            shown = button->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
            shown = edit->text();
        }
        QCOMPARE(shown, text);
        CompareFont(&widget, family, pixels);
    }

    // What a screen reader says of the controls without a visible text of their own.
    void accessibleNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("child");  // -1: the control itself, else its child button
        QTest::addColumn<QString>("spoken");
        QTest::newRow("picture box") << "Image1" << -1 << "Bild";
        QTest::newRow("file list") << "FileListBox1" << -1 << "Bilder";
        QTest::newRow("directory chooser") << "DirectoryListBox1" << -1 << "Ordner";
        QTest::newRow("drive chooser") << "DriveComboBox1" << -1 << "Laufwerk";
        QTest::newRow("seconds field, by its label") << "Edit1" << -1 << "Sekunden";
        QTest::newRow("up-down") << "UpDown1" << -1 << "Sekunden einstellen";
        QTest::newRow("up button") << "UpDown1" << 0 << "Wert erhöhen";
        QTest::newRow("down button") << "UpDown1" << 1 << "Wert verringern";
        QTest::newRow("banner") << "Image2" << -1 << "Titelbild";
        QTest::newRow("logo") << "Image3" << -1 << "Logo";
    }
    void accessibleNames() {
        QFETCH(QString, name);
        QFETCH(int, child);
        QFETCH(QString, spoken);
        QWidget* widget = &Controls().at(name)->Widget();
        if (child >= 0) {
            widget = widget->findChildren<QToolButton*>().at(child);
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible != nullptr);
        // On Linux Qt speaks a combo box's current entry as its name; its own name stays set.
        QCOMPARE(qobject_cast<QComboBox*>(widget) != nullptr ? widget->accessibleName()
                                                             : accessible->text(QAccessible::Name),
                 spoken);
        if (child < 0) {
            QVERIFY(!accessible->text(QAccessible::Description).isEmpty());
        }
    }

    // A mouse event on a control belongs to the control: at start, before anything else, no
    // press, release or double-click of any button on any browse control or on the start panel
    // reaches the window's mouse handler (which would move through the list, as the empty
    // picture box is visible). The controls' own left-button actions are tested elsewhere.
    void mouseOnControlsStaysThere_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("at");  // in the control, or in the panel for Panel1
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("doubleClick");
        const std::vector<std::pair<const char*, QPoint>> places{
            {"Panel1", {560, 200}},      {"Image2", {100, 60}},         {"Image3", {150, 60}},
            {"StaticText1", {30, 20}},   {"StaticText2", {20, 14}},     {"StaticText3", {20, 8}},
            {"RandomCheck", {60, 8}},    {"Endlos", {60, 8}},           {"UpDown1", {7, 5}},
            {"Edit1", {12, 10}},         {"Button1", {20, 12}},         {"DriveComboBox1", {30, 9}},
            {"FileListBox1", {30, 200}}, {"DirectoryListBox1", {30, 8}}};
        const std::vector<std::pair<const char*, int>> buttons{
            {"left", Qt::LeftButton}, {"right", Qt::RightButton}, {"middle", Qt::MiddleButton}};
        for (const auto& [name, at] : places) {
            for (const auto& [buttonName, button] : buttons) {
                for (bool doubleClick : {false, true}) {
                    const QString control = QString::fromLatin1(name);
                    // A left click on Start starts the show; a left double-click on the file
                    // list, the drive chooser or a directory is theirs to act on.
                    if (button == Qt::LeftButton &&
                        (control == "Button1" ||
                         (doubleClick &&
                          (control == "FileListBox1" || control == "DriveComboBox1" ||
                           control == "DirectoryListBox1")))) {
                        continue;
                    }
                    QTest::addRow("%s %s %s", name, buttonName,
                                  doubleClick ? "double-click" : "click")
                        << control << at << button << doubleClick;
                }
            }
        }
    }
    void mouseOnControlsStaysThere() {
        QFETCH(QString, name);
        QFETCH(QPoint, at);
        QFETCH(int, button);
        QFETCH(bool, doubleClick);
        int windowPresses = 0;
        const TMouseEvent bound = ImageForm->OnMouseDown;
        ImageForm->OnMouseDown = [&](TObject* sender, TMouseButton b, TShiftState shift, int x,
                                     int y) {
            ++windowPresses;
            bound(sender, b, shift, x, y);
        };
        QWidget& control = Controls().at(name)->Widget();
        const QPoint inWindow = control.mapTo(ImageForm, at);
        QWidget* under = ImageForm->childAt(inWindow);
        QVERIFY2(under == &control || control.isAncestorOf(under), "point not on the control");
        // Delivered through the window as the windowing system delivers it.
        QWindow* window = ImageForm->windowHandle();
        const auto qtButton = static_cast<Qt::MouseButton>(button);
        if (doubleClick) {
            QTest::mouseDClick(window, qtButton, {}, inWindow);
        } else {
            QTest::mouseClick(window, qtButton, {}, inWindow);
        }
        QCOMPARE(windowPresses, 0);
        QCOMPARE(CurrentIndex, 0);
        QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
        QVERIFY(ImageForm->Panel1->Visible());
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    // Right and middle double-clicks are two presses, not a double-click: the file list and the
    // drive chooser do not enter show mode, the directory chooser opens nothing.
    void onlyTheLeftButtonDoubleClicks() {
        ImageForm->FileListBox1->SetItemIndex(1);
        const QByteArray directory = ImageForm->DirectoryListBox1->Directory();
        TFileListBox* list = ImageForm->FileListBox1;
        const QPoint onItem = list->visualRect(list->model()->index(1, 0)).center();
        for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            QTest::mouseDClick(list->viewport(), button, {}, onItem);
            QTest::mouseDClick(ImageForm->DriveComboBox1, button);
            QTest::mouseDClick(ImageForm->DirectoryListBox1->viewport(), button, {}, QPoint(20, 8));
        }
        QVERIFY(ImageForm->FileListBox1->Visible());
        QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
        QCOMPARE(ImageForm->DirectoryListBox1->Directory(), directory);
        QCOMPARE(CurrentIndex, 0);
    }

    // Scrolling over the drive chooser changes the drive only while it has the focus.
    void wheelOverTheDriveChooser() {
        WorkingFolder other;
        TDriveComboBox* drives = ImageForm->DriveComboBox1;
        drives->SetDrives({ImageForm->DirectoryListBox1->Root(), other.PathBytes()});
        QCOMPARE(drives->currentIndex(), 0);
        QVERIFY(QTest::qWaitForWindowActive(ImageForm));
        const auto scrollDown = [drives] {
            const QPointF at(20, 8);
            QWheelEvent wheel(at, drives->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(drives, &wheel);
        };
        scrollDown();
        QCOMPARE(ImageForm->DirectoryListBox1->Directory(), folder_->PathBytes());
        QCOMPARE(ImageForm->FileListBox1->Count(), 12);
        drives->setFocus(Qt::TabFocusReason);
        scrollDown();
        QCOMPARE(ImageForm->DirectoryListBox1->Directory(), other.PathBytes());
        QCOMPARE(ImageForm->FileListBox1->Count(), 0);
        QCOMPARE(drives->currentIndex(), 1);
        QCOMPARE(app_->recorder.errors, QStringList());
    }

    void captionForThirdOfTwelve() {
        SetOuterSize(640, 480);
        ImageForm->FileListBox1->SetItemIndex(2);
        Dispatch([] { ImageForm->FileListBox1DblClick(ImageForm->FileListBox1); });
        QVERIFY(Settle());
        QCOMPARE(app_->recorder.errors, QStringList());
        QCOMPARE(ImageForm->Width(), 640);
        QCOMPARE(ImageForm->Caption(),
                 QStringLiteral("hafen.jpg (640 x 480)        Bild 3 von 12"));
        QCOMPARE(CurrentIndex, 2);
        // 80 x 40 is relatively wider than the client area: as wide as the client area.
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
        // The mode changes at once; the picture follows.
        QVERIFY(ImageForm->Image1->Visible());
        for (TControl* c : BrowseControls()) {
            QVERIFY(!c->Visible());
        }
        QVERIFY(Settle());
        QVERIFY(ImageForm->Caption().startsWith(QStringLiteral("anker.jpg (")));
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
        QVERIFY(Settle());  // the timer starts once the first picture is shown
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
        QVERIFY(Settle());
        QCOMPARE(CurrentIndex, 3);
        QVERIFY(ImageForm->Caption().startsWith(QStringLiteral("insel.jpg")));
        QVERIFY(!ImageForm->DriveComboBox1->Visible());
    }

    void fileListDoubleClickWithMouse() {
        TFileListBox* list = ImageForm->FileListBox1;
        const QRect item = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QVERIFY(Settle());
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
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("errorContains");
        QTest::addColumn<bool>("bitmapResized");
        const Setup none = [](const QString&, const QString&) { return true; };
        // Index -1 comes by a double-click without a selection (doubleClickWithoutSelection).
        QTest::newRow("index past the end") << none << 12 << "Listenindex 12" << false;
        QTest::newRow("file deleted after listing")
            << Setup([](const QString& first, const QString&) { return QFile::remove(first); }) << 0
            << "nicht gefunden" << false;
        QTest::newRow("not a jpeg") << Setup([](const QString& first, const QString&) {
            return WriteBytes(first, "GIF89a not really");
        }) << 0 << "JPEG error #" << false;
        QTest::newRow("empty file")
            << Setup([](const QString& first, const QString&) { return WriteBytes(first, ""); })
            << 0 << "Ungültige Gleitkommaoperation" << false;
        QTest::newRow("directory in place of the file") << Setup([](const QString& first,
                                                                    const QString& folder) {
            return QFile::remove(first) && QDir(folder).mkdir(QString::fromLatin1(kHarbour[0]));
        }) << 0 << "ist ein Verzeichnis" << false;
        QTest::newRow("damaged data after the header")
            << Setup([](const QString& first, const QString&) {
                   return WriteBytes(first, DamagedAfterHeader());
               })
            << 0 << "JPEG error #" << true;
    }
    void failures() {
        QFETCH(Setup, setup);
        QFETCH(int, index);
        QFETCH(QString, errorContains);
        QFETCH(bool, bitmapResized);
        QVERIFY(setup(folder_->File(QString::fromLatin1(kHarbour[0])), folder_->Path()));
        // A good picture first, so there is something that must stay.
        QVERIFY(ShowAt(5));
        const QString caption = ImageForm->Caption();
        TBitmap& bitmap = ImageForm->Image1->Picture().Bitmap();
        const QSize before(bitmap.Width(), bitmap.Height());
        ImageForm->resize(600, 500);

        CurrentIndex = index;
        Dispatch([&] { ImageForm->Anzeigen(index); });
        QVERIFY(Settle());  // an index outside the list raises at once, a file when it fails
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

    // An empty folder: each way into show mode, and End once there, fails on the list's index
    // with one error; the timer stays off and Escape returns to browse mode.
    void emptyFolder_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("error");
        QTest::newRow("Start") << Route([] { ImageForm->Button1->Click(); }) << 0
                               << "Listenindex 0";
        QTest::newRow("double-click") << Route([] {
            Dispatch([] { ImageForm->FileListBox1DblClick(ImageForm->FileListBox1); });
        }) << -1 << "Listenindex -1";
        QTest::newRow("End after a double-click") << Route([this] {
            Dispatch([] { ImageForm->FileListBox1DblClick(ImageForm->FileListBox1); });
            app_->recorder.Clear();
            ImageForm->KeyDown(35, {});
        }) << -1 << "Listenindex -1";
    }
    void emptyFolder() {
        QFETCH(Route, route);
        QFETCH(int, index);
        QFETCH(QString, error);
        WorkingFolder empty;
        ImageForm->DirectoryListBox1->SetDirectory(ImageForm->DirectoryListBox1->Root(),
                                                   empty.PathBytes());
        QCOMPARE(ImageForm->FileListBox1->Count(), 0);
        route();
        QVERIFY(Settle());
        QCOMPARE(CurrentIndex, index);
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY2(app_->recorder.errors[0].contains(error), qPrintable(app_->recorder.errors[0]));
        QVERIFY(!ImageForm->Timer1->Enabled());
        QVERIFY(ImageForm->Image1->Visible());
        QTest::keyClick(ImageForm, Qt::Key_Escape);
        QVERIFY(ImageForm->FileListBox1->Visible());
    }

    // The layout rule for windows of these outer sizes (frame included), worked out by hand:
    // the drive and directory choosers take the left half of the outer width, rounded down, the
    // file list the rest; the file list reaches down to the panel (the outer height less the
    // panel's 249), the directory chooser as far less the drive chooser's height.
    void layoutRule_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("half");        // the choosers' width and the file list's left
        QTest::addColumn<int>("rest");        // the file list's width
        QTest::addColumn<int>("listHeight");  // the file list's height
        QTest::newRow("even") << 1000 << 700 << 500 << 500 << 451;
        QTest::newRow("odd width") << 1001 << 600 << 500 << 501 << 351;
        QTest::newRow("the stored size") << 545 << 416 << 272 << 273 << 167;
    }
    void layoutRule() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, half);
        QFETCH(int, rest);
        QFETCH(int, listHeight);
        SetOuterSize(width, height);
        QTRY_COMPARE_WITH_TIMEOUT(ImageForm->Width(), width, 5000);
        QCOMPARE(ImageForm->Height(), height);
        ImageForm->FormPaint(ImageForm);
        QCOMPARE(ImageForm->DriveComboBox1->Width(), half);
        QCOMPARE(ImageForm->DirectoryListBox1->Width(), half);
        QCOMPARE(ImageForm->FileListBox1->Left(), half);
        QCOMPARE(ImageForm->FileListBox1->Width(), rest);
        QCOMPARE(ImageForm->FileListBox1->Height(), listHeight);
        // The drive chooser's height comes from the style; the directory chooser gives it up.
        QCOMPARE(ImageForm->DirectoryListBox1->Height(),
                 listHeight - ImageForm->DriveComboBox1->Height());
        QCOMPARE(ImageForm->DriveComboBox1->Top(), 0);
        QCOMPARE(ImageForm->DirectoryListBox1->Top(), 20);
        QCOMPARE(ImageForm->FileListBox1->Top(), 0);
    }

    void layoutRuleRunsOnPaintInShowMode() {
        QVERIFY(ShowAt(0));
        ImageForm->resize(900, 600);
        QTRY_COMPARE_WITH_TIMEOUT(ImageForm->DriveComboBox1->Width(), ImageForm->Width() / 2, 5000);
    }

    // In browse mode a focused control keeps the keys it leaves unused: none reaches the
    // window's key handler, so none runs a show command or the "no function" message.
    void keysStayWithTheFocusedControl_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        const std::vector<std::pair<const char*, Qt::Key>> keys{
            {"Escape", Qt::Key_Escape}, {"F5", Qt::Key_F5},       {"A", Qt::Key_A},
            {"Shift", Qt::Key_Shift},   {"Right", Qt::Key_Right}, {"End", Qt::Key_End}};
        for (const char* name : {"FileListBox1", "DirectoryListBox1", "DriveComboBox1", "Button1",
                                 "Endlos", "RandomCheck", "Edit1"}) {
            for (const auto& [keyName, key] : keys) {
                QTest::addRow("%s %s", name, keyName) << QString::fromLatin1(name) << int(key);
            }
        }
    }
    void keysStayWithTheFocusedControl() {
        QFETCH(QString, name);
        QFETCH(int, key);
        int windowKeys = 0;
        const TKeyEvent bound = ImageForm->OnKeyDown;
        ImageForm->OnKeyDown = [&](TObject* sender, std::uint16_t& k, TShiftState shift) {
            ++windowKeys;
            bound(sender, k, shift);
        };
        QVERIFY(QTest::qWaitForWindowActive(ImageForm));
        QWidget& control = Controls().at(name)->Widget();
        control.setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), &control);
        QTest::keyClick(&control, static_cast<Qt::Key>(key));
        QCOMPARE(windowKeys, 0);
        QVERIFY(app_->recorder.messages.isEmpty());
        QVERIFY(ImageForm->Panel1->Visible());
        QCOMPARE(ImageForm->Caption(), QStringLiteral("*.jpg"));
    }

    // The focused Start button starts the show with Enter as with Space.
    void startButtonByKey_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void startButtonByKey() {
        QFETCH(int, key);
        QVERIFY(QTest::qWaitForWindowActive(ImageForm));
        ImageForm->Button1->SetFocus();
        QTest::keyClick(ImageForm->Button1, static_cast<Qt::Key>(key));
        QVERIFY(Settle());
        QVERIFY(ImageForm->Timer1->Enabled());
        QCOMPARE(CurrentIndex, 0);
        QVERIFY(ImageForm->Caption().startsWith(QStringLiteral("anker.jpg (")));
        QVERIFY(!ImageForm->Panel1->Visible());
        QVERIFY(ImageForm->HasOwnFocus());
    }

    void keysReachWindowOnlyInShowMode() {
        // In show mode the window has the focus; Tab never reaches its key handler.
        QVERIFY(ShowAt(0));
        QVERIFY(ImageForm->HasOwnFocus());
        QTest::keyClick(ImageForm, Qt::Key_Tab);
        QVERIFY(app_->recorder.messages.isEmpty());
        QTest::keyClick(ImageForm, Qt::Key_Escape);
        QVERIFY(ImageForm->FileListBox1->Visible());
        QVERIFY(ImageForm->HasOwnFocus());  // the window keeps the focus after the show
    }

  private:
    static void CompareFont(QWidget* widget, const QString& family, int pixels) {
        QCOMPARE(widget->font().family(), family);
        QCOMPARE(widget->font().pixelSize(), pixels);
        QVERIFY(widget->font().bold());
        QCOMPARE(widget->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    static std::map<QString, TControl*> Controls() {
        TImageForm* f = ImageForm;
        return {{"Image1", f->Image1},
                {"FileListBox1", f->FileListBox1},
                {"DirectoryListBox1", f->DirectoryListBox1},
                {"DriveComboBox1", f->DriveComboBox1},
                {"Image2", f->Image2},
                {"StaticText1", f->StaticText1},
                {"StaticText2", f->StaticText2},
                {"Image3", f->Image3},
                {"Panel1", f->Panel1},
                {"Button1", f->Button1},
                {"Endlos", f->Endlos},
                {"RandomCheck", f->RandomCheck},
                {"Edit1", f->Edit1},
                {"UpDown1", f->UpDown1},
                {"StaticText3", f->StaticText3}};
    }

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
};

QTEST_MAIN(TestImageForm)
#include "tst_imageform.moc"
