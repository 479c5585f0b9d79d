// The folder that changes under the soak's viewer.
//   soak_churn make ROOT LIST
//     writes a user's picture folders into ROOT (bilder/: pictures with both cases of extension,
//     odd names and the clutter of a user's folder; zweiter/: a few more) and the list of what is
//     there, with each file's checksum, into LIST.
//   soak_churn run --seed N --seconds S --root ROOT --list LIST [--pid-file FILE] [--hostile
//   DIR]...
//     for S seconds adds pictures (good, broken, truncated, progressive, with huge header claims,
//     the fuzz corpus's hostile files) to ROOT/bilder, deletes them, replaces them by rename,
//     rewrites and truncates them (the one the viewer has open, when it has one), makes them
//     unreadable, puts a folder, a FIFO or a symlink loop in their place, and removes the folder
//     itself and makes it again; it never touches what LIST names. Then it checks that every file
//     of LIST is there unchanged and that nothing is there that it did not make, prints what it
//     did and ends with status 0 only when the check holds.
#include "soak/SoakRandom.h"
#include "support/JpegFixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The user's think time between two changes; nothing is waited for.
void Rest(int milliseconds) {
    // With no descriptors to watch, poll simply sleeps for the given number of milliseconds, and 0
    // returns at once.
    poll(nullptr, 0, milliseconds);
}

// ok tells only whether the file could be opened. An unopened file yields the same start value as
// an empty one, so a caller that compares sums has to look at ok as well. The sums written by make
// are compared by a later run, so a change to the constants or to the order of the two operations
// makes existing lists useless.
std::uint64_t Checksum(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    char buffer[65536];
    while (in) {
        // The last read of a file usually comes up short and sets the fail state, but gcount still
        // gives the bytes that arrived, so they are hashed before the loop ends.
        in.read(buffer, sizeof buffer);
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            // Without the cast, a byte from 0x80 up could be sign-extended and flip the upper bits
            // of the hash.
            hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
        }
    }
    return hash;
}

// What a tree holds: each path (relative, as bytes) with its kind and, for files, its checksum.
struct Item {
    // Sockets, devices and whatever else lstat reports keep the '?'.
    char kind = '?';  // f file, d directory, p FIFO, l symlink
    // Stays 0 for everything but files, and for files too when the walk was asked for no sums.
    std::uint64_t sum = 0;
};

std::string Join(const std::string& folder, const std::string& name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    path += '/';
    path += name;
    return path;
}

// Collects everything below root in out, keyed by the path relative to root; an empty relative
// means root itself. A folder that cannot be opened adds nothing below it and raises no error. The
// map sorts a folder before its contents ("a" before "a/b"), which FolderBack relies on when it
// deletes in reverse.
void Walk(const std::string& root, const std::string& relative, bool sums,
          std::map<std::string, Item>& out) {
    const std::string path = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string rel = relative.empty() ? name : Join(relative, name);
        const std::string full = Join(root, rel);
        struct stat info = {};
        // lstat looks at the link itself, so a symlink loop is listed as 'l' and not followed;
        // stat would fail on it and the entry would go missing. An entry that vanishes between
        // readdir and lstat is skipped.
        if (lstat(full.c_str(), &info) != 0) {
            continue;
        }
        Item item;
        if (S_ISDIR(info.st_mode)) {
            item.kind = 'd';
        } else if (S_ISREG(info.st_mode)) {
            item.kind = 'f';
            bool ok = false;
            if (sums) {
                item.sum = Checksum(full, ok);
            }
        } else if (S_ISFIFO(info.st_mode)) {
            item.kind = 'p';
        } else if (S_ISLNK(info.st_mode)) {
            item.kind = 'l';
        }
        out[rel] = item;
        // The recursion happens while dir is still open, so one descriptor is held for each level
        // of depth.
        if (item.kind == 'd') {
            Walk(root, rel, sums, out);
        }
    }
    closedir(dir);
}

// The path is passed on as raw bytes, so names that are not valid UTF-8 survive unchanged.
bool WriteFile(const std::string& path, const QByteArray& bytes) {
    return WriteBytesAt(QByteArray::fromStdString(path), bytes);
}

// Draws the size, quality, seed and variations of one picture. Kinds 0 to 2 choose grey, 4:4:4 or
// 4:2:2, and the others keep the recipe's default sampling. Each draw advances the shared
// generator, so adding or removing one shifts everything drawn after it for the same seed.
JpegRecipe PhotoRecipe(Random& random, int maxWidth, int maxHeight) {
    JpegRecipe recipe;
    recipe.width = random.Between(16, maxWidth);
    recipe.height = random.Between(16, maxHeight);
    recipe.quality = random.Between(50, 95);
    recipe.seed = static_cast<std::uint32_t>(random.Next());
    const int kind = random.UpTo(10);
    if (kind == 0) {
        recipe.colour = FixtureColour::Grey;
    } else if (kind == 1) {
        recipe.lumaH = recipe.lumaV = 1;  // 4:4:4
    } else if (kind == 2) {
        recipe.lumaV = 1;  // 4:2:2
    }
    if (random.Chance(15)) {
        recipe.restartRows = random.Between(1, 4);
    }
    if (random.Chance(20)) {
        recipe = WithOrientation(recipe, random.Between(1, 8));
    }
    return recipe;
}

// The size fields of the first frame header set to a huge claim.
QByteArray WithHugeSize(QByteArray jpeg, int width, int height) {
    // The search starts behind the two-byte start marker. Counted from the 0xFF, a frame header
    // has the marker at 1, the length at 2 and 3, the precision at 4, the height at 5 and 6 and
    // the width at 7 and 8, high byte first. A width of 40000 (0x9C40) is stored as 9C 40. The
    // bound keeps i + 8 inside the array, and without a match the picture comes back unchanged.
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = static_cast<char>((height >> 8) & 0xFF);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>((width >> 8) & 0xFF);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

// Builds the starting tree, then walks it and writes the list that a later run checks against.
// LIST has to lie outside ROOT: the walk ends before the list is written, so a list inside the
// tree would make the check fail.
int Make(const std::string& root, const std::string& list) {
    // The seed is fixed, so the pictures do not depend on any argument.
    Random random(20261217);
    const std::string shown = root + "/bilder";
    const std::string second = root + "/zweiter";
    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(root.c_str());
        return 1;
    }
    // Unlike ROOT, the two folders must not exist yet. A second make in the same ROOT ends here
    // with 1, before anything is overwritten.
    if (mkdir(shown.c_str(), 0755) != 0 || mkdir(second.c_str(), 0755) != 0) {
        std::perror("mkdir");
        return 1;
    }
    // The names mix spaces, upper and mixed case extensions, a non-ASCII letter and, with the lone
    // byte 0xFC, a name that is not valid UTF-8.
    const std::vector<std::string> names = {
        "IMG_0001.JPG",  "IMG_0002.JPG", "anker.jpg", "Boot am Steg.jpg", "Stra\u00dfe.jpg",
        "z\xfcrich.jpg", "grau.jpg",     "hoch.jpg",  "progressiv.Jpg",   "klein.jpg"};
    bool ok = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A full recipe is drawn even where fields are replaced below, so the special names do not
        // shift the draws for the pictures after them.
        JpegRecipe recipe = PhotoRecipe(random, 1600, 1200);
        if (names[i] == "grau.jpg") {
            recipe.colour = FixtureColour::Grey;
        } else if (names[i] == "hoch.jpg") {
            recipe.width = 1200;
            recipe.height = 900;
            // Orientation 6 asks for a quarter turn, so the stored 1200 by 900 is shown upright as
            // 900 by 1200.
            recipe = WithOrientation(recipe, 6);
        } else if (names[i] == "progressiv.Jpg") {
            recipe.progressive = true;
        } else if (names[i] == "klein.jpg") {
            recipe.width = 7;
            recipe.height = 5;
        }
        // After the first failure ok stays false, and the short circuit skips all further writing.
        ok = ok && WriteFile(shown + "/" + names[i], MakeJpeg(recipe));
    }
    ok = ok && AddFolderClutter(QByteArray::fromStdString(shown));
    for (int i = 1; i <= 3; ++i) {
        ok = ok && WriteFile(second + "/bild" + std::to_string(i) + ".jpg",
                             MakeJpeg(PhotoRecipe(random, 1200, 900)));
    }
    ok = ok && WriteFile(root + "/liesmich.txt", "Bilder der Familie\n");
    if (!ok) {
        std::fprintf(stderr, "soak_churn: die Ordner können nicht geschrieben werden\n");
        return 1;
    }
    std::map<std::string, Item> items;
    Walk(root, "", true, items);
    std::ofstream out(list, std::ios::binary);
    for (const auto& [path, item] : items) {
        // The path comes last because Check splits at the first two tabs, so a tab inside a name
        // does no harm.
        out << item.kind << '\t' << item.sum << '\t' << path << '\n';
    }
    return out ? 0 : 1;
}

// What the churn believes about one thing it put into the folder. Files named in LIST never get an
// Entry, and since the changes in Step pick their targets from these entries, that is what keeps
// them off the user's files.
struct Entry {
    std::string name;
    char kind = 'f';  // f file, d directory, p FIFO, l symlink
    // Set while the file has mode 0, so that it can be made readable again later.
    bool locked = false;
};

// Changes the folder step by step and keeps its own books: entries_ for what is there now, made_
// for every name it ever used. Call Step as often as wanted, then Restore, then Check, then
// Summary: Check needs the original folder back in place, and Summary prints the problems Check
// has found.
class Churn {
  public:
    Churn(std::uint64_t seed, std::string root, std::string pidFile,
          std::vector<std::string> hostile)
        : random_(seed),
          root_(std::move(root)),
          shown_(root_ + "/bilder"),
          pidFile_(std::move(pidFile)),
          hostile_(std::move(hostile)) {}
    void Step();
    void Restore();
    int Check(const std::string& list);
    void Summary() const;

  private:
    std::string Path(const std::string& name) const { return shown_ + "/" + name; }
    std::string NewName();
    // Names are stored relative to the root, in the form Walk uses for its keys, and are never
    // taken out again.
    void Made(const std::string& name) { made_.insert("bilder/" + name); }
    Entry* PickEntry(char kind);
    Entry* PickFile();
    void Remove(Entry& entry);
    void Drop(const std::string& name);
    QByteArray Picture(const std::string& kind);
    void Add(const std::string& kind);
    void Op(const std::string& name) { ++ops_[name]; }
    std::string OpenInViewer();
    void FolderAway();
    void FolderBack();

    Random random_;
    // shown_ is initialised from root_, so root_ has to stay declared before it.
    std::string root_, shown_, pidFile_;
    std::vector<std::string> hostile_;
    // saved_ holds the entries of the folder set aside while away_ is true; entries_ then
    // describes the new folder.
    std::vector<Entry> entries_, saved_;
    bool away_ = false;
    // Shared by every kind of generated name, so no number is used twice in a run.
    int counter_ = 0;
    std::set<std::string> made_;
    std::map<std::string, long> ops_;
    std::vector<std::string> problems_;
};

// Each name carries the next counter value, which keeps it unique. The IMG_ form adds 5000, so the
// twelfth name would be IMG_5012.jpg and stay clear of the user's IMG_0001.JPG. The lone byte 0xE9
// makes a name that is not valid UTF-8, the leading dash one that looks like an option, and the
// long one stays under the 255 bytes Linux allows.
std::string Churn::NewName() {
    char text[300];
    const int n = ++counter_;
    switch (random_.UpTo(8)) {
        case 0:
            std::snprintf(text, sizeof text, "NEU_%04d.JPG", n);
            break;
        case 1:
            std::snprintf(text, sizeof text, "Ferien %04d \xc3\xa4.jpg", n);
            break;
        case 2:
            std::snprintf(text, sizeof text, "alt-\xe9-%04d.jpg", n);
            break;
        case 3:
            std::snprintf(text, sizeof text, "-%04d.Jpg", n);
            break;
        case 4:
            std::snprintf(text, sizeof text,
                          "ein sehr langer Name eines Bildes aus dem Urlaub am Meer, das jemand "
                          "nie umbenannt hat, mit Kommas, Klammern (1) und [2] und noch mehr "
                          "Worten bis fast ans Ende %04d.jpg",
                          n);
            break;
        case 5:
            std::snprintf(text, sizeof text, "IMG_%04d.jpg", 5000 + n);
            break;
        default:
            std::snprintf(text, sizeof text, "neu-%04d.jpg", n);
            break;
    }
    return text;
}

// Picks evenly among the entries of that kind, or returns nullptr without drawing when there are
// none. The pointer leads into entries_ and is valid only until an entry is added or erased.
Entry* Churn::PickEntry(char kind) {
    std::vector<Entry*> fitting;
    for (Entry& entry : entries_) {
        if (entry.kind == kind) {
            fitting.push_back(&entry);
        }
    }
    return fitting.empty()
               ? nullptr
               : fitting[static_cast<std::size_t>(random_.UpTo(static_cast<int>(fitting.size())))];
}

Entry* Churn::PickFile() {
    return PickEntry('f');
}

// Takes the thing off the disk but leaves its entry, which the caller must drop or give a new
// kind. rmdir takes only empty folders, and the ones Step makes are empty. unlink removes a link
// itself, not its target.
void Churn::Remove(Entry& entry) {
    const std::string path = Path(entry.name);
    if (entry.kind == 'd') {
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// name must not refer to a string inside entries_: erasing moves the entries about while they are
// still being compared with it. Callers pass a copy.
void Churn::Drop(const std::string& name) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.name == name; }),
                   entries_.end());
}

// Any kind not tested for here, "gut" among them, gives a sound picture, and so does "Fuzz-Datei"
// when no hostile files were given.
QByteArray Churn::Picture(const std::string& kind) {
    if (kind == "Fuzz-Datei" && !hostile_.empty()) {
        std::ifstream in(
            hostile_[static_cast<std::size_t>(random_.UpTo(static_cast<int>(hostile_.size())))],
            std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return QByteArray::fromStdString(bytes);
    }
    JpegRecipe recipe = PhotoRecipe(random_, 1600, 1200);
    if (kind == "progressiv") {
        recipe.progressive = true;
    }
    if (kind == "Riesenkopf") {
        // Half of these are a bare progressive header, the other half a small real picture whose
        // header is patched to the claim. 65535 is the most that the two-byte size fields can
        // hold.
        const int w = random_.Between(20000, 65535), h = random_.Between(20000, 65535);
        if (random_.Chance(50)) {
            return ProgressiveHeaderOnly(w, h);
        }
        recipe.width = random_.Between(16, 200);
        recipe.height = random_.Between(16, 200);
        recipe.progressive = random_.Chance(50);
        return WithHugeSize(MakeJpeg(recipe), w, h);
    }
    QByteArray jpeg = MakeJpeg(recipe);
    if (kind == "kaputt" && jpeg.size() > 400) {
        const int flips = random_.Between(1, 30);
        for (int i = 0; i < flips; ++i) {
            // Starting at 2 spares the two-byte start marker, so the file can still be recognised
            // as a JPEG.
            const int at = random_.Between(2, static_cast<int>(jpeg.size()) - 1);
            jpeg[at] = static_cast<char>(random_.UpTo(256));
        }
    } else if (kind == "abgeschnitten") {
        // One in five is cut down to less than four bytes, too short for a whole header; the
        // others end somewhere before their full length.
        jpeg.truncate(random_.Chance(20) ? random_.UpTo(4)
                                         : random_.UpTo(static_cast<int>(jpeg.size())));
    }
    return jpeg;
}

void Churn::Add(const std::string& kind) {
    // This limit binds only Add. The unreadable pictures in Step may go up to 28, and symlink
    // partners are added without a limit.
    if (entries_.size() >= 24) {
        return;
    }
    const std::string name = NewName();
    // Noted before the write, because a write that fails halfway may leave a file that Check would
    // otherwise report as foreign.
    Made(name);
    if (WriteFile(Path(name), Picture(kind))) {
        entries_.push_back({name, 'f', false});
        Op("neu: " + kind);
    }
}

// A churned file the viewer has open right now (reading it whole or preparing it), if any.
std::string Churn::OpenInViewer() {
    // The pid is read afresh each time, so a restarted viewer is found once the file names it.
    // Without a pid file the result is empty and the caller picks a file itself.
    std::ifstream in(pidFile_);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) {
        return {};
    }
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) {
        return {};
    }
    std::string found;
    while (dirent* entry = readdir(dir)) {
        char target[4096];
        const std::string link = fds + "/" + entry->d_name;
        // readlink adds no terminating zero, so its result is used as the length. It fails for "."
        // and "..", which are skipped that way.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            continue;
        }
        const std::string path(target, static_cast<std::size_t>(n));
        // The kernel reports absolute paths, so ROOT must be given as an absolute path without
        // symlinks for this prefix to match.
        if (path.rfind(shown_ + "/", 0) == 0) {
            const std::string name = path.substr(shown_.size() + 1);
            for (const Entry& e : entries_) {
                // Only the churn's own files count. If the viewer has one of the user's pictures
                // open, it must not be returned, since the caller truncates what it gets.
                if (e.name == name && e.kind == 'f') {
                    found = name;
                }
            }
        }
    }
    closedir(dir);
    return found;
}

// Sets the whole folder aside with one rename, so the user's files in it move untouched. If the
// rename fails, nothing has changed and away_ stays false.
void Churn::FolderAway() {
    const std::string aside = root_ + "/.bilder-beiseite";
    made_.insert(".bilder-beiseite");
    if (rename(shown_.c_str(), aside.c_str()) != 0) {
        return;
    }
    away_ = true;
    // The entries go with the old folder; from here on entries_ starts empty for the new one.
    saved_ = std::move(entries_);
    entries_.clear();
    // The folder is gone for a moment, then a new one of the same name appears.
    Rest(random_.Between(50, 1500));
    mkdir(shown_.c_str(), 0755);
    Op("Ordner entfernt und neu angelegt");
}

// To be called only while away_ is true. It empties the new folder, removes it and puts the old
// one with its entries back.
void Churn::FolderBack() {
    // What the new folder holds must all be the churn's own.
    std::map<std::string, Item> inside;
    Walk(shown_, "", false, inside);
    // Going backwards meets the contents of a folder before the folder itself, which rmdir needs
    // empty.
    for (auto it = inside.rbegin(); it != inside.rend(); ++it) {
        const std::string path = shown_ + "/" + it->first;
        if (made_.count("bilder/" + it->first) == 0) {
            // Recorded at once, because the deletion below leaves nothing for Check to find.
            problems_.push_back("im neuen Ordner aufgetaucht: bilder/" + it->first);
        }
        if (it->second.kind == 'd') {
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    rmdir(shown_.c_str());
    rename((root_ + "/.bilder-beiseite").c_str(), shown_.c_str());
    // The entries of the new folder are overwritten here, as their files have just been deleted.
    entries_ = std::move(saved_);
    saved_.clear();
    away_ = false;
    Op("Ordner zurück");
}

// Makes one random change. A change that finds no fitting entry does nothing and is not counted.
void Churn::Step() {
    if (away_) {
        // While the folder is away, about one step in four brings it back; the others change the
        // new folder.
        if (random_.Chance(25)) {
            FolderBack();
            return;
        }
    }
    // The width of each range is its chance in percent: rolls 48 to 55 replace by rename, which
    // makes 8 in 100. Moving one bound therefore changes the shares of both neighbours.
    const int roll = random_.UpTo(100);
    if (roll < 12) {
        Add("gut");
    } else if (roll < 18) {
        Add("kaputt");
    } else if (roll < 24) {
        Add("abgeschnitten");
    } else if (roll < 29) {
        Add("progressiv");
    } else if (roll < 33) {
        Add("Riesenkopf");
    } else if (roll < 39) {
        Add("Fuzz-Datei");
    } else if (roll < 48) {
        if (Entry* e = PickFile()) {
            const std::string name = e->name;
            unlink(Path(name).c_str());
            Drop(name);
            Op("gelöscht");
        }
    } else if (roll < 56) {
        if (Entry* e = PickFile()) {
            // Written under a hidden name, then renamed over the old one.
            const std::string temporary = ".neu-" + std::to_string(++counter_) + ".tmp";
            Made(temporary);
            // The temporary file lies in the same folder, so the rename swaps it in as one step,
            // and a reader sees either the old picture or the new one, not a half-written mixture.
            if (WriteFile(Path(temporary), Picture(random_.Chance(60) ? "gut" : "kaputt")) &&
                rename(Path(temporary).c_str(), Path(e->name).c_str()) == 0) {
                // The name now belongs to a new file with its own mode, so an old lock is gone.
                e->locked = false;
                Op("durch Umbenennen ersetzt");
            }
        }
    } else if (roll < 64) {
        if (Entry* e = PickFile()) {
            // Rewritten in place: emptied, then written in two halves.
            const QByteArray bytes = Picture(random_.Chance(70) ? "gut" : "progressiv");
            // Without O_CREAT this keeps the existing file, so a viewer that has it open sees it
            // change under its hands. A locked file cannot be opened by an ordinary user, and the
            // step then does nothing.
            const int fd = open(Path(e->name).c_str(), O_WRONLY | O_TRUNC);
            if (fd >= 0) {
                const auto half = static_cast<std::size_t>(bytes.size() / 2);
                bool ok = write(fd, bytes.constData(), half) == static_cast<ssize_t>(half);
                // Leaves the file half written for up to 80 ms, so that a viewer can catch it in
                // that state.
                Rest(random_.Between(0, 80));
                const std::size_t rest = static_cast<std::size_t>(bytes.size()) - half;
                ok = ok && write(fd, bytes.constData() + half, rest) == static_cast<ssize_t>(rest);
                close(fd);
                Op(ok ? "an Ort und Stelle neu geschrieben" : "neu schreiben misslungen");
            }
        }
    } else if (roll < 72) {
        std::string name = OpenInViewer();
        const bool open = !name.empty();
        if (!open) {
            if (Entry* e = PickFile()) {
                name = e->name;
            }
        }
        struct stat info = {};
        // An empty file is left out, as there would be no shorter length to draw.
        if (!name.empty() && stat(Path(name).c_str(), &info) == 0 && info.st_size > 0) {
            if (truncate(Path(name).c_str(), random_.UpTo(static_cast<int>(info.st_size))) == 0) {
                Op(open ? "abgeschnitten, während der Betrachter liest" : "abgeschnitten");
            }
        }
    } else if (roll < 76) {
        if (Entry* e = PickFile(); e != nullptr && !e->locked) {
            chmod(Path(e->name).c_str(), 0);
            e->locked = true;
            Op("unlesbar gemacht");
        }
    } else if (roll < 79) {
        // Unlocks only the first locked entry found.
        for (Entry& e : entries_) {
            if (e.locked) {
                chmod(Path(e.name).c_str(), 0644);
                e.locked = false;
                Op("wieder lesbar");
                break;
            }
        }
    } else if (roll < 82) {
        if (Entry* e = PickFile()) {
            unlink(Path(e->name).c_str());
            mkdir(Path(e->name).c_str(), 0755);
            // The entry keeps its name but is no longer a file, so PickFile passes it over until a
            // later step turns it back.
            e->kind = 'd';
            e->locked = false;
            Op("durch einen Ordner ersetzt");
        }
    } else if (roll < 85) {
        if (Entry* e = PickFile()) {
            unlink(Path(e->name).c_str());
            // Opening a FIFO for reading normally blocks until a writer comes, and nothing here
            // writes to it. Walk is unaffected because it does not open it.
            mkfifo(Path(e->name).c_str(), 0644);
            e->kind = 'p';
            e->locked = false;
            Op("durch eine FIFO ersetzt");
        }
    } else if (roll < 88) {
        if (Entry* e = PickFile()) {
            // The name and a partner point at each other.
            const std::string partner = "schleife-" + std::to_string(++counter_) + ".jpg";
            Made(partner);
            unlink(Path(e->name).c_str());
            // Both targets are bare names, resolved within the folder, so the loop also survives
            // the folder being set aside and brought back. For example neu-0007.jpg leads to
            // schleife-8.jpg and that back to neu-0007.jpg.
            symlink(partner.c_str(), Path(e->name).c_str());
            symlink(e->name.c_str(), Path(partner).c_str());
            e->kind = 'l';
            e->locked = false;
            // Must come after the last use of e, because growing entries_ may move it and leave e
            // dangling.
            entries_.push_back({partner, 'l', false});
            Op("durch eine Symlink-Schleife ersetzt");
        }
    } else if (roll < 92) {
        for (const char kind : {'d', 'p', 'l'}) {
            if (Entry* e = PickEntry(kind)) {
                // The old thing has to go first: writing to the name would block on a FIFO and
                // fail on a folder or a loop. When one half of a loop becomes a picture, the other
                // is left as a working link to it.
                Remove(*e);
                e->kind = 'f';
                WriteFile(Path(e->name), Picture("gut"));
                Op("wieder eine Datei");
                break;
            }
        }
    } else if (roll < 94) {
        // Several pictures nobody may read at once: a show over them piles up boxes.
        for (int i = random_.Between(3, 8); i > 0 && entries_.size() < 28; --i) {
            const std::string name = "gesperrt-" + std::to_string(++counter_) + ".jpg";
            Made(name);
            if (WriteFile(Path(name), SmallJpeg(64, 48, static_cast<std::uint32_t>(counter_)))) {
                chmod(Path(name).c_str(), 0);
                entries_.push_back({name, 'f', true});
                Op("unlesbares Bild neu");
            }
        }
    } else if (roll < 96) {
        // A second setting aside would overwrite saved_ and lose track of the first folder's
        // entries.
        if (!away_) {
            FolderAway();
        }
    } else {
        // Keeps the folder from growing: the oldest entry goes.
        if (!entries_.empty()) {
            // A copy, because Drop erases the entry this name comes from. New entries are added at
            // the back, so the front one is the oldest.
            Entry oldest = entries_.front();
            Remove(oldest);
            Drop(oldest.name);
            Op("gelöscht");
        }
    }
}

// The folder comes back first, since that also brings back the saved entries, whose locked files
// are then made readable.
void Churn::Restore() {
    if (away_) {
        FolderBack();
    }
    for (Entry& e : entries_) {
        if (e.locked) {
            chmod(Path(e.name).c_str(), 0644);
        }
    }
}

// Compares the tree with the list. A status of 1 may also come from problems FolderBack recorded
// earlier, even when all the counts printed here are 0.
int Churn::Check(const std::string& list) {
    std::map<std::string, Item> before;
    std::ifstream in(list, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // A line such as "f", 123 and "bilder/anker.jpg", parted by tabs, gives the kind, the sum
        // and the path. With no tab at all, a + 1 wraps round to 0, the second search fails as
        // well and the line is skipped.
        const std::size_t a = line.find('\t');
        const std::size_t b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) {
            continue;
        }
        Item item;
        item.kind = line[0];
        item.sum = std::strtoull(line.substr(a + 1, b - a - 1).c_str(), nullptr, 10);
        before[line.substr(b + 1)] = item;
    }
    std::map<std::string, Item> after;
    // No sums here: only the listed files need one, and they are read again below.
    Walk(root_, "", false, after);
    int lost = 0, changed = 0, foreign = 0;
    for (const auto& [path, item] : before) {
        const auto found = after.find(path);
        // A listed path that now holds another kind of thing counts as lost.
        if (found == after.end() || found->second.kind != item.kind) {
            ++lost;
            problems_.push_back("verloren: " + path);
            continue;
        }
        if (item.kind == 'f') {
            bool ok = false;
            // The call on the left sets ok before !ok is looked at, so the order of the two
            // conditions matters.
            if (Checksum(root_ + "/" + path, ok) != item.sum || !ok) {
                ++changed;
                problems_.push_back("verändert: " + path);
            }
        }
    }
    for (const auto& [path, item] : after) {
        // made_ holds every name ever used, so what the churn left behind is not held against it.
        if (before.count(path) == 0 && made_.count(path) == 0) {
            ++foreign;
            problems_.push_back("aufgetaucht: " + path);
        }
    }
    std::printf("Bestand: %zu Einträge, %d verloren, %d verändert, %d fremd aufgetaucht\n",
                before.size(), lost, changed, foreign);
    return problems_.empty() ? 0 : 1;
}

void Churn::Summary() const {
    long total = 0;
    for (const auto& [name, count] : ops_) {
        total += count;
    }
    std::printf("Änderungen am Ordner: %ld\n", total);
    for (const auto& [name, count] : ops_) {
        // The padding counts bytes, so names with umlauts fall a little short of the column.
        std::printf("  %-44s %ld\n", name.c_str(), count);
    }
    for (const std::string& problem : problems_) {
        std::printf("FEHLER: %s\n", problem.c_str());
    }
}

int Run(int argc, char** argv) {
    std::uint64_t seed = 1;
    double seconds = 60;
    std::string root, list, pidFile;
    std::vector<std::string> hostile;
    // The options come in pairs behind the word run, and the condition makes sure that argv[i + 1]
    // exists.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--seed") {
            seed = std::strtoull(value.c_str(), nullptr, 10);
        } else if (name == "--seconds") {
            seconds = std::atof(value.c_str());
        } else if (name == "--root") {
            root = value;
        } else if (name == "--list") {
            list = value;
        } else if (name == "--pid-file") {
            pidFile = value;
        } else if (name == "--hostile") {
            DIR* dir = opendir(value.c_str());
            // A folder that cannot be opened adds no files. Names with a leading dot are left out,
            // "." and ".." with them.
            while (dir != nullptr) {
                dirent* entry = readdir(dir);
                if (entry == nullptr) {
                    closedir(dir);
                    break;
                }
                if (entry->d_name[0] != '.') {
                    hostile.push_back(value + "/" + entry->d_name);
                }
            }
        } else {
            std::fprintf(stderr, "soak_churn: unbekannte Angabe %s\n", name.c_str());
            return 2;
        }
    }
    // readdir gives no fixed order, and Picture chooses by index, so without sorting the same seed
    // could pick other files.
    std::sort(hostile.begin(), hostile.end());
    // Its own numbers, apart from the driver's.
    Churn churn(seed ^ 0x5EED5EED5EEDull, root, pidFile, hostile);
    std::printf("Ordner-Startwert: %llu, %zu feindliche Dateien\n",
                static_cast<unsigned long long>(seed), hostile.size());
    // Redirected output is buffered, so without this the seed could be lost if the run is killed.
    std::fflush(stdout);
    const Clock::time_point start = Clock::now();
    // The pauses between steps have a generator of their own, so changing them does not shift the
    // draws that choose the changes.
    Random pace(seed + 1);
    // The time is checked between steps, so the last step and its pause may run past the end.
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        churn.Step();
        Rest(pace.Between(100, 1200));
    }
    churn.Restore();
    const int status = churn.Check(list);
    churn.Summary();
    return status;
}

}  // namespace

// Status 2 means a wrong call; 1 means that making the folders or the check failed.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        return Make(argv[2], argv[3]);
    }
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) {
        return Run(argc, argv);
    }
    std::fprintf(stderr,
                 "Aufruf: soak_churn make ROOT LIST | soak_churn run --seed N --seconds S "
                 "--root ROOT --list LIST [--pid-file FILE] [--hostile DIR]...\n");
    return 2;
}
