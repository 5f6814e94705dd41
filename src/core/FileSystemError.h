// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An operating-system file error passed on as the system describes it: "PATH: strerror".

#include <string>
#include <system_error>

namespace quorvel {

class FileSystemError final : public std::system_error {
public:
    FileSystemError(int errnoValue, const std::string& path);

    const std::string& path() const noexcept { return path_; }
    int errnoValue() const noexcept { return code().value(); }

private:
    std::string path_;
};

} // namespace quorvel
