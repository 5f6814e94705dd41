// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The skill installer's own failure: a copy it did not put there is in the way.

#include <filesystem>
#include <stdexcept>

namespace quorvel {

class InstallError final : public std::runtime_error {
public:
    enum Case { differentVersion };

    static InstallError differentVersionIn(const std::filesystem::path& location);

    Case errorCase() const noexcept { return differentVersion; }
    const std::filesystem::path& location() const noexcept { return location_; }

private:
    InstallError(const std::filesystem::path& location, const std::string& description)
        : std::runtime_error(description), location_(location) {}

    std::filesystem::path location_;
};

} // namespace quorvel
