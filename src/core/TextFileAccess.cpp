// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextFileAccess.h"

#include "core/FileDescriptor.h"
#include "core/FileSystemError.h"
#include "core/Sha256.h"
#include "core/TextFileError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quorvel::TextFileAccess {

namespace {

namespace fs = std::filesystem;

// How often a write starts over when the file at the path keeps being swapped or created under
// it. Only a pathological race gets near this; it keeps such a race from spinning forever.
constexpr int maxAttempts = 100;
// The kernel's own limit on symbolic links followed while resolving one path.
constexpr int maxLinkHops = 40;

// Returns 0, or the errno of a lock failure that must not be ignored: EWOULDBLOCK when another
// holder kept the lock for all of lockWait. Where flock is missing the file is used unlocked.
int lock(int fd, int operation) {
    const int err = lockUntil(fd, operation, std::chrono::steady_clock::now() + lockWait);
    return lockingUnsupported(err) ? 0 : err;
}

// Follows symbolic links in the final component only, so that saving through a link writes the
// file it points to and leaves the link in place. Folders on the way are left to the kernel.
fs::path resolveFinalLink(const fs::path& path) {
    fs::path current = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        if (hops == maxLinkHops)
            fail(ELOOP, path);
        std::string target(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
        for (;;) {
            ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
            if (n < 0) {
                if (errno == EINVAL) // no longer a link
                    return current;
                fail(errno, path);
            }
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        fs::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
}

// What only the editor's own temporary files are named with, so that those a killed save left
// behind can be told from anything else: ".<target>.quorvel-save-<12 letters or digits>".
constexpr std::string_view temporaryMarker = ".quorvel-save-";
constexpr std::size_t temporarySuffixLength = 12;
constexpr std::string_view temporaryAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A hidden file next to the target that receives the new bytes; unlinked unless committed.
class TempFile {
public:
    TempFile(int dirFd, const std::string& targetName, mode_t mode, const fs::path& userPath) : dirFd_(dirFd) {
        // Leave room for ".", "." and the suffix within NAME_MAX, cutting on a UTF-8 boundary
        // so filesystems that insist on valid names still accept it.
        std::string stem = targetName;
        const std::size_t room = NAME_MAX - 1 - temporaryMarker.size() - temporarySuffixLength;
        if (stem.size() > room) {
            std::size_t cut = room;
            while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
                --cut;
            stem.resize(cut);
        }
        for (int attempt = 0;; ++attempt) {
            name_ = "." + stem + std::string(temporaryMarker) + randomSuffix(temporarySuffixLength);
            fd_.reset(openRetrying(dirFd, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
            if (fd_.valid())
                return;
            if (errno != EEXIST || attempt == maxAttempts)
                fail(errno, userPath);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        fd_.reset();
        if (!committed_)
            ::unlinkat(dirFd_, name_.c_str(), 0);
    }

    int fd() const noexcept { return fd_.get(); }
    const std::string& name() const noexcept { return name_; }
    void committed() noexcept { committed_ = true; }

    // The data was already synced: a failure here is one the file system reports only on close.
    int closeFile() { return fd_.close(); }

private:
    static std::string randomSuffix(std::size_t length) {
        unsigned char raw[16] = {};
        if (::getrandom(raw, length, GRND_NONBLOCK) != static_cast<ssize_t>(length)) {
            // Uniqueness comes from O_EXCL; randomness only makes collisions rare.
            auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        (static_cast<unsigned long long>(::getpid()) << 32);
            for (std::size_t i = 0; i < length; ++i, seed = seed * 6364136223846793005ULL + 1442695040888963407ULL)
                raw[i] = static_cast<unsigned char>(seed >> 56);
        }
        std::string suffix(length, 'X');
        for (std::size_t i = 0; i < length; ++i)
            suffix[i] = temporaryAlphabet[raw[i] % temporaryAlphabet.size()];
        return suffix;
    }

    int dirFd_;
    FileDescriptor fd_;
    std::string name_;
    bool committed_ = false;
};

// Reads one extended attribute; an empty optional means it vanished meanwhile.
// Returns the errno of a failed read through `err`.
std::optional<std::vector<char>> attributeValue(int fd, const char* name, int& err) {
    err = 0;
    for (;;) {
        ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) {
            if (errno != ENODATA)
                err = errno;
            return std::nullopt;
        }
        std::vector<char> value(static_cast<std::size_t>(size));
        ssize_t n = ::fgetxattr(fd, name, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            return value;
        }
        if (errno == ERANGE) // grew meanwhile
            continue;
        if (errno != ENODATA)
            err = errno;
        return std::nullopt;
    }
}

// Copies the extended attributes of `from` onto `to`. The `user.` namespace holds what users
// care about (colour tags among them) and must come across; other namespaces are kept where the
// process may set them and skipped otherwise. Returns 0 or the errno that stops the save.
int copyAttributes(int from, int to) {
    std::vector<char> names;
    for (;;) {
        ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? 0 : errno;
        names.resize(static_cast<std::size_t>(size));
        ssize_t n = ::flistxattr(from, names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<std::size_t>(n));
            break;
        }
        if (errno != ERANGE)
            return errno;
    }
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        std::size_t length = ::strnlen(name, names.size() - at);
        if (length == names.size() - at) // unterminated: the list changed size under us
            break;
        at += length + 1;
        if (length == 0)
            continue;
        const bool mustKeep = std::strncmp(name, "user.", 5) == 0;
        int err = 0;
        auto value = attributeValue(from, name, err);
        if (!value) {
            if (err != 0 && mustKeep)
                return err;
            continue;
        }
        if (::fsetxattr(to, name, value->data(), value->size(), 0) != 0 && mustKeep)
            return errno;
    }
    return 0;
}

// Gives the temporary file the replaced file's owner, extended attributes and permission bits.
// The owner goes first because changing it clears set-id bits and file capabilities.
int copyMetadata(int from, const struct stat& old, int to) {
    struct stat now {};
    if (::fstat(to, &now) != 0)
        return errno;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // Only a privileged process may give a file away; an ordinary user may still keep the
        // group when belonging to it. Anything else keeps the writer's own ownership.
        if (::fchown(to, old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM && errno != EINVAL)
                return errno;
            if (::fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM && errno != EINVAL)
                return errno;
        }
    }
    if (int err = copyAttributes(from, to))
        return err;
    if (::fchmod(to, old.st_mode & 07777) != 0)
        return errno;
    return 0;
}

// fsync of the folder makes the rename itself durable. Filesystems that cannot sync a folder
// say so with EINVAL; there is nothing more to do there.
int syncFolder(int dirFd, bool canSync) {
    if (!canSync || ::fsync(dirFd) == 0 || errno == EINVAL || errno == EROFS)
        return 0;
    return errno;
}

enum class Commit { done, targetAppeared };

// Moves the temporary file to `name` only if nothing is there, so a new file can never replace
// one that appeared meanwhile.
Commit commitWithoutReplacing(int dirFd, TempFile& temp, const std::string& name, bool exclusive,
                              const fs::path& userPath) {
    const int err = renameNoReplace(dirFd, temp.name().c_str(), dirFd, name.c_str());
    if (err == 0) {
        temp.committed();
        return Commit::done;
    }
    if (err == EEXIST)
        return Commit::targetAppeared;
    if (exclusive || (err != EPERM && err != EOPNOTSUPP && err != EMLINK))
        fail(err, userPath);
    // Neither exists on this filesystem. A plain rename keeps the appearance atomic; only a
    // writer that does not insist on a new file gets here.
    if (::renameat(dirFd, temp.name().c_str(), dirFd, name.c_str()) != 0)
        fail(errno, userPath);
    temp.committed();
    return Commit::done;
}

// The new bytes reach the disk before any name points at them.
void fillAndClose(TempFile& temp, BytesView data, const fs::path& userPath) {
    if (int err = writeAll(temp.fd(), data))
        fail(err, userPath);
    if (::fsync(temp.fd()) != 0)
        fail(errno, userPath);
    if (int err = temp.closeFile())
        fail(err, userPath);
}

// The folder at the absolute path `folder` with no symbolic link followed anywhere on the way:
// the kernel's own walk where it offers one, else one component at a time. -1 with errno.
int openFolderWithoutLinks(const fs::path& folder, int flags) {
    const int fd = openResolving(AT_FDCWD, folder.c_str(), flags | O_DIRECTORY | O_CLOEXEC,
                                 RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    if (fd >= 0 || errno != ENOSYS)
        return fd;
    if (!folder.is_absolute()) {
        errno = EINVAL;
        return -1;
    }
    FileDescriptor current(openRetrying(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const fs::path& piece : folder.relative_path()) {
        if (!current.valid())
            return -1;
        if (piece.empty())
            continue;
        current.reset(openRetrying(current.get(), piece.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!current.valid())
        return -1;
    if ((flags & O_PATH) != 0)
        return current.release();
    return openRetrying(current.get(), ".", flags | O_DIRECTORY | O_CLOEXEC);
}

OpenFolder openFolder(const fs::path& folder, const fs::path& userPath, Links links) {
    if (links == Links::refuse) {
        const fs::path absolute = folder.empty() ? fs::current_path() : folder;
        int fd = openFolderWithoutLinks(absolute, O_RDONLY);
        if (fd >= 0)
            return {FileDescriptor(fd), true};
        if (errno == EACCES) {
            fd = openFolderWithoutLinks(absolute, O_PATH);
            if (fd >= 0)
                return {FileDescriptor(fd), false};
        }
        fail(errno, userPath);
    }
    // A folder one may write but not list still takes the file; it only cannot be synced.
    OpenFolder opened = openFolderAt(AT_FDCWD, folder.empty() ? "." : folder.c_str());
    if (!opened.fd.valid())
        fail(errno, userPath);
    return opened;
}

// Writes a file where there was none. Returns false when a file appeared at the path meanwhile
// and the caller should start over with it.
bool createNew(BytesView data, int folder, bool canSync, const std::string& name, bool exclusive,
               const fs::path& userPath) {
    // 0666 lets the umask decide, exactly as for any newly created file.
    TempFile temp(folder, name, 0666, userPath);
    fillAndClose(temp, data, userPath);
    if (commitWithoutReplacing(folder, temp, name, exclusive, userPath) == Commit::targetAppeared) {
        if (exclusive)
            fail(EEXIST, userPath);
        return false;
    }
    if (int err = syncFolder(folder, canSync))
        fail(err, userPath);
    return true;
}

void replaceExisting(BytesView data, const OpenFolder& folder, const std::string& name, int oldFd,
                     const struct stat& old, const fs::path& userPath) {
    // Private until it has the old file's permissions.
    TempFile temp(folder.fd.get(), name, 0600, userPath);
    if (int err = copyMetadata(oldFd, old, temp.fd()))
        fail(err, userPath);
    fillAndClose(temp, data, userPath);
    if (::renameat(folder.fd.get(), temp.name().c_str(), folder.fd.get(), name.c_str()) != 0)
        fail(errno, userPath);
    temp.committed();
    // The new bytes are in place now, but a crash could still undo the rename: a caller told
    // of the failure keeps its old bytes and will see a difference on its next save rather than
    // trust a save that may not last.
    if (int err = syncFolder(folder.fd.get(), folder.listable))
        fail(err, userPath);
}

} // namespace

namespace {

// `followLinks` off refuses a link at `name` itself; folders on the way are the caller's concern.
// The regular file `name` in `folder`, opened and locked for reading: the very file the name
// holds once the lock is had.
FileDescriptor openForReading(int folder, const char* name, bool followLinks, const fs::path& path, struct stat& st) {
    FileDescriptor fd;
    for (int attempt = 0;; ++attempt) {
        if (attempt == maxAttempts)
            fail(EAGAIN, path);
        // O_NONBLOCK keeps a FIFO from stalling the open; special files are refused below anyway.
        fd.reset(openRetrying(folder, name,
                              O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW)));
        if (!fd.valid())
            fail(errno, path);
        if (int err = lock(fd.get(), LOCK_SH))
            fail(err, path);
        if (::fstat(fd.get(), &st) != 0)
            fail(errno, path);
        // A writer that held the lock may have replaced the file meanwhile: read its bytes, not
        // those of the file it swapped out.
        struct stat current {};
        if (::fstatat(folder, name, &current, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            fail(errno, path);
        }
        if (sameFile(current, st))
            break;
    }
    if (!S_ISREG(st.st_mode))
        fail(notRegularFileError(st), path);
    return fd;
}

// Returns the count read, 0 at the end.
std::size_t readSome(int fd, char* into, std::size_t room, const fs::path& path) {
    const ssize_t n = readRetrying(fd, into, room);
    if (n < 0)
        fail(errno, path);
    return static_cast<std::size_t>(n);
}

constexpr std::size_t noLimit = std::numeric_limits<std::size_t>::max();

// `followLinks` off refuses a link at `name` itself; folders on the way are the caller's concern.
// None when the file holds more than `limit` bytes; no more than one byte past it is read.
std::optional<Bytes> readFrom(int folder, const char* name, bool followLinks, const fs::path& path,
                              std::size_t limit = noLimit) {
    struct stat st {};
    const FileDescriptor fd = openForReading(folder, name, followLinks, path, st);
    const auto size = static_cast<std::uintmax_t>(std::max<off_t>(st.st_size, 0));
    if (size > limit)
        return std::nullopt;
    const std::size_t most = limit == noLimit ? noLimit : limit + 1;
    try {
        // One byte beyond the expected size lets the end show without growing the buffer.
        Bytes bytes(static_cast<std::size_t>(size) + 1, '\0');
        std::size_t length = 0;
        for (;;) {
            if (length == bytes.size()) {
                if (length > limit)
                    return std::nullopt;
                bytes.resize(bytes.size() > most / 2 ? most : bytes.size() * 2);
            }
            const std::size_t n = readSome(fd.get(), bytes.data() + length, bytes.size() - length, path);
            if (n == 0)
                break;
            length += n;
        }
        if (length > limit)
            return std::nullopt;
        bytes.resize(length);
        return bytes;
    } catch (const std::bad_alloc&) {
        fail(ENOMEM, path);
    } catch (const std::length_error&) {
        fail(EFBIG, path);
    }
}

void readFrom(int folder, const char* name, bool followLinks, const fs::path& path, const BlockSink& sink) {
    struct stat st {};
    const FileDescriptor fd = openForReading(folder, name, followLinks, path, st);
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
        const std::size_t n = readSome(fd.get(), block.data(), block.size(), path);
        if (n == 0)
            return;
        sink(BytesView(block.data(), n));
    }
}

// Calls `open(folder, name, followLinks)` with where `path` is to be opened from under `links`.
template <class Open>
auto atPath(const fs::path& path, Links links, const Open& open) {
    if (path.empty())
        fail(ENOENT, path);
    if (links == Links::follow)
        return open(AT_FDCWD, path.c_str(), true);
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        fail(EISDIR, path);
    const OpenFolder folder = openFolder(path.parent_path(), path, Links::refuse);
    return open(folder.fd.get(), name.c_str(), false);
}

std::optional<Bytes> readLimited(const fs::path& path, Links links, std::size_t limit) {
    return atPath(path, links, [&](int folder, const char* name, bool followLinks) {
        return readFrom(folder, name, followLinks, path, limit);
    });
}

// Whether the whole file behind `fd` has the SHA-256 `expected`: 0 when it does, -1 when not, or
// the errno of a failed read.
int compareDigest(int fd, const std::string& expected) {
    Sha256 digest;
    const int error = readBlocks(fd, [&](BytesView block) {
        digest.update(block);
        return true;
    });
    if (error != 0) return error;
    return digest.hex() == expected ? 0 : -1;
}

void checkName(const std::string& name, const fs::path& userPath) {
    if (name.empty() || name.find('/') != std::string::npos)
        fail(EINVAL, userPath);
}

} // namespace

Bytes read(const fs::path& path, Links links) { return *readLimited(path, links, noLimit); }

std::optional<Bytes> read(const fs::path& path, Links links, std::size_t limit) {
    return readLimited(path, links, limit);
}

void openForReading(const fs::path& path, Links links, const OpenFileUse& use) {
    atPath(path, links, [&](int folder, const char* name, bool followLinks) {
        struct stat st {};
        const FileDescriptor fd = openForReading(folder, name, followLinks, path, st);
        use(fd.get(), static_cast<std::uintmax_t>(std::max<off_t>(st.st_size, 0)));
    });
}

bool hasLinks(const fs::path& path) {
    fs::path walked;
    for (const fs::path& piece : path) {
        walked /= piece;
        struct stat st {};
        if (::lstat(walked.c_str(), &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode))
            return true;
    }
    return false;
}

Bytes readAt(int folder, const std::string& name, const fs::path& userPath) {
    checkName(name, userPath);
    return *readFrom(folder, name.c_str(), false, userPath);
}

std::optional<Bytes> readAt(int folder, const std::string& name, const fs::path& userPath, std::size_t limit) {
    checkName(name, userPath);
    return readFrom(folder, name.c_str(), false, userPath, limit);
}

void readAt(int folder, const std::string& name, const fs::path& userPath, const BlockSink& sink) {
    checkName(name, userPath);
    readFrom(folder, name.c_str(), false, userPath, sink);
}

void createAt(BytesView data, int folder, const std::string& name, const fs::path& userPath) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        fail(EINVAL, userPath);
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        fail(EEXIST, userPath);
    if (errno != ENOENT)
        fail(errno, userPath);
    // A folder held only for reaching names (O_PATH) cannot be synced.
    const int flags = ::fcntl(folder, F_GETFL);
    if (flags < 0)
        fail(errno, userPath);
    createNew(data, folder, (flags & O_PATH) == 0, name, true, userPath);
}

void write(BytesView data, const fs::path& path, const WriteOptions& options) {
    if (path.empty())
        fail(ENOENT, path);
    const std::optional<std::string>& unchangedSince = options.unchangedSince;
    const bool mustMatch = unchangedSince.has_value();
    const bool exclusive = options.mustBeNew;
    const Links links = options.links;
    const bool followsLinks = links == Links::follow && !exclusive;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        // A file that must be new is never created through a link: whatever sits at the path,
        // link or not, already exists.
        const fs::path target = followsLinks ? resolveFinalLink(path) : path;
        const std::string name = target.filename().string();
        if (name.empty() || name == "." || name == "..")
            fail(EISDIR, path);
        const OpenFolder folder = openFolder(target.parent_path(), path, links);

        const int openFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followsLinks ? 0 : O_NOFOLLOW);
        FileDescriptor fd(openRetrying(folder.fd.get(), name.c_str(), O_RDONLY | openFlags));
        // Replacing a file needs no permission to read it; only the comparison does.
        if (!fd.valid() && errno == EACCES && !mustMatch)
            fd.reset(openRetrying(folder.fd.get(), name.c_str(), O_WRONLY | openFlags));
        if (!fd.valid()) {
            if (errno == ELOOP && exclusive)
                fail(EEXIST, path);
            if (errno != ENOENT)
                fail(errno, path);
            // Nothing there: a removed file counts as changed.
            if (mustMatch)
                throw TextFileError(TextFileError::diskChanged);
            if (createNew(data, folder.fd.get(), folder.listable, name, exclusive, path))
                return;
            continue;
        }

        if (int err = lock(fd.get(), LOCK_EX))
            fail(err, path);
        // Replacing swaps the file at the path for a new one. If that happened while this call
        // waited for the lock, the lock guards a file that is gone: start over with the new one.
        struct stat locked {}, current {};
        if (::fstat(fd.get(), &locked) != 0)
            fail(errno, path);
        if (::fstatat(folder.fd.get(), name.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            fail(errno, path);
        }
        if (!sameFile(current, locked))
            continue;

        if (exclusive && !mustMatch)
            fail(EEXIST, path);
        if (!S_ISREG(locked.st_mode))
            fail(notRegularFileError(locked), path);
        if (mustMatch) {
            int result = compareDigest(fd.get(), *unchangedSince);
            if (result > 0)
                fail(result, path);
            if (result < 0)
                throw TextFileError(TextFileError::diskChanged);
        }
        if (exclusive)
            fail(EEXIST, path);
        replaceExisting(data, folder, name, fd.get(), locked, path);
        return;
    }
    // The path kept changing under every attempt.
    fail(EAGAIN, path);
}

bool isTemporaryName(std::string_view name) {
    const std::size_t tail = temporaryMarker.size() + temporarySuffixLength;
    if (name.size() < 2 + tail || name.front() != '.') return false;
    if (name.substr(name.size() - tail, temporaryMarker.size()) != temporaryMarker) return false;
    return std::all_of(name.end() - static_cast<std::ptrdiff_t>(temporarySuffixLength), name.end(),
                       [](char c) { return temporaryAlphabet.find(c) != std::string_view::npos; });
}

std::size_t removeStaleTemporaryFiles(const fs::path& folder, std::chrono::system_clock::time_point now) {
    const FileDescriptor dir(openRetrying(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return 0;
    const std::optional<std::vector<std::string>> names = namesIn(dir.get());
    if (!names) return 0;
    const auto cutoff = std::chrono::system_clock::to_time_t(now - std::chrono::hours(24));
    std::size_t removed = 0;
    for (const std::string& name : *names) {
        if (!isTemporaryName(name)) continue;
        struct stat info {};
        if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_mtime >= cutoff) continue;
        if (::unlinkat(dir.get(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

} // namespace quorvel::TextFileAccess
