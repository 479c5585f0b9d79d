// The slide show: the seconds field that sets the timer's interval, the timer's tick, which shows
// the next picture in order (from the start again when the loop is on) or a random one, and the
// choice of the picture to decode ahead for the next display.
#include "ImageWin/ImageWin.h"

#include "platform/Checked.h"
#include "platform/RunTime.h"

void TImageForm::Edit1Change(TObject*) {
    const std::int32_t seconds = ValInteger(Edit1->Text());
    const std::int32_t milliseconds = CheckedMul<std::int32_t>(seconds, 1000);
    Timer1->SetInterval(RangeCheck<std::uint32_t>(milliseconds));
}

void TImageForm::Timer1Timer(TObject*) {
    if (TickAwaited()) {
        return;  // the show waits for its picture; it comes late, none is passed over
    }
    const std::int32_t count = FileListBox1->Count();
    if (RandomCheck->Checked()) {
        CurrentIndex = Random(count);
    } else if (CurrentIndex < CheckedSub<std::int32_t>(count, 1)) {
        CurrentIndex = CheckedAdd<std::int32_t>(CurrentIndex, 1);
    } else if (Endlos->Checked()) {
        CurrentIndex = 0;
    } else {
        return;
    }
    Anzeigen(CurrentIndex, TMove::Show);
}

void PrepareAhead(TMove move) {
    TImageForm* form = ImageForm;
    const std::int32_t count = form->FileListBox1->Count();
    if (!form->Image1->Visible() || count <= 0) {
        return;  // nothing is prepared in browse mode
    }
    std::int32_t next = -1;
    if (move == TMove::Show && form->RandomCheck->Checked()) {
        next = NextRandom(count);
    } else if (move == TMove::Back) {
        next = CheckedSub<std::int32_t>(CurrentIndex, 1);
    } else if (CurrentIndex < CheckedSub<std::int32_t>(count, 1)) {
        next = CheckedAdd<std::int32_t>(CurrentIndex, 1);
    } else if (form->Endlos->Checked() && (move == TMove::Show || form->Timer1->Enabled())) {
        // the show wraps (Start enables the timer only after its first display)
        next = 0;
    }
    if (next >= 0 && next < count) {
        form->Pictures->Prepare(form->FileListBox1->Item(next), form->DeviceClientWidth(),
                                form->DeviceClientHeight());
    }
}
