// Folder names as the lists hold them: matching against the list's mask, the sort without
// regard to case, and the compact list of a folder's names. Names are the file system's bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// A mask made ready for the names of a whole directory ('*' any run, '?' one byte; ASCII letters
// match regardless of case). One that is a star and then a tail without wildcards ("*.jpg", the
// file list's) compares the tail with each name's end, a fifth of the general match's time.
class TNameMask {
  public:
    explicit TNameMask(const QByteArray& mask);
    // name ends at its zero byte.
    bool Matches(const char* name) const;

  private:
    QByteArray mask_;  // up to a zero byte, as the general match reads it
    QByteArray tail_;  // after the star, A-Z as a-z
    bool tailOnly_ = false;
};

// True when name matches mask ('*' any run, '?' one byte); ASCII letters match regardless of case.
bool MatchesMask(const QByteArray& name, const QByteArray& mask);

// Sorts by name without regard to case; names that differ only in case keep byte order. The key
// is the name's case-folded text (invalid UTF-8 read as replacement marks), compared by UTF-16
// unit; equal keys go by the bytes.
void SortNames(std::vector<QByteArray>& names);

// A folder's names in a few blocks instead of one heap block each: each name's bytes behind a
// two-byte length, packed into chunks of 64 KiB that never move, and one 32-bit reference per
// name in list order. A camera's "IMG_0001.JPG" takes 18 bytes, so a folder of 100,000 pictures
// lists in under 2 MB.
class TNameList {
  public:
    TNameList();
    ~TNameList();
    TNameList(TNameList&& other) noexcept;
    TNameList& operator=(TNameList&& other) noexcept;
    TNameList(const TNameList&) = delete;
    TNameList& operator=(const TNameList&) = delete;

    std::size_t Size() const { return refs_.size(); }
    bool Empty() const { return refs_.empty(); }
    // The name at index (below Size()), its bytes inside the list: valid until the list changes.
    QByteArrayView At(std::size_t index) const;
    // Adds name at the end. Raises ERangeError for a name longer than 65,534 bytes or when the
    // names fill 2 GiB.
    void Append(QByteArrayView name);
    // Sorts as SortNames does; 100,000 camera names in a few milliseconds.
    void Sort();
    void Clear();
    // Makes room for this many names in all (a hint; the list grows past it as needed).
    void Reserve(std::size_t names);

  private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t used_;  // bytes taken in the last chunk
    std::vector<std::uint32_t> refs_;
};
