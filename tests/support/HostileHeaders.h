// Pictures whose header asks for what the viewer must refuse: no size, a size beyond every bound,
// coefficients beyond the decoder's memory bound, or far too few data for the size declared. One
// table for the decoder's tests and the window's.
#pragma once

#include "support/JpegFixtures.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>

struct HostileHeader {
    const char* name;
    QByteArray bytes;
    // The header reads (the picture reports this width) and the decode fails; else the load
    // fails with "JPEG error #n".
    bool loads;
    int width;
    // What the error's text holds.
    QString error;
};

// Needs LUMOSKOP_SOURCE_DIR (every test program has it) for the input kept from fuzzing.
inline std::vector<HostileHeader> HostileHeaders() {
    QFile fuzzed(QStringLiteral(LUMOSKOP_SOURCE_DIR
                                "/fuzz/regressions/timeout_progressive_huge_in_214_bytes.jpg"));
    const QByteArray huge = fuzzed.open(QIODevice::ReadOnly) ? fuzzed.readAll() : QByteArray();
    const QString jpegError = QStringLiteral("JPEG error #");
    const QString tooShort = QStringLiteral("viel zu kurz");
    return {
        {"declared 0 x 0", ProgressiveHeaderOnly(0, 0), false, 0, jpegError},
        {"declared 0 x 48", ProgressiveHeaderOnly(0, 48), false, 0, jpegError},
        {"declared 65535 x 65535", ProgressiveHeaderOnly(65535, 65535), false, 0, jpegError},
        // 60000 x 60000 progressive would need gigabytes of coefficients: refused, not
        // allocated.
        {"coefficients beyond the memory bound", ProgressiveHeaderOnly(60000, 60000), true, 60000,
         jpegError},
        // Found by fuzzing: 64808 x 6143 progressive in 214 bytes. The decoder would clear and
        // walk nearly 900 MB of coefficients; beyond the memory bound it is refused at once.
        {"fuzzed: 64808 x 6143 in 214 bytes", huge, true, 64808, jpegError},
        // Within the bound (12000 x 8000: 288 MB of coefficients) but with a header's worth of
        // data: refused before the decoder clears the buffer.
        {"12000 x 8000 without data", ProgressiveHeaderOnly(12000, 8000), true, 12000, tooShort},
        // Large enough for the busy cursor, which must be gone afterwards.
        {"4 megapixels without data", ProgressiveHeaderOnly(2048, 2048), true, 2048, tooShort},
    };
}
