// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/SingleInstance.h"

#include "app/platform/InstanceRequest.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::SingleInstance {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* folderName = "com.zelvani.Quorvel";
constexpr const char* socketName = "instance.socket";
constexpr const char* lockName = "instance.lock";

int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The result is clamped to 0 through 2^30, so a past deadline gives 0 and the int cast cannot
    // overflow.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// The lock is polled rather than waited for, so a launch that hangs while holding it cannot
// hold every later launch forever.
FileDescriptor acquireLock(const fs::path& path, Clock::time_point deadline) {
    // O_NOFOLLOW refuses a symlink planted at the lock path. Mode 0600 applies only when the file
    // is created.
    FileDescriptor lock(
        openRetrying(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    // An invalid FileDescriptor is returned whenever the file cannot be opened or the exclusive
    // lock is not held by the deadline.
    if (!lock.valid() || lockUntil(lock.get(), LOCK_EX, deadline) != 0) return {};
    return lock;
}

std::optional<sockaddr_un> addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& bytes = path.native();
    // sun_path must hold the bytes plus the terminating NUL. A path of exactly sizeof(sun_path)
    // bytes is therefore refused, and the memcpy copies size + 1 bytes.
    if (bytes.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, bytes.c_str(), bytes.size() + 1);
    return address;
}

void setTimeouts(int fd, Clock::time_point deadline) {
    // The floor is 1 ms because a zero timeval would mean no timeout at all. For example, 1500 ms
    // left becomes {1 s, 500000 µs}.
    const int left = std::max(millisecondsLeft(deadline), 1);
    timeval timeout{left / 1000, (left % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

struct Connection {
    FileDescriptor fd;
    int error = 0;
};

// A local connect blocks while the editor's backlog is full; the send timeout bounds it.
Connection connectTo(const sockaddr_un& address, Clock::time_point deadline) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {{}, errno};
    setTimeouts(fd.get(), deadline);
    int result;
    do {
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    // On failure the fd is empty and errno is kept in the Connection, so the caller can tell a
    // missing socket from a refused or timed-out one.
    if (result != 0) return {{}, errno};
    return {std::move(fd), 0};
}

enum class Delivery { answered, dropped, timedOut };

Delivery deliver(int fd, const std::string& message, Clock::time_point deadline) {
    // The timeouts are reset from the same deadline, so later messages only get the time that
    // remains.
    setTimeouts(fd, deadline);
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL turns an editor that closed mid-send into EPIPE instead of a fatal SIGPIPE.
        // Short sends loop until every byte has gone.
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Delivery::timedOut : Delivery::dropped;
        sent += static_cast<std::size_t>(n);
    }
    for (;;) {
        char answer = 0;
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 1 && answer == InstanceRequest::acknowledgement) return Delivery::answered;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Delivery::timedOut;
        // End of stream, a byte other than the acknowledgement, or any other error all count as
        // dropped, which lets claim retry.
        return Delivery::dropped;
    }
}

FileDescriptor listenAt(const sockaddr_un& address) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return {};
    // The socket file is born without group or other access. The umask is the process's, so
    // this runs before any thread starts.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0) return {};
    ::chmod(address.sun_path, 0600);
    if (::listen(fd.get(), SOMAXCONN) != 0) {
        ::unlink(address.sun_path);
        return {};
    }
    return fd;
}

void removeStaleSocket(const fs::path& path) {
    struct stat info {};
    // lstat keeps a symlink from being followed. Only a socket is unlinked, and anything else at
    // the path is left alone.
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());
}

std::string describe(const char* what, int error) {
    // describe("x", ENOENT) gives "quorvel: x: " followed by strerror's text, while an error of 0
    // gives just "quorvel: x".
    return std::string("quorvel: ") + what + (error ? std::string(": ") + std::strerror(error) : std::string());
}

} // namespace

std::optional<fs::path> folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset or relative runtime folder yields none.
    if (!runtime || runtime[0] != '/') return std::nullopt;
    const fs::path path = fs::path(runtime) / folderName;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    // An existing entry is accepted only if lstat shows a real directory owned by the effective
    // user, never a symlink to one.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    // Comparing all 07777 bits also catches setuid, setgid and sticky bits, which the chmod
    // clears.
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return std::nullopt;
    return path;
}

Claim claim(const fs::path& folder, const std::vector<std::string>& paths, std::chrono::milliseconds patience) {
    const Clock::time_point deadline = Clock::now() + patience;
    const fs::path socketPath = folder / socketName;
    const std::optional<sockaddr_un> address = addressOf(socketPath);
    if (!address) return {Outcome::alone, {}, {}, describe("the runtime folder's path is too long for a socket", 0)};
    const std::vector<std::string> messages = InstanceRequest::encode(paths);

    // An editor that is quitting may close the connection unanswered; by the second round its
    // socket is gone and this launch becomes the editor.
    for (int round = 0; round < 2; ++round) {
        // The lock spans the connect attempt and, when nobody listens, the bind and listen. Two
        // launches therefore cannot both find no editor and both start listening.
        FileDescriptor lock = acquireLock(folder / lockName, deadline);
        if (!lock.valid()) return {Outcome::failed, {}, {}, describe("another launch of the editor did not finish in time", 0)};
        Connection connection = connectTo(*address, deadline);
        // ENOENT means no socket file, and ECONNREFUSED means a file with no listener. Any other
        // error, a timeout for instance, runs this launch alone instead.
        if (connection.error == ENOENT || connection.error == ECONNREFUSED) {
            if (connection.error == ECONNREFUSED) removeStaleSocket(socketPath); // its editor was killed
            FileDescriptor listener = listenAt(*address);
            if (!listener.valid()) return {Outcome::alone, {}, {}, describe("cannot listen for later launches", errno)};
            return {Outcome::listening, std::move(listener), socketPath, {}};
        }
        if (connection.error != 0)
            return {Outcome::alone, {}, {}, describe("cannot reach the running editor", connection.error)};
        // The owner is checked before any path is sent to the other end.
        if (!isTrustedPeer(peerUid(connection.fd.get()), ::geteuid()))
            return {Outcome::failed, {}, {}, describe("the editor's socket belongs to another user", 0)};
        // The lock is released before delivery, so an editor that answers slowly does not stall
        // other launches' connect-or-listen step.
        lock.reset();

        Delivery delivery = deliver(connection.fd.get(), messages.front(), deadline);
        // Each further message needs a fresh connection, and the loop stops at the first one that
        // is not answered.
        for (std::size_t i = 1; i < messages.size() && delivery == Delivery::answered; ++i) {
            Connection next = connectTo(*address, deadline);
            if (next.error != 0 || !isTrustedPeer(peerUid(next.fd.get()), ::geteuid()))
                return {Outcome::failed, {}, {}, describe("the running editor went away", next.error)};
            delivery = deliver(next.fd.get(), messages[i], deadline);
        }
        if (delivery == Delivery::answered) return {Outcome::handedOver, {}, {}, {}};
        // A timeout fails at once. A dropped connection goes to the next round, where the quitting
        // editor's socket should be gone.
        if (delivery == Delivery::timedOut) return {Outcome::failed, {}, {}, describe("the running editor did not answer", 0)};
    }
    // This is reached only when both rounds ended with the connection dropped.
    return {Outcome::failed, {}, {}, describe("the running editor closed the connection", 0)};
}

void release(const fs::path& socketPath, std::chrono::milliseconds patience) {
    // Without the lock a launch could be between finding this socket dead and binding its own.
    const FileDescriptor lock = acquireLock(socketPath.parent_path() / lockName, Clock::now() + patience);
    // If the lock cannot be taken within patience, the socket file is left in place.
    if (lock.valid()) removeStaleSocket(socketPath);
}

std::optional<uid_t> peerUid(int socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // A size other than a full ucred is treated as unknown.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

// An unknown peer (nullopt) is never trusted.
bool isTrustedPeer(std::optional<uid_t> peer, uid_t self) { return peer && *peer == self; }

} // namespace quorvel::SingleInstance
