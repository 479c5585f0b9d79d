/*
 * Builds the German texts of the program's typed errors at the moment they are constructed. The
 * constructors that take an errno value pass it through SystemErrorText, and those that name a
 * file or folder pass it through DisplayFileName; the finished text then goes to the Exception
 * base, which holds it in two encodings for Message() and what().
 */
#include "platform/system/Errors.h"

#include "platform/system/FileNames.h"

#include <cerrno>

// Relies on message_ being declared before utf8_: members are initialised in that order, so the
// text has been moved in when it is encoded. Encoding here lets what() return a pointer without
// allocating; the pointer lives as long as the exception.
Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

EListError::EListError(std::int64_t index, std::int64_t count)
    : Exception(QStringLiteral("Listenindex %1 liegt außerhalb des gültigen Bereichs "
                               "(die Liste hat %2 Einträge)")
                    .arg(index)
                    .arg(count)) {}

EFOpenError::EFOpenError(const QByteArray& fileName, int errnoValue)
    : EFOpenError(fileName, SystemErrorText(errnoValue)) {}

// Both texts go into one arg() call, which replaces the markers in a single pass. With chained
// calls a file name containing "%2" would have the reason inserted into it.
EFOpenError::EFOpenError(const QByteArray& fileName, const QString& reason)
    : Exception(QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden: %2")
                    .arg(DisplayFileName(fileName), reason)) {}

EReadError::EReadError(const QByteArray& fileName, int errnoValue)
    : Exception(QStringLiteral("Die Datei „%1“ kann nicht gelesen werden: %2")
                    .arg(DisplayFileName(fileName), SystemErrorText(errnoValue))) {}

EInOutError::EInOutError(const QByteArray& directory, int errnoValue)
    : Exception(QStringLiteral("Das Verzeichnis „%1“ kann nicht gelesen werden: %2")
                    .arg(DisplayFileName(directory), SystemErrorText(errnoValue))) {}

// The mask is named only when the name fails it; otherwise the text says just that the file is not
// in the list.
ENotListed::ENotListed(const QByteArray& fileName, const QByteArray& mask, bool matchesMask)
    : Exception(matchesMask
                    ? QStringLiteral("Die Datei „%1“ steht nicht in der Liste dieses Ordners")
                          .arg(DisplayFileName(fileName))
                    : QStringLiteral("Die Datei „%1“ wird nicht gezeigt: Lumoskop listet nur "
                                     "„%2“-Dateien")
                          .arg(DisplayFileName(fileName), QString::fromUtf8(mask))) {}

EDriveNotAnswering::EDriveNotAnswering(const QByteArray& folder)
    : Exception(QStringLiteral("Das Laufwerk mit dem Ordner „%1“ antwortet nicht. Lumoskop zeigt "
                               "weiter die Bilder anderer Dateien und Ordner; die Bilder dort "
                               "erscheinen, sobald das Laufwerk wieder antwortet.")
                    .arg(DisplayFileName(folder))) {}

EJPEG::EJPEG(int messageCode)
    : Exception(QStringLiteral("JPEG error #%1").arg(messageCode)), code_(messageCode) {}

// Here arg() is chained, so the order matters: the number goes in first and cannot contain a
// marker, and the file name goes in last, when nothing more is replaced.
EOutOfMemory::EOutOfMemory(std::uint64_t bytes, const QByteArray& fileName)
    : Exception(
          fileName.isEmpty()
              ? QStringLiteral("Zu wenig Arbeitsspeicher: %1 Bytes können nicht belegt werden")
                    .arg(bytes)
              : QStringLiteral("Zu wenig Arbeitsspeicher: %1 Bytes für „%2“ können nicht "
                               "belegt werden")
                    .arg(bytes)
                    .arg(DisplayFileName(fileName))) {}

EOutOfMemory::EOutOfMemory() : Exception(QStringLiteral("Zu wenig Arbeitsspeicher")) {}

// The wordings are fragments that follow a colon in the texts above. Values with the same meaning
// for the user share one, such as the limits on open files of the process and of the system.
QString SystemErrorText(int errnoValue) {
    switch (errnoValue) {
        case ENOENT:
            return QStringLiteral("Datei oder Verzeichnis nicht gefunden");
        case EACCES:
        case EPERM:
            return QStringLiteral("Zugriff verweigert");
        case EISDIR:
            return QStringLiteral("ist ein Verzeichnis");
        case ENOTDIR:
            return QStringLiteral("ist kein Verzeichnis");
        case ELOOP:
            return QStringLiteral("zu viele symbolische Verknüpfungen");
        case ENAMETOOLONG:
            return QStringLiteral("Name zu lang");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("zu viele offene Dateien");
        case ENOMEM:
            return QStringLiteral("zu wenig Arbeitsspeicher");
        case EIO:
            return QStringLiteral("Ein-/Ausgabefehler");
        case ENXIO:
        case ENODEV:
            return QStringLiteral("Gerät nicht verfügbar");
        case ESTALE:
            return QStringLiteral("Netzwerkdatei nicht mehr verfügbar");
        // The number stays visible for values without a wording: 28 gives "Systemfehler 28".
        default:
            return QStringLiteral("Systemfehler %1").arg(errnoValue);
    }
}
