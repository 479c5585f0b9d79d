// The window's modes and their transitions (a double-click or Start enters show mode, Escape and
// the ends of the list return to browse mode), the start panel's Start button, the layout rule,
// and what browse mode prepares for the show.
#include "ImageWin/ImageWin.h"

#include "platform/components/Application.h"
#include "platform/system/Checked.h"
#include "platform/system/Errors.h"
#include "platform/system/NameList.h"

TImageForm* ImageForm = nullptr;
std::int32_t CurrentIndex = 0;

namespace {

// Steps shared by a double-click and Start: the picture box at the corner, sized by its
// picture, and the browse controls hidden.
void EnterShowMode() {
    PlacePictureBoxAtCorner();
    ImageForm->SetTop(0);
    ImageForm->SetLeft(0);
    ImageForm->FileListBox1->Hide();
    ImageForm->DirectoryListBox1->Hide();
    ImageForm->DriveComboBox1->Hide();
    ImageForm->Panel1->Hide();
    // The picture shown before browse mode goes: until the new one arrives the window shows its
    // background, and one that fails before anything of it is drawn never seems to be the old.
    TBitmap left;
    ImageForm->Image1->Picture().Bitmap().Assign(std::move(left));
    ImageForm->Image1->Show();
}

}  // namespace

void PlacePictureBoxAtCorner() {
    ImageForm->Image1->SetAutoSize(true);
    ImageForm->Image1->SetStretch(false);
    ImageForm->Image1->SetTop(0);
    ImageForm->Image1->SetLeft(0);
}

void ShowBrowser() {
    ImageForm->Timer1->SetEnabled(false);
    ImageForm->StopDisplays();
    ImageForm->DropHeldPictures();
    ImageForm->FileListBox1->Show();
    ImageForm->DirectoryListBox1->Show();
    ImageForm->DriveComboBox1->Show();
    ImageForm->Image1->Hide();
    ImageForm->Panel1->Show();
    ImageForm->SetCaption(QStringLiteral("*.jpg"));
    ImageForm->PrepareForBrowse();
}

void TImageForm::PrepareForBrowse() {
    if (!isVisible() || !FileListBox1->Visible() || FileListBox1->Count() <= 0) {
        return;
    }
    std::vector<QByteArray> names;
    const int selected = FileListBox1->ItemIndex();
    if (selected >= 0) {
        names.push_back(FileListBox1->Item(selected));
    }
    names.push_back(FileListBox1->Item(0));
    Pictures->SetDisplayProfile(DisplayProfile());
    Pictures->Prepare(names, DeviceClientWidth(), DeviceClientHeight());
}

TImageForm::~TImageForm() {
    FileListBox1->OnChange = nullptr;
    OnResize = nullptr;
}

void TImageForm::FileListBox1Change(TObject*) {
    PrepareForBrowse();
}

void TImageForm::FormResize(TObject*) {
    if (DisplayAwaited()) {
        // The picture on its way keeps what it has read and is drawn for the new size.
        Pictures->Retarget(DeviceClientWidth(), DeviceClientHeight());
    }
    PrepareForBrowse();
}

void TImageForm::FormPaint(TObject*) {
    DriveComboBox1->SetWidth(Width() / 2);
    DirectoryListBox1->SetWidth(DriveComboBox1->Width());
    DirectoryListBox1->SetHeight(
        CheckedSub(CheckedSub(Height(), DriveComboBox1->Height()), Panel1->Height()));
    FileListBox1->SetLeft(DirectoryListBox1->Width());
    FileListBox1->SetWidth(CheckedSub(Width(), DirectoryListBox1->Width()));
    FileListBox1->SetHeight(CheckedSub(Height(), Panel1->Height()));
}

namespace {

// The longest name a Linux file system gives a file, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;

}  // namespace

void TImageForm::OpenStartPicture(const QByteArray& name) {
    // Only a name of this folder: a path could lead out of the folder the window shows.
    if (name.isEmpty() || name.contains('/') || name == "." || name == ".." ||
        name.size() > kMaxFileNameBytes) {
        throw EFOpenError(name, QStringLiteral("kein Dateiname in diesem Ordner"));
    }
    const std::int32_t count = FileListBox1->Count();
    for (std::int32_t index = 0; index < count; ++index) {
        if (FileListBox1->Item(index) == name) {
            FileListBox1->SetItemIndex(index);
            FileListBox1DblClick(FileListBox1);
            return;
        }
    }
    throw ENotListed(name, FileListBox1->Mask(), MatchesMask(name, FileListBox1->Mask()));
}

void TImageForm::FileListBox1DblClick(TObject*) {
    CurrentIndex = FileListBox1->ItemIndex();
    EnterShowMode();
    Anzeigen(CurrentIndex, TPrepare::Following);
}

void TImageForm::Button1Click(TObject*) {
    EnterShowMode();
    CurrentIndex = 0;
    // The timer starts once the first picture is shown.
    Anzeigen(CurrentIndex, TPrepare::ShowOrder, true);
}
