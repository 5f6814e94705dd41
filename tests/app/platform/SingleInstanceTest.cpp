// SPDX-License-Identifier: GPL-3.0-or-later
// The one-editor-per-user socket: the request's encoding, handing over, stale sockets, launches at
// the same moment, and peers that are dropped (garbage, too much, silence, another user).
#include "app/platform/InstanceRequest.h"
#include "app/platform/InstanceServer.h"
#include "app/platform/SingleInstance.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace quorvel;
namespace fs = std::filesystem;
using State = InstanceRequest::State;

// Each path stresses a different kind of byte: a newline, bytes that are not UTF-8, and spaces
// with quotes. The encoding must therefore carry raw bytes rather than lines of text.
const std::vector<std::string> awkwardPaths{
    "/home/u/notes.txt",
    "/home/u/two\nlines.txt",
    std::string("/home/u/latin1-\xE9t\xE9.txt"), // not UTF-8
    "/home/u/ spaces and 'quotes' .md",
};

TEST(InstanceRequest, PathsOfAnyBytesTravelExactly) {
    // The empty list is checked too: a launch with no files still makes exactly one message, and
    // that message decodes to no paths.
    for (const std::vector<std::string>& paths : {awkwardPaths, std::vector<std::string>{}}) {
        const std::vector<std::string> messages = InstanceRequest::encode(paths);
        ASSERT_EQ(messages.size(), 1u);
        const InstanceRequest::Decoded decoded = InstanceRequest::decode(messages.front());
        EXPECT_EQ(decoded.state, State::complete);
        EXPECT_EQ(decoded.paths, paths);
        // Every shorter prefix is only incomplete, never misread.
        for (std::size_t size = 0; size < messages.front().size(); ++size)
            EXPECT_EQ(InstanceRequest::decode(std::string_view(messages.front()).substr(0, size)).state, State::incomplete)
                << size;
    }
}

TEST(InstanceRequest, ManyFilesTravelInSeveralMessagesWithinTheLimit) {
    std::vector<std::string> paths;
    // 400 paths of about 4000 bytes each, so the assertion below requires encode to split them.
    // The letter cycles with i % 26, and the number suffix keeps every path distinct.
    for (int i = 0; i < 400; ++i) paths.push_back("/" + std::string(4000, static_cast<char>('a' + i % 26)) + std::to_string(i));
    const std::vector<std::string> messages = InstanceRequest::encode(paths);
    ASSERT_GT(messages.size(), 1u);
    std::vector<std::string> received;
    for (const std::string& message : messages) {
        // Every piece must fit within the limit and decode as complete by itself. Appending the
        // decoded lists in message order must restore the original list.
        EXPECT_LE(message.size(), InstanceRequest::maximumSize);
        const InstanceRequest::Decoded decoded = InstanceRequest::decode(message);
        ASSERT_EQ(decoded.state, State::complete);
        received.insert(received.end(), decoded.paths.begin(), decoded.paths.end());
    }
    EXPECT_EQ(received, paths);
}

// Appends value as four bytes, lowest first, which is how these tests spell counts and lengths by
// hand; for example, 1 appends 01 00 00 00.
std::string withLength(std::string out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// The hand-made cases follow the layout "QVL1", a 32-bit path count, then for each path a 32-bit
// length and its bytes, each case breaking one rule. good is a real encoding, so the trailing-byte
// and oversize cases differ from a valid message only by what is appended.
TEST(InstanceRequest, AnythingButOneWellFormedMessageIsInvalid) {
    const std::string good = InstanceRequest::encode({"/a"}).front();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another protocol", "GET / HTTP/1.1\r\n\r\n"},
        {"bytes after the message", good + "x"},
        {"a relative path", withLength(withLength("QVL1", 1), 1) + "a"},
        {"an empty path", withLength(withLength("QVL1", 1), 0)},
        {"a NUL inside a path", withLength(withLength("QVL1", 1), 3) + std::string("/a\0", 3)},
        {"a path longer than any file name", withLength(withLength("QVL1", 1), InstanceRequest::maximumPathSize + 1)},
        {"more paths than the limit can hold", withLength("QVL1", 0xFFFFFFFF)},
        {"more than the limit", std::string(good) + std::string(InstanceRequest::maximumSize, '/')},
    };
    // Each case must be reported invalid rather than incomplete, even those cut short of what they
    // promise, such as a count of 0xFFFFFFFF paths with no paths after it.
    for (const auto& c : cases) EXPECT_EQ(InstanceRequest::decode(c.bytes).state, State::invalid) << c.what;
}

// Only an exact match of the peer's user id with our own is trusted; an unknown id (nullopt) is
// refused.
TEST(SingleInstance, OnlyThisUsersProcessesAreTrusted) {
    const uid_t self = ::geteuid();
    EXPECT_TRUE(SingleInstance::isTrustedPeer(self, self));
    EXPECT_FALSE(SingleInstance::isTrustedPeer(self + 1, self));
    EXPECT_FALSE(SingleInstance::isTrustedPeer(std::nullopt, self));
    int pair[2];
    // A connected socket pair gives a real peer in this very process, so peerUid must report the
    // effective user id.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(SingleInstance::peerUid(pair[0]), self);
    ::close(pair[0]);
    ::close(pair[1]);
}

// A runtime folder of the test's own and the requests an editor there received.
class SingleInstanceTest : public testing::Test {
protected:
    // Each test gets a fresh runtime folder, so its claims never meet a socket left by another
    // test.
    QTemporaryDir runtime;
    fs::path folder() const { return fs::path(runtime.path().toStdString()); }
    // Filled by the server callback installed in serve, one entry per request, in the order of
    // arrival.
    std::vector<std::vector<std::string>> requests;

    // Turns a listening claim into a running server whose received path lists are appended to
    // requests.
    std::unique_ptr<InstanceServer> serve(SingleInstance::Claim& claim) {
        return std::make_unique<InstanceServer>(std::move(claim.listener), claim.socketPath,
                                                [this](const std::vector<std::string>& paths) { requests.push_back(paths); });
    }

    // Runs a claim on another thread while this one serves the event loop, as a second launch
    // beside a running editor.
    SingleInstance::Claim claimBeside(const std::vector<std::string>& paths) {
        // The claim runs on its own thread because the server it hands over to is driven by this
        // thread's event loop, which qWaitFor keeps turning. The claim's 20-second limit ends
        // before the 25-second wait does.
        auto result = std::async(std::launch::async, [&] { return SingleInstance::claim(folder(), paths, std::chrono::seconds(20)); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 25000));
        return result.get();
    }

    // Connects with plain system calls so tests can send bytes that InstanceRequest would never
    // produce. strncpy stops one short, leaving the zeroed last byte as the terminating NUL.
    int connectRaw(const fs::path& socket) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // Whether the editor closed the connection without answering, within the deadline.
    static bool droppedUnanswered(int fd) {
        // MSG_DONTWAIT makes each poll return at once. A result of 0, or an error other than
        // EAGAIN or EWOULDBLOCK, means the editor closed; any byte read means it answered. The
        // wait allows the request timeout plus five seconds, so a silent peer can be timed out.
        bool dropped = false, answered = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                char byte;
                const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
                if (n == 1) answered = true;
                dropped = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                return dropped || answered;
            },
            int(InstanceServer::requestTimeout.count()) + 5000));
        return dropped && !answered;
    }
};

// The first claim must create a real socket with mode 0600, so only the owner can connect. Two
// later launches, one with awkward paths and one with none, each hand over, and their requests
// arrive in that order.
TEST_F(SingleInstanceTest, TheFirstLaunchListensAndALaterOneHandsOverItsFiles) {
    SingleInstance::Claim first = SingleInstance::claim(folder(), {}, std::chrono::seconds(5));
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::listening) << first.message;
    struct stat info {};
    ASSERT_EQ(::lstat(first.socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto server = serve(first);

    EXPECT_EQ(claimBeside(awkwardPaths).outcome, SingleInstance::Outcome::handedOver);
    EXPECT_EQ(claimBeside({}).outcome, SingleInstance::Outcome::handedOver);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 2; }, 5000));
    EXPECT_EQ(requests[0], awkwardPaths);
    EXPECT_TRUE(requests[1].empty());

    // The editor that goes removes its socket: the next launch is the editor.
    server.reset();
    // Destroying the server removes the socket file, so the next claim finds nothing to connect
    // to.
    EXPECT_FALSE(fs::exists(first.socketPath));
    EXPECT_EQ(SingleInstance::claim(folder(), {}, std::chrono::seconds(5)).outcome, SingleInstance::Outcome::listening);
}

// Closing the listener leaves the socket file with nobody accepting on it. The next claim must
// listen in its place instead of handing over.
TEST_F(SingleInstanceTest, AStaleSocketIsReplaced) {
    SingleInstance::Claim killed = SingleInstance::claim(folder(), {}, std::chrono::seconds(5));
    ASSERT_EQ(killed.outcome, SingleInstance::Outcome::listening);
    killed.listener.reset(); // as if the editor had been killed: the file stays, nobody listens
    ASSERT_TRUE(fs::exists(killed.socketPath));
    SingleInstance::Claim next = SingleInstance::claim(folder(), {"/a"}, std::chrono::seconds(5));
    EXPECT_EQ(next.outcome, SingleInstance::Outcome::listening) << next.message;
}

// Four threads spin on go so their claims start together. Exactly one may listen; the other three
// must hand over.
TEST_F(SingleInstanceTest, LaunchesAtTheSameMomentEndWithExactlyOneEditor) {
    constexpr int launches = 4;
    std::mutex mutex;
    std::vector<SingleInstance::Claim> claims;
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int i = 0; i < launches; ++i)
        threads.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            SingleInstance::Claim claim = SingleInstance::claim(folder(), {"/file" + std::to_string(i)}, std::chrono::seconds(20));
            std::lock_guard lock(mutex);
            claims.push_back(std::move(claim));
        });
    go = true;
    // The one that listens becomes the editor and serves the others.
    std::unique_ptr<InstanceServer> server;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex);
            for (SingleInstance::Claim& claim : claims)
                if (claim.outcome == SingleInstance::Outcome::listening && !server) server = serve(claim);
            return claims.size() == launches;
        },
        25000));
    // Every claim is already in claims here, so the joins return promptly.
    for (std::thread& thread : threads) thread.join();
    int listening = 0, handedOver = 0;
    for (const SingleInstance::Claim& claim : claims) {
        listening += claim.outcome == SingleInstance::Outcome::listening;
        handedOver += claim.outcome == SingleInstance::Outcome::handedOver;
    }
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(handedOver, launches - 1);
    // Each handover delivers one request, giving three in all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == launches - 1; }, 5000));
}

// Three misbehaving peers in turn, each closed by the editor without a byte of reply. A real
// launch afterwards shows the server still accepts requests.
TEST_F(SingleInstanceTest, PeersThatSendGarbageTooMuchOrNothingAreDroppedAndTheEditorServesOn) {
    SingleInstance::Claim claim = SingleInstance::claim(folder(), {}, std::chrono::seconds(5));
    ASSERT_EQ(claim.outcome, SingleInstance::Outcome::listening);
    const fs::path socket = claim.socketPath;
    auto server = serve(claim);

    const int garbage = connectRaw(socket);
    // 13 is the length of "hello editor\n". MSG_NOSIGNAL turns a closed peer into an error return
    // rather than SIGPIPE.
    ASSERT_EQ(::send(garbage, "hello editor\n", 13, MSG_NOSIGNAL), 13);
    EXPECT_TRUE(droppedUnanswered(garbage));
    ::close(garbage);

    // A well-formed start that promises more than the limit: read up to the limit, then dropped.
    const int huge = connectRaw(socket);
    // The writer runs on its own thread because send blocks once the socket buffer fills. The
    // editor only reads while this thread turns the event loop inside droppedUnanswered.
    std::thread writer([huge] {
        // The header promises 64 paths. Each path is a slash followed by maximumPathSize − 1
        // letters, exactly the longest length allowed, so no single path is at fault; only the
        // total is.
        std::string message = withLength(withLength("QVL1", 64), InstanceRequest::maximumPathSize) + "/";
        message += std::string(InstanceRequest::maximumPathSize - 1, 'x');
        for (int i = 1; i < 64; ++i) message += withLength("", InstanceRequest::maximumPathSize) + "/" + std::string(InstanceRequest::maximumPathSize - 1, 'y');
        ::send(huge, message.data(), message.size(), MSG_NOSIGNAL); // fails once the editor hangs up
    });
    EXPECT_TRUE(droppedUnanswered(huge));
    writer.join();
    ::close(huge);

    const int silent = connectRaw(socket);
    // Connects and sends nothing, so only the request timeout can end this connection.
    EXPECT_TRUE(droppedUnanswered(silent));
    ::close(silent);

    // None of the three peers produced a request.
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(claimBeside({"/still/served"}).outcome, SingleInstance::Outcome::handedOver);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 1; }, 5000));
    EXPECT_EQ(requests[0], std::vector<std::string>{"/still/served"});
}

// Another user cannot be faked without root; as root, a child that turns into "nobody" connects.
TEST_F(SingleInstanceTest, AnotherUsersRequestIsDroppedUnanswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // The folder is opened to others here, and the socket to everyone below. File permissions then
    // let the other user connect, leaving the peer check as the only thing that can refuse it.
    ASSERT_EQ(::chmod(runtime.path().toLocal8Bit().constData(), 0755), 0);
    SingleInstance::Claim claim = SingleInstance::claim(folder(), {}, std::chrono::seconds(5));
    ASSERT_EQ(claim.outcome, SingleInstance::Outcome::listening);
    ASSERT_EQ(::chmod(claim.socketPath.c_str(), 0666), 0);
    // The request and the address are prepared before fork, so the child only makes system calls.
    const std::string message = InstanceRequest::encode({"/etc/shadow"}).front();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, claim.socketPath.c_str(), sizeof address.sun_path - 1);
    auto server = serve(claim);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child changes its group before its user, because after giving up the user id it could no
    // longer change its group.
    if (child == 0) {
        // Only system calls between fork and exit.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
        ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        // recv blocks until the editor sends a byte or closes the connection; a close returns 0
        // and gives exit status 0.
        char answer = 0;
        ::_exit(::recv(fd, &answer, 1, 0) == 1 ? 1 : 0);
    }
    int status = -1;
    // Polling with WNOHANG keeps the event loop turning, so the server can read and reject the
    // child meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 3: could not change user, 4: could not connect";
    // One more pass of events, so any request the server had accepted would already be in requests
    // before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests.empty());
}

} // namespace
