// Directory listings behind the file list and the choosers: mask, sort, link and type checks,
// current directory, unreadable directories, raw names, and the drive list.
#include "platform/components/FileCtrl.h"
#include "platform/system/Errors.h"
#include "platform/system/FileSystem.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

// Invalid bytes decode to U+FFFD here, so two different raw names can give the same text. It suits
// expectations written as readable names; tests about exact bytes compare the QByteArrays
// themselves.
QStringList Texts(const std::vector<QByteArray>& names) {
    QStringList out;
    for (const QByteArray& name : names) {
        out << QString::fromUtf8(name);
    }
    return out;
}

// QVERIFY returns from the function it stands in, so a failed write marks the test as failed but
// leaves only Touch; the calling test goes on with its next line.
void Touch(const WorkingFolder& folder, const QString& name) {
    QVERIFY(WriteBytes(folder.File(name), "x"));
}

// The order the file list has always had, kept here as the reference: each name's text (invalid
// UTF-8 read as replacement marks) case-folded and compared by UTF-16 unit, names with equal keys
// by their bytes.
std::vector<QByteArray> ReferenceOrder(std::vector<QByteArray> names) {
    // Each key is worked out once, not at every comparison. Names and keys stay where they are and
    // only the index list below is sorted, so keys[i] belongs to names[i] throughout.
    std::vector<QString> keys;
    keys.reserve(names.size());
    for (const QByteArray& name : names) {
        keys.push_back(QString::fromUtf8(name).toCaseFolded());
    }
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Equal keys fall through to the raw bytes: "A.jpg" and "a.jpg" share the key "a.jpg", and
        // 0x41 comes before 0x61. Only byte-identical names still tie, so it makes no difference
        // that std::sort is not stable.
        const int byKey = QString::compare(keys[a], keys[b], Qt::CaseSensitive);
        return byKey != 0 ? byKey < 0 : names[a] < names[b];
    });
    std::vector<QByteArray> sorted;
    sorted.reserve(names.size());
    for (const std::size_t i : order) {
        sorted.push_back(names[i]);
    }
    return sorted;
}

// Takes the names through Append, Sort and At of TNameList, so that the list's own sort can be
// held against the same reference as SortNames.
std::vector<QByteArray> SortedByNameList(const std::vector<QByteArray>& names) {
    TNameList list;
    for (const QByteArray& name : names) {
        list.Append(name);
    }
    list.Sort();
    std::vector<QByteArray> sorted;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        sorted.push_back(list.At(i).toByteArray());
    }
    return sorted;
}

// Where two orders first part, for a readable failure; empty when they are equal.
QByteArray FirstDifference(const std::vector<QByteArray>& got,
                           const std::vector<QByteArray>& expected) {
    // Runs to the length of the longer list, so a missing or surplus entry counts as a difference
    // too; comparing only the shared part would call {"a"} and {"a", "b"} equal.
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
        const QByteArray a = i < got.size() ? got[i] : QByteArray("(none)");
        const QByteArray b = i < expected.size() ? expected[i] : QByteArray("(none)");
        if (a != b) {
            // The hex form comes first because names that are not UTF-8 cannot be told apart as
            // printed text. For {"a"} against {"a", "b"} the result is "at 1: 28 6e 6f 6e 65 29
            // ((none)), expected 62 (b)".
            return "at " + QByteArray::number(static_cast<qulonglong>(i)) + ": " + a.toHex(' ') +
                   " (" + a + "), expected " + b.toHex(' ') + " (" + b + ")";
        }
    }
    return {};
}

// The fixtures' own draw (xorshift32, any nonzero seed): a pick in 0..range-1.
int FixtureDraw(std::uint32_t& state, int range) {
    // Zero must be replaced: shifting and xoring zero gives zero again, and every draw would then
    // be 0. The state is the caller's and moves on with each call, so one seed gives the same
    // series of names in every run and a failure can be repeated.
    state = state == 0 ? 0x9E3779B9u : state;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The remainder is taken unsigned, so the pick cannot come out negative. The range must be at
    // least 1, as 0 would divide by zero.
    return static_cast<int>(state % static_cast<std::uint32_t>(range));
}

// Names as users' folders hold them, drawn from pieces: camera and phone names in both cases,
// words with umlauts and sharp s, letters that fold into ASCII (Kelvin sign, long s), Greek
// sigmas, bytes that are not UTF-8 (a lone continuation byte, a cut sequence, 0xFF), a character
// beyond the first plane and one just below the surrogates' place, punctuation about the letters.
std::vector<QByteArray> MixedNames(std::uint32_t seed, int count) {
    // No piece contains a slash, so every name built from them can also be used as a file name,
    // which listingInTheListsOrder needs. Pieces are joined as bytes: a cut sequence followed by
    // the lone continuation byte may even form a valid letter.
    static const char* const kPieces[] = {"IMG_",
                                          "img_",
                                          "DSC",
                                          "0",
                                          "1",
                                          "9",
                                          "10",
                                          "a",
                                          "A",
                                          "b",
                                          "B",
                                          "z",
                                          "Z",
                                          "_",
                                          "[",
                                          "`",
                                          "@",
                                          "^",
                                          " ",
                                          "-",
                                          ".",
                                          "(1)",
                                          "\xc3\xa4",
                                          "\xc3\x84",
                                          "\xc3\x9f",
                                          "\xe1\xba\x9e",
                                          "\xe2\x84\xaa",
                                          "\xc5\xbf",
                                          "\xce\xa3",
                                          "\xcf\x82",
                                          "\xff",
                                          "\x80",
                                          "\xc3",
                                          "\xf0\x9f\x98\x80",
                                          "\xee\x80\x80",
                                          "\xef\xbf\xbd"};
    const auto pieces = static_cast<std::int32_t>(std::size(kPieces));
    std::uint32_t state = seed;
    std::vector<QByteArray> names;
    for (int i = 0; i < count; ++i) {
        QByteArray name;
        // One to six pieces, so there is always something in front of the extension. Nothing keeps
        // a name from being drawn twice or from starting with a dot; a test that writes the names
        // to disk has to allow for both.
        const int parts = 1 + FixtureDraw(state, 6);
        for (int k = 0; k < parts; ++k) {
            name += kPieces[FixtureDraw(state, pieces)];
        }
        // The extension comes in both cases, so every drawn name matches "*.jpg" only if case is
        // ignored, and names that differ in nothing else share one sort key.
        name += FixtureDraw(state, 2) == 0 ? ".jpg" : ".JPG";
        names.push_back(name);
    }
    return names;
}

// A camera's import as a phone's backup keeps it: IMG_0001.JPG on, some in lower case, some
// copies, in the order a directory gives them.
std::vector<QByteArray> CameraNames(int count) {
    // A count of 3000 gives 3230 names: one for each number and a copy for each of the 230
    // multiples of 13. Number 91 is a multiple of 7 and of 13, so it yields "img_0091.jpg" and
    // "IMG_0091 (1).JPG"; the copy sorts first, since a blank comes before a dot.
    std::vector<QByteArray> names;
    std::uint32_t state = 7;
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, i % 7 == 0 ? "img_%04d.jpg" : "IMG_%04d.JPG", i);
        names.emplace_back(name);
        if (i % 13 == 0) {
            std::snprintf(name, sizeof name, "IMG_%04d (1).JPG", i);
            names.emplace_back(name);
        }
    }
    // A shuffle from the back: the last open place, i - 1, is swapped with a pick from 0..i-1,
    // itself included, and is then settled. The loop ends at i = 1, where nothing is left to
    // choose. The state starts at a fixed value, so the order is the same in every run.
    for (std::size_t i = names.size(); i > 1; --i) {
        std::swap(names[i - 1],
                  names[static_cast<std::size_t>(FixtureDraw(state, static_cast<int>(i)))]);
    }
    return names;
}

// The mask's rule written out plainly, as the reference: '*' any run of bytes, '?' one byte,
// ASCII letters without regard to case, every other byte as itself.
bool ReferenceMatch(const char* name, const char* mask) {
    // A used-up mask matches only a used-up name; this is what makes "*.jpg" refuse "a.jpg.txt".
    // Both strings are read up to their zero byte, so they must be terminated and hold no zero
    // inside.
    if (*mask == '\0') {
        return *name == '\0';
    }
    // The star is tried against every remaining tail, the empty one included. For "a.jpg" and
    // "*.jpg" the tail "a.jpg" fails and ".jpg" matches. The attempt must come before the test for
    // the name's end, or "*" would not match an empty name.
    if (*mask == '*') {
        for (const char* rest = name;; ++rest) {
            if (ReferenceMatch(rest, mask + 1)) {
                return true;
            }
            if (*rest == '\0') {
                return false;
            }
        }
    }
    // Only A to Z are folded. A mask with the bytes of a small umlaut therefore does not match a
    // name with the capital one, although the sort gives both the same key.
    auto fold = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // The end of the name is tested first: otherwise '?' would accept the terminating zero and the
    // recursion would read past the string.
    return *name != '\0' && (*mask == '?' || fold(*mask) == fold(*name)) &&
           ReferenceMatch(name + 1, mask + 1);
}

// QTest passes a column's values through Qt's meta types, and QByteArrayList is one that Qt
// already knows; the tests turn it back into a vector before sorting.
QByteArrayList ToList(const std::vector<QByteArray>& names) {
    return QByteArrayList(names.begin(), names.end());
}

}  // namespace

// The tests share one application but build their own folders. Several count on the WorkingFolder
// made last being the current directory: they use relative names, or make a list box and expect it
// to be in that folder without being told. Creating a second folder in a test therefore changes
// what such lines refer to.
class TestFileSystem : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { app_ = std::make_unique<TestApplication>(); }
    void cleanupTestCase() { app_.reset(); }
    // Runs before every test and every data row. The recorder belongs to the shared application,
    // so without clearing, an error reported in one test would spoil the checks for an empty or
    // one-entry list in the next.
    void init() { app_->recorder.Clear(); }

    // The star may stand for nothing (".jpg") or for text that itself holds the extension
    // ("a.jpg.jpg"), but the tail has to end the name, so "a.jpg.txt" fails. The dot is an
    // ordinary byte that must be there, so "ajpg" fails.
    void mask_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("lower") << QByteArray("hafen.jpg") << true;
        QTest::newRow("camera upper") << QByteArray("IMG_0001.JPG") << true;
        QTest::newRow("mixed") << QByteArray("a.JpG") << true;
        QTest::newRow("bare extension") << QByteArray(".jpg") << true;
        QTest::newRow("jpeg") << QByteArray("a.jpeg") << false;
        QTest::newRow("jpg inside") << QByteArray("a.jpg.txt") << false;
        QTest::newRow("no dot") << QByteArray("ajpg") << false;
        QTest::newRow("double") << QByteArray("a.jpg.jpg") << true;
        QTest::newRow("invalid utf8") << QByteArray("bild\xff\xfe.jpg") << true;
    }
    void mask() {
        QFETCH(QByteArray, name);
        QFETCH(bool, matches);
        QCOMPARE(MatchesMask(name, "*.jpg"), matches);
    }

    // Every form of mask matches as the rule says: a star and a plain tail ("*.jpg", compared at
    // the name's end) as well as the others (by the full match).
    void maskForms_data() {
        QTest::addColumn<QByteArray>("mask");
        // The masks include forms where a different rule would show: brackets are plain bytes, so
        // "*.[jJ]pg" fits "x.[jJ]pg" and not "x.jpg"; '?' is one byte, so "?.jpg" does not fit a
        // two-byte umlaut before the extension; the empty mask fits only the empty name.
        for (const char* mask :
             {"*.jpg", "*.JPG", "*", "*jpg", "*.jpeg", "*\xc3\xa4.jpg", "IMG_*.JPG", "?.jpg",
              "*.j?g", "*a*", "", "*.jpg*", "**.jpg", "bild\xff.jpg", "*\xff.jpg", "*.[jJ]pg"}) {
            QTest::newRow(mask[0] != '\0' ? mask : "empty") << QByteArray(mask);
        }
    }
    void maskForms() {
        QFETCH(QByteArray, mask);
        // The drawn names all end in the extension, so the near misses must come from the list
        // added below: no dot, another ending, something after the extension, or no characters at
        // all.
        std::vector<QByteArray> names = MixedNames(5, 2000);
        for (const char* odd : {"", ".jpg", "jpg", "a.jpg", "A.JPG", "a.jpeg", "a.jpg.txt",
                                "bild\xff.jpg", "BILD\xff.JPG", "\xc3\x84.jpg", "\xc3\xa4.JPG",
                                "x.[jJ]pg", "IMG_.JPG", "IMG_0001.jpg", "img_0001.JPG"}) {
            names.emplace_back(odd);
        }
        for (const QByteArray& name : names) {
            QVERIFY2(MatchesMask(name, mask) == ReferenceMatch(name.constData(), mask.constData()),
                     (name.toHex(' ') + " against " + mask).constData());
        }
    }

    void sortIgnoresCaseAndIsStable() {
        // Digits are compared as characters, so "10.jpg" comes before "2.jpg". "b.jpg" is given
        // ahead of "B.jpg" but comes out behind it: names equal but for case are ordered by their
        // bytes, not by the order they were given in.
        std::vector<QByteArray> names{"b.jpg", "A.jpg", "a.jpg",  "Ähre.jpg",
                                      "c.JPG", "B.jpg", "10.jpg", "2.jpg"};
        SortNames(names);
        QCOMPARE(Texts(names), (QStringList{"10.jpg", "2.jpg", "A.jpg", "a.jpg", "B.jpg", "b.jpg",
                                            "c.JPG", "Ähre.jpg"}));
    }

    // The sort of the lists, an ASCII name's key taken from its bytes and only the other names'
    // text case-folded, gives the order the lists have always had.
    void sortEqualsTheListsOrder_data() {
        QTest::addColumn<QByteArrayList>("names");
        QTest::newRow("empty") << QByteArrayList{};
        QTest::newRow("one name") << QByteArrayList{"IMG_0001.JPG"};
        QTest::newRow("differ only in case")
            << QByteArrayList{"a.jpg", "A.jpg", "A.JPG", "a.JPG", "b.jpg", "B.JPG", "B.jpg"};
        QTest::newRow("umlauts and plain letters") << QByteArrayList{
            "\xc3\x84pfel.jpg", "apfel.jpg",     "\xc3\xa4pfel.jpg", "Apfel.jpg",
            "Zebra.jpg",        "\xc3\x96l.jpg", "oel.jpg",          "\xc3\x84hre.jpg"};
        // A hex escape in a C++ literal takes every hex digit that follows. The letter e after the
        // sharp s is therefore written as \x65; as a plain e it would be read as part of the
        // escape before it. The Kelvin sign's row does the same with \x61.
        QTest::newRow("sharp s") << QByteArrayList{
            "Stra\xc3\x9f\x65.jpg", "STRASSE.jpg", "strasse.jpg", "\xe1\xba\x9e.jpg",
            "\xc3\x9f.jpg",         "ss.jpg",      "st.jpg"};
        // A name that is not ASCII can share its key with one that is: the Kelvin sign folds to k,
        // so three of these names have the key "katze.jpg". Their first bytes 0x4b, 0x6b and 0xe2
        // settle the order, and all three come before "kb.jpg".
        QTest::newRow("letters that fold into ASCII") << QByteArrayList{"\xe2\x84\xaa\x61tze.jpg",
                                                                        "katze.jpg",
                                                                        "Katze.jpg",
                                                                        "\xc5\xbfonne.jpg",
                                                                        "sonne.jpg",
                                                                        "Sonne.jpg",
                                                                        "kb.jpg"};
        // Different broken bytes all read as the same replacement mark, so the keys tie and the
        // bytes decide: "BILD\xff.jpg", then "bild\x80.jpg", "bild\xfe.jpg" and "bild\xff.jpg".
        QTest::newRow("not UTF-8") << QByteArrayList{
            "bild\xff.jpg",     "bild\xfe.jpg", "bild.jpg",  "bild\x80.jpg", "bild\xc3\x28.jpg",
            "bild\xc0\xaf.jpg", "BILD\xff.jpg", "bildz.jpg", "\xff",         "\xef\xbf\xbd.jpg"};
        // Order by UTF-16 unit differs from order by UTF-8 byte here. The character beyond the
        // first plane starts with the unit 0xD83D and so sorts before U+E000, while its first byte
        // 0xF0 would put it after 0xEE. Comparing such names by their bytes would fail this row.
        QTest::newRow("beyond the first plane")
            << QByteArrayList{"\xf0\x9f\x98\x80.jpg", "\xee\x80\x80.jpg", "\xef\xbf\xbd.jpg",
                              "z.jpg", "\xed\x9f\xbf.jpg"};
        // A key that is the start of another goes first, so "IMG" precedes "IMG_0001". After that
        // the next character decides: blank, dot, digit, which gives "IMG_0001 (1).JPG",
        // "IMG_0001.JPG", "IMG_00010.JPG".
        QTest::newRow("prefixes and lengths") << QByteArrayList{"IMG_0001.JPG",
                                                                "IMG_0001.JPG.jpg",
                                                                "IMG_0001",
                                                                "img_0001.jpg",
                                                                "IMG_00010.JPG",
                                                                "IMG_0001 (1).JPG",
                                                                "I",
                                                                "i",
                                                                "IMG"};
        QTest::newRow("an ASCII name the start of another")
            << QByteArrayList{"bild",     "bild\xff", "Bild\xc3\xa4", "bil", "bilde", "BILD",
                              "\xc3\xa4", "a",        "a\xc3\xa4",    "ab"};
        QByteArrayList
            alike;  // more than a radix pass sorts in one go, apart in the key's last byte
        // Two groups of 60 names, c running from 0x21 to 0x5c. The range holds the capitals but no
        // small letters, so no two keys in a group are equal. It does hold '[' and '\', which lie
        // after 'Z' as bytes but before the folded letters, so the plain byte order is not the
        // expected one.
        for (const char* group : {"a", "B"}) {
            for (char c = 0x21; c < 0x5d; ++c) {
                alike << QByteArray(group) + "commo" + c + ".jpg";
            }
        }
        QTest::newRow("alike up to the key's last byte") << alike;
        // The characters between 'Z' and 'a' ('[', '^', '_', '`') show which way case is folded:
        // with small-letter keys they come before all letters, so "_a.jpg" precedes "a.jpg" and
        // "Z.jpg". Folding to capitals would put them behind.
        QTest::newRow("punctuation about the letters")
            << QByteArrayList{"10.jpg", "2.jpg", "_a.jpg", "[a].jpg", "^a.jpg", "`a.jpg",
                              "@a.jpg", "Z.jpg", "a.jpg",  "{a}.jpg", "~a.jpg", "\x7f.jpg"};
        // The names differ only after 1100 equal key characters, apart from the short one, which
        // parts at place 40 and goes first. The 'X' name ending in "a" and the 'x' name ending in
        // "A" have equal keys, so there the very first byte decides.
        QTest::newRow("long shared start")
            << QByteArrayList{QByteArray(1100, 'x') + "b",        QByteArray(1100, 'X') + "a",
                              QByteArray(1100, 'x') + "A",        QByteArray(40, 'x') + "B",
                              QByteArray(1100, 'x') + "\xc3\xa4", QByteArray(1101, 'x')};
        QTest::newRow("camera import") << ToList(CameraNames(3000));
        for (const std::uint32_t seed : {1u, 2u, 3u}) {
            QTest::newRow(qPrintable(QStringLiteral("mixture %1").arg(seed)))
                << ToList(MixedNames(seed, 3000));
        }
    }
    void sortEqualsTheListsOrder() {
        QFETCH(QByteArrayList, names);
        const std::vector<QByteArray> given(names.begin(), names.end());
        const std::vector<QByteArray> expected = ReferenceOrder(given);
        // SortNames sorts in place, so it gets a copy; the list below must start from the order
        // given, not from names already sorted.
        std::vector<QByteArray> sorted = given;
        SortNames(sorted);
        QVERIFY2(sorted == expected, FirstDifference(sorted, expected).constData());
        const std::vector<QByteArray> listed = SortedByNameList(given);
        QVERIFY2(listed == expected, FirstDifference(listed, expected).constData());
    }

    // A folder's listing, read in the directory's own order, sorted as the reference sorts the
    // same names; the one read for both lists gives what the two reads give.
    void listingInTheListsOrder() {
        WorkingFolder folder;
        std::vector<QByteArray> pictures;
        for (const QByteArray& name : MixedNames(11, 1500)) {
            // The expectation holds only what a listing can show: names the file system accepted,
            // without a leading dot, each once, since a name drawn twice writes the same file
            // again. The write stands first, so dot names are created as well and the listing has
            // to leave them out.
            if (WriteBytesAt(folder.PathBytes() + '/' + name, "x") && !name.startsWith('.') &&
                std::find(pictures.begin(), pictures.end(), name) == pictures.end()) {
                pictures.push_back(name);
            }
        }
        QVERIFY(AddFolderClutter(folder.PathBytes()));
        // A directory whose name fits the mask: it must be missing from the files and appear among
        // the subdirectories, which are not filtered by the mask.
        QVERIFY(QDir(folder.Path()).mkdir("Urlaub.JPG"));
        const std::vector<QByteArray> expected = ReferenceOrder(pictures);
        const std::vector<QByteArray> listed = ListFiles(folder.PathBytes(), "*.jpg");
        QVERIFY2(listed == expected, FirstDifference(listed, expected).constData());

        // One call fills both halves. The files must equal ListFiles for the same mask and the
        // subdirectories ListSubdirectories, or the two choosers would disagree with lists read
        // separately.
        const TDirectoryListing both = ListDirectory(folder.PathBytes(), "*.jpg");
        std::vector<QByteArray> files;
        for (std::size_t i = 0; i < both.files.Size(); ++i) {
            files.push_back(both.files.At(i).toByteArray());
        }
        QCOMPARE(files, listed);
        QCOMPARE(both.subdirectories, ListSubdirectories(folder.PathBytes()));
        QCOMPARE(Texts(both.subdirectories),
                 (QStringList{"Ordner.jpg", "Unterordner", "Urlaub.JPG"}));
    }

    // The compact list keeps every name's bytes, over many chunks and at the longest name it
    // takes; a longer one is refused.
    void nameListKeepsTheBytes() {
        TNameList list;
        std::vector<QByteArray> names;
        names.reserve(5002);
        // Lengths go round from 1 to 250 before the number is added, so names end at ever
        // different places in the storage; together they hold 651,390 bytes. The number makes each
        // name unique, and the 0xFF at the end would be lost in any detour through text.
        for (int i = 0; i < 5000; ++i) {
            names.push_back(QByteArray(1 + i % 250, static_cast<char>('a' + i % 26)) +
                            QByteArray::number(i) + "\xff");
        }
        // The longest name goes in at index 5000 and an empty one at 5001, so size() - 2 below
        // finds the long one again.
        names.push_back(QByteArray(65534, 'y'));
        names.emplace_back();
        for (const QByteArray& name : names) {
            list.Append(name);
        }
        QCOMPARE(list.Size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            QCOMPARE(list.At(i).toByteArray(), names[i]);
        }
        // The refusal must come before anything is stored: the size is the same afterwards and the
        // names already held stay valid.
        QVERIFY_THROWS_EXCEPTION(ERangeError, list.Append(QByteArray(65535, 'z')));
        QCOMPARE(list.Size(), names.size());
        TNameList other;
        other.Append("vorher.jpg");
        // Moving into a list that already holds a name must replace its content, not add to it.
        // Clear must then leave the list usable, which the next Append and At(0) check.
        other = std::move(list);
        QCOMPARE(other.Size(), names.size());
        QCOMPARE(other.At(names.size() - 2).size(), 65534);
        other.Clear();
        QVERIFY(other.Empty());
        other.Append("danach.jpg");
        QCOMPARE(other.At(0).toByteArray(), QByteArray("danach.jpg"));
    }

    // The view reaches the names through the model alone, before anything asks the list: the
    // rows are there and an index outside them is none.
    void fileListRowsThroughTheModel() {
        WorkingFolder folder;
        Touch(folder, "b.jpg");
        Touch(folder, "A.JPG");
        Touch(folder, "c.jpg");
        QVERIFY(AddFolderClutter(folder.PathBytes()));
        TFileListBox list(nullptr);
        list.SetMask("*.jpg");
        const QAbstractItemModel* model = list.model();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("A.JPG"));
        QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("c.jpg"));
        // One past the last row, a negative row, a second column and a child of a row must all be
        // invalid. The list is flat, so a row also reports no rows of its own; a view that asked
        // for children would otherwise see entries twice.
        QVERIFY(!model->index(3, 0).isValid());
        QVERIFY(!model->index(-1, 0).isValid());
        QVERIFY(!model->index(0, 1).isValid());
        QVERIFY(!model->index(0, 0, model->index(0, 0)).isValid());
        QCOMPARE(model->rowCount(model->index(0, 0)), 0);
        QCOMPARE(list.Count(), 3);
        QVERIFY(app_->recorder.errors.isEmpty());
    }

    // Both lists shown in a folder, neither asked first: each shows its entries from the one
    // read, the chooser its current folder chosen.
    void shownChoosersListTheFolder() {
        WorkingFolder folder;
        Touch(folder, "IMG_0002.JPG");
        Touch(folder, "img_0001.jpg");
        QVERIFY(AddFolderClutter(folder.PathBytes()));
        QWidget window;
        // Both boxes are children of the window, which deletes them when it leaves the scope; they
        // must not be deleted here.
        TFileListBox* files = new TFileListBox(&window);
        files->SetMask("*.jpg");
        TDirectoryListBox* directories = new TDirectoryListBox(&window);
        directories->SetFileList(files);
        files->setGeometry(0, 0, 200, 200);
        directories->setGeometry(200, 0, 200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(files->model()->rowCount(), 2);
        QCOMPARE(files->model()->index(0, 0).data().toString(), QStringLiteral("img_0001.jpg"));
        // The chooser shows the path from the root down to the folder, then its subdirectories. If
        // that path has 3 levels they are rows 0 to 2, the folder itself is row 2, and the two
        // subdirectories are rows 3 and 4, so "Unterordner" is at levels + 1.
        const int levels =
            static_cast<int>(PathLevels(directories->Root(), folder.PathBytes()).size());
        QCOMPARE(directories->model()->rowCount(), levels + 2);
        QCOMPARE(directories->currentIndex().row(), levels - 1);
        QCOMPARE(directories->EntryText(levels + 1), QStringLiteral("Unterordner"));
        QVERIFY(app_->recorder.errors.isEmpty());
    }

    // A mask set again before the names were taken, and a list that goes while its folder is
    // still being read: the last mask's names, and nothing left behind.
    void maskSetAgainWhileReading() {
        WorkingFolder folder;
        for (int i = 0; i < 3000; ++i) {
            // Numbers are padded to four digits so that the order by text is also the order by
            // number; otherwise the first and last items checked below would be different files.
            Touch(folder, QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
        }
        Touch(folder, "notiz.txt");
        {
            // This list is destroyed right after its mask is set and is never asked for a name, so
            // it must end cleanly whether or not its reading has finished.
            TFileListBox going(nullptr);
            going.SetMask("*.jpg");
        }
        TFileListBox list(nullptr);
        list.SetMask("*.jpg");
        list.SetMask("*.txt");
        list.SetMask("*.JPG");
        QCOMPARE(list.Count(), 3000);
        QCOMPARE(list.Item(0), QByteArray("IMG_0000.JPG"));
        QCOMPARE(list.Item(2999), QByteArray("IMG_2999.JPG"));
        QVERIFY(app_->recorder.errors.isEmpty());
    }

    // What counts is the type a name leads to: a link to a regular file is listed, while a
    // dangling link, a link to a directory, a directory and a pipe are not, although all their
    // names fit the mask. The hidden picture is left out as well.
    void listFilesTypesAndDotFiles() {
        WorkingFolder folder;
        Touch(folder, "z.jpg");
        Touch(folder, "IMG_0001.JPG");
        Touch(folder, ".hidden.jpg");
        Touch(folder, "notes.txt");
        Touch(folder, "target.bin");
        QVERIFY(QDir(folder.Path()).mkdir("folder.jpg"));
        // The link names are relative and so are created in the current directory, which must be
        // this folder; each target is looked up from the folder the link lies in.
        QVERIFY(::symlink("target.bin", "link.jpg") == 0);
        QVERIFY(::symlink("nowhere", "dangling.jpg") == 0);
        QVERIFY(::symlink("folder.jpg", "dirlink.jpg") == 0);
        QVERIFY(::mkfifo("pipe.jpg", 0600) == 0);
        QCOMPARE(Texts(ListFiles(folder.PathBytes(), "*.jpg")),
                 (QStringList{"IMG_0001.JPG", "link.jpg", "z.jpg"}));
    }

    void subdirectoriesSortedWithoutDotDirectories() {
        WorkingFolder folder;
        QDir dir(folder.Path());
        QVERIFY(dir.mkdir("beta") && dir.mkdir("Alpha") && dir.mkdir(".cache") &&
                dir.mkdir("gamma"));
        Touch(folder, "file");
        // A link to a directory counts as a subdirectory and is sorted under its own name, so
        // "delta" stands before the "gamma" it leads to.
        QVERIFY(::symlink("gamma", "delta") == 0);
        QCOMPARE(Texts(ListSubdirectories(folder.PathBytes())),
                 (QStringList{"Alpha", "beta", "delta", "gamma"}));
    }

    void fileListSetsCurrentDirectory() {
        WorkingFolder start;
        WorkingFolder other;
        Touch(other, "b.jpg");
        Touch(other, "a.jpg");
        // Making the second folder moved the current directory there, so it is set back; the list
        // then begins in the empty folder, and the change seen below can only come from
        // SetDirectory.
        ChangeDirectory(start.PathBytes());
        TFileListBox list(nullptr);
        list.SetMask("*.jpg");
        QCOMPARE(list.Count(), 0);
        list.SetDirectory(other.PathBytes());
        QCOMPARE(CurrentDirectory(), other.PathBytes());
        QCOMPARE(list.Count(), 2);
        QCOMPARE(list.Item(0), QByteArray("a.jpg"));
        QCOMPARE(list.ItemIndex(), -1);
        // With two items, 2 is the first index past the end. Both it and -1, the value that
        // ItemIndex gives for no selection, must raise an error rather than read outside the
        // names.
        QVERIFY_THROWS_EXCEPTION(EListError, list.Item(2));
        QVERIFY_THROWS_EXCEPTION(EListError, list.Item(-1));
    }

    // The list re-reads its directory whenever its mask is set, as the list control does: a
    // list made in a folder and given its mask afterwards holds only what the mask matches.
    void maskSetAfterCreationRereadsTheList() {
        WorkingFolder folder;
        Touch(folder, "z.jpg");
        Touch(folder, "IMG_0001.JPG");
        Touch(folder, "a.jpg");
        QVERIFY(AddFolderClutter(folder.PathBytes()));
        TFileListBox list(nullptr);
        QCOMPARE(list.Directory(), folder.PathBytes());
        // Three files are the test's own and three come from the clutter. Without a mask the list
        // is not limited to pictures.
        QCOMPARE(list.Count(), 6);  // every regular file that is not hidden
        list.SetMask("*.jpg");
        QCOMPARE(Texts(Items(list)), (QStringList{"a.jpg", "IMG_0001.JPG", "z.jpg"}));
        list.SetMask("*.txt");
        // Compared as raw bytes because one name is not UTF-8 and Texts would turn its bytes into
        // replacement marks. The literal is split so that the e after \xdf is not read as another
        // hex digit.
        QCOMPARE(Items(list), (std::vector<QByteArray>{"Gr\xfc\xdf"
                                                       "e.txt",
                                                       "notiz.txt"}));
        QVERIFY(app_->recorder.errors.isEmpty());

        // A mask set while the directory cannot be read leaves no stale item and shows why.
        WorkingFolder doomed;
        Touch(doomed, "alt.txt");
        list.SetDirectory(doomed.PathBytes());
        QCOMPARE(list.Count(), 1);
        QVERIFY(QDir(doomed.Path()).removeRecursively());
        // SetMask does not throw here: the list becomes empty and the error goes to the
        // application's recorder, once, although Count is asked afterwards. SetDirectory differs:
        // it throws and keeps the old content, as unreadableDirectoryChangesNothing shows.
        list.SetMask("*.jpg");
        QCOMPARE(list.Count(), 0);
        QCOMPARE(app_->recorder.errors.size(), 1);
        QVERIFY2(app_->recorder.errors[0].contains(QStringLiteral("kann nicht gelesen werden")),
                 qPrintable(app_->recorder.errors[0]));
    }

    void unreadableDirectoryChangesNothing() {
        WorkingFolder folder;
        Touch(folder, "keep.jpg");
        TFileListBox list(nullptr);
        list.SetMask("*.jpg");
        list.SetDirectory(folder.PathBytes());
        const QByteArray gone = folder.PathBytes() + "/removed";
        QVERIFY(QDir(folder.Path()).mkdir("removed"));
        QVERIFY(QDir(folder.Path()).rmdir("removed"));
        // Written out as try and catch because the message is checked too: it must name the
        // missing directory, and QVERIFY_THROWS_EXCEPTION looks only at the type.
        try {
            list.SetDirectory(gone);
            QFAIL("no error for a missing directory");
        } catch (const EInOutError& error) {
            QVERIFY2(error.Message().contains(QStringLiteral("removed")),
                     qPrintable(error.Message()));
        }
        QVERIFY_THROWS_EXCEPTION(EInOutError, list.SetDirectory(folder.PathBytes() + "/keep.jpg"));
        // After both failures the directory, the items and the process's current directory must
        // still belong together. If only one of them had moved, relative names from the list would
        // open files in the wrong folder.
        QCOMPARE(list.Directory(), folder.PathBytes());
        QCOMPARE(list.Count(), 1);
        QCOMPARE(CurrentDirectory(), folder.PathBytes());
    }

    void directoryWithoutReadPermission() {
        // Root reads every directory; the check runs in a child that gives up root.
        WorkingFolder folder;
        // The child runs without root's rights and must still be able to pass through the outer
        // folder; otherwise the refusal could come from there instead of from "locked".
        QVERIFY(::chmod(folder.PathBytes().constData(), 0755) == 0);
        QVERIFY(QDir(folder.Path()).mkdir("locked"));
        QVERIFY(::chmod("locked", 0) == 0);
        const QByteArray locked = folder.PathBytes() + "/locked";
        // The child's verdict comes back as a number: 0 for the expected message, 1 for another
        // message, 2 if the listing raised no error. A negative result means the child could not
        // give up root, and the test is skipped instead of failed.
        const int result = RunWithoutRoot([&] {
            try {
                ListFiles(locked, "*.jpg");
            } catch (const EInOutError& error) {
                return error.Message().endsWith(QStringLiteral("Zugriff verweigert")) ? 0 : 1;
            }
            return 2;
        });
        if (result < 0) {
            QSKIP("cannot give up root here");
        }
        QCOMPARE(result, 0);
    }

    void nonUtf8NameListedAndKept() {
        WorkingFolder folder;
        const QByteArray raw("bild\xff.jpg");
        {
            const QByteArray path = folder.PathBytes() + "/" + raw;
            // Created through the C library with the bytes as they are; a path that went through
            // QString would lose the 0xFF and name a different file.
            FILE* file = std::fopen(path.constData(), "wb");
            QVERIFY(file != nullptr);
            std::fclose(file);
        }
        TFileListBox list(nullptr);
        list.SetMask("*.jpg");
        list.SetDirectory(folder.PathBytes());
        QCOMPARE(list.Count(), 1);
        QCOMPARE(list.Item(0), raw);
        // The raw name opens the file relative to the current directory, which SetDirectory has
        // set. The text for display, checked next, holds a replacement mark instead of the byte
        // and could not be used to open it.
        QCOMPARE(ReadWholeFile(list.Item(0), 10), QByteArray());
        QCOMPARE(DisplayFileName(list.Item(0)), QString::fromUtf8(raw));
        QVERIFY(DisplayFileName(list.Item(0)).contains(QChar(0xFFFD)));
    }

    void drivesFromMountInfo() {
        const QByteArray mountInfo =
            "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
            "23 22 0:21 / /proc rw - proc proc rw\n"
            "24 22 0:22 / /sys rw - sysfs sysfs rw\n"
            "25 22 0:23 / /run rw - tmpfs tmpfs rw\n"
            "26 25 0:24 / /run/user/1000 rw - tmpfs tmpfs rw\n"
            "27 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
            "28 22 8:17 / /media/anna/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
            "29 22 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
            "30 22 0:25 / /mnt/ram rw - tmpfs tmpfs rw\n"
            "31 22 0:26 / /run/media/anna/CARD rw - exfat /dev/mmcblk0p1 rw\n"
            "32 22 0:27 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
        const std::vector<QByteArray> drives = ParseDrives(mountInfo, "/home/anna");
        // The file system's type counts as well as the place: "/mnt/ram" is dropped as tmpfs while
        // "/mnt/backup" stays, and the card below "/run" stays although "/run" itself is dropped.
        // The blank, escaped as \040 in the mount table, is a real blank in the result.
        QCOMPARE(Texts(drives), (QStringList{"/", "/home", "/media/anna/USB STICK", "/mnt/backup",
                                             "/run/media/anna/CARD"}));
        QCOMPARE(DriveOf(drives, "/home/anna/Bilder"), QByteArray("/home"));
        // A mount point must match whole path parts: "/homework" starts with the text "/home" but
        // lies on "/".
        QCOMPARE(DriveOf(drives, "/homework"), QByteArray("/"));
        QCOMPARE(DriveOf(drives, "/media/anna/USB STICK/DCIM"),
                 QByteArray("/media/anna/USB STICK"));
    }

    // The file system a path lies on, by its device number, without touching it (a stat of a
    // hung share never returns): the longest mount point above the path, the later of two mounts
    // on one point, escaped blanks read as blanks.
    void fileSystemOfPath_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<quint64>("device");  // major << 32 | minor, plus one
        // For 8:1 this gives 34359738370. The added one keeps the value above zero even for the
        // device 0:0.
        const auto device = [](quint64 major, quint64 minor) { return (major << 32 | minor) + 1; };
        QTest::newRow("root") << QByteArray("/etc/x.jpg") << device(8, 1);
        QTest::newRow("home") << QByteArray("/home/anna/Bilder/IMG_0001.JPG") << device(8, 2);
        QTest::newRow("a name that only starts like a mount")
            << QByteArray("/homework/a.jpg") << device(8, 1);
        QTest::newRow("share mounted twice on one point")
            << QByteArray("/mnt/netz/Urlaub/a.jpg") << device(0, 52);
        QTest::newRow("blank in the mount point")
            << QByteArray("/media/anna/USB STICK/DCIM/a.jpg") << device(8, 17);
        QTest::newRow("the mount point itself") << QByteArray("/mnt/netz") << device(0, 52);
    }
    void fileSystemOfPath() {
        QFETCH(QByteArray, path);
        QFETCH(quint64, device);
        // The table is fixed text, so nothing here depends on the mounts of the machine running
        // the test. The two entries for one point stand in mount order and the second must win;
        // the malformed last line must not disturb the answers.
        const QByteArray mountInfo =
            "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
            "27 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
            "28 22 8:17 / /media/anna/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
            "40 22 0:51 / /mnt/netz rw - fuse.sshfs anna@nas: rw\n"
            "41 40 0:52 / /mnt/netz rw - cifs //nas/fotos rw\n"
            "broken line\n";
        QCOMPARE(ParseFileSystemOf(mountInfo, path), device);
    }

    void pathLevels() {
        QCOMPARE(Texts(PathLevels("/", "/home/anna")), (QStringList{"/", "/home", "/home/anna"}));
        QCOMPARE(Texts(PathLevels("/home", "/home/anna/x")),
                 (QStringList{"/home", "/home/anna", "/home/anna/x"}));
        // A path equal to its root gives that one level, not the root twice. The choosers rely on
        // the last level being the folder itself.
        QCOMPARE(Texts(PathLevels("/", "/")), QStringList{"/"});
    }

    void chainedChoosers() {
        WorkingFolder folder;
        QDir dir(folder.Path());
        QVERIFY(dir.mkdir("sub"));
        QVERIFY(WriteBytes(folder.File("sub/x.jpg"), "x"));
        QVERIFY(WriteBytes(folder.File("sub/x.txt"), "x"));
        QVERIFY(AddFolderClutter(folder.PathBytes()));
        TFileListBox files(nullptr);
        files.SetMask("*.jpg");
        TDirectoryListBox directories(nullptr);
        // The choosers are chained from drives to directories to files. The file list is declared
        // first and so is destroyed last, after the two that were connected to it.
        directories.SetFileList(&files);
        TDriveComboBox drives(nullptr);
        drives.SetDirList(&directories);
        QCOMPARE(directories.Directory(), folder.PathBytes());
        // The path levels come first, then the subdirectory; opening it sets the file list.
        const int levels =
            static_cast<int>(PathLevels(directories.Root(), folder.PathBytes()).size());
        QCOMPARE(files.Count(), 0);  // the clutter holds no picture
        // Three subdirectories follow the path levels, sorted without regard to case:
        // "Ordner.jpg", "sub", "Unterordner". The new folder "sub" is therefore entry levels + 1,
        // the one opened below.
        QCOMPARE(directories.EntryCount(), levels + 3);
        QCOMPARE(directories.EntryText(levels), QStringLiteral("Ordner.jpg"));
        QCOMPARE(directories.EntryText(levels + 1), QStringLiteral("sub"));
        QCOMPARE(directories.EntryText(levels + 2), QStringLiteral("Unterordner"));
        directories.OpenEntry(levels + 1);
        QCOMPARE(files.Directory(), folder.PathBytes() + "/sub");
        QCOMPARE(files.Count(), 1);
        QCOMPARE(CurrentDirectory(), folder.PathBytes() + "/sub");
        // The drive box must learn of a move made in the directory list, so that it can give the
        // folder last open on that drive.
        QCOMPARE(drives.CurrentDirectoryOf(directories.Root()), folder.PathBytes() + "/sub");
        // Opening the level above goes back up.
        directories.OpenEntry(levels - 2);
        // Entry levels - 1 is the folder the test began in, so levels - 2 is its parent. This
        // needs at least two levels, that is, a working folder below the root.
        QCOMPARE(files.Directory(), PathLevels(directories.Root(), folder.PathBytes())[levels - 2]);
    }

  private:
    // Reads the names through Count and Item as raw bytes, so a test can compare the whole list at
    // once, including names that are not valid text.
    static std::vector<QByteArray> Items(const TFileListBox& list) {
        std::vector<QByteArray> items;
        items.reserve(static_cast<std::size_t>(list.Count()));
        for (int i = 0; i < list.Count(); ++i) {
            items.push_back(list.Item(i));
        }
        return items;
    }

    // Held by pointer so that initTestCase decides when the application begins and cleanupTestCase
    // when it ends; the widgets in the tests live entirely in between.
    std::unique_ptr<TestApplication> app_;
};

QTEST_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
