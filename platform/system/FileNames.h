// How the file system's names are shown: in lists, captions and error texts alike.
#pragma once

#include <QByteArray>
#include <QString>

// A file name from the file system as the user sees it (invalid UTF-8 shown with replacement
// marks).
inline QString DisplayFileName(const QByteArray& name) {
    return QString::fromUtf8(name);
}
