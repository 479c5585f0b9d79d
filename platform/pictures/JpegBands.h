// Where a baseline picture's entropy data may be cut into bands of MCU rows that decode on their
// own: the bounded reader of its markers and restart intervals, and the split into bands. Pure:
// no libjpeg, no allocation beyond one offset per restart that starts a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A picture whose restart markers line up with its MCU rows, read from its bytes. A unit is the
// stretch of MCU rows from one restart that starts a row to the next one: one row when the
// restart interval divides the MCUs of a row, as many rows as the interval holds when it is a
// whole multiple of them.
struct TBandLayout {
    int width = 0;
    int height = 0;
    int mcuHeight = 0;         // pixel rows per MCU row: 8 times the largest vertical sampling
    int mcuRows = 0;           // MCU rows of the picture, the last one possibly cut short
    int rowsPerUnit = 0;       // MCU rows per unit
    int intervalsPerUnit = 0;  // restart intervals per unit
    // The colours of a row depend on the rows above and below it (a component sampled at half
    // the vertical rate, which libjpeg's fancy upsampling blends): a band needs context rows.
    bool contextRows = false;
    std::size_t sofHeightAt = 0;  // offset of the height field of the frame header
    std::size_t headerEnd = 0;    // first byte of the entropy data, after the scan header
    std::size_t dataEnd = 0;      // offset of the end-of-image marker after the entropy data
    // For each unit, the offset of its first entropy byte (unit 0 at headerEnd); unit u ends two
    // bytes (its restart marker) before unit u + 1 starts, the last one at dataEnd.
    std::vector<std::size_t> unitStarts;
};

// The layout of a picture held in size bytes, or none when anything is unusual: no SOI, a frame
// other than baseline or extended sequential Huffman with 8-bit samples, one or three components
// (a single one sampled 1 x 1) with sampling factors of 1 or 2, arithmetic coding tables, a DNL,
// more than one scan or a scan of some components only, no restart interval or one that neither
// divides the MCUs of a row nor is a multiple of them, restart markers missing, out of sequence,
// or more than expected, another marker inside the entropy data, no EOI after it, or a segment
// running past the end. Reads each byte at most twice and never past size.
std::optional<TBandLayout> FindBandLayout(const std::uint8_t* data, std::size_t size);

// One band: the MCU rows it draws, and the stream its decoder reads, which may start a unit or a
// row above (context) and end a row below.
struct TBand {
    int firstRow = 0;  // MCU rows drawn, firstRow to endRow - 1
    int endRow = 0;
    int streamFirstRow = 0;     // the first MCU row of its stream
    int streamHeight = 0;       // pixel rows of its stream (the frame height written into it)
    std::size_t dataBegin = 0;  // its entropy bytes: dataBegin to dataEnd - 1 of the file
    std::size_t dataEnd = 0;
};

// The layout split into bands of whole units, top to bottom: rowsPerBand MCU rows each (rounded
// up to whole units; the last band keeps what is left) or, with rowsPerBand 0, bands as even as
// whole units allow. Gives fewer bands than asked when the picture has fewer units; bands must
// be at least 1.
std::vector<TBand> SplitIntoBands(const TBandLayout& layout, int bands, int rowsPerBand);

// Writes the stream of one band into out, which holds BandStreamBytes bytes: the file's bytes
// before the entropy data with the frame height set to the band's, the band's entropy bytes with
// their restart markers numbered from 0, and an EOI.
std::size_t BandStreamBytes(const TBandLayout& layout, const TBand& band);
void WriteBandStream(const std::uint8_t* data, const TBandLayout& layout, const TBand& band,
                     std::uint8_t* out);
