// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/ResourceLocator.h"

#include <QByteArrayView>

#include <cerrno>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Uses stat, which follows symlinks, so a dangling link counts as absent, and so does any path
// stat fails on, such as one in an unreadable folder.
bool isPresent(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

ResourceLocator ResourceLocator::besideExecutable(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    // The build-tree folder is searched first. For /usr/bin/quorvel the folders are
    // /usr/bin/resources, then /usr/share/quorvel, because lexically_normal folds the "..".
    return ResourceLocator({folder / "resources", (folder / ".." / "share" / "quorvel").lexically_normal()});
}

ResourceLocator ResourceLocator::forThisProgram() {
    const fs::path program = executable();
    // With no folders, find returns none for every path.
    if (program.empty()) return ResourceLocator({});
    return besideExecutable(program);
}

std::optional<fs::path> ResourceLocator::find(const fs::path& relative) const {
    for (const fs::path& folder : folders_) {
        const fs::path candidate = folder / relative;
        if (isPresent(candidate)) return candidate;
    }
    return std::nullopt;
}

fs::path ResourceLocator::executable() {
    std::string text(256, '\0');
    for (;;) {
        // readlink neither NUL-terminates nor reports truncation. A result that fills the whole
        // buffer may be cut short, so the buffer doubles (256, 512, …) and the read repeats until
        // the text fits with room to spare.
        const ssize_t length = ::readlink("/proc/self/exe", text.data(), text.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            break;
        }
        text.resize(text.size() * 2);
    }
    return resolveExecutableLink(text);
}

fs::path ResourceLocator::resolveExecutableLink(const std::string& linkText) {
    static constexpr std::string_view deleted = " (deleted)";
    if (linkText.empty() || linkText.front() != '/') return {};
    // The plain path is tried first. If nothing exists there, the literal text is tried next,
    // since a file can truly be named with that suffix.
    if (linkText.size() > deleted.size() && linkText.ends_with(deleted)) {
        const fs::path plain = linkText.substr(0, linkText.size() - deleted.size());
        if (isPresent(plain)) return plain;
    }
    if (isPresent(linkText)) return linkText;
    return {};
}

std::string ResourceLocator::utf8Command(const fs::path& path) {
    const std::string& bytes = path.native();
    // The native bytes are returned unchanged when they are valid UTF-8.
    if (!QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8()) return {};
    return bytes;
}

std::string ResourceLocator::launchCommand() { return utf8Command(executable()); }

} // namespace quorvel
