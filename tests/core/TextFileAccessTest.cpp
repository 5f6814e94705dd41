// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DecodedFile.h"
#include "core/FileSystemError.h"
#include "core/Sha256.h"
#include "core/TextFileAccess.h"
#include "core/TextFileError.h"
#include "core/TextFileFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using quorvel::Bytes;
using quorvel::DecodedFile;
using quorvel::FileSystemError;
using quorvel::Sha256;
using quorvel::TextFileError;
using quorvel::TextFileFormat;
namespace TextFileAccess = quorvel::TextFileAccess;

namespace {

// Writes the bytes exactly, truncating any old file; the ASSERT in this void helper ends only the
// helper, not the calling test.
void put(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// Reads the file back byte for byte, for comparing with what was written.
Bytes contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Sorted names, so comparisons do not depend on directory order; tests use them to show that no
// temporary file was left beside the target.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The message of the FileSystemError `f` throws, or a note that it threw none.
std::string fileErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const FileSystemError& e) {
        return e.what();
    }
    return "(no FileSystemError)";
}

// True only for a TextFileError of case diskChanged; returning normally or another error case
// gives false.
bool throwsDiskChanged(const std::function<void()>& f) {
    try {
        f();
    } catch (const TextFileError& e) {
        return e.errorCase() == TextFileError::diskChanged;
    }
    return false;
}

class TextFileAccessTest : public ::testing::Test {
protected:
    // Gives each test its own fresh folder under TMPDIR, or /tmp when it is unset or empty;
    // mkdtemp replaces the six X's in place, so pattern then holds the name it made.
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-access.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
        dir = pattern;
    }
    // Errors are ignored so that odd entries left by a test, such as links or a FIFO, never fail
    // the teardown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
};

TEST_F(TextFileAccessTest, SaveInPlaceKeepsModeAndOwner) {
    const fs::path file = dir / "notes.txt";
    // 04750 also shows the owner is set before the mode: a later chown would clear set-user-ID.
    for (mode_t mode : {mode_t{0640}, mode_t{04750}}) {
        SCOPED_TRACE(mode);
        put(file, "old");
        // Giving the file away works only with privilege; without it the owner checks are skipped
        // and only the mode is checked.
        const bool gaveAway = ::chown(file.c_str(), 12345, 23456) == 0;
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);

        // unchangedSince is the digest of the bytes the caller last saw; the file still matches
        // it, so the write may replace the file.
        TextFileAccess::write("new bytes", file, {.unchangedSince = Sha256::hex("old")});

        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(contents(file), "new bytes");
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (gaveAway) {
            EXPECT_EQ(st.st_uid, 12345u);
            EXPECT_EQ(st.st_gid, 23456u);
        }
        // Only the target remains: no temporary file is left beside it.
        EXPECT_EQ(entries(dir), std::vector<std::string>{"notes.txt"});
    }
}

TEST_F(TextFileAccessTest, SaveInPlaceKeepsUserAttributes) {
    const fs::path file = dir / "tagged.txt";
    put(file, "old");
    const std::string tags = "bplist00\xA1\x01UGreen\n";
    // Filesystems without user attributes answer ENOTSUP and the test is skipped; any other
    // failure fails it.
    if (::setxattr(file.c_str(), "user.com.apple.metadata:_kMDItemUserTags", tags.data(), tags.size(), 0) != 0) {
        if (errno == ENOTSUP)
            GTEST_SKIP() << "the temporary folder's filesystem has no user attributes";
        FAIL() << std::strerror(errno);
    }

    TextFileAccess::write("new", file, {.unchangedSince = Sha256::hex("old")});

    // 64 bytes hold the value; getxattr returns its real length, used to trim the buffer.
    std::string value(64, '\0');
    ssize_t n = ::getxattr(file.c_str(), "user.com.apple.metadata:_kMDItemUserTags", value.data(), value.size());
    ASSERT_GE(n, 0) << std::strerror(errno);
    value.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(value, tags);
    EXPECT_EQ(contents(file), "new");
}

TEST_F(TextFileAccessTest, RefusesToOverwriteAChangedFile) {
    const fs::path file = dir / "a.txt";
    put(file, "abc");
    // One appended byte makes the disk differ from the digest the caller holds.
    std::ofstream(file, std::ios::binary | std::ios::app) << "d";

    // The refusal leaves both the file and its folder untouched.
    EXPECT_TRUE(throwsDiskChanged([&] { TextFileAccess::write("mine", file, {.unchangedSince = Sha256::hex("abc")}); }));
    EXPECT_EQ(contents(file), "abcd");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"a.txt"});

    // A shorter file, or one equal up to its end, is a change too.
    EXPECT_TRUE(throwsDiskChanged([&] { TextFileAccess::write("mine", file, {.unchangedSince = Sha256::hex("abcde")}); }));
    EXPECT_TRUE(throwsDiskChanged([&] { TextFileAccess::write("mine", file, {.unchangedSince = Sha256::hex("ab")}); }));
    EXPECT_EQ(contents(file), "abcd");
}

TEST_F(TextFileAccessTest, RemovedFileCountsAsChangedUntilForced) {
    const fs::path file = dir / "gone.txt";

    // When a digest is given, a missing file is a change as well, and nothing is created.
    EXPECT_TRUE(throwsDiskChanged([&] { TextFileAccess::write("mine", file, {.unchangedSince = Sha256::hex("old")}); }));
    EXPECT_TRUE(entries(dir).empty());

    // Without options the write compares with nothing and creates the file.
    TextFileAccess::write("mine", file);
    EXPECT_EQ(contents(file), "mine");
}

TEST_F(TextFileAccessTest, IdenticalBytesWithNewerDateSave) {
    const fs::path file = dir / "touched.txt";
    put(file, "same");
    // An hour ahead; only the bytes decide whether the file changed, not its time.
    const timespec later[2] = {{std::time(nullptr) + 3600, 0}, {std::time(nullptr) + 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);

    TextFileAccess::write("next", file, {.unchangedSince = Sha256::hex("same")});
    EXPECT_EQ(contents(file), "next");
}

TEST_F(TextFileAccessTest, WritesANewFileWithTheUsualCreationMode) {
    const fs::path file = dir / "fresh.txt";
    // 0666 with umask 027 gives 0640; the mask is restored at once, before any ASSERT could end
    // the test and leave it changed for later ones.
    const mode_t saved = ::umask(027);
    TextFileAccess::write("hello", file);
    ::umask(saved);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(contents(file), "hello");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"fresh.txt"});
}

TEST_F(TextFileAccessTest, ExclusiveNeverReplacesAnything) {
    const fs::path existing = dir / "existing.txt";
    put(existing, "keep me");
    // The message is the path as given, then the system's text for EEXIST.
    EXPECT_EQ(fileErrorOf([&] { TextFileAccess::write("new", existing, {.mustBeNew = true}); }),
              existing.string() + ": File exists");
    EXPECT_EQ(contents(existing), "keep me");

    // A dangling link is something at the path as well, and must not lead the new file elsewhere.
    const fs::path link = dir / "link.txt";
    // The link points at a name that does not exist.
    ASSERT_EQ(::symlink("elsewhere.txt", link.c_str()), 0);
    EXPECT_EQ(fileErrorOf([&] { TextFileAccess::write("new", link, {.mustBeNew = true}); }),
              link.string() + ": File exists");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"existing.txt", "link.txt"}));

    const fs::path free = dir / "free.txt";
    // With nothing at the path, mustBeNew creates the file normally.
    TextFileAccess::write("created", free, {.mustBeNew = true});
    EXPECT_EQ(contents(free), "created");
}

TEST_F(TextFileAccessTest, ErrorsNameTheUserPathWithTheSystemDescription) {
    const fs::path missing = dir / "missing.txt";
    const fs::path folder = dir / "folder";
    const fs::path inMissingFolder = dir / "nowhere" / "file.txt";
    const fs::path fifo = dir / "fifo";
    fs::create_directory(folder);
    // A FIFO never ends and must not be swapped for a regular file: refused, without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    struct Case {
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {[&] { TextFileAccess::read(missing); }, missing.string() + ": No such file or directory"},
        {[&] { TextFileAccess::read(folder); }, folder.string() + ": Is a directory"},
        {[&] { TextFileAccess::read(""); }, ": No such file or directory"},
        {[&] { TextFileAccess::write("x", folder); }, folder.string() + ": Is a directory"},
        {[&] { TextFileAccess::write("x", inMissingFolder); },
         inMissingFolder.string() + ": No such file or directory"},
        {[&] { TextFileAccess::read(fifo); }, fifo.string() + ": Operation not supported"},
        {[&] { TextFileAccess::write("x", fifo); }, fifo.string() + ": Operation not supported"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileErrorOf(c.call), c.expected);
    // No failed call left anything behind: the FIFO is still a FIFO and the folder is empty.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"fifo", "folder"}));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(entries(folder).empty());
}

// A file size limit makes the write of the temporary file fail halfway, like a full disk.
TEST_F(TextFileAccessTest, FailedWriteLeavesTheTargetAndFolderAsTheyWere) {
    const fs::path file = dir / "doc.txt";
    const fs::path fresh = dir / "fresh.txt";
    put(file, "old");
    // 64 KiB, far past the 4096-byte limit set below.
    const Bytes big(64 * 1024, 'x');

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test
    // process.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    // Only the soft limit is lowered, so restoring the saved values afterwards is allowed.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string replacing = fileErrorOf([&] { TextFileAccess::write(big, file, {.unchangedSince = Sha256::hex("old")}); });
    const std::string creating = fileErrorOf([&] { TextFileAccess::write(big, fresh); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    // Both failures name the target path, not the temporary file that hit the limit.
    EXPECT_EQ(replacing, file.string() + ": File too large");
    EXPECT_EQ(creating, fresh.string() + ": File too large");
    EXPECT_EQ(contents(file), "old");
    // fresh.txt was never created and no temporary file remains.
    EXPECT_EQ(entries(dir), std::vector<std::string>{"doc.txt"});
}

TEST_F(TextFileAccessTest, SavingThroughASymbolicLinkKeepsTheLink) {
    const fs::path real = dir / "real.txt";
    const fs::path link = dir / "sub" / "link.txt";
    fs::create_directory(dir / "sub");
    put(real, "old");
    // Relative to the link's own folder, not the working directory.
    ASSERT_EQ(::symlink("../real.txt", link.c_str()), 0);

    TextFileAccess::write("new", link, {.unchangedSince = Sha256::hex("old")});

    // The link stays a link with its relative target text unchanged, and the write went to the
    // file it points at.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../real.txt");
    EXPECT_EQ(contents(real), "new");
    EXPECT_EQ(TextFileAccess::read(link), "new");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"real.txt", "sub"}));
    EXPECT_EQ(entries(dir / "sub"), std::vector<std::string>{"link.txt"});
}

// The hidden temporary name is longer than the file's own; a name near the limit still saves.
TEST_F(TextFileAccessTest, SavesAFileWhoseNameIsNearTheLengthLimit) {
    std::string name;
    // 127 two-byte sequences make a 254-byte name.
    for (int i = 0; i < 127; ++i)
        name += "\xC3\xA9";
    const fs::path file = dir / name;
    put(file, "old");

    TextFileAccess::write("new", file, {.unchangedSince = Sha256::hex("old")});
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(entries(dir), std::vector<std::string>{name});
}

TEST_F(TextFileAccessTest, ReadReturnsTheBytesWritten) {
    const fs::path file = dir / "bytes.bin";
    Bytes large(1 << 20, '\0');
    // A byte pattern that repeats every 251 bytes, so a dropped or shifted block shows up.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31 % 251);
    // Empty input, bytes that text handling might alter (NUL, CR LF, 0xFF), and a 1 MiB file; each
    // write replaces the last with no digest check.
    for (const Bytes& bytes : {Bytes(), Bytes("a\0b\r\n\xFF", 6), large}) {
        TextFileAccess::write(bytes, file);
        EXPECT_EQ(TextFileAccess::read(file), bytes);
    }
}

// True while the thread `tid` of this process sleeps (as a call waiting for a lock does between
// its attempts).
bool sleeping(pid_t tid) {
    // The first field of this file is the number of the system call the thread is blocked in; a
    // thread that is running shows a word instead.
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string call;
    status >> call;
    return call == std::to_string(SYS_nanosleep) || call == std::to_string(SYS_clock_nanosleep);
}

// Holds the lock of `file` (holding "v1") while `call` runs on another thread; once the call
// waits for the lock, replaces the file by one holding "v2" and lets go. True if the call waited.
bool replaceWhileLocked(const fs::path& file, const std::function<void()>& call) {
    put(file, "v1");
    // A separate open has its own flock lock, so it conflicts with the call's lock even inside
    // this process.
    const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(held, 0);
    EXPECT_EQ(::flock(held, LOCK_EX), 0);

    // Atomic because the caller thread sets it while this thread polls it.
    std::atomic<pid_t> callerId = 0;
    std::thread caller([&] {
        callerId = ::gettid();
        call();
    });
    // If the call never seems to sleep within 20 seconds the loop gives up and the helper returns
    // false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool waiting = false;
    while (!(waiting = callerId != 0 && sleeping(callerId)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    const fs::path other = file.parent_path() / "other.tmp";
    put(other, "v2");
    // rename puts a new file under the name; the lock stays on the old file, which the waiting
    // call opened first.
    fs::rename(other, file);
    ::close(held);
    caller.join();
    return waiting;
}

// Two writers: while one holds the lock it replaces the file; the other, which waited for the
// lock on the file that is now gone, must compare against the replacement, not the old file.
TEST_F(TextFileAccessTest, WaitingWriterChecksTheFileThatReplacedTheLockedOne) {
    const fs::path file = dir / "shared.txt";
    // Stays empty if the writer never got to run, which the check below tells apart from false.
    std::optional<bool> refused;
    ASSERT_TRUE(replaceWhileLocked(file, [&] {
        refused = throwsDiskChanged([&] { TextFileAccess::write("mine", file, {.unchangedSince = Sha256::hex("v1")}); });
    })) << "the writer never waited for the lock";
    EXPECT_EQ(refused, true);
    // The replacement is kept, not overwritten.
    EXPECT_EQ(contents(file), "v2");
}

// A reader that waited while a writer replaced the file gets the new bytes, not the swapped-out ones.
TEST_F(TextFileAccessTest, WaitingReaderReadsTheFileThatReplacedTheLockedOne) {
    const fs::path file = dir / "shared.txt";
    Bytes read;
    ASSERT_TRUE(replaceWhileLocked(file, [&] {
        // An error becomes the read result, so a failure shows its message in place of the bytes.
        try {
            read = TextFileAccess::read(file);
        } catch (const std::exception& e) {
            read = e.what();
        }
    }))
        << "the reader never waited for the lock";
    EXPECT_EQ(read, "v2");
}

// A child saves two different contents in turn and is killed at random moments; whatever moment
// it dies in, the file holds one of them completely.
TEST_F(TextFileAccessTest, KilledSaveLeavesTheOldOrTheNewContents) {
    const fs::path file = dir / "crash.txt";
    // The two contents differ in byte and length, so any mix or truncation of them is caught.
    const Bytes a(256 * 1024, 'A');
    const Bytes b(300 * 1024, 'B');
    put(file, a);

    // The seed is traced so that a failing run can be repeated.
    const auto seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Kills land anywhere from at once up to 3 ms into the child's saves.
    std::uniform_int_distribution<long> delayNs(0, 3'000'000);

    for (int kill = 0; kill < 200; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child alternates contents forever, each write checked against the bytes it just
        // wrote; any exception ends it with status 1, which the parent reports as a failure of its
        // own.
        if (child == 0) {
            try {
                Bytes current = TextFileAccess::read(file);
                for (;;) {
                    const Bytes& next = current == a ? b : a;
                    TextFileAccess::write(next, file, {.unchangedSince = Sha256::hex(current)});
                    current = next;
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        const timespec delay{0, delayNs(random)};
        ::nanosleep(&delay, nullptr);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed on its own";

        // Whatever moment the kill hit, the file holds all of one content.
        const Bytes now = TextFileAccess::read(file);
        ASSERT_TRUE(now == a || now == b) << "after kill " << kill << " the file holds " << now.size() << " bytes";
    }
    // Only hidden temporary files of killed saves may remain beside it, named so that they are
    // known for what they are; a day later they are cleared away.
    for (const auto& name : entries(dir))
        EXPECT_TRUE(name == "crash.txt" || TextFileAccess::isTemporaryName(name)) << name;
    // Temporary files just left are younger than a day, so none goes yet.
    EXPECT_EQ(TextFileAccess::removeStaleTemporaryFiles(dir, std::chrono::system_clock::now()), 0u);
    // 25 hours later every one of them is stale and removed.
    TextFileAccess::removeStaleTemporaryFiles(dir, std::chrono::system_clock::now() + std::chrono::hours(25));
    EXPECT_EQ(entries(dir), std::vector<std::string>{"crash.txt"});
}

// Clearing away what killed saves left touches nothing else, however alike it looks.
TEST_F(TextFileAccessTest, OnlyOldTemporaryFilesOfSavesAreRemoved) {
    // Only stale matches every rule: hidden, a target name, the save marker, exactly twelve
    // letters or digits, a regular file, and old.
    const std::string stale = ".notes.txt.quorvel-save-Ab3dEf6hIj9k";
    const std::string fresh = ".notes.txt.quorvel-save-Zz0123456789";
    const std::vector<std::string> kept{
        fresh,
        "notes.txt",
        "notes.txt.quorvel-save-Ab3dEf6hIj9k",  // not hidden
        ".notes.txt.quorvel-save-Ab3dEf6hIj9",   // one letter short
        ".notes.txt.quorvel-save-Ab3dEf6hIj9k~", // something after it
        ".notes.txt.quorvel-save-Ab3dEf6h-j9k",  // not a letter or digit
        ".notes.txt.other-save-Ab3dEf6hIj9k",
        ".quorvel-save-Ab3dEf6hIj9k",            // no target name
        ".dir.quorvel-save-Ab3dEf6hIj9k",        // a folder
        ".link.quorvel-save-Ab3dEf6hIj9k",       // a symbolic link
    };
    // fresh is kept[0]; the folder and the link are made below.
    for (const std::string& name : {stale, fresh, kept[1], kept[2], kept[3], kept[4], kept[5], kept[6], kept[7]})
        put(dir / name, "x");
    fs::create_directory(dir / kept[8]);
    fs::create_symlink(dir / "notes.txt", dir / kept[9]);
    const auto now = std::chrono::system_clock::now();
    const auto twoDaysAgo = std::chrono::system_clock::to_time_t(now - std::chrono::hours(48));
    // All but fresh are made two days old, so fresh is kept by its age alone.
    for (const std::string& name : {stale, kept[2], kept[3], kept[4], kept[5], kept[6], kept[7], kept[8], kept[9]}) {
        const timespec times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
        // AT_SYMLINK_NOFOLLOW dates the link itself, not the file it points at.
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    }

    EXPECT_TRUE(TextFileAccess::isTemporaryName(stale));
    EXPECT_EQ(TextFileAccess::removeStaleTemporaryFiles(dir, now), 1u);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir), expected);
    // A folder that does not exist removes nothing rather than throwing.
    EXPECT_EQ(TextFileAccess::removeStaleTemporaryFiles(dir / "missing", now), 0u);
}

} // namespace

TEST_F(TextFileAccessTest, AFileLockedElsewhereFailsAfterABoundedWaitAndStaysAsItIs) {
    const fs::path file = dir / "held.txt";
    put(file, "held");
    // Another open of the file: its lock conflicts with ours as another program's would.
    const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // The expected message: the path, then the system's text for EWOULDBLOCK.
    const std::string busy = file.string() + ": " + std::strerror(EWOULDBLOCK);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(fileErrorOf([&] { TextFileAccess::read(file); }), busy);
    EXPECT_EQ(fileErrorOf([&] { TextFileAccess::write("new", file, {.unchangedSince = Sha256::hex("held")}); }), busy);
    // Both calls together must give up well within two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ::close(holder);
    // Neither failed call touched the file, and it reads normally once the lock is gone.
    EXPECT_EQ(contents(file), "held");
    EXPECT_EQ(TextFileAccess::read(file), "held");
}

TEST_F(TextFileAccessTest, RefusingLinksKeepsReadsAndWritesOffALinkThatAppearedAnywhereOnThePath) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside / "sub");
    put(outside / "sub" / "file.txt", "canary");
    struct Case {
        const char* name;
        fs::path swapped; // replaced by a link to its counterpart outside
        // Target is the counterpart that the link at swapped points to.
        fs::path target;
    };
    const Case cases[] = {
        {"the file itself", dir / "vault" / "sub" / "file.txt", outside / "sub" / "file.txt"},
        {"a folder on the way", dir / "vault" / "sub", outside / "sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "vault");
        fs::create_directories(dir / "vault" / "sub");
        const fs::path file = dir / "vault" / "sub" / "file.txt";
        put(file, "inside");
        EXPECT_FALSE(TextFileAccess::hasLinks(file));
        EXPECT_EQ(TextFileAccess::read(file, TextFileAccess::Links::refuse), "inside");

        // Replaces either the file or a folder above it by a link leading outside the vault.
        fs::remove_all(c.swapped);
        fs::create_symlink(c.target, c.swapped);
        EXPECT_TRUE(TextFileAccess::hasLinks(file));
        // With links refused, the read, the checked write and the unchecked write all fail with
        // ELOOP.
        const std::string looped = file.string() + ": " + std::strerror(ELOOP);
        EXPECT_EQ(fileErrorOf([&] { TextFileAccess::read(file, TextFileAccess::Links::refuse); }), looped);
        EXPECT_EQ(fileErrorOf([&] {
                      TextFileAccess::write("x", file,
                                            {.unchangedSince = Sha256::hex("inside"), .links = TextFileAccess::Links::refuse});
                  }),
                  looped);
        EXPECT_EQ(fileErrorOf([&] { TextFileAccess::write("x", file, {.links = TextFileAccess::Links::refuse}); }),
                  looped);
        // Nothing reached the file outside.
        EXPECT_EQ(contents(outside / "sub" / "file.txt"), "canary");
        // Following links is still what a caller gets by default.
        EXPECT_EQ(TextFileAccess::read(file), "canary");
    }
}

// Opening a file for editing reads and decodes it in one pass: the text, format and failure are
// those of reading the bytes and decoding them, the digest that of the bytes, for files small
// enough for one thread and large enough for all of them.
TEST_F(TextFileAccessTest, DecodedFileHoldsWhatReadAndDecodeGiveWithTheDigestOfTheBytes) {
    // Over five million bytes, so the read and decode are split across threads.
    std::string large = "\xEF\xBB\xBF";
    for (int line = 0; large.size() < 5'000'000; ++line)
        large += "line " + std::to_string(line) + " caf\xC3\xA9 \xF0\x9F\x98\x80\r\n";
    // An empty file, a short one, a small one with NUL bytes, the large one, the large one plus a
    // newline, and the large one with a stray 0xFF byte in its middle.
    const std::string files[] = {
        "", "a\nb", std::string("\xFF\xFE" "a\0\r\0\n\0", 8), large,
        large + "\n", large.substr(0, large.size() / 2) + "\xFF" + large.substr(large.size() / 2),
    };
    const fs::path file = dir / "file.txt";
    for (const std::string& bytes : files) {
        put(file, bytes);
        std::optional<TextFileFormat::Decoded> expected;
        std::optional<TextFileError::Case> failure;
        try {
            // The reference: read the bytes, then decode them, noting the error case if decoding
            // fails.
            expected = TextFileFormat::decode(TextFileAccess::read(file));
        } catch (const TextFileError& e) {
            failure = e.errorCase();
        }
        try {
            const DecodedFile decoded = DecodedFile::read(file);
            // A success here is valid only if the reference decoded too; if this throws while the
            // reference did not, failure is nullopt and the case comparison fails.
            ASSERT_TRUE(expected) << bytes.size();
            EXPECT_EQ(decoded.text.text(), expected->text) << bytes.size();
            EXPECT_EQ(decoded.format, expected->format) << bytes.size();
            // The digest is of the raw bytes, not of the decoded text.
            Sha256 digest;
            digest.update(bytes);
            EXPECT_EQ(decoded.digest, digest.digest()) << bytes.size();
        } catch (const TextFileError& e) {
            EXPECT_EQ(e.errorCase(), failure) << bytes.size();
        }
    }
}

// Paths that cannot be read fail with the error a plain read gives them, refused links included.
TEST_F(TextFileAccessTest, DecodedFileFailsAsReadingTheBytesFails) {
    const fs::path file = dir / "file.txt";
    put(file, "text");
    fs::create_directory(dir / "folder");
    fs::create_symlink(file, dir / "link.txt");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    using Links = TextFileAccess::Links;
    const std::pair<fs::path, Links> cases[] = {
        {dir / "missing.txt", Links::follow}, {dir / "folder", Links::follow}, {dir / "fifo", Links::follow},
        {dir / "link.txt", Links::refuse},    {"", Links::follow},
    };
    for (const auto& [path, links] : cases) {
        // The message a plain read gives, which must be a FileSystemError.
        const std::string expected = fileErrorOf([&] { TextFileAccess::read(path, links); });
        EXPECT_NE(expected, "(no FileSystemError)") << path;
        EXPECT_EQ(fileErrorOf([&] { DecodedFile::read(path, links); }), expected) << path;
    }
    // By default the link is followed and its file decoded.
    EXPECT_EQ(DecodedFile::read(dir / "link.txt").text.text(), u"text");
}
