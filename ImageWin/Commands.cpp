// Navigation through the file list and the picture commands of show mode.
#include "ImageWin/ImageWin.h"

#include "Unit7/Unit7.h"
#include "platform/Checked.h"

namespace {

std::int32_t ItemCount() {
    return ImageForm->FileListBox1->Count();
}

bool Showing() {
    return ImageForm->Image1->Visible();
}

TBitmap& DisplayBitmap() {
    return ImageForm->Image1->Picture().Bitmap();
}

// After a turn the picture box draws the turned bitmap stretched into a box that fits the
// client area.
void Refit() {
    TImage* image = ImageForm->Image1;
    image->SetStretch(true);
    image->SetAutoSize(false);
    const TBitmap& bitmap = DisplayBitmap();
    const double factor = FitFactor(bitmap.Width(), bitmap.Height(), ImageForm->ClientWidth(),
                                    ImageForm->ClientHeight());
    image->SetHeight(ScaledSize(bitmap.Height(), factor));
    image->SetWidth(ScaledSize(bitmap.Width(), factor));
}

}  // namespace

void NextPicture() {
    if (!Showing()) {
        return;
    }
    if (CurrentIndex >= CheckedSub<std::int32_t>(ItemCount(), 1)) {
        ShowBrowser();
    } else {
        CurrentIndex = CheckedAdd<std::int32_t>(CurrentIndex, 1);
        ImageForm->Anzeigen(CurrentIndex);
    }
}

void PreviousPicture() {
    if (!Showing()) {
        return;
    }
    if (CurrentIndex <= 0) {
        ShowBrowser();
    } else {
        CurrentIndex = CheckedSub<std::int32_t>(CurrentIndex, 1);
        ImageForm->Anzeigen(CurrentIndex);
    }
}

void FirstPicture() {
    if (!Showing()) {
        return;
    }
    CurrentIndex = 0;
    ImageForm->Anzeigen(CurrentIndex);
}

void LastPicture() {
    if (!Showing()) {
        return;
    }
    CurrentIndex = CheckedSub<std::int32_t>(ItemCount(), 1);
    ImageForm->Anzeigen(CurrentIndex);
}

void MirrorPicture() {
    MirrorBitmap(DisplayBitmap());
}

void FlipPicture() {
    FlipBitmap(DisplayBitmap());
}

void RotatePictureRight() {
    RotateBitmapRight(DisplayBitmap());
    Refit();
}

void RotatePictureLeft() {
    RotateBitmapLeft(DisplayBitmap());
    Refit();
}
