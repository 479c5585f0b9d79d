// The slide show: the seconds field that sets the timer's interval, and the timer's tick, which
// shows the next picture in order (from the start again when the loop is on) or a random one.
#include "ImageWin/ImageWin.h"

#include "platform/Checked.h"
#include "platform/RunTime.h"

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
