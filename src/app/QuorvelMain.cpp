// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuorvelMain.h"

#include "app/QuorvelEditor.h"
#include "app/agent/QuorvelMCPStdioBridge.h"
#include "app/editor/QuorvelApplication.h"
#include "app/platform/Dialogs.h"
#include "app/platform/InstanceServer.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/TerminationSignals.h"
#include "app/settings/UserDefaults.h"
#include "app/workspace/MarkdownPreviewPage.h"
#include "app/workspace/QuorvelIcons.h"
#include "QuorvelVersion.h"

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

namespace quorvel::QuorvelMain {

namespace {

// Long enough for a running editor that is still starting on a busy machine to answer.
constexpr std::chrono::seconds handOverPatience{60};

// The file names as the later launch's own folder makes them absolute; the bytes stay as given.
std::vector<std::string> absolutePaths(const std::vector<std::string>& files) {
    std::vector<std::string> paths;
    for (const std::string& file : files) {
        // Empty names are skipped, so they neither open anything nor reach another running editor.
        if (file.empty()) continue;
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(file, error);
        // When the name cannot be made absolute it is kept as given rather than dropped.
        paths.push_back(error ? file : absolute.native());
    }
    return paths;
}

int runEditor(int argc, char** argv, const std::vector<std::string>& files) {
    const std::vector<std::string> paths = absolutePaths(files);
    SingleInstance::Claim claim;
    // When SingleInstance::folder() gives nothing, the claim stays default-constructed; otherwise
    // a running editor may take the files within handOverPatience.
    if (const auto folder = SingleInstance::folder()) claim = SingleInstance::claim(*folder, paths, handOverPatience);
    // A running editor took the files, so this launch exits with success and opens no window.
    if (claim.outcome == SingleInstance::Outcome::handedOver) return 0;
    if (claim.outcome == SingleInstance::Outcome::failed) {
        std::cerr << claim.message << '\n';
        return 1;
    }

    // Qt reads options of its own from the arguments; file names are never offered to it.
    int qtArgc = std::min(argc, 1);
    registerMarkdownPreviewScheme();
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setOrganizationName(QStringLiteral("Zelvani"));
    QApplication::setDesktopFileName(QStringLiteral("com.zelvani.Quorvel"));
    // Desktops without the installed desktop entry (a build tree, a bare X server) still show it.
    QApplication::setWindowIcon(QuorvelIcons::application());
    // The editor keeps running without windows; it quits only when asked to.
    QApplication::setQuitOnLastWindowClosed(false);

    UserDefaults defaults;
    QtDialogs dialogs;
    // Built after defaults and dialogs, so it is destroyed before both when runEditor returns.
    QuorvelEditor editor(defaults, dialogs);
    QuorvelApplication& controller = editor.application();
    // A termination signal ends the loop through quit(), so exec() returns and the teardown below
    // still runs.
    TerminationSignals::install([] { QApplication::quit(); });

    std::unique_ptr<InstanceServer> server;
    std::vector<std::filesystem::path> launchFiles(paths.begin(), paths.end());
    // File paths on the command line arrive as if the desktop had asked to open them; later
    // launches' requests only once launching has finished.
    QMetaObject::invokeMethod(
        &controller,
        [&] {
            controller.finishLaunching(launchFiles);
            if (claim.outcome != SingleInstance::Outcome::listening) return;
            // The listener is moved out of the claim; the callback keeps a reference to the
            // controller, which lives until runEditor returns.
            server = std::make_unique<InstanceServer>(std::move(claim.listener), claim.socketPath,
                                                      [&controller](const std::vector<std::string>& requested) {
                                                          controller.openRequested(std::vector<std::filesystem::path>(requested.begin(), requested.end()));
                                                      });
        },
        Qt::QueuedConnection);
    const int status = application.exec();
    // The server is stopped as soon as the loop ends, while the controller its callback reaches is
    // still alive.
    server.reset();
    return status;
}

} // namespace

bool isStdioBridgeMode(const std::vector<std::string_view>& arguments) {
    return std::find(arguments.begin(), arguments.end(), stdioBridgeArgument) != arguments.end();
}

// A single pass: an unknown option stops it at once with refuse, while --help and --version are
// only noted. Help outranks version whatever their order, so "--version a --help" gives help.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    bool help = false;
    bool version = false;
    for (std::string_view argument : arguments) {
        // Empty arguments and everything after "--" are files, so "-- --help" names a file called
        // --help; a lone "-" is an unknown option.
        if (optionsEnded || argument.empty() || argument.front() != '-') {
            line.files.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else {
            line.action = CommandLine::Action::refuse;
            line.refusedOption = argument;
            return line;
        }
    }
    // Help and version are only chosen after the whole list is read, so a later unknown option
    // still refuses.
    if (help)
        line.action = CommandLine::Action::help;
    else if (version)
        line.action = CommandLine::Action::version;
    return line;
}

std::string usage() {
    return "Usage: quorvel [--] [FILE...]\n"
           "       quorvel --mcp-stdio\n"
           "\n"
           "Opens each FILE as a tab of the running editor, starting the editor when none runs.\n"
           "\n"
           "  --mcp-stdio  serve MCP on standard input and output for an agent, through the running editor\n"
           "  --help       show this help and exit\n"
           "  --version    show the version and exit\n"
           "  --           take every later argument as a file name\n";
}

std::string versionText() { return std::string("quorvel ") + QuorvelVersion::text + "\n"; }

int run(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv, argv + argc);
    // The bridge check sees every argument, so "quorvel -- --mcp-stdio" still becomes the bridge.
    if (isStdioBridgeMode(arguments)) return QuorvelMCPStdioBridge::run();
    // The program path is dropped before parsing; min keeps an argc of 0 from skipping past the
    // end.
    const CommandLine line = parseCommandLine({arguments.begin() + std::min<std::ptrdiff_t>(argc, 1), arguments.end()});
    switch (line.action) {
    case CommandLine::Action::help:
        std::cout << usage() << std::flush;
        return 0;
    case CommandLine::Action::version:
        std::cout << versionText() << std::flush;
        return 0;
    case CommandLine::Action::refuse:
        std::cerr << "quorvel: unknown option '" << line.refusedOption << "' (see quorvel --help)\n";
        // Status 2 for an unknown option; help and version exit with 0.
        return 2;
    case CommandLine::Action::edit:
        break;
    }
    // Only the edit action gets here, with the file names as typed; runEditor makes them absolute.
    return runEditor(argc, argv, line.files);
}

} // namespace quorvel::QuorvelMain
