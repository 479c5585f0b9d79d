#include "platform/pictures/PictureDraw.h"

void DrawPicture(TJPEGImage& jpeg, const TRect& destination, TBitmap& bitmap) {
    bitmap.SetSize(destination.Width(), destination.Height());
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.Canvas().StretchDraw(destination, jpeg);
}

void DrawFitted(TJPEGImage& jpeg, int cw, int ch, TBitmap& bitmap) {
    DrawPicture(jpeg, FittedRect(jpeg.Width(), jpeg.Height(), cw, ch), bitmap);
}
