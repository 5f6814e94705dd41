// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/QuorvelMain.h"

#include "app/editor/Dialogs.h"
#include "app/editor/QuorvelApplication.h"
#include "app/platform/TerminationSignals.h"
#include "app/settings/UserDefaults.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace quorvel::QuorvelMain {

namespace {

// What the bridge writes when it cannot reach an editor; the bridge itself comes later, and
// until then every start in bridge mode ends this way.
constexpr std::string_view bridgeFailureText =
    "Open Quorvel, enable MCP access in Settings \u2192 Integrations \u2192 MCP, and restart this server in your "
    "agent. If macOS asks, approve Quorvel\u2019s existing Keychain access.\n";

int runStdioBridge() {
    std::fwrite(bridgeFailureText.data(), 1, bridgeFailureText.size(), stderr);
    std::fflush(stderr);
    return 1;
}

int runEditor(int argc, char** argv) {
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
    if (isStdioBridgeMode(arguments)) return runStdioBridge();
    return runEditor(argc, argv);
}

} // namespace quorvel::QuorvelMain
