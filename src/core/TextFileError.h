// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four failures of text files, each with the one sentence shown to users and agents.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>

namespace quorvel {

class TextFileError final : public std::exception {
public:
    enum Case : std::uint8_t { unsupportedEncoding, mixedLineEndings, diskChanged, openDestination };

    explicit TextFileError(Case c) noexcept : case_(c) {}

    Case errorCase() const noexcept { return case_; }
    std::string_view description() const noexcept;
    const char* what() const noexcept override;

    friend bool operator==(const TextFileError& a, const TextFileError& b) noexcept { return a.case_ == b.case_; }

private:
    Case case_;
};

} // namespace quorvel

template <>
struct std::hash<quorvel::TextFileError> {
    std::size_t operator()(const quorvel::TextFileError& e) const noexcept { return e.errorCase(); }
};
