// SPDX-License-Identifier: GPL-3.0-or-later
// The main thread's share of a window whose sidebar holds a large vault, for bench/workspace.sh
// (processor time of the main thread, so that a busy machine does not inflate it):
//   WorkspaceBench TREE [refreshes=N]
// prints one line: items, the time to apply the first scan to the sidebar, to expand every
// folder, show the window and paint it, and the median and longest time to apply a refresh that
// added one file (including the repaint that follows). Needs quorvel_app (Qt), offscreen.

#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/platform/Dialogs.h"
#include "app/settings/UserDefaults.h"
#include "app/vaults/FolderVault.h"
#include "app/workspace/SidebarModel.h"
#include "app/workspace/SidebarView.h"
#include "app/workspace/WorkspaceView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

// Processor time of this thread: what the main thread spends, whatever else the machine runs.
qint64 threadNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class ThreadTimer {
public:
    void start() { started_ = threadNanoseconds(); }
    void invalidate() { started_ = -1; }
    bool isValid() const { return started_ >= 0; }
    qint64 nsecsElapsed() const { return threadNanoseconds() - started_; }

private:
    qint64 started_ = -1;
};

int countRows(const QAbstractItemModel& model, const QModelIndex& parent) {
    int rows = model.rowCount(parent);
    int total = rows;
    for (int row = 0; row < rows; ++row) total += countRows(model, model.index(row, 0, parent));
    return total;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: WorkspaceBench TREE [refreshes=N]\n");
        return 2;
    }
    const fs::path tree = argv[1];
    int refreshes = 9;
    if (argc > 2 && std::strncmp(argv[2], "refreshes=", 10) == 0) refreshes = std::atoi(argv[2] + 10);

    QTemporaryDir settings;
    UserDefaults defaults(settings.filePath(QStringLiteral("Quorvel.conf")));
    QtDialogs dialogs;
    QuorvelApplication app(defaults, dialogs);
    EditorWindow* window = app.newWindow({});
    window->hide();
    SidebarView& view = *window->workspace()->sidebar();

    // Timed from the moment the vault hands its new tree out until it says it is done: the
    // sidebar's model applies the change in between, on this thread.
    ThreadTimer span;
    qint64 lastSpan = 0;
    qint64 lastApply = 0;
    bool painted = true;
    auto* vault = new FolderVault(tree, {});
    QObject::connect(vault, &FolderVault::entriesChanged, [&] { span.start(); });
    QObject::connect(vault, &FolderVault::scanned, [&] {
        if (!span.isValid()) return;
        lastApply = span.nsecsElapsed();
        if (!painted) window->grab(); // the view lays out and paints what changed
        lastSpan = span.nsecsElapsed();
        span.invalidate();
    });
    window->documents().addVault(vault);
    if (!waitFor([&] { return lastSpan != 0; })) return 1;
    const double applyMs = lastSpan / 1e6;

    ThreadTimer show;
    show.start();
    view.expandAll();
    window->show();
    window->grab();
    const double showMs = show.nsecsElapsed() / 1e6;
    const int rows = countRows(view.sidebarModel(), view.sidebarModel().foldersSection());

    painted = false;
    std::vector<double> times;
    std::vector<double> applies;
    for (int i = 0; i < refreshes; ++i) {
        lastSpan = 0;
        const fs::path added = tree / "Folder 3" / ("added-" + std::to_string(i) + ".txt");
        std::ofstream(added) << "new\n";
        if (!waitFor([&] {
                return lastSpan != 0 && view.sidebarModel().indexOf(vault, added).isValid();
            }))
            return 1;
        times.push_back(lastSpan / 1e6);
        applies.push_back(lastApply / 1e6);
        fs::remove(added);
        lastSpan = 0;
        if (!waitFor([&] { return lastSpan != 0 && !view.sidebarModel().indexOf(vault, added).isValid(); })) return 1;
    }
    std::sort(times.begin(), times.end());
    std::sort(applies.begin(), applies.end());
    std::printf("rows %d apply_ms %.2f show_ms %.2f refresh_median_ms %.2f refresh_max_ms %.2f refresh_model_median_ms %.2f\n",
                rows, applyMs, showMs, times[times.size() / 2], times.back(), applies[applies.size() / 2]);
    return 0;
}
