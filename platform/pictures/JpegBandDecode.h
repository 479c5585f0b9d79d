// The decode of a picture in bands of MCU rows on several threads (see TBandSettings): the
// decoder's own unit, between its header and its single-thread decode.
#pragma once

#include "platform/pictures/JpegDecoder.h"
#include "platform/pictures/JpegDraw.h"

namespace jpegdraw {

enum class BandOutcome {
    Drawn,      // every line of the job's rect drawn
    NotBanded,  // the picture does not suit bands, no helper was free, or a band failed
    Abandoned   // the calling thread's stop token asked to stop
};

// Draws the job's rect in bands when settings and the picture allow. The job has read its header
// and chosen its row format and colour transform; its own decoder is left as it is, not started,
// so that after NotBanded it draws everything itself (lines the bands drew are drawn again, and
// the failure's error and partial picture are the single path's). The calling thread decodes
// bands too, beside helper threads taken from a count shared by all decodes (the usable cores
// less one), so that no decode ever waits for a thread; helpers touch no control.
BandOutcome DrawInBands(DrawJob& job, const TBandSettings& settings);

}  // namespace jpegdraw
