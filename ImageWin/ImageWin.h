// The main window: browse mode with the chained file-system controls and the start panel, show
// mode with the picture box alone; the picture display and the unit-level routines.
#pragma once

#include "ImageWin/PictureStore.h"
#include "platform/base/FitRule.h"
#include "platform/base/Graphics.h"
#include "platform/components/Application.h"
#include "platform/components/Controls.h"
#include "platform/components/ExtCtrls.h"
#include "platform/components/FileCtrl.h"
#include "platform/components/Forms.h"
#include "platform/components/MemoryPolicy.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Which neighbour of the picture shown is prepared next: the one after it (a key or the mouse
// forward, a double-click, Home), the one before it (a key or the mouse back, End), or the slide
// show's next pick (Start and the timer's ticks: in order, endless or at random).
enum class TPrepare { Following, Preceding, ShowOrder };

class TImageForm : public TForm, public TStorageOwner {
    Q_OBJECT
  public:
    // Builds the window from its stored form data (ImageWin/form).
    TImageForm();
    // Unbinds the events that prepare pictures before the controls go, so that none reaches the
    // picture store once it has gone.
    ~TImageForm() override;
    // When idle (TIdleRelease): the screen bitmap and the picture store keep only what their
    // pictures need; the picture box's screen image goes while it is hidden.
    void FitStorage() noexcept override;
    // The screen bitmap, the picture box's screen image and the picture store's pictures.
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

    // Every picture the window holds: on screen, just left, prepared ahead (see PrepareAhead),
    // awaited, and storage for reuse.
    std::unique_ptr<TPictureStore> Pictures;

    // The one display step of every move: asks for the picture at index of the file list, fitted
    // to the client area, and returns; screen and caption change together once it has arrived
    // (at once when a held picture stands for the file), and then the picture that the move makes
    // likely next is prepared. Raises at once when index is outside the list; a picture that
    // fails raises its error when it fails, the caption unchanged. A display asked for while
    // another is awaited supersedes it (the latest move wins, though a held key still shows a
    // picture on the way at least every second display); startsShow enables the timer once the
    // picture is shown.
    void Anzeigen(std::int32_t index, TPrepare move, bool startsShow = false);
    // The display as a move forward.
    void Anzeigen(std::int32_t index) { Anzeigen(index, TPrepare::Following); }

    // Runs command on the picture the moves so far lead to: at once when no display is awaited,
    // otherwise once that picture has arrived, after the commands given before it, in order.
    void OnShownPicture(std::function<void()> command);
    // True while a display is awaited or commands wait for one.
    bool DisplayAwaited() const { return awaited_.has_value() || !waiting_.empty(); }
    // True while a display a timer tick asked for is awaited: the next tick leaves it alone.
    bool TickAwaited() const;
    // Forgets every awaited display and the commands waiting for it (the return to browse mode);
    // their loads stop and their errors are never shown.
    void StopDisplays();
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
    // The picture the program was opened on (a file manager's "open with"), a bare name of the
    // current folder: selected and shown as a double-click shows it. Raises ENotListed when the
    // list does not hold it (the box says why), EFOpenError for a name that is not a bare name.
    void OpenStartPicture(const QByteArray& name);

  private:
    // A display asked for, or a command waiting for one.
    struct TStep {
        std::int32_t index = 0;
        QByteArray name;
        TPrepare move = TPrepare::Following;
        bool startsShow = false;
        bool fromTick = false;
        std::function<void()> command;  // set for a command
        std::uint64_t request = 0;      // the store's request while awaited
    };
    void Ask(TStep step);
    void Start(TStep step);
    // Abandons the awaited display's load and starts step in its place.
    void StartInsteadOfAwaited(TStep step);
    void Arrived(const TDelivery& delivery);
    void HeaderRead(std::uint64_t request, std::int64_t pixels);
    void RunWaiting();
    void BusyWhenLarge(std::int64_t pixels);

    std::optional<TStep> awaited_;  // the display whose picture the store loads
    std::deque<TStep> waiting_;     // what comes after it, in order
    // A move has abandoned an awaited display since the last picture arrived: the next one lets
    // the load run, so that a held key still shows pictures on its way.
    bool abandonedSinceShown_ = false;
    std::unique_ptr<TBusyCursor> busy_;
};

extern TImageForm* ImageForm;
// The position in the file list of the picture shown or attempted last.
extern std::int32_t CurrentIndex;

// The picture box as show mode starts it: at the client area's corner, taking its bitmap's
// size, unstretched. Entering show mode and every display set it.
void PlacePictureBoxAtCorner();

// Returns to browse mode, stops the slide show and drops the picture decoded ahead.
void ShowBrowser();

// Called by the display step after a successful display in show mode: names the pictures the
// next displays will most likely ask for, to be decoded ahead: the next ones in the direction of
// the move (PicturesAhead of them); after the last, the first ones when the endless loop runs;
// in a random show, exactly the next pick.
void PrepareAhead(TPrepare move);
// How many pictures are prepared ahead for a client area of this size (screen pixels): one for
// each of cores (the cores beyond the window's), as many as fit in a quarter of available (what
// the program may use now, UsableMemoryBytes; 0: unknown) and in 512 MB, each counted at twice its
// fitted bitmap; at least one.
std::int32_t PicturesAhead(int clientWidth, int clientHeight, int cores, std::int64_t available);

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
