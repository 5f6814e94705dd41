// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/ExtendedAttributes.h"

#include "core/FileSystemError.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The size asked first can be outdated by the time the value is read when another process
// writes in between (ERANGE); asking again converges as soon as the writers pause.
template <typename Query>
std::optional<std::string> readSized(const std::filesystem::path& path, Query query) {
    for (;;) {
        const ssize_t size = query(nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) return std::nullopt;
            throw FileSystemError(errno, path.string());
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = query(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno == ENODATA) return std::nullopt;
        if (errno != ERANGE) throw FileSystemError(errno, path.string());
    }
}

} // namespace

std::optional<std::string> ExtendedAttributes::get(const std::filesystem::path& path, const std::string& name) {
    return readSized(path, [&](char* buffer, std::size_t size) {
        return ::lgetxattr(path.c_str(), name.c_str(), buffer, size);
    });
}

void ExtendedAttributes::set(const std::filesystem::path& path, const std::string& name, const std::string& value) {
    if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
        throw FileSystemError(errno, path.string());
}

void ExtendedAttributes::remove(const std::filesystem::path& path, const std::string& name) {
    if (::lremovexattr(path.c_str(), name.c_str()) != 0 && errno != ENODATA)
        throw FileSystemError(errno, path.string());
}

std::vector<std::string> ExtendedAttributes::list(const std::filesystem::path& path) {
    const auto names = readSized(path, [&](char* buffer, std::size_t size) {
        return ::llistxattr(path.c_str(), buffer, size);
    });
    std::vector<std::string> result;
    if (!names) return result;
    // The kernel answers the names one after another, each ending in a NUL.
    std::size_t start = 0;
    while (start < names->size()) {
        const std::size_t end = names->find('\0', start);
        const std::size_t stop = end == std::string::npos ? names->size() : end;
        if (stop > start) result.push_back(names->substr(start, stop - start));
        start = stop + 1;
    }
    return result;
}

bool ExtendedAttributes::supportedIn(const std::filesystem::path& folder) {
    std::string probe = (folder / ".quorvel-xattr-probe.XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    const bool supported = ::fsetxattr(fd, "user.quorvel.probe", "1", 1, 0) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return supported;
}

} // namespace quorvel
