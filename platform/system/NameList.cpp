#include "platform/system/NameList.h"

#include "platform/system/Checked.h"
#include "platform/system/Errors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <utility>

namespace {

unsigned char FoldByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool MatchStep(const char* name, const char* mask) {
    // Classic glob with backtracking on the last '*'.
    const char* starMask = nullptr;
    const char* starName = nullptr;
    auto fold = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    };
    while (*name != '\0') {
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask == '?' || (*mask != '\0' && fold(static_cast<unsigned char>(*mask)) ==
                                                         fold(static_cast<unsigned char>(*name)))) {
            ++mask;
            ++name;
        } else if (starMask != nullptr) {
            mask = starMask;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*mask == '*') {
        ++mask;
    }
    return *mask == '\0';
}

}  // namespace

TNameMask::TNameMask(const QByteArray& mask) : mask_(mask.constData()) {
    const QByteArray tail = mask_.mid(1);
    tailOnly_ = mask_.startsWith('*') && !tail.contains('*') && !tail.contains('?');
    for (const char c : tail) {
        tail_.append(static_cast<char>(FoldByte(c)));
    }
}

bool TNameMask::Matches(const char* name) const {
    if (!tailOnly_) {
        return MatchStep(name, mask_.constData());
    }
    const std::size_t length = std::strlen(name);
    const auto tail = static_cast<std::size_t>(tail_.size());
    if (length < tail) {
        return false;
    }
    const char* end = name + (length - tail);
    for (std::size_t i = 0; i < tail; ++i) {
        if (FoldByte(end[i]) != static_cast<unsigned char>(tail_[static_cast<qsizetype>(i)])) {
            return false;
        }
    }
    return true;
}

bool MatchesMask(const QByteArray& name, const QByteArray& mask) {
    return TNameMask(mask).Matches(name.constData());
}

namespace {

// A name as the sort sees it: its bytes, and for a name with bytes outside ASCII its folded key
// (null for an ASCII name, whose key is its bytes with A-Z as a-z).
struct SortName {
    QByteArrayView bytes;
    const QString* key;
};

bool IsAscii(QByteArrayView name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The key of a name with bytes outside ASCII: its text case-folded.
QString FoldedKey(QByteArrayView name) {
    return QString::fromUtf8(name).toCaseFolded();
}

char16_t FoldAscii(char c) {
    const auto u = static_cast<unsigned char>(c);
    return static_cast<char16_t>(u - unsigned{'A'} < 26u ? u + 32u : u);
}

// Negative, zero or positive as a's key is before, equal to or after b's; both ASCII, so that
// folding and comparing go byte by byte without a string of their own.
int CompareAsciiKeys(QByteArrayView a, QByteArrayView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = FoldAscii(a[i]);
        const char16_t y = FoldAscii(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The same for an ASCII name against a folded key, unit by UTF-16 unit.
int CompareAsciiWithKey(QByteArrayView ascii, QStringView key) {
    const qsizetype common = std::min(ascii.size(), key.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = FoldAscii(ascii[i]);
        const char16_t y = key[i].unicode();
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return ascii.size() == key.size() ? 0 : (ascii.size() < key.size() ? -1 : 1);
}

bool Before(const SortName& a, const SortName& b) {
    int byKey = 0;
    if (a.key == nullptr && b.key == nullptr) {
        byKey = CompareAsciiKeys(a.bytes, b.bytes);
    } else if (a.key == nullptr) {
        byKey = CompareAsciiWithKey(a.bytes, *b.key);
    } else if (b.key == nullptr) {
        byKey = -CompareAsciiWithKey(b.bytes, *a.key);
    } else {
        byKey = QString::compare(*a.key, *b.key, Qt::CaseSensitive);
    }
    if (byKey != 0) {
        return byKey < 0;
    }
    // Names that differ only in case: by their bytes, as QByteArray orders them.
    const qsizetype common = std::min(a.bytes.size(), b.bytes.size());
    const int byBytes =
        common == 0 ? 0
                    : std::memcmp(a.bytes.data(), b.bytes.data(), static_cast<std::size_t>(common));
    return byBytes != 0 ? byBytes < 0 : a.bytes.size() < b.bytes.size();
}

// Chunks of the name list; a name's length and bytes never straddle two.
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
constexpr unsigned kOffsetBits = 16;
constexpr std::uint32_t kOffsetMask = (std::uint32_t{1} << kOffsetBits) - 1;
// A reference's top bit: the name has bytes outside ASCII. The 15 bits between name the chunk.
constexpr std::uint32_t kWide = std::uint32_t{1} << 31;
constexpr std::size_t kMaxChunks = std::size_t{1} << 15;
constexpr std::size_t kLengthBytes = 2;
constexpr std::size_t kMaxNameBytes = kChunkBytes - kLengthBytes;

}  // namespace

void SortNames(std::vector<QByteArray>& names) {
    std::vector<QString> keys;  // only for the names outside ASCII
    std::vector<SortName> items;
    items.reserve(names.size());
    for (const QByteArray& name : names) {
        if (!IsAscii(name)) {
            keys.push_back(FoldedKey(name));
        }
    }
    std::size_t wide = 0;
    for (const QByteArray& name : names) {
        items.push_back({name, IsAscii(name) ? nullptr : &keys[wide++]});
    }
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return Before(items[a], items[b]); });
    std::vector<QByteArray> sorted;
    sorted.reserve(names.size());
    for (std::size_t i : order) {
        sorted.push_back(std::move(names[i]));
    }
    names = std::move(sorted);
}

TNameList::TNameList() : used_(kChunkBytes) {}
TNameList::~TNameList() = default;

TNameList::TNameList(TNameList&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      used_(std::exchange(other.used_, kChunkBytes)),
      refs_(std::move(other.refs_)) {
    other.chunks_.clear();
    other.refs_.clear();
}

TNameList& TNameList::operator=(TNameList&& other) noexcept {
    chunks_ = std::move(other.chunks_);
    used_ = std::exchange(other.used_, kChunkBytes);
    refs_ = std::move(other.refs_);
    other.chunks_.clear();
    other.refs_.clear();
    return *this;
}

void TNameList::Clear() {
    *this = TNameList();
}

void TNameList::Reserve(std::size_t names) {
    refs_.reserve(names);
}

QByteArrayView TNameList::At(std::size_t index) const {
    const std::uint32_t ref = refs_[index];
    const char* at = chunks_[(ref & ~kWide) >> kOffsetBits].get() + (ref & kOffsetMask);
    const std::size_t length =
        static_cast<unsigned char>(at[0]) | (std::size_t{static_cast<unsigned char>(at[1])} << 8);
    return {at + kLengthBytes, static_cast<qsizetype>(length)};
}

void TNameList::Append(QByteArrayView name) {
    const auto length = static_cast<std::size_t>(name.size());
    if (length > kMaxNameBytes) {
        RaiseRange(static_cast<long long>(length), 0, static_cast<long long>(kMaxNameBytes));
    }
    const std::size_t record = length + kLengthBytes;
    if (record > kChunkBytes - used_) {
        if (chunks_.size() >= kMaxChunks) {
            RaiseRange(static_cast<long long>(chunks_.size()) + 1, 1,
                       static_cast<long long>(kMaxChunks));
        }
        chunks_.push_back(std::unique_ptr<char[]>(new char[kChunkBytes]));
        used_ = 0;
    }
    char* at = chunks_.back().get() + used_;
    at[0] = static_cast<char>(length & 0xFF);
    at[1] = static_cast<char>(length >> 8);
    std::copy(name.begin(), name.end(), at + kLengthBytes);
    const std::uint32_t ref = (static_cast<std::uint32_t>(chunks_.size() - 1) << kOffsetBits) |
                              static_cast<std::uint32_t>(used_) | (IsAscii(name) ? 0 : kWide);
    refs_.push_back(ref);
    used_ += record;
}

namespace {

// Bytes of an ASCII name's key from depth on as one number that orders as they do: A-Z as a-z,
// and zeros past the name's end, which come before every byte of a longer name.
std::uint64_t KeyBytes(QByteArrayView name, qsizetype depth, int bytes) {
    std::uint64_t key = 0;
    for (qsizetype i = depth; i < depth + bytes; ++i) {
        key <<= 8;
        if (i < name.size()) {
            key |= FoldAscii(name[i]);
        }
    }
    return key;
}

bool HasZeroByte(std::uint64_t key, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        if (((key >> (8 * i)) & 0xFF) == 0) {
            return true;
        }
    }
    return false;
}

// Sorts the entries by their byte at shift and those below it down to lowest, in place: a
// radix sort by the key's bytes, the most significant first, without a second buffer.
void SortByKey(std::uint64_t* first, std::uint64_t* last, int shift, int lowest) {
    const auto size = static_cast<std::size_t>(last - first);
    if (size < 48) {
        std::sort(first, last);
        return;
    }
    auto digit = [shift](std::uint64_t entry) { return (entry >> shift) & 0xFF; };
    std::array<std::size_t, 257> start{};
    for (const std::uint64_t* entry = first; entry != last; ++entry) {
        ++start[digit(*entry) + 1];
    }
    for (std::size_t d = 0; d < 256; ++d) {
        start[d + 1] += start[d];
    }
    std::array<std::size_t, 256> next{};
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (std::size_t d = 0; d < 256; ++d) {
        while (next[d] < start[d + 1]) {
            // Each entry goes straight to its bucket, the one it displaces on in turn.
            std::uint64_t entry = first[next[d]];
            for (std::size_t to = digit(entry); to != d; to = digit(entry)) {
                std::swap(entry, first[next[to]++]);
            }
            first[next[d]++] = entry;
        }
    }
    if (shift > lowest) {
        for (std::size_t d = 0; d < 256; ++d) {
            if (start[d + 1] - start[d] > 1) {
                SortByKey(first + start[d], first + start[d + 1], shift - 8, lowest);
            }
        }
    }
}

// Runs of names that agree in this many bytes go by the full comparison.
constexpr qsizetype kMaxKeyDepth = 1024;

}  // namespace

void TNameList::Sort() {
    auto bytesOf = [this](std::uint32_t ref) -> QByteArrayView {
        const char* at = chunks_[(ref & ~kWide) >> kOffsetBits].get() + (ref & kOffsetMask);
        const std::size_t length = static_cast<unsigned char>(at[0]) |
                                   (std::size_t{static_cast<unsigned char>(at[1])} << 8);
        return {at + kLengthBytes, static_cast<qsizetype>(length)};
    };
    const std::uint32_t count = RangeCheck<std::uint32_t>(refs_.size());
    std::vector<std::uint32_t> wide;  // indices of the names outside ASCII
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((refs_[i] & kWide) != 0) {
            wide.push_back(i);
        }
    }
    // The ASCII names, the most by far, each as one number: as many bytes of its key as fit
    // above its index, sorted as plain numbers. The names of a run of equal keys agree so far;
    // they are sorted again by the bytes that follow where they first differ, until the keys tell
    // them apart or the names end (then they differ only in case: by the full comparison).
    const int indexBits = std::max(1, static_cast<int>(std::bit_width(count)));
    const int keyBytes = (64 - indexBits) / 8;
    const std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;
    auto indexOf = [&](std::uint64_t entry) {
        return static_cast<std::uint32_t>(entry & indexMask);
    };
    auto nameOf = [&](std::uint64_t entry) { return bytesOf(refs_[indexOf(entry)]); };
    std::vector<std::uint64_t> ascii;
    ascii.reserve(count - wide.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((refs_[i] & kWide) == 0) {
            ascii.push_back(i);
        }
    }
    struct Run {
        std::size_t begin, end;
        qsizetype depth;  // the names agree in this many bytes
    };
    std::vector<Run> runs{{0, ascii.size(), 0}};
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        if (run.end - run.begin < 2) {
            continue;
        }
        const auto first = ascii.begin() + static_cast<std::ptrdiff_t>(run.begin);
        const auto last = ascii.begin() + static_cast<std::ptrdiff_t>(run.end);
        // Where they first differ: camera names all begin "IMG_".
        const QByteArrayView head = nameOf(*first);
        qsizetype depth = head.size();
        for (auto entry = first + 1; entry != last && depth > run.depth; ++entry) {
            const QByteArrayView name = nameOf(*entry);
            qsizetype same = run.depth;
            const qsizetype common = std::min(depth, name.size());
            while (same < common && FoldAscii(head[same]) == FoldAscii(name[same])) {
                ++same;
            }
            depth = same;
        }
        if (depth >= kMaxKeyDepth) {
            std::sort(first, last, [&](std::uint64_t a, std::uint64_t b) {
                return Before({nameOf(a), nullptr}, {nameOf(b), nullptr});
            });
            continue;
        }
        for (auto entry = first; entry != last; ++entry) {
            *entry = (KeyBytes(nameOf(*entry), depth, keyBytes) << indexBits) | indexOf(*entry);
        }
        SortByKey(&*first, &*first + (last - first), indexBits + 8 * (keyBytes - 1), indexBits);
        for (std::size_t i = run.begin; i < run.end;) {
            const std::uint64_t key = ascii[i] >> indexBits;
            std::size_t j = i + 1;
            while (j < run.end && (ascii[j] >> indexBits) == key) {
                ++j;
            }
            if (j - i > 1) {
                if (HasZeroByte(key, keyBytes)) {
                    // The names end alike: they differ only in case.
                    std::sort(ascii.begin() + static_cast<std::ptrdiff_t>(i),
                              ascii.begin() + static_cast<std::ptrdiff_t>(j),
                              [&](std::uint64_t a, std::uint64_t b) {
                                  return Before({nameOf(a), nullptr}, {nameOf(b), nullptr});
                              });
                } else {
                    runs.push_back({i, j, depth + keyBytes});
                }
            }
            i = j;
        }
    }
    for (std::uint64_t& entry : ascii) {
        entry = refs_[indexOf(entry)];
    }
    if (wide.empty()) {
        for (std::size_t i = 0; i < ascii.size(); ++i) {
            refs_[i] = static_cast<std::uint32_t>(ascii[i]);
        }
        return;
    }
    // The others with their folded keys, as the sort has always compared them, then both merged
    // from the end into the list.
    std::vector<QString> keys;
    keys.reserve(wide.size());
    for (const std::uint32_t index : wide) {
        keys.push_back(FoldedKey(bytesOf(refs_[index])));
    }
    std::vector<std::uint32_t> order(wide.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    auto wideName = [&](std::uint32_t k) { return SortName{bytesOf(refs_[wide[k]]), &keys[k]}; };
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return Before(wideName(a), wideName(b)); });
    std::vector<std::uint32_t> wideRefs;
    wideRefs.reserve(order.size());
    for (const std::uint32_t k : order) {
        wideRefs.push_back(refs_[wide[k]]);
    }
    // Where each goes among the ASCII names, found by halving: the merge itself only copies, as
    // reading every name again in sorted order would miss the cache at each.
    std::vector<std::size_t> below;
    below.reserve(order.size());
    for (std::size_t w = 0; w < order.size(); ++w) {
        const SortName name{bytesOf(wideRefs[w]), &keys[order[w]]};
        below.push_back(static_cast<std::size_t>(
            std::partition_point(
                ascii.begin(), ascii.end(),
                [&](std::uint64_t entry) {
                    return Before({bytesOf(static_cast<std::uint32_t>(entry)), nullptr}, name);
                }) -
            ascii.begin()));
    }
    std::size_t to = count;
    std::size_t a = ascii.size();
    for (std::size_t w = order.size(); w > 0; --w) {
        for (; a > below[w - 1]; --a) {
            refs_[--to] = static_cast<std::uint32_t>(ascii[a - 1]);
        }
        refs_[--to] = wideRefs[w - 1];
    }
    for (; a > 0; --a) {
        refs_[--to] = static_cast<std::uint32_t>(ascii[a - 1]);
    }
}
