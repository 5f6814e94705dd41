// SPDX-License-Identifier: GPL-3.0-or-later
// Folder scans for bench/vault.sh to set against find(1), and the main thread's share of a vault.
//   VaultBench generate DIR ITEMS        a deterministic tree of ITEMS visible folders and files
//   VaultBench scan DIR [runs=N]         items listed, median wall and processor seconds of
//                                        FolderEntry::list
//   VaultBench scan-once DIR             one scan, for whole-process timing
//   VaultBench poll DIR POLLS            the main thread's processor time while a vault polls an
//                                        unchanged tree, against an idle loop of the same span
//   VaultBench storm DIR FILES           the longest stall while FILES files appear in a vault
// Needs quorvel_app (Qt).

#include "app/vaults/FinderColorLabel.h"
#include "app/vaults/FolderEntry.h"
#include "app/vaults/FolderVault.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using quorvel::FolderEntry;
using quorvel::FolderVault;

namespace {

std::size_t countItems(const std::vector<FolderEntry>& entries) {
    std::size_t count = entries.size();
    for (const auto& entry : entries)
        if (entry.children) count += countItems(*entry.children);
    return count;
}

// 20 top folders of 19 sub-folders, files spread over all of them, a few of them hidden or of
// types the scan skips, one in fifty colour-tagged; hidden items come on top of ITEMS (find skips
// them too).
int generate(const fs::path& root, long items) {
    static const char* const extensions[] = {"md", "txt", "swift", "json", "png", "zip", "log", "cpp", "yml", ""};
    std::vector<fs::path> folders;
    for (int top = 0; top < 20; ++top) {
        const fs::path folder = root / ("Folder " + std::to_string(top));
        folders.push_back(folder);
        for (int sub = 0; sub < 19; ++sub) folders.push_back(folder / ("part" + std::to_string(sub)));
    }
    for (const auto& folder : folders) fs::create_directories(folder);
    const long files = items - static_cast<long>(folders.size());
    for (long i = 0; i < files; ++i) {
        const fs::path& folder = folders[static_cast<std::size_t>(i) % folders.size()];
        const char* extension = extensions[i % std::size(extensions)];
        std::string name = "note " + std::to_string(i) + (*extension ? std::string(".") + extension : "");
        std::ofstream(folder / name) << "item " << i << '\n';
        if (i % 50 == 0) quorvel::FinderColorLabel::allCases()[static_cast<std::size_t>(i / 50) % 7].toggle(folder / name);
        if (i % 200 == 0) std::ofstream(folder / (".hidden" + std::to_string(i))) << "x";
    }
    return 0;
}

// Median wall and processor seconds: on a busy machine the processor time is the fairer figure.
std::pair<double, double> medianSecondsOfScan(const fs::path& root, int runs, std::size_t& listed) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        const auto entries = FolderEntry::list(root);
        cpu.push_back(static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        listed = countItems(entries);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The main thread's processor time during the last longestStallMs: on a busy machine it shows the
// main thread's own cost where a wall-clock stall also shows waiting for a processor.
double mainThreadCpuMs = 0;

// The longest gap between ticks of a 1 ms timer while `work` runs its course on the event loop.
double longestStallMs(const std::function<void(std::function<void()> done)>& work) {
    const double cpuStart = threadCpuMs();
    QTimer tick;
    tick.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    bool finished = false;
    work([&] { finished = true; });
    while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    mainThreadCpuMs = threadCpuMs() - cpuStart;
    return static_cast<double>(longest) / 1e6;
}

int poll(const fs::path& root, int polls) {
    using namespace std::chrono_literals;
    int changes = 0;
    int scans = 0;
    auto vault = std::make_unique<FolderVault>(root, [&](const fs::path&) { ++changes; },
                                               FolderVault::Timing{140ms, 50ms, 180ms});
    QObject::connect(vault.get(), &FolderVault::scanned, [&] { ++scans; });
    // The first scan stores the tree; only the later, unchanged ones are the poll's cost.
    while (scans < 1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double cpuStart = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    while (scans < polls + 1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double withVault = threadCpuMs() - cpuStart;
    const qint64 elapsed = wall.elapsed();
    vault.reset();
    QThreadPool::globalInstance()->waitForDone();
    // The same span of an idle event loop: what waiting itself costs.
    const double idleStart = threadCpuMs();
    bool finished = false;
    QTimer::singleShot(static_cast<int>(elapsed), [&] { finished = true; });
    while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double idle = threadCpuMs() - idleStart;
    std::printf("polls %d changes %d main_cpu_ms %.2f idle_cpu_ms %.2f per_poll_ms %.3f span_ms %lld\n", polls, changes,
                withVault, idle, (withVault - idle) / polls, static_cast<long long>(elapsed));
    return 0;
}

int storm(const fs::path& root, int files) {
    std::unique_ptr<FolderVault> vault;
    int scans = 0;
    int changes = 0;
    const fs::path target = root / "storm";
    fs::create_directories(target);
    std::thread writer;
    std::atomic<bool> written{false};
    const double stall = longestStallMs([&](std::function<void()> done) {
        vault = std::make_unique<FolderVault>(root, [&](const fs::path&) { ++changes; });
        QObject::connect(vault.get(), &FolderVault::scanned, [&, done] {
            if (++scans == 1) {
                writer = std::thread([&] {
                    for (int i = 0; i < files; ++i) std::ofstream(target / ("s" + std::to_string(i) + ".txt")) << i;
                    written = true;
                });
            } else if (written) {
                if (writer.joinable()) writer.join();
                // Done once a scan after the last file holds them all.
                const auto& entries = vault->entries();
                const auto found = std::find_if(entries.begin(), entries.end(),
                                                [&](const FolderEntry& e) { return e.url == target; });
                if (found != entries.end() && found->children->size() == static_cast<std::size_t>(files)) done();
            }
        });
    });
    std::printf("files %d scans %d changes %d longest_stall_ms %.2f main_cpu_ms %.1f\n", files, scans - 1, changes, stall,
                mainThreadCpuMs);
    vault.reset();
    QThreadPool::globalInstance()->waitForDone();
    fs::remove_all(target);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: VaultBench generate|scan|scan-once|poll|storm DIR [...]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path root = argv[2];
    if (mode == "generate" && argc >= 4) return generate(root, std::atol(argv[3]));
    if (mode == "scan-once") return FolderEntry::list(root).empty() ? 1 : 0;
    if (mode == "scan") {
        int runs = 7;
        if (argc >= 4 && std::strncmp(argv[3], "runs=", 5) == 0) runs = std::max(1, std::atoi(argv[3] + 5));
        std::size_t listed = 0;
        const auto [wall, cpu] = medianSecondsOfScan(root, runs, listed);
        std::printf("%zu %.6f %.6f\n", listed, wall, cpu);
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (mode == "poll" && argc >= 4) return poll(root, std::atoi(argv[3]));
    if (mode == "storm" && argc >= 4) return storm(root, std::atoi(argv[3]));
    std::fprintf(stderr, "VaultBench: unknown mode %s\n", mode.c_str());
    return 2;
}
