// The picture display (Anzeigen) and the fit rule: a picture fills the client area as far as its
// proportions allow.
#include "ImageWin/ImageWin.h"

#include "platform/Checked.h"
#include "platform/FileSystem.h"
#include "platform/Jpeg.h"

double FitFactor(std::int32_t W, std::int32_t H, std::int32_t cw, std::int32_t ch) {
    const long double r1 = FloatDivide(W, H);
    const long double r2 = FloatDivide(cw, ch);
    if (r1 > r2) {
        return static_cast<double>(FloatDivide(cw, W));
    }
    return static_cast<double>(FloatDivide(ch, H));
}

std::int32_t ScaledSize(std::int32_t size, double factor) {
    return Round(static_cast<long double>(size) * static_cast<long double>(factor));
}

TRect FittedRect(std::int32_t W, std::int32_t H, std::int32_t cw, std::int32_t ch) {
    const double factor = FitFactor(W, H, cw, ch);
    return Rect(0, 0, ScaledSize(W, factor), ScaledSize(H, factor));
}

void DrawPicture(TJPEGImage& jpeg, const TRect& destination, TBitmap& bitmap) {
    bitmap.SetWidth(destination.Width());
    bitmap.SetHeight(destination.Height());
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.Canvas().StretchDraw(destination, jpeg);
}

void DrawFitted(TJPEGImage& jpeg, int cw, int ch, TBitmap& bitmap) {
    DrawPicture(jpeg, FittedRect(jpeg.Width(), jpeg.Height(), cw, ch), bitmap);
}

void TImageForm::Anzeigen(std::int32_t index) {
    // The JPEG object lives on this frame, so it is freed on every exit.
    TJPEGImage jpeg;
    const QByteArray name = FileListBox1->Item(index);
    // A picture decoded ahead from this very file for this client size stands in for reading
    // and decoding it; anything else (none, another file, a failed preparation) takes the steps.
    std::unique_ptr<TPreparedPicture> prepared = Ahead->Take(name, ClientWidth(), ClientHeight());
    TJPEGImage& picture = prepared ? prepared->jpeg : jpeg;
    if (!prepared) {
        jpeg.LoadFromFile(name);
    }
    const TRect destination =
        FittedRect(picture.Width(), picture.Height(), ClientWidth(), ClientHeight());
    // A turn leaves the box stretched to the turned picture's shape; a new picture drawn into
    // that box would be distorted, so every display shows its picture unstretched at the corner.
    PlacePictureBoxAtCorner();
    TBitmap& bitmap = Image1->Picture().Bitmap();
    if (prepared && prepared->bitmap.Width() == destination.Width() &&
        prepared->bitmap.Height() == destination.Height()) {
        bitmap.Assign(std::move(prepared->bitmap));  // the storage changes hands, no copy
        Ahead->Recycle(std::move(prepared));         // the old storage serves the next one
    } else {
        DrawPicture(picture, destination, bitmap);
    }
    const std::int32_t position = CheckedAdd<std::int32_t>(index, 1);
    SetCaption(DisplayFileName(name) + QStringLiteral(" (%1 x %2)").arg(Width()).arg(Height()) +
               QStringLiteral("        Bild %1 von %2").arg(position).arg(FileListBox1->Count()));
}
