// Typed errors of the component layer. Every failure in the program is one of these; the
// application's dispatch point shows its German text in the error box.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>

class Exception : public std::exception {
  public:
    explicit Exception(QString message);
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

  private:
    QString message_;
    QByteArray utf8_;
};

// A list was asked for an item it does not have.
class EListError : public Exception {
  public:
    EListError(std::int64_t index, std::int64_t count);
};

// A file could not be opened, or is not one to read; the text names the file and the reason.
class EFOpenError : public Exception {
  public:
    EFOpenError(const QByteArray& fileName, int errnoValue);
    EFOpenError(const QByteArray& fileName, const QString& reason);
};

// An opened file failed while it was read; the text names the file and the reason.
class EReadError : public Exception {
  public:
    EReadError(const QByteArray& fileName, int errnoValue);
};

// A directory could not be read or entered.
class EInOutError : public Exception {
  public:
    EInOutError(const QByteArray& directory, int errnoValue);
};

// The JPEG decoder refused the data; the number is libjpeg's message code.
class EJPEG : public Exception {
  public:
    explicit EJPEG(int messageCode);
    int Code() const { return code_; }

  private:
    int code_;
};

// A picture the decoder accepts but the viewer refuses (beyond its limits).
class EInvalidGraphic : public Exception {
  public:
    using Exception::Exception;
};

class EIntOverflow : public Exception {
  public:
    using Exception::Exception;
};

class ERangeError : public Exception {
  public:
    using Exception::Exception;
};

class EZeroDivide : public Exception {
  public:
    using Exception::Exception;
};

class EInvalidOp : public Exception {
  public:
    using Exception::Exception;
};

class EOutOfMemory : public Exception {
  public:
    // The bytes, and the file whose contents or picture they were for when one is named.
    explicit EOutOfMemory(std::uint64_t bytes, const QByteArray& fileName = {});
    EOutOfMemory();
};

// A picture the program was asked to open is not in the file list: its name does not match the
// list's mask (matchesMask false), or it is hidden, gone or not a file of this folder.
class ENotListed : public Exception {
  public:
    ENotListed(const QByteArray& fileName, const QByteArray& mask, bool matchesMask);
};

// The drive holding folder does not answer: reads there were abandoned and have not come back.
class EDriveNotAnswering : public Exception {
  public:
    explicit EDriveNotAnswering(const QByteArray& folder);
};

// German wording of a system error number, as used in file and directory errors.
QString SystemErrorText(int errnoValue);
