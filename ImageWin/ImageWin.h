// The main window: browse mode with the chained file-system controls and the start panel, show
// mode with the picture box alone; the picture display and the unit-level routines.
#pragma once

#include "platform/Controls.h"
#include "platform/DecodeAhead.h"
#include "platform/ExtCtrls.h"
#include "platform/FileCtrl.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

#include <cstdint>
#include <memory>

// The fit rule and the drawing step in one, for a picture in a cw x ch client area: what a
// display draws, used by the decoding ahead and the fuzz target. Touches no control.
void DrawFitted(TJPEGImage& jpeg, int cw, int ch, TBitmap& bitmap);

class TImageForm : public TForm {
    Q_OBJECT
  public:
    // Builds the window from its stored form data (ImageWin/form).
    TImageForm();

    // Controls, in declared order; the window owns them.
    TImage* Image1;
    TFileListBox* FileListBox1;
    TDirectoryListBox* DirectoryListBox1;
    TDriveComboBox* DriveComboBox1;
    TImage* Image2;
    TStaticText* StaticText1;
    TStaticText* StaticText2;
    TImage* Image3;
    TPanel* Panel1;
    TButton* Button1;
    TCheckBox* Endlos;
    TCheckBox* RandomCheck;
    TEdit* Edit1;
    TUpDown* UpDown1;
    TStaticText* StaticText3;
    TTimer* Timer1;

    // The picture the next display will most likely ask for, decoded ahead (see PrepareAhead).
    std::unique_ptr<TDecodeAhead> Ahead = std::make_unique<TDecodeAhead>(DrawFitted);

    // Shows the picture at index of the file list, fitted to the client area, and names it in
    // the caption. Raises on failure; the caption changes only when the whole display succeeded.
    void Anzeigen(std::int32_t index);

    void FormKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
    void FileListBox1DblClick(TObject* Sender);
    void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FormPaint(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Edit1Change(TObject* Sender);
    void Button1Click(TObject* Sender);
};

extern TImageForm* ImageForm;
// The position in the file list of the picture shown or attempted last.
extern std::int32_t CurrentIndex;

// The scale that fits a W x H picture into a cw x ch client area with its proportions kept.
// Raises EZeroDivide or EInvalidOp for a zero size.
double FitFactor(std::int32_t W, std::int32_t H, std::int32_t cw, std::int32_t ch);
// Round(size x factor) with the product in extended precision; raises ERangeError.
std::int32_t ScaledSize(std::int32_t size, double factor);
// The fit rule applied: the rectangle at the corner that a W x H picture takes in a cw x ch
// client area. Raises as FitFactor and ScaledSize do.
TRect FittedRect(std::int32_t W, std::int32_t H, std::int32_t cw, std::int32_t ch);
// The display's drawing step: sizes bitmap to destination (at 0,0) and draws the whole picture
// stretched into it. Raises what the bitmap and the decoder raise; the rows drawn before a decoder
// error stay.
void DrawPicture(TJPEGImage& jpeg, const TRect& destination, TBitmap& bitmap);

// The picture box as show mode starts it: at the client area's corner, taking its bitmap's
// size, unstretched. Entering show mode and every display set it.
void PlacePictureBoxAtCorner();

// Returns to browse mode, stops the slide show and drops the picture decoded ahead.
void ShowBrowser();

// What moved to the picture just shown: a key or the mouse forward or back, or the slide show
// (Start and the timer's ticks).
enum class TMove { Forward, Back, Show };
// After a successful display in show mode, names the picture the next display will most likely
// ask for, to be decoded ahead: the next one in the direction of the move; after the last, the
// first when the endless loop runs; in a random show, exactly the next pick.
void PrepareAhead(TMove move);

// Navigation, only while Image1 is visible: move CurrentIndex and show the picture there;
// moving past either end of the list returns to browse mode.
void NextPicture();
void PreviousPicture();
void FirstPicture();
void LastPicture();

// Picture commands on the display bitmap, whether or not Image1 is visible. The turns refit the
// picture box to the client area (Stretch on, AutoSize off).
void MirrorPicture();
void FlipPicture();
void RotatePictureLeft();
void RotatePictureRight();
