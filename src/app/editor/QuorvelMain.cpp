// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/QuorvelMain.h"

#include "app/agent/QuorvelMCPStdioBridge.h"
#include "app/editor/Dialogs.h"
#include "app/editor/QuorvelApplication.h"
#include "app/platform/TerminationSignals.h"
#include "app/settings/UserDefaults.h"
#include "app/workspace/MarkdownPreviewPage.h"

#include <QApplication>

#include <algorithm>
#include <filesystem>

namespace quorvel::QuorvelMain {

namespace {

int runEditor(int argc, char** argv) {
    registerMarkdownPreviewScheme();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setOrganizationName(QStringLiteral("Zelvani"));
    QApplication::setDesktopFileName(QStringLiteral("com.zelvani.Quorvel"));
    // The editor keeps running without windows; it quits only when asked to.
    QApplication::setQuitOnLastWindowClosed(false);

    UserDefaults defaults;
    QtDialogs dialogs;
    QuorvelApplication controller(defaults, dialogs);
    TerminationSignals::install([] { QApplication::quit(); });

    // File paths on the command line arrive as if the desktop had asked to open them.
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
    QMetaObject::invokeMethod(&controller, [&controller, files] { controller.finishLaunching(files); }, Qt::QueuedConnection);
    return application.exec();
}

} // namespace

bool isStdioBridgeMode(const std::vector<std::string_view>& arguments) {
    return std::find(arguments.begin(), arguments.end(), stdioBridgeArgument) != arguments.end();
}

int run(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv, argv + argc);
    if (isStdioBridgeMode(arguments)) return QuorvelMCPStdioBridge::run();
    return runEditor(argc, argv);
}

} // namespace quorvel::QuorvelMain
