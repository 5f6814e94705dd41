// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/VaultDirectory.h"

#include "core/FileDescriptor.h"
#include "core/FileSystemError.h"
#include "core/TextFileAccess.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// A folder one may enter but not list is still a place to reach names through; a link at `name`
// is never followed.
FileDescriptor openFolderNamed(int folder, const char* name) { return openFolderAt(folder, name, O_NOFOLLOW).fd; }

// The kernel's own confinement: no link and no ".." out of `folder`. Mount points below it are
// crossed (RESOLVE_NO_XDEV is not set): a vault may hold a mounted folder, and what is mounted
// there is still beneath the vault. -1 with ENOSYS where the kernel (or a sandbox filter) does
// not offer it.
int openBeneath(int folder, const char* relative, int flags) {
    return openResolving(folder, relative, flags, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
}

std::string resolvedPath(const fs::path& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// The Trash folder's own sub-folder, created when missing (the whole chain, private to the user).
FileDescriptor trashFolder(const fs::path& trash, const char* name, const fs::path& userPath) {
    std::error_code error;
    const bool created = fs::create_directories(trash / name, error);
    if (error) fail(error.value(), userPath);
    if (created) fs::permissions(trash, fs::perms::owner_all, error);
    FileDescriptor fd(openRetrying(AT_FDCWD, (trash / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) fail(errno, userPath);
    return fd;
}

// "name.ext", then "name.2.ext", "name.3.ext", … as file browsers name trashed duplicates.
std::string trashName(const std::string& name, int attempt) {
    if (attempt == 1) return name;
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stem) + "." + std::to_string(attempt) + name.substr(stem);
}

} // namespace

std::optional<VaultDirectory> VaultDirectory::openRoot(const fs::path& root) {
    if (!root.is_absolute()) return std::nullopt;
    FileDescriptor fd = openFolderNamed(AT_FDCWD, root.c_str());
    if (!fd.valid()) return std::nullopt;
    // Checked after opening: the folder held is the one the path names now, and nothing on the
    // path is a link, so the path an agent reads in answers is where the files really are.
    if (resolvedPath(root) != root.string()) return std::nullopt;
    struct stat named {}, opened {};
    if (::stat(root.c_str(), &named) != 0 || ::fstat(fd.get(), &opened) != 0 || !sameFile(named, opened))
        return std::nullopt;
    return VaultDirectory(std::move(fd));
}

VaultDirectory::Kind VaultDirectory::kindOf(const std::string& name) const {
    struct stat st {};
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::unknown;
    if (S_ISLNK(st.st_mode)) return Kind::symbolicLink;
    if (S_ISDIR(st.st_mode)) return Kind::directory;
    if (S_ISREG(st.st_mode)) return Kind::regularFile;
    return Kind::other;
}

VaultDirectory VaultDirectory::folder(const std::string& name, const fs::path& userPath) const {
    FileDescriptor fd = openFolderNamed(fd_.get(), name.c_str());
    if (!fd.valid()) fail(errno, userPath);
    return VaultDirectory(std::move(fd));
}

FileDescriptor VaultDirectory::openFolderBeneath(int folder, const std::string& relative) {
    FileDescriptor fd(openBeneath(folder, relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() && errno == EACCES) fd.reset(openBeneath(folder, relative.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid() || errno != ENOSYS) return fd;
    // One component at a time, each opened without following a link.
    FileDescriptor current;
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string piece = relative.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") {
            errno = EINVAL;
            return FileDescriptor();
        }
        FileDescriptor next = openFolderNamed(current.valid() ? current.get() : folder, piece.c_str());
        if (!next.valid()) return next;
        current = std::move(next);
        start = end + 1;
    }
    return current;
}

VaultDirectory VaultDirectory::beneath(const std::string& relative, const fs::path& userPath) const {
    if (relative.empty()) {
        FileDescriptor fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        if (!fd.valid()) fail(errno, userPath);
        return VaultDirectory(std::move(fd));
    }
    FileDescriptor fd = openFolderBeneath(fd_.get(), relative);
    if (!fd.valid()) fail(errno, userPath);
    return VaultDirectory(std::move(fd));
}

Bytes VaultDirectory::read(const std::string& name, const fs::path& userPath) const {
    return TextFileAccess::readAt(fd_.get(), name, userPath);
}

void VaultDirectory::read(const std::string& name, const fs::path& userPath, const TextFileAccess::BlockSink& sink) const {
    TextFileAccess::readAt(fd_.get(), name, userPath, sink);
}

void VaultDirectory::createFile(const std::string& name, BytesView data, const fs::path& userPath) const {
    TextFileAccess::createAt(data, fd_.get(), name, userPath);
}

void VaultDirectory::createFolder(const std::string& name, const fs::path& userPath) const {
    if (::mkdirat(fd_.get(), name.c_str(), 0777) != 0) fail(errno, userPath);
}

void VaultDirectory::move(const std::string& name, const VaultDirectory& destination, const std::string& newName,
                          const fs::path& userPath) const {
    if (int err = renameNoReplace(fd_.get(), name.c_str(), destination.fd_.get(), newName.c_str()))
        fail(err, userPath);
}

namespace {

// A trash folder's sub-folder ("files" or "info") below the open folder `trash`, created when
// missing, and never reached through a link or owned by anyone else.
FileDescriptor ownedFolder(int parent, const char* name, mode_t mode, const fs::path& userPath) {
    if (::mkdirat(parent, name, mode) != 0 && errno != EEXIST) fail(errno, userPath);
    FileDescriptor fd(openRetrying(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) fail(errno, userPath);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, userPath);
    if (st.st_uid != ::geteuid()) fail(EPERM, userPath);
    return fd;
}

struct TrashFolders {
    FileDescriptor files;
    FileDescriptor info;
};

TrashFolders foldersIn(const FileDescriptor& trash, const fs::path& userPath) {
    return {ownedFolder(trash.get(), "files", 0700, userPath), ownedFolder(trash.get(), "info", 0700, userPath)};
}

// The top of the file system that holds `folder` (its mount point), reached by walking up from
// the open folder itself, and how many levels up it lies.
std::pair<FileDescriptor, int> topOfFileSystem(int folder, const fs::path& userPath) {
    FileDescriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) fail(errno, userPath);
    for (int levels = 0;; ++levels) {
        struct statx here {};
        if (::statx(current.get(), "", AT_EMPTY_PATH, STATX_INO, &here) != 0) fail(errno, userPath);
        if ((here.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (here.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
            return {std::move(current), levels};
        FileDescriptor parent(openRetrying(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.valid()) fail(errno, userPath);
        struct stat mine {}, above {};
        if (::fstat(current.get(), &mine) != 0 || ::fstat(parent.get(), &above) != 0) fail(errno, userPath);
        if (above.st_dev != mine.st_dev || sameFile(above, mine)) return {std::move(current), levels};
        current = std::move(parent);
    }
}

// The freedesktop trash of the file system that holds `folder`: $topdir/.Trash/$uid when the
// administrator prepared $topdir/.Trash (a folder with the sticky bit, no link), else
// $topdir/.Trash-$uid. Everything is opened relative to descriptors, so a folder swapped for a
// link cannot send the item elsewhere. Returns the folders and the path of $topdir.
std::pair<TrashFolders, fs::path> trashOfFileSystem(int folder, const fs::path& userPath) {
    auto [top, levels] = topOfFileSystem(folder, userPath);
    fs::path topPath = userPath.parent_path();
    for (int i = 0; i < levels; ++i) topPath = topPath.parent_path();
    const std::string uid = std::to_string(::geteuid());
    struct stat shared {};
    if (::fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX) != 0) {
        try {
            FileDescriptor sharedTrash(openRetrying(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sharedTrash.valid()) {
                const FileDescriptor mine = ownedFolder(sharedTrash.get(), uid.c_str(), 0700, userPath);
                return {foldersIn(mine, userPath), topPath};
            }
        } catch (const FileSystemError&) {
            // Not usable for this user: the private trash below serves instead.
        }
    }
    const FileDescriptor mine = ownedFolder(top.get(), (".Trash-" + uid).c_str(), 0700, userPath);
    return {foldersIn(mine, userPath), topPath};
}

// Moves `name` from `folder` into `trash` under a free name, with its restore record first.
// Returns false when the item lies on another file system than the trash.
bool moveToTrash(int folder, const std::string& name, const TrashFolders& trash, const std::string& recordedPath,
                 const fs::path& userPath) {
    const QByteArray record = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(QString::fromStdString(recordedPath), "/") +
                              "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8() + "\n";
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string target = trashName(name, attempt);
        if (target.size() > NAME_MAX - 10) fail(ENAMETOOLONG, userPath);
        const std::string recordName = target + ".trashinfo";
        // The record claims the name first: whoever holds it owns files/target.
        FileDescriptor recordFile(openRetrying(trash.info.get(), recordName.c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!recordFile.valid()) {
            if (errno == EEXIST) continue;
            fail(errno, userPath);
        }
        if (int err = writeAll(recordFile.get(), std::string_view(record.constData(), static_cast<std::size_t>(record.size())))) {
            ::unlinkat(trash.info.get(), recordName.c_str(), 0);
            fail(err, userPath);
        }
        const int err = renameNoReplace(folder, name.c_str(), trash.files.get(), target.c_str());
        if (err == 0) return true;
        ::unlinkat(trash.info.get(), recordName.c_str(), 0);
        if (err == EEXIST) continue;
        if (err == EXDEV) return false;
        fail(err, userPath);
    }
    fail(EEXIST, userPath);
}

} // namespace

void VaultDirectory::trash(const std::string& name, const fs::path& userPath) const {
    // The home Trash of the freedesktop specification when the item lies on its file system,
    // else that file system's own trash folder. Either way the item goes there by a rename from
    // this folder, so the move itself can never follow a link that replaced a folder on the path.
    struct stat item {};
    if (::fstatat(fd_.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) fail(errno, userPath);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        const fs::path home = fs::path(data.toStdString()) / "Trash";
        TrashFolders trash{trashFolder(home, "files", userPath), trashFolder(home, "info", userPath)};
        struct stat here {};
        if (::fstat(trash.files.get(), &here) != 0) fail(errno, userPath);
        if (item.st_dev == here.st_dev && moveToTrash(fd_.get(), name, trash, userPath.string(), userPath)) return;
    }
    const auto [trash, top] = trashOfFileSystem(fd_.get(), userPath);
    // Records in a file system's own trash name the item relative to its top.
    if (!moveToTrash(fd_.get(), name, trash, userPath.lexically_relative(top).string(), userPath)) fail(EXDEV, userPath);
}

} // namespace quorvel
