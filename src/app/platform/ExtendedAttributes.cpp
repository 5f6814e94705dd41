// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/ExtendedAttributes.h"

#include "core/FileDescriptor.h"
#include "core/FileSystemError.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/syscall.h>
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

namespace {

std::vector<std::string> splitNames(std::string_view names) {
    // The kernel answers the names one after another, each ending in a NUL.
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < names.size()) {
        const std::size_t end = names.find('\0', start);
        const std::size_t stop = end == std::string_view::npos ? names.size() : end;
        if (stop > start) result.emplace_back(names.substr(start, stop - start));
        start = stop + 1;
    }
    return result;
}

// Most items have no attributes or a few short ones: one call into a small buffer answers for
// them, where asking for the size first would take two. None when the call itself is missing
// (ENOSYS, or EPERM from a sandbox filter) and `mayBeMissing`.
template <typename Query>
std::optional<std::vector<std::string>> listNames(const std::filesystem::path& path, Query query, bool mayBeMissing) {
    char buffer[1024];
    const ssize_t got = query(buffer, sizeof buffer);
    if (got >= 0) return splitNames(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (errno == ENODATA) return std::vector<std::string>();
    if (mayBeMissing && (errno == ENOSYS || errno == EPERM)) return std::nullopt;
    if (errno != ERANGE) throw FileSystemError(errno, path.string());
    const auto names = readSized(path, query);
    return names ? splitNames(*names) : std::vector<std::string>();
}

#if defined(__x86_64__)
// listxattrat(2), Linux 6.13: the names of `name` in the open folder, no path walk from the root.
constexpr long listxattratCall = 465;
#endif

} // namespace

std::vector<std::string> ExtendedAttributes::list(const std::filesystem::path& path) {
    return *listNames(
        path, [&](char* buffer, std::size_t size) { return ::llistxattr(path.c_str(), buffer, size); }, false);
}

std::vector<std::string> ExtendedAttributes::listAt(int folder, const std::string& name,
                                                    const std::filesystem::path& path) {
#if defined(__x86_64__)
    // Older kernels (and sandboxes that filter new calls) answer ENOSYS or EPERM once; the path
    // form serves from then on.
    static std::atomic<bool> unavailable{false};
    if (folder >= 0 && !unavailable.load(std::memory_order_relaxed)) {
        const auto at = [&](char* buffer, std::size_t size) {
            return static_cast<ssize_t>(
                ::syscall(listxattratCall, folder, name.c_str(), AT_SYMLINK_NOFOLLOW, buffer, size));
        };
        if (auto names = listNames(path, at, true)) return std::move(*names);
        unavailable.store(true, std::memory_order_relaxed);
    }
#else
    (void)folder, (void)name;
#endif
    return list(path);
}

bool ExtendedAttributes::supportedIn(const std::filesystem::path& folder) {
    std::string probe = (folder / ".quorvel-xattr-probe.XXXXXX").string();
    const FileDescriptor fd(::mkostemp(probe.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    const bool supported = ::fsetxattr(fd.get(), "user.quorvel.probe", "1", 1, 0) == 0;
    ::unlink(probe.c_str());
    return supported;
}

} // namespace quorvel
