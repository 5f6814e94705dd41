// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/vaults/FinderColorLabel.h"

#include "app/platform/ExtendedAttributes.h"
#include "app/platform/FileLock.h"
#include "core/FileSystemError.h"
#include "core/TextFileAccess.h"

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <memory>

namespace quorvel {

namespace {

// One row per Case: the label number stored in tags and in the legacy byte, the English name used
// on screen and in the tag string, and the dot colour.
struct CaseInfo {
    int number;
    const char* name;
    QRgb color;
};

// Indexed by Case. The colours follow the light-appearance system colours other file managers
// use for these labels.
constexpr std::array<CaseInfo, 7> cases{{
    {6, "Red", qRgb(255, 59, 48)},
    {7, "Orange", qRgb(255, 149, 0)},
    {5, "Yellow", qRgb(255, 204, 0)},
    {2, "Green", qRgb(40, 205, 65)},
    {4, "Blue", qRgb(0, 122, 255)},
    {3, "Purple", qRgb(175, 82, 222)},
    {1, "Gray", qRgb(142, 142, 147)},
}};

// The legacy label lives in byte 9 of the 32-byte Finder information, bits 1 to 3.
constexpr std::size_t finderInfoSize = 32;
constexpr std::size_t finderInfoLabelByte = 9;
// Masking and then shifting right by one gives 0 to 7. For example, a byte of 0x0C yields 6, which
// fromRawValue maps to red, while 0 maps to no colour.
constexpr unsigned char finderInfoLabelMask = 0x0E;

// Lets a unique_ptr free a libplist node tree with plist_free when it goes out of scope, including
// when one of the throws below leaves early.
struct PlistFree {
    void operator()(plist_t node) const noexcept { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Accepts only a non-empty property list whose root is an array of strings; anything else throws
// CorruptTagsError naming the file. The upper size limit guards the cast to the 32-bit length
// libplist takes.
std::vector<std::string> decodeTags(const std::string& bytes, const std::filesystem::path& path) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw FinderColorLabel::CorruptTagsError(path);
    plist_t raw = nullptr;
    // The parse result is not checked here; a failed parse leaves raw null, which the root test
    // below turns into CorruptTagsError.
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    const PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_ARRAY) throw FinderColorLabel::CorruptTagsError(path);
    std::vector<std::string> tags;
    const std::uint32_t count = plist_array_get_size(root.get());
    tags.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        plist_t item = plist_array_get_item(root.get(), i);
        if (!item || plist_get_node_type(item) != PLIST_STRING) throw FinderColorLabel::CorruptTagsError(path);
        std::uint64_t length = 0;
        // The length comes from the library rather than from a terminating NUL, so a tag holding a
        // NUL byte is read in full; a null pointer gives an empty tag.
        const char* text = plist_get_string_ptr(item, &length);
        tags.emplace_back(text ? text : "", text ? static_cast<std::size_t>(length) : 0);
    }
    return tags;
}

// Builds a fresh array of string nodes and serialises it as a binary property list; the buffer
// libplist allocates is copied into a std::string and then released with the matching free call.
std::string encodeTags(const std::vector<std::string>& tags, const std::filesystem::path& path) {
    const PlistPtr root(plist_new_array());
    for (const std::string& tag : tags) {
        // The library's strings end at the first NUL; writing such a tag back would shorten it.
        if (tag.find('\0') != std::string::npos) throw FinderColorLabel::CorruptTagsError(path);
        plist_array_append_item(root.get(), plist_new_string(tag.c_str()));
    }
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    if (!bytes) throw std::runtime_error(path.string() + ": the colour tags could not be encoded");
    std::string result(bytes, length);
    plist_to_bin_free(bytes);
    return result;
}

// Like the platform's integer parsing: an optional sign, then decimal digits only.
std::optional<long long> parseDecimal(std::string_view text) noexcept {
    // Accepts at most one leading sign: "+12" gives 12 and "-3" gives -3, while "--3", "+", "" and
    // "12a" give nothing.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Capping the magnitude at the largest long long keeps the negation below from overflowing.
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
    const auto value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

// Any exception from readTags, whether from a damaged list or a failed read, falls back to the
// legacy byte. A stored list that is present but empty still wins and yields no tags.
std::vector<std::string> tagsOrLegacy(const std::filesystem::path& path) noexcept {
    try {
        if (auto tags = FinderColorLabel::readTags(path)) return std::move(*tags);
    } catch (...) {
    }
    return FinderColorLabel::legacyTag(path);
}

} // namespace

FinderColorLabel::CorruptTagsError::CorruptTagsError(const std::filesystem::path& path)
    : std::runtime_error(path.string() + ": the colour tags are damaged (not a property list of strings)") {}

// For example, yellow gives 5 and red gives 6.
int FinderColorLabel::rawValue() const noexcept { return cases[case_].number; }

// A linear search over the seven rows; a number outside the table, 0 included, gives nothing.
std::optional<FinderColorLabel> FinderColorLabel::fromRawValue(int number) noexcept {
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i].number == number) return FinderColorLabel(static_cast<Case>(i));
    return std::nullopt;
}

// Same order as Case and as the rows of cases, so index i of this array names cases[i].
const std::array<FinderColorLabel, 7>& FinderColorLabel::allCases() {
    static constexpr std::array<FinderColorLabel, 7> all{red, orange, yellow, green, blue, purple, gray};
    return all;
}

QString FinderColorLabel::displayName() const { return QString::fromLatin1(cases[case_].name); }

QColor FinderColorLabel::displayColor() const { return QColor(cases[case_].color); }

// Red gives "Red\n6".
std::string FinderColorLabel::tag() const { return std::string(cases[case_].name) + '\n' + std::to_string(rawValue()); }

// Only the digits after the last line feed count, so "Rot\n6" and "Red\n6" both give red. A tag
// with no line feed, with a non-number after it or with a value outside int gives nothing.
std::optional<FinderColorLabel> FinderColorLabel::colorOfTag(const std::string& tag) noexcept {
    const std::size_t lineFeed = tag.rfind('\n');
    if (lineFeed == std::string::npos) return std::nullopt;
    const auto number = parseDecimal(std::string_view(tag).substr(lineFeed + 1));
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return fromRawValue(static_cast<int>(*number));
}

// A missing attribute gives nothing, but a present one that does not decode throws
// CorruptTagsError instead of reading as no tags.
std::optional<std::vector<std::string>> FinderColorLabel::readTags(const std::filesystem::path& path) {
    const auto bytes = ExtendedAttributes::get(path, tagsAttribute);
    if (!bytes) return std::nullopt;
    return decodeTags(*bytes, path);
}

std::vector<std::string> FinderColorLabel::legacyTag(const std::filesystem::path& path) noexcept {
    try {
        const auto info = ExtendedAttributes::get(path, finderInfoAttribute);
        // A missing attribute, or one of any size other than 32 bytes, counts as no legacy label.
        if (!info || info->size() != finderInfoSize) return {};
        const auto bits = static_cast<unsigned char>((*info)[finderInfoLabelByte]) & finderInfoLabelMask;
        if (const auto label = fromRawValue(bits >> 1)) return {label->tag()};
    } catch (...) {
    }
    return {};
}

// The flags are indexed by Case, so a colour named by several tags appears once, and the second
// loop emits the colours in case order whatever order the tags had.
std::vector<FinderColorLabel> FinderColorLabel::colors(const std::filesystem::path& path) {
    std::array<bool, 7> present{};
    for (const std::string& tag : tagsOrLegacy(path))
        if (const auto label = colorOfTag(tag)) present[label->value()] = true;
    std::vector<FinderColorLabel> result;
    for (const FinderColorLabel label : allCases())
        if (present[label.value()]) result.push_back(label);
    return result;
}

// Unlike colors(), a tag matches here only when it equals the standard string exactly, so "Rot\n6"
// counts as no colour.
std::set<FinderColorLabel> FinderColorLabel::standardColors(const std::filesystem::path& path) {
    const std::vector<std::string> tags = tagsOrLegacy(path);
    std::set<FinderColorLabel> result;
    for (const FinderColorLabel label : allCases())
        if (std::find(tags.begin(), tags.end(), label.tag()) != tags.end()) result.insert(label);
    return result;
}

void FinderColorLabel::toggle(const std::filesystem::path& path) const {
    // Another program may keep its lock for as long as it likes; the window does not wait for it.
    const FileLock lock(path, TextFileAccess::lockWait);
    // A lock still held after the wait throws before anything is read or written.
    if (lock.busy()) throw FileSystemError(EWOULDBLOCK, path.string());

    // A damaged stored list throws here, before anything is written.
    auto stored = readTags(path);
    const bool usedLegacy = !stored;
    // With no stored list, the legacy colour (if any) becomes the starting list, so a toggle keeps
    // it alongside the colour being added.
    std::vector<std::string> tags = stored ? std::move(*stored) : legacyTag(path);

    const std::string standard = tag();
    // std::erase drops every copy of the exact tag. Any other tag is kept, including one that
    // names the same number with a different spelling.
    if (std::find(tags.begin(), tags.end(), standard) != tags.end())
        std::erase(tags, standard);
    else
        tags.push_back(standard);

    // This is written before the legacy byte is touched, so if it fails both attributes stay as
    // they were.
    ExtendedAttributes::set(path, tagsAttribute, encodeTags(tags, path));

    // Once a tag list exists, readTags supplies it and the legacy byte is no longer read. Clearing
    // the byte's label bits, only when they are set, stops it showing a colour the list lacks.
    // Example: a file with legacy red has red toggled; the list is written empty and the bits are
    // cleared.
    if (usedLegacy) {
        auto info = ExtendedAttributes::get(path, finderInfoAttribute);
        if (info && info->size() == finderInfoSize && ((*info)[finderInfoLabelByte] & finderInfoLabelMask) != 0) {
            (*info)[finderInfoLabelByte] = static_cast<char>((*info)[finderInfoLabelByte] & ~finderInfoLabelMask);
            ExtendedAttributes::set(path, finderInfoAttribute, *info);
        }
    }
}

} // namespace quorvel
