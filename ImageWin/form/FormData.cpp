// The window's stored form data: its settings and the control table, with positions, texts,
// fonts, tab order, parents and event bindings, and the two stored pictures.
#include "ImageWin/ImageWin.h"

#include "platform/pictures/Jpeg.h"
#include "platform/system/Errors.h"

#include <QApplication>
#include <QFile>
#include <QImage>

// Stands outside the unnamed namespace below because Q_INIT_RESOURCE declares a function of its
// own and does not work inside a namespace.
static void InitFormPictures() {
    Q_INIT_RESOURCE(FormPictures);
}

namespace {

// Reads a whole resource into memory; the file closes when the local QFile goes out of scope. A
// path that cannot be opened gives an empty array, which the caller cannot tell from an empty
// file.
QByteArray ResourceBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

}  // namespace

// The picture store is made before the body runs, and both its callbacks hold a bare pointer to
// this window, so they must not be called once the window is gone. The body then builds the
// controls in dependency order: a control exists before another is linked to it or made inside it.
TImageForm::TImageForm()
    : Pictures(std::make_unique<TPictureStore>(
          [this](const TDelivery& delivery) { Arrived(delivery); },
          [this](std::uint64_t request, std::int64_t pixels) { HeaderRead(request, pixels); })) {
    // Registers the compiled-in pictures, so it has to run before the :/form/ paths further down
    // are opened.
    InitFormPictures();
    // The handler reports a folder that does not answer by throwing, so the exception passes out
    // through whatever code calls it.
    Pictures->SetOnStalled([](const QByteArray& folder) { throw EDriveNotAnswering(folder); });
    using namespace std::placeholders;

    // Window settings.
    SetCaption(QStringLiteral("*.jpg"));
    // The stored positions add up to this size: the file list ends at 416 + 125 = 541 across, and
    // the panel at 163 + 249 = 412 down. Change them together.
    SetClientSize(541, 412);
    move(193, 75);
    SetWindowState(TWindowState::wsMaximized);
    SetPosition(TPosition::poScreenCenter);
    SetColor(QApplication::palette().color(QPalette::Button));
    SetFont(QStringLiteral("MS Sans Serif"), 11, true, Qt::black);
    // This call replaces the whole set of flags, so a title bar button whose hint is left out here
    // disappears. It belongs before the window is shown, since Qt hides a visible window when its
    // flags change.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint);
    OnKeyDown = std::bind(&TImageForm::FormKeyDown, this, _1, _2, _3);
    OnMouseDown = std::bind(&TImageForm::FormMouseDown, this, _1, _2, _3, _4, _5);
    OnPaint = std::bind(&TImageForm::FormPaint, this, _1);

    // The timer comes first among the non-visual parts: the seconds field sets its interval as
    // soon as the up-down control writes its start value.
    Timer1 = new TTimer(this);
    Timer1->SetEnabled(false);
    // Holds only until Edit1Change first runs, which turns the field's 5 seconds into 5 * 1000 =
    // 5000 milliseconds.
    Timer1->SetInterval(500);
    Timer1->OnTimer = std::bind(&TImageForm::Timer1Timer, this, _1);

    Image1 = new TImage(this);
    Image1->SetBounds(380, 144, 140, 140);
    Image1->SetAutoSize(false);
    Image1->SetStretch(false);
    // The same handler as the window's own, so a click on the picture and one beside it take the
    // same path.
    Image1->OnMouseDown = std::bind(&TImageForm::FormMouseDown, this, _1, _2, _3, _4, _5);
    Image1->SetAccessibleName(QStringLiteral("Bild"),
                              QStringLiteral("Das gezeigte Bild; linke Maustaste: nächstes Bild, "
                                             "rechte Maustaste: voriges Bild"));

    FileListBox1 = new TFileListBox(this);
    FileListBox1->SetBounds(416, 0, 125, 163);
    FileListBox1->SetItemHeight(13);
    FileListBox1->SetMask(QByteArrayLiteral("*.jpg"));
    FileListBox1->OnDblClick = std::bind(&TImageForm::FileListBox1DblClick, this, _1);
    FileListBox1->SetAccessibleName(QStringLiteral("Bilder"),
                                    QStringLiteral("Die JPEG-Bilder des Ordners; Doppelklick "
                                                   "zeigt das gewählte Bild"));

    DirectoryListBox1 = new TDirectoryListBox(this);
    DirectoryListBox1->SetBounds(0, 20, 100, 121);
    DirectoryListBox1->SetItemHeight(16);
    // The choosers are linked in a chain, drive to folder to file list, and each link takes a
    // pointer to the control made just before. Creating them in another order would pass on a
    // pointer not yet set.
    DirectoryListBox1->SetFileList(FileListBox1);
    DirectoryListBox1->SetAccessibleName(
        QStringLiteral("Ordner"),
        QStringLiteral("Der Weg zum Ordner und seine Unterordner; Doppelklick oder Eingabetaste "
                       "öffnet einen Ordner"));

    DriveComboBox1 = new TDriveComboBox(this);
    DriveComboBox1->SetBounds(0, 0, 385, 19);
    DriveComboBox1->SetDirList(DirectoryListBox1);
    DriveComboBox1->OnDblClick = std::bind(&TImageForm::FileListBox1DblClick, this, _1);
    DriveComboBox1->SetAccessibleName(QStringLiteral("Laufwerk"),
                                      QStringLiteral("Das Laufwerk, dessen Ordner die Liste "
                                                     "darunter zeigt"));

    Panel1 = new TPanel(this);
    Panel1->SetBounds(0, 163, 541, 249);
    Panel1->SetAlign(TAlign::alBottom);
    Panel1->SetBevelInner(TBevelCut::bvLowered);
    Panel1->SetColor(Qt::white);

    Image2 = new TImage(Panel1);
    // BannerPixel draws its slide frame for exactly this box: the frame stops at 373 across and
    // 141 down, four pixels short of 377 and 145. A new size here needs new frame figures there.
    Image2->SetBounds(8, 8, 377, 145);
    Image2->SetAccessibleName(QStringLiteral("Titelbild"),
                              QStringLiteral("Eine Landschaft im Diarahmen"));
    {
        auto banner = std::make_unique<TJPEGImage>();
        banner->LoadFromData(ResourceBytes(QStringLiteral(":/form/banner.jpg")));
        // The picture takes the graphic over by move, so banner is of no use afterwards; the block
        // ends its scope at once.
        Image2->Picture().SetGraphic(std::move(banner));
    }

    Image3 = new TImage(Panel1);
    // Relative to the banner at 8, 8 this corner lies at 200 - 8 = 192 and 144 - 8 = 136, the
    // point around which BannerPixel steps its frame. Moving either image would put the logo over
    // the frame or leave a gap.
    Image3->SetBounds(200, 144, 289, 97);
    Image3->SetAccessibleName(QStringLiteral("Logo"),
                              QStringLiteral("Ein Objektiv und ein Filmstreifen"));
    // QImage gives a null image, not an error, when the resource cannot be read.
    Image3->Picture().Bitmap().LoadFromImage(QImage(QStringLiteral(":/form/logo.bmp")));

    StaticText1 = new TStaticText(Panel1);
    StaticText1->SetBounds(16, 160, 180, 42);
    StaticText1->SetCaption(QStringLiteral("Lumoskop"));
    StaticText1->SetFont(QStringLiteral("Comic Sans MS"), 27, true, Qt::black);

    StaticText2 = new TStaticText(Panel1);
    StaticText2->SetBounds(40, 200, 111, 28);
    StaticText2->SetCaption(QStringLiteral("Version 2.1"));
    StaticText2->SetFont(QStringLiteral("MS Sans Serif"), 19, true, Qt::black);

    RandomCheck = new TCheckBox(Panel1);
    RandomCheck->SetBounds(392, 18, 145, 17);
    RandomCheck->SetCaption(QStringLiteral("zufällige Reihenfolge"));
    RandomCheck->SetChecked(false);

    Endlos = new TCheckBox(Panel1);
    Endlos->SetBounds(392, 32, 113, 17);
    Endlos->SetCaption(QStringLiteral("Endlosschlaufe"));
    Endlos->SetChecked(false);

    Edit1 = new TEdit(Panel1);
    Edit1->SetBounds(406, 52, 25, 21);
    Edit1->SetText(QStringLiteral("5"));
    // Bound after the text is set, so setting the text above does not run Edit1Change.
    Edit1->OnChange = std::bind(&TImageForm::Edit1Change, this, _1);

    UpDown1 = new TUpDown(Panel1);
    UpDown1->SetBounds(392, 52, 15, 21);
    UpDown1->SetAlignButton(TUDAlignButton::udLeft);
    UpDown1->SetMin(0);
    UpDown1->SetMax(100);
    UpDown1->SetIncrement(1);
    UpDown1->SetWrap(false);
    // The same value as the field's text, and set before the two are associated, so the field
    // starts and stays at 5. Change both together.
    UpDown1->SetPosition(5);
    UpDown1->SetAssociate(Edit1);
    UpDown1->SetAccessibleName(QStringLiteral("Sekunden einstellen"),
                               QStringLiteral("Eine Sekunde mehr oder weniger je Bild"));

    StaticText3 = new TStaticText(Panel1);
    StaticText3->SetBounds(434, 65, 62, 17);
    StaticText3->SetCaption(QStringLiteral("Sekunden"));
    StaticText3->SetFocusControl(Edit1);
    Edit1->SetAccessibleName(QString(), QStringLiteral("Sekunden je Bild in der Diaschau; 0 hält "
                                                       "die Schau an"));

    Button1 = new TButton(Panel1);
    Button1->SetBounds(392, 79, 41, 25);
    Button1->SetCaption(QStringLiteral("Start"));
    Button1->OnClick = std::bind(&TImageForm::Button1Click, this, _1);

    // Tab order: file list 0, directory chooser 1, drive chooser 2, then the panel's controls
    // (Start 3, loop 4, random 5, seconds 7; the up-down buttons are no tab stop).
    setTabOrder(FileListBox1, DirectoryListBox1);
    // Each call places its second control right after its first, so the calls must follow the
    // chain from front to back; shuffled, they could give another order.
    setTabOrder(DirectoryListBox1, DriveComboBox1);
    setTabOrder(DriveComboBox1, Button1);
    setTabOrder(Button1, Endlos);
    setTabOrder(Endlos, RandomCheck);
    setTabOrder(RandomCheck, Edit1);
    FileListBox1->SetFocus();

    // Bound last: they prepare the picture the next action will show, from the finished window.
    FileListBox1->OnChange = std::bind(&TImageForm::FileListBox1Change, this, _1);
    // The size and state settings at the top can already resize the window. With no handler bound
    // at that point, FormResize cannot run while control pointers are still unset.
    OnResize = std::bind(&TImageForm::FormResize, this, _1);
}
