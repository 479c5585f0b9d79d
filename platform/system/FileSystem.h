// File-system access of the component layer: whole-file reads, directory listings, the current
// directory and the mounted drives. Names are kept as the file system's bytes.
#pragma once

#include "platform/system/FileNames.h"
#include "platform/system/NameList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

// The largest picture file read: a clear error instead of reading a huge file into memory.
constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{512} << 20;

// What tells whether a file is still the one read earlier: device, inode, size and modification
// time.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Reads the whole regular file. Opens without blocking, so FIFOs and devices never hang, and
// raises EFOpenError naming the file and the reason (not found, access denied, is a directory,
// not a regular file, too large), EReadError when a read fails (short and interrupted reads are
// read on), EOutOfMemory naming the file when its buffer cannot be had.
QByteArray ReadWholeFile(const QByteArray& fileName, std::uint64_t maxBytes);

// The same into data, whose storage is reused when it is large enough and not shared (a decode
// ahead reads every picture into the buffer of the one before). On an error data is empty. When
// identity is given, it receives the opened file's (the decode ahead's check that a prepared
// picture is still the file's).
void ReadWholeFileInto(const QByteArray& fileName, std::uint64_t maxBytes, QByteArray& data,
                       FileIdentity* identity = nullptr);

// Raised by a read that was asked to stop.
struct ReadAbandoned {};
// The most one read call asks for: a read abandoned on a slow drive ends after at most this
// (64 KiB take 65 ms at 1 MB/s; on a local disk the reads cost the same in all).
constexpr std::size_t kReadChunkBytes = std::size_t{64} << 10;

// The same for a worker: the file at path is read in chunks of kReadChunkBytes, and once a stop
// is requested of stop the read ends with ReadAbandoned at the next chunk. Errors name the file
// as shownName (the list's bare name, as the user knows it).
void ReadWholeFileInto(const QByteArray& path, const QByteArray& shownName, std::uint64_t maxBytes,
                       QByteArray& data, FileIdentity* identity, const std::stop_token& stop);

// The file name of the current directory as a full path (names that are one already stay).
QByteArray FullPath(const QByteArray& name);

// The identity of the file that fileName names now (one stat); nothing when it cannot be had.
std::optional<FileIdentity> IdentityOf(const QByteArray& fileName);

// The names of the regular files (or links to them) in directory that match mask, dot-files left
// out, sorted. Raises EInOutError when the directory cannot be read.
std::vector<QByteArray> ListFiles(const QByteArray& directory, const QByteArray& mask);
// The same names in a compact list.
TNameList ListFileNames(const QByteArray& directory, const QByteArray& mask);

// Raises the EInOutError that a listing of directory raises when it cannot be opened (missing,
// access denied, not a directory); reads nothing.
void CheckDirectory(const QByteArray& directory);

// The subdirectories of directory (links to directories included, dot-directories left out),
// sorted. Raises EInOutError when the directory cannot be read.
std::vector<QByteArray> ListSubdirectories(const QByteArray& directory);

// What the directory chooser and the file list show of one directory, from one read. Once a stop
// is requested of stop (a worker's read that is no longer wanted), it ends with ReadAbandoned at
// the next entry.
struct TDirectoryListing {
    TNameList files;                         // as ListFileNames(directory, mask)
    std::vector<QByteArray> subdirectories;  // as ListSubdirectories(directory)
};
TDirectoryListing ListDirectory(const QByteArray& directory, const QByteArray& mask,
                                const std::stop_token& stop = {});

QByteArray CurrentDirectory();
// Raises EInOutError; the current directory stays as it was then.
void ChangeDirectory(const QByteArray& directory);

// directory + "/" + name, without doubling the slash of the root.
QByteArray JoinPath(const QByteArray& directory, const QByteArray& name);

// The mount points a user browses, from /proc/self/mountinfo's text: "/", the one holding home,
// and removable media under /media, /mnt and /run/media; pseudo file systems left out.
std::vector<QByteArray> ParseDrives(const QByteArray& mountInfo, const QByteArray& home);
// The same for this machine.
std::vector<QByteArray> ListDrives();

// The drive (the longest mount point that is a path prefix) that holds path.
QByteArray DriveOf(const std::vector<QByteArray>& drives, const QByteArray& path);

// The device number (major << 32 | minor, plus one, so that 0 means none) of the file system
// that holds the absolute path, by the longest mount point above it in /proc/self/mountinfo's
// text; 0 when none matches. The file system itself is not touched, so a hung share answers too.
std::uint64_t ParseFileSystemOf(const QByteArray& mountInfo, const QByteArray& path);
// The same for this machine's mounts now.
std::uint64_t FileSystemOf(const QByteArray& path);

// The levels from root down to path: root, root/a, root/a/b, ... (path itself last).
std::vector<QByteArray> PathLevels(const QByteArray& root, const QByteArray& path);
