// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five failures of connecting agents to the editor, each with the one sentence the settings
// page shows in its error alert.

#include <cstdint>
#include <exception>
#include <string_view>

namespace quorvel {

class SetupError final : public std::exception {
public:
    enum Case : std::uint8_t { invalidConfiguration, unsafeFile, changedFile, missingResources, exportFailed };

    explicit SetupError(Case c) noexcept : case_(c) {}

    Case errorCase() const noexcept { return case_; }
    std::string_view description() const noexcept;
    const char* what() const noexcept override;

    friend bool operator==(const SetupError& a, const SetupError& b) noexcept { return a.case_ == b.case_; }

private:
    Case case_;
};

} // namespace quorvel
