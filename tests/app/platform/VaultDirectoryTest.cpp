// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent/VaultPath.h"
#include "app/platform/VaultDirectory.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Removes what one test put into a trash folder, and the folder when nothing else is left there.
void removeFromTrash(const fs::path& trash, const std::string& stem) {
    std::error_code ignored;
    for (const char* part : {"files", "info"}) {
        for (const auto& entry : fs::directory_iterator(trash / part, ignored))
            if (entry.path().filename().string().rfind(stem, 0) == 0) fs::remove(entry.path(), ignored);
        fs::remove(trash / part, ignored);
    }
    fs::remove(trash, ignored);
}

// A vault on another file system than the home Trash: its items go to that file system's own
// trash, by a rename from the folder that was checked, never by path. A thread keeps swapping the
// vault's folder for a link to an outside folder holding a file of the same name.
TEST(VaultDirectory, TrashOnAnotherFileSystemNeverTakesAFileFromOutside) {
    const fs::path home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    fs::create_directories(home);
    struct stat homeStatus {}, shmStatus {};
    if (::stat(home.c_str(), &homeStatus) != 0 || ::stat("/dev/shm", &shmStatus) != 0 ||
        homeStatus.st_dev == shmStatus.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs /dev/shm as a second, writable file system";
    QTemporaryDir base(QStringLiteral("/dev/shm/quorvel-trash-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    const fs::path vault = fs::path(base.path().toStdString()) / "vault";
    const fs::path outside = fs::path(base.path().toStdString()) / "outside";
    fs::create_directories(vault / "sub");
    fs::create_directories(outside / "sub");
    const std::string stem = "quorvel-" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
    const std::string name = stem + ".txt";
    std::ofstream(outside / "sub" / name) << "outside";
    // The vault's own folder, whatever name it has while the swapper runs.
    const int sub = ::open((vault / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(sub, 0);

    // The folder and a link to the outside one trade places, each swap one atomic step.
    fs::create_directory_symlink(outside / "sub", vault / "link");
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        while (!stop)
            ::syscall(SYS_renameat2, AT_FDCWD, (vault / "sub").c_str(), AT_FDCWD, (vault / "link").c_str(),
                      RENAME_EXCHANGE);
    });
    int trashed = 0;
    for (int i = 0; i < 2000 && fs::exists(outside / "sub" / name); ++i) {
        const int file = ::openat(sub, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file >= 0) {
            (void)!::write(file, "inside", 6);
            ::close(file);
        }
        try {
            const VaultPath path = VaultPath::resolve("sub/" + name, vault, VaultPath::Expect::existingFile);
            path.folder.trash(path.name, path.url);
            ++trashed;
        } catch (const std::exception&) {
            // Refused while the link was in place: nothing moved.
        }
    }
    stop = true;
    swapper.join();
    ::close(sub);

    const fs::path trash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
    const bool inTrash = fs::exists(trash / "files" / name);
    EXPECT_EQ(contents(outside / "sub" / name), "outside");
    EXPECT_GT(trashed, 0);
    EXPECT_TRUE(inTrash);
    if (inTrash) {
        EXPECT_EQ(contents(trash / "files" / name), "inside");
    }
    removeFromTrash(trash, stem);
}

} // namespace
} // namespace quorvel
