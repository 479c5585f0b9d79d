// The slide show: the seconds field that sets the timer's interval, the timer's tick, which shows
// the next picture in order (from the start again when the loop is on) or a random one, and the
// choice of the picture to decode ahead for the next display.
#include "ImageWin/ImageWin.h"

#include "platform/system/Checked.h"
#include "platform/system/MemoryBudget.h"
#include "platform/system/RunTime.h"

#include <algorithm>
#include <optional>
#include <vector>

void TImageForm::Edit1Change(TObject*) {
    const std::int32_t seconds = ValInteger(Edit1->Text());
    const std::int32_t milliseconds = CheckedMul<std::int32_t>(seconds, 1000);
    Timer1->SetInterval(RangeCheck<std::uint32_t>(milliseconds));
}

void TImageForm::Timer1Timer(TObject*) {
    if (DisplayAwaited()) {
        // The show waits for the picture on its way, its own or a key's: it comes late, and
        // neither it nor the one a key asked for is passed over.
        return;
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
    Anzeigen(CurrentIndex, TPrepare::ShowOrder);
}

namespace {

// What the pictures prepared ahead may hold at most, and of the memory available now the share.
constexpr std::int64_t kAheadBudgetBytes = std::int64_t{512} << 20;
constexpr std::int64_t kAheadShareOfAvailable = 4;

}  // namespace

std::int32_t PicturesAhead(int clientWidth, int clientHeight, int cores, std::int64_t available) {
    cores = std::max(cores, 1);
    std::int64_t budget = kAheadBudgetBytes;
    if (available > 0) {
        budget = std::min(budget, available / kAheadShareOfAvailable);
    }
    // Each counted at twice its fitted bitmap (three bytes a pixel): the bitmap and the file.
    const std::int64_t picture = CheckedMul<std::int64_t>(
        CheckedMul<std::int64_t>(std::max(clientWidth, 1), std::max(clientHeight, 1)), 6);
    const std::int64_t fits = budget / picture;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(fits, 1, cores));
}

void PrepareAhead(TPrepare move) {
    TImageForm* form = ImageForm;
    const std::int32_t count = form->FileListBox1->Count();
    if (!form->Image1->Visible() || count <= 0) {
        return;  // nothing is prepared in browse mode
    }
    std::vector<QByteArray> names;
    if (move == TPrepare::ShowOrder && form->RandomCheck->Checked()) {
        names.push_back(form->FileListBox1->Item(NextRandom(count)));  // the next pick, no further
    } else {
        // The figure the loads refreshed last (this thread reads no file): 0 while unknown,
        // at least 1 when known.
        const std::optional<std::uint64_t> usable = CachedUsableMemory();
        const std::int64_t available =
            usable ? std::max<std::int64_t>(RangeCheck<std::int64_t>(*usable), 1) : 0;
        const std::int32_t ahead =
            PicturesAhead(form->DeviceClientWidth(), form->DeviceClientHeight(),
                          form->Pictures->AheadCores(), available);
        // The show wraps (Start enables the timer only after its first display).
        const bool wraps =
            form->Endlos->Checked() && (move == TPrepare::ShowOrder || form->Timer1->Enabled());
        std::int32_t next = CurrentIndex;
        for (std::int32_t i = 0; i < ahead; ++i) {
            if (move == TPrepare::Preceding) {
                if (next <= 0) {
                    break;
                }
                next = CheckedSub<std::int32_t>(next, 1);
            } else if (next < CheckedSub<std::int32_t>(count, 1)) {
                next = CheckedAdd<std::int32_t>(next, 1);
            } else if (wraps) {
                next = 0;
            } else {
                break;
            }
            if (next == CurrentIndex) {
                break;  // round the whole list
            }
            names.push_back(form->FileListBox1->Item(next));
        }
    }
    if (!names.empty()) {
        form->Pictures->Prepare(names, form->DeviceClientWidth(), form->DeviceClientHeight());
    }
}
