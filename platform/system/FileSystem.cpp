/*
 * Reads files and directories through POSIX calls and works out drives and file systems from the
 * kernel's mount table. Listings go through ForEachEntry, which opens the directory, filters
 * names, resolves types and hands entries to the caller's visitor; file reads end in the longest
 * ReadWholeFileInto overload. The Parse functions take the mount table as text, so they work
 * without touching the system, and ListDrives and FileSystemOf feed them the live table. Failures
 * raise typed errors, except where a function returns an empty optional, zero or "/" instead. Long
 * operations poll a stop token and leave by throwing ReadAbandoned.
 */
#include "platform/system/FileSystem.h"

#include "platform/system/Checked.h"
#include "platform/system/Errors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Owns a handle of the system (a descriptor, a directory stream) and closes it once, when the
// owner goes; it can be moved, never copied.
template <class Handle, Handle kNone, int (*Close)(Handle)>
class Owned {
  public:
    explicit Owned(Handle handle) : handle_(handle) {}
    // The source is left with kNone, so its destructor closes nothing and the handle still has one
    // owner.
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned& operator=(Owned&&) = delete;
    ~Owned() {
        if (handle_ != kNone) {
            Close(handle_);
        }
    }
    Handle get() const { return handle_; }
    // Gives the handle up to a new owner.
    Handle release() { return std::exchange(handle_, kNone); }

  private:
    Handle handle_;
};
using OwnedFd = Owned<int, -1, ::close>;
using OwnedDir = Owned<DIR*, nullptr, ::closedir>;

// The descriptor is opened first because opendir offers no way to pass these flags. Until
// fdopendir succeeds, fd owns it and closes it on a throw; afterwards the stream does.
OwnedDir OpenDirectory(const QByteArray& directory) {
    OwnedFd fd(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        throw EInOutError(directory, errno);
    }
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) {
        throw EInOutError(directory, errno);  // errno before the descriptor's close
    }
    // Without this the descriptor would be closed twice, and the second close could hit a
    // descriptor that another thread has just been given.
    fd.release();  // the stream closes it
    return OwnedDir(dir);
}

// Calls visit(name, type) for every entry but "." and ".."; type is d_type, resolved through
// links (DT_UNKNOWN when the target cannot be looked at). Ends with ReadAbandoned at the next
// entry once a stop is requested of stop.
template <class Wanted, class Visit>
void ForEachEntry(const QByteArray& directory, Wanted wanted, Visit visit,
                  const std::stop_token& stop = {}) {
    const OwnedDir dir = OpenDirectory(directory);
    const int fd = ::dirfd(dir.get());
    for (;;) {
        if (stop.stop_requested()) {
            throw ReadAbandoned();
        }
        // readdir returns null both at the end and on failure and leaves errno alone at the end,
        // so only a value cleared beforehand tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                throw EInOutError(directory, errno);
            }
            break;
        }
        // The name lies in the stream's buffer and may be overwritten by the next readdir, so a
        // visitor that keeps it must copy it.
        const char* name = entry->d_name;
        // The name is tested before the type, so an unwanted entry never costs the fstatat below.
        if (name[0] == '.' || !wanted(name)) {
            continue;  // dot-files and dot-directories are not listed
        }
        unsigned char type = entry->d_type;
        // Some file systems do not fill in d_type, so DT_UNKNOWN is looked up like a link. With
        // flags 0 fstatat follows links: a link to a regular file counts as DT_REG, and a dangling
        // one ends as DT_UNKNOWN, which the listings here leave out.
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat info = {};
            if (::fstatat(fd, name, &info, 0) == 0) {
                type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
            } else {
                type = DT_UNKNOWN;
            }
        }
        visit(name, type);
    }
}

// How many names to make room for in a listing of directory: its size tells roughly how many
// entries it has on the usual file systems (ext4 and XFS take some 20 to 40 bytes an entry,
// tmpfs counts 20, btrfs twice the names' bytes), so the list is not copied as it grows; room
// never written costs no memory. At most 4 Mi names.
std::size_t ExpectedNames(const QByteArray& directory) {
    struct stat info = {};
    if (::stat(directory.constData(), &info) != 0 || info.st_size <= 0) {
        return 0;
    }
    // A directory of 4096 bytes gives room for 204 names. This is only a hint: a failed stat
    // returns 0 above and leaves it to the listing itself to report the error.
    return std::min(static_cast<std::size_t>(info.st_size) / 20, std::size_t{1} << 22);
}

void Unescape(QByteArray& field) {
    // mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash. "\040" is read as octal 40, which is 32, a
        // blank, and i skips the digits; anything that is not octal is copied unchanged.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    field = out;
}

bool IsPseudoFileSystem(const QByteArray& type) {
    static const char* const pseudo[] = {
        "proc",        "sysfs",    "cgroup",      "cgroup2",    "tmpfs",
        "devtmpfs",    "devpts",   "mqueue",      "debugfs",    "tracefs",
        "securityfs",  "pstore",   "bpf",         "configfs",   "fusectl",
        "hugetlbfs",   "autofs",   "binfmt_misc", "rpc_pipefs", "nsfs",
        "efivarfs",    "ramfs",    "overlay",     "squashfs",   "fuse.gvfsd-fuse",
        "fuse.portal", "selinuxfs"};
    return std::any_of(std::begin(pseudo), std::end(pseudo),
                       [&](const char* p) { return type == p; });
}

// Compares whole path components: "/media/usb2" starts with "/media/usb" but has '2' where a slash
// must be, so it is not under it. The equality test comes first, so at() is reached only when path
// is longer than root. "/" needs its own case because it already ends in the slash.
bool IsUnder(const QByteArray& path, const QByteArray& root) {
    if (root == "/") {
        return path.startsWith('/');
    }
    return path == root || (path.startsWith(root) && path.at(root.size()) == '/');
}

}  // namespace

namespace {

// Shared by the lookup by name and the read of an open file, so both fill the fields in the same
// way and their results can be compared.
FileIdentity IdentityFrom(const struct stat& info) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::int64_t>(info.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return identity;
}

}  // namespace

// Follows links, so the identity is that of the target. Any failure of stat gives an empty result,
// whatever its reason.
std::optional<FileIdentity> IdentityOf(const QByteArray& fileName) {
    struct stat info = {};
    if (::stat(fileName.constData(), &info) != 0) {
        return std::nullopt;
    }
    return IdentityFrom(info);
}

QByteArray ReadWholeFile(const QByteArray& fileName, std::uint64_t maxBytes) {
    QByteArray data;
    ReadWholeFileInto(fileName, maxBytes, data);
    return data;
}

void ReadWholeFileInto(const QByteArray& fileName, std::uint64_t maxBytes, QByteArray& data,
                       FileIdentity* identity) {
    // The default token can never request a stop, so this overload does not end in ReadAbandoned.
    ReadWholeFileInto(fileName, fileName, maxBytes, data, identity, {});
}

// Opens path but names shownName in its errors. The checks run on the opened descriptor, so they
// hold for the very file that is read even if the name is replaced meanwhile. After an error or a
// stop data is empty.
void ReadWholeFileInto(const QByteArray& path, const QByteArray& shownName, std::uint64_t maxBytes,
                       QByteArray& data, FileIdentity* identity, const std::stop_token& stop) {
    data.resize(0);  // holds nothing on an error; its storage stays for reuse
    if (stop.stop_requested()) {
        throw ReadAbandoned();
    }
    const QByteArray& fileName = shownName;
    // O_NONBLOCK keeps the open of a named pipe without a writer from waiting forever, before the
    // type check can refuse it. O_NOCTTY keeps a terminal from becoming the controlling one.
    const OwnedFd file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        // Saved first, since the stat below may overwrite errno.
        const int error = errno;
        struct stat info = {};
        if (::stat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
            !S_ISDIR(info.st_mode)) {
            // Sockets and device nodes refuse to open with odd reasons; name what they are.
            throw EFOpenError(fileName, QStringLiteral("keine gewöhnliche Datei"));
        }
        throw EFOpenError(fileName, error);
    }
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0) {
        throw EFOpenError(fileName, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw EFOpenError(fileName, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        throw EFOpenError(fileName, QStringLiteral("keine gewöhnliche Datei"));
    }
    // Filled before the size limit is tested, so the caller has the identity even of a file
    // refused as too big.
    if (identity != nullptr) {
        *identity = IdentityFrom(info);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > maxBytes) {
        throw EFOpenError(fileName, QStringLiteral("die Datei ist zu groß (%1 Bytes, höchstens %2)")
                                        .arg(size)
                                        .arg(maxBytes));
    }
    // The old storage is reused only when no other QByteArray shares it and it is large enough;
    // resizing a shared one would allocate anyway.
    if (data.isDetached() && data.capacity() >= static_cast<qsizetype>(size)) {
        data.resize(static_cast<qsizetype>(size));
    } else {
        // Exactly the size. Qt reports a failed allocation as std::bad_alloc, which names
        // nothing; the user learns which picture did not fit.
        try {
            data = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(size, fileName);
        }
    }
    qsizetype done = 0;
    // A read may return less than asked, so the loop goes on until the size from fstat is reached;
    // bytes appended to the file since then are not read. A stop is noticed between chunks and
    // does not interrupt a read that is already waiting.
    while (done < data.size()) {
        if (stop.stop_requested()) {
            data.resize(0);
            throw ReadAbandoned();
        }
        const std::size_t want =
            std::min(static_cast<std::size_t>(data.size() - done), kReadChunkBytes);
        const ssize_t got = ::read(file.get(), data.data() + done, want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Kept before data is touched, so later calls cannot change the reported reason.
            const int error = errno;
            data.resize(0);
            throw EReadError(fileName, error);
        }
        if (got == 0) {
            break;  // the file shrank since fstat: keep what is there
        }
        done += got;
    }
    data.truncate(done);
}

// Only puts the current directory in front of a relative name; "." and ".." parts and links stay
// as they are.
QByteArray FullPath(const QByteArray& name) {
    return name.startsWith('/') ? name : JoinPath(CurrentDirectory(), name);
}

std::vector<QByteArray> ListFiles(const QByteArray& directory, const QByteArray& mask) {
    const TNameList list = ListFileNames(directory, mask);
    std::vector<QByteArray> names;
    names.reserve(list.Size());
    for (std::size_t i = 0; i < list.Size(); ++i) {
        names.push_back(list.At(i).toByteArray());
    }
    return names;
}

TNameList ListFileNames(const QByteArray& directory, const QByteArray& mask) {
    TNameList names;
    names.Reserve(ExpectedNames(directory));
    const TNameMask matcher(mask);
    // The mask serves as the name filter, so files it rejects are dropped before their type is
    // looked up.
    ForEachEntry(
        directory, [&](const char* name) { return matcher.Matches(name); },
        [&](const char* name, unsigned char type) {
            if (type == DT_REG) {
                names.Append(QByteArrayView(name));
            }
        });
    names.Sort();
    return names;
}

std::vector<QByteArray> ListSubdirectories(const QByteArray& directory) {
    std::vector<QByteArray> names;
    ForEachEntry(
        directory, [](const char*) { return true; },
        [&](const char* name, unsigned char type) {
            if (type == DT_DIR) {
                names.emplace_back(name);
            }
        });
    SortNames(names);
    return names;
}

void CheckDirectory(const QByteArray& directory) {
    // Opening is the whole test: it raises EInOutError on failure, and the stream closes again on
    // return.
    const OwnedDir opened = OpenDirectory(directory);
}

TDirectoryListing ListDirectory(const QByteArray& directory, const QByteArray& mask,
                                const std::stop_token& stop) {
    TDirectoryListing listing;
    listing.files.Reserve(ExpectedNames(directory));
    const TNameMask matcher(mask);
    // Unlike ListFileNames this lets all names through the filter, because the mask applies to
    // files and not to subdirectories. One pass over the directory thus fills both lists.
    ForEachEntry(
        directory, [](const char*) { return true; },
        [&](const char* name, unsigned char type) {
            if (type == DT_DIR) {
                listing.subdirectories.emplace_back(name);
            } else if (type == DT_REG && matcher.Matches(name)) {
                listing.files.Append(QByteArrayView(name));
            }
        },
        stop);
    listing.files.Sort();
    SortNames(listing.subdirectories);
    return listing;
}

QByteArray CurrentDirectory() {
    // With a null buffer getcwd allocates the result by malloc, so it must go back through free.
    // It fails, for instance, when the current directory has been deleted; "/" then stands in.
    std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
    if (!path) {
        return QByteArrayLiteral("/");
    }
    return QByteArray(path.get());
}

void ChangeDirectory(const QByteArray& directory) {
    if (::chdir(directory.constData()) != 0) {
        throw EInOutError(directory, errno);
    }
}

QByteArray JoinPath(const QByteArray& directory, const QByteArray& name) {
    if (directory.endsWith('/')) {
        return directory + name;
    }
    return directory + '/' + name;
}

// Returns "/" first, then the mount holding home and the mounts below the removable-media folders,
// sorted and without duplicates. An empty table gives just "/".
std::vector<QByteArray> ParseDrives(const QByteArray& mountInfo, const QByteArray& home) {
    std::vector<QByteArray> mounts;
    std::vector<QByteArray> types;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields before the "-" varies from line to line, so the type is
        // found relative to it, while the mount point has the fixed index 4.
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size()) {
            continue;
        }
        QByteArray point = fields[4];
        Unescape(point);
        // The two lists grow together, so types[i] belongs to mounts[i].
        mounts.push_back(point);
        types.push_back(fields[dash + 1]);
    }
    std::vector<QByteArray> drives{QByteArrayLiteral("/")};
    auto add = [&](const QByteArray& point) {
        if (std::find(drives.begin(), drives.end(), point) == drives.end()) {
            drives.push_back(point);
        }
    };
    // The mount holding the home directory: the longest mount point above it.
    QByteArray homeMount;
    for (const QByteArray& point : mounts) {
        // With home "/home/user" and mounts "/" and "/home", both are above it and the longer
        // "/home" wins.
        if (!home.isEmpty() && IsUnder(home, point) && point.size() > homeMount.size()) {
            homeMount = point;
        }
    }
    if (!homeMount.isEmpty()) {
        add(homeMount);
    }
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const QByteArray& point = mounts[i];
        const bool removable = point.startsWith("/media/") || point.startsWith("/mnt/") ||
                               point.startsWith("/run/media/");
        // The type filter applies to these mounts only; the home mount was added whatever its
        // type.
        if (removable && !IsPseudoFileSystem(types[i])) {
            add(point);
        }
    }
    // Starts after the first element so that "/" keeps its place at the front.
    std::sort(drives.begin() + 1, drives.end());
    return drives;
}

std::vector<QByteArray> ListDrives() {
    // Files under /proc report size zero, so ReadWholeFile would return nothing here; readAll
    // reads until the end. If the table cannot be opened, the text stays empty and the result is
    // "/" alone.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) {
        text = file.readAll();
    }
    return ParseDrives(text, qgetenv("HOME"));
}

// Gives a number for the file system that holds path, taken from the deepest mount above it, or 0
// when no usable line matches.
std::uint64_t ParseFileSystemOf(const QByteArray& mountInfo, const QByteArray& path) {
    std::uint64_t device = 0;
    qsizetype longest = -1;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5) {
            continue;
        }
        QByteArray point = fields[4];
        Unescape(point);
        const QList<QByteArray> numbers = fields[2].split(':');
        bool majorOk = false;
        bool minorOk = false;
        // Without exactly two parts both flags stay false and the line is skipped below.
        const std::uint32_t major = numbers.size() == 2 ? numbers[0].toUInt(&majorOk) : 0;
        const std::uint32_t minor = numbers.size() == 2 ? numbers[1].toUInt(&minorOk) : 0;
        // The later of two mounts on one point hides the earlier, so it wins a tie.
        if (majorOk && minorOk && IsUnder(path, point) && point.size() >= longest) {
            longest = point.size();
            // The added 1 keeps 0 free for "not found", even for device 0:0. Device 8:1 becomes (8
            // << 32 | 1) + 1 = 34359738370.
            device = ((std::uint64_t{major} << 32) | minor) + 1;
        }
    }
    return device;
}

std::uint64_t FileSystemOf(const QByteArray& path) {
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) {
        text = file.readAll();
    }
    return ParseFileSystemOf(text, path);
}

// Picks the longest drive above path. Since the search starts from "/", a path under none of the
// drives belongs to "/".
QByteArray DriveOf(const std::vector<QByteArray>& drives, const QByteArray& path) {
    QByteArray best = QByteArrayLiteral("/");
    for (const QByteArray& drive : drives) {
        if (IsUnder(path, drive) && drive.size() > best.size()) {
            best = drive;
        }
    }
    return best;
}

// Lists the folders from root down to path, both included: "/" and "/a/b" give "/", "/a", "/a/b".
// A path outside root gives root alone.
std::vector<QByteArray> PathLevels(const QByteArray& root, const QByteArray& path) {
    std::vector<QByteArray> levels{root};
    if (!IsUnder(path, root) || path == root) {
        return levels;
    }
    // Drops root and the slash after it; for "/" that is one character, as root is the slash
    // itself.
    QByteArray rest = path.mid(root == "/" ? 1 : root.size() + 1);
    QByteArray current = root;
    for (const QByteArray& part : rest.split('/')) {
        // Doubled or trailing slashes leave empty parts, which would otherwise repeat a level.
        if (part.isEmpty()) {
            continue;
        }
        current = JoinPath(current, part);
        levels.push_back(current);
    }
    return levels;
}
