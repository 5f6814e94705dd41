// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seven colour labels of files and folders, read from and written to the tag list that
// file managers and file servers of other systems share, so both always show the same colours.

#include <QColor>
#include <QString>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {

class FinderColorLabel {
public:
    enum Case : std::uint8_t { red, orange, yellow, green, blue, purple, gray };

    // Thrown when the stored tag list is not a property list whose root is an array of strings.
    class CorruptTagsError final : public std::runtime_error {
    public:
        explicit CorruptTagsError(const std::filesystem::path& path);
    };

    static constexpr const char* tagsAttribute = "user.com.apple.metadata:_kMDItemUserTags";
    static constexpr const char* finderInfoAttribute = "user.com.apple.FinderInfo";

    constexpr FinderColorLabel(Case c) noexcept : case_(c) {}
    constexpr Case value() const noexcept { return case_; }
    int rawValue() const noexcept;
    static std::optional<FinderColorLabel> fromRawValue(int number) noexcept;
    static const std::array<FinderColorLabel, 7>& allCases();

    QString displayName() const;
    QColor displayColor() const;
    // The display name, a line feed and the label number: how the colour is stored as a tag.
    std::string tag() const;

    // The file's colours in case order, each once; reading problems give no colours.
    static std::vector<FinderColorLabel> colors(const std::filesystem::path& path);
    // The colours whose standard tag string is present exactly.
    static std::set<FinderColorLabel> standardColors(const std::filesystem::path& path);
    // Switches this colour on or off for the file. Throws FileSystemError or CorruptTagsError;
    // the tag list is either written completely or not at all.
    void toggle(const std::filesystem::path& path) const;

    // The stored tag list, or nothing when the file has none. Throws like toggle().
    static std::optional<std::vector<std::string>> readTags(const std::filesystem::path& path);
    // The legacy label as a one-tag list, or an empty list (also on any error).
    static std::vector<std::string> legacyTag(const std::filesystem::path& path) noexcept;
    // The colour a tag string names by its number after the last line feed, if any.
    static std::optional<FinderColorLabel> colorOfTag(const std::string& tag) noexcept;

    friend constexpr bool operator==(FinderColorLabel, FinderColorLabel) noexcept = default;
    friend constexpr auto operator<=>(FinderColorLabel a, FinderColorLabel b) noexcept { return a.case_ <=> b.case_; }

private:
    Case case_;
};

} // namespace quorvel

template <>
struct std::hash<quorvel::FinderColorLabel> {
    std::size_t operator()(quorvel::FinderColorLabel label) const noexcept {
        return std::hash<int>()(label.value());
    }
};
