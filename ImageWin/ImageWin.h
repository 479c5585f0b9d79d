// The main window: browse mode with the chained file-system controls and the start panel, show
// mode with the picture box alone; the picture display and the unit-level routines.
#pragma once

#include "platform/Controls.h"
#include "platform/DecodeAhead.h"
#include "platform/ExtCtrls.h"
#include "platform/FileCtrl.h"
#include "platform/FitRule.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

#include <cstdint>
#include <memory>

// What moved to the picture shown: a key or the mouse forward or back, or the slide show (Start
// and the timer's ticks). It decides which picture is prepared next.
enum class TMove { Forward, Back, Show };

class TImageForm : public TForm {
    Q_OBJECT
  public:
    // Builds the window from its stored form data (ImageWin/form).
    TImageForm();
    // Unbinds the events that prepare pictures before the controls go, so that none reaches the
    // decode ahead once it has gone.
    ~TImageForm() override;
    // The screen bitmap and the decode ahead keep only what their pictures need; the picture
    // box's screen image goes while it is hidden.
    void FitStorage() noexcept override;
    std::size_t PictureBytes() const noexcept override;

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

    // The picture just left and the one the next display will most likely ask for (see
    // PrepareAhead).
    std::unique_ptr<TDecodeAhead> Ahead = std::make_unique<TDecodeAhead>();

    // The one display step of every move: shows the picture at index of the file list, fitted to
    // the client area (taking the kept or prepared picture when it stands for the file), names it
    // in the caption, then starts preparing the picture that the move makes likely next. Raises
    // on failure; the caption changes only when the whole display succeeded, and nothing is
    // prepared then.
    void Anzeigen(std::int32_t index, TMove move);
    // The display as a move forward.
    void Anzeigen(std::int32_t index) { Anzeigen(index, TMove::Forward); }

    // The display bitmap no longer shows the picture as the display drew it (a transform): it is
    // not kept when the next picture comes.
    void DisplayBitmapAltered() { shownAsDrawn_ = false; }
    // Drops every picture held beside the screen (the return to browse mode).
    void DropHeldPictures();

    void FormKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
    void FileListBox1DblClick(TObject* Sender);
    void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FormPaint(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Edit1Change(TObject* Sender);
    void Button1Click(TObject* Sender);
    // A new selection, a new folder or a new size: the picture the next action will show is
    // prepared anew (PrepareForBrowse).
    void FileListBox1Change(TObject* Sender);
    void FormResize(TObject* Sender);

    // In browse mode, while the window is shown: prepares what the next action would show, the
    // selected picture (a double-click's first click selects it), then Start's first one.
    void PrepareForBrowse();

  private:
    // Hands the picture the screen leaves, whose pixels are now in pixels, to the decode ahead:
    // kept when it still shows the picture as drawn, as storage for reuse otherwise.
    void LeaveShownPicture(TBitmap& pixels);

    // The picture whose pixels the display bitmap holds (its file, identity and client size; its
    // own bitmap holds no pixels while it is shown), or none after a failed display.
    std::unique_ptr<TPreparedPicture> shown_;
    bool shownAsDrawn_ = false;
};

extern TImageForm* ImageForm;
// The position in the file list of the picture shown or attempted last.
extern std::int32_t CurrentIndex;

// The picture box as show mode starts it: at the client area's corner, taking its bitmap's
// size, unstretched. Entering show mode and every display set it.
void PlacePictureBoxAtCorner();

// Returns to browse mode, stops the slide show and drops the picture decoded ahead.
void ShowBrowser();

// Every move of show mode (a double-click, Start, a navigation command, a tick) shows its picture
// through ShowCurrent: Anzeigen(CurrentIndex), then the input that was already waiting meanwhile
// is handled before anything else is drawn. A navigation command or tick found waiting there only
// moves CurrentIndex (DeferDisplay), and the picture where the moves end is shown next, so that a
// burst of presses lands on the right picture at once instead of drawing every one in between;
// the loop ends when no more input is waiting.
void ShowCurrent(TMove move);
// The second half of ShowCurrent, after a display: handles the waiting input as described there.
void FollowWaitingInput();
// True, after noting the move, while ShowCurrent handles waiting input (and no message box opened
// meanwhile): the caller then leaves the picture to it.
bool DeferDisplay(TMove move);
// Shows the picture of a deferred move now, before another command acts on the picture on screen
// (its error is reported as its own move's would be, and the command still runs).
void ShowDeferredPicture();
// Forgets a deferred move's picture (the return to browse mode).
void DropDeferredPicture();

// Called by the display step after a successful display in show mode: names the picture the next
// display will most likely ask for, to be decoded ahead: the next one in the direction of the
// move; after the last, the first when the endless loop runs; in a random show, exactly the next
// pick.
void PrepareAhead(TMove move);

// Where a navigation command moves in the file list.
enum class TTarget { Next, Previous, First, Last };
// The navigation command, only while Image1 is visible: moves CurrentIndex to the target and
// shows the picture there; moving past either end of the list returns to browse mode.
void Navigate(TTarget target);
// The same for each target.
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
