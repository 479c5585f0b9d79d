// The window's modes and their transitions, the layout rule, and the slide-show handlers.
#include "ImageWin/ImageWin.h"

#include "platform/Application.h"
#include "platform/Checked.h"
#include "platform/KeyCodes.h"
#include "platform/RunTime.h"

#include <array>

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
    ImageForm->Image1->Show();
}

struct KeyCommand {
    std::uint16_t key;
    void (*command)();
};

// The key table; every other key gets the "no function" message.
const std::array<KeyCommand, 12> kKeyTable{{
    {vk::Return, NextPicture},
    {vk::Right, NextPicture},
    {vk::Down, NextPicture},
    {vk::Left, PreviousPicture},
    {vk::Up, PreviousPicture},
    {vk::Home, FirstPicture},
    {vk::End, LastPicture},
    {vk::Escape, ShowBrowser},
    {vk::H, MirrorPicture},
    {vk::V, FlipPicture},
    {vk::L, RotatePictureLeft},
    {vk::R, RotatePictureRight},
}};

}  // namespace

void PlacePictureBoxAtCorner() {
    ImageForm->Image1->SetAutoSize(true);
    ImageForm->Image1->SetStretch(false);
    ImageForm->Image1->SetTop(0);
    ImageForm->Image1->SetLeft(0);
}

void ShowBrowser() {
    ImageForm->Timer1->SetEnabled(false);
    ImageForm->FileListBox1->Show();
    ImageForm->DirectoryListBox1->Show();
    ImageForm->DriveComboBox1->Show();
    ImageForm->Image1->Hide();
    ImageForm->Panel1->Show();
    ImageForm->SetCaption(QStringLiteral("*.jpg"));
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

void TImageForm::FileListBox1DblClick(TObject*) {
    CurrentIndex = FileListBox1->ItemIndex();
    EnterShowMode();
    Anzeigen(CurrentIndex);
}

void TImageForm::Button1Click(TObject*) {
    EnterShowMode();
    CurrentIndex = 0;
    Anzeigen(CurrentIndex);
    Timer1->SetEnabled(true);
}

void TImageForm::FormKeyDown(TObject*, std::uint16_t& Key, TShiftState) {
    for (const KeyCommand& row : kKeyTable) {
        if (row.key == Key) {
            row.command();
            return;
        }
    }
    ShowMessage(QStringLiteral("Taste %1 hat keine Funktion").arg(Key));
}

void TImageForm::FormMouseDown(TObject*, TMouseButton, TShiftState Shift, int, int) {
    // The buttons held with the event decide, not the button that was pressed.
    if (Shift.Contains(TShift::ssLeft)) {
        NextPicture();
    } else if (Shift.Contains(TShift::ssRight)) {
        PreviousPicture();
    }
}

void TImageForm::Edit1Change(TObject*) {
    const std::int32_t seconds = ValInteger(Edit1->Text());
    const std::int32_t milliseconds = CheckedMul<std::int32_t>(seconds, 1000);
    Timer1->SetInterval(RangeCheck<std::uint32_t>(milliseconds));
}

void TImageForm::Timer1Timer(TObject*) {
    const std::int32_t count = FileListBox1->Count();
    if (RandomCheck->Checked()) {
        CurrentIndex = Random(count);
        Anzeigen(CurrentIndex);
    } else if (CurrentIndex < CheckedSub<std::int32_t>(count, 1)) {
        CurrentIndex = CheckedAdd<std::int32_t>(CurrentIndex, 1);
        Anzeigen(CurrentIndex);
    } else if (Endlos->Checked()) {
        CurrentIndex = 0;
        Anzeigen(CurrentIndex);
    }
}
