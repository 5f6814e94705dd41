// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the editor's own agent-setup code the way the settings page does, with its panels answered
// from the command line, so the end-to-end tests use exactly the files it writes:
//   quorvel_setup_helper save-project FOLDER EXECUTABLE
//   quorvel_setup_helper export-extension EXECUTABLE ENDPOINT DESTINATION
#include "app/integrations/QuorvelMCPDesktopSetup.h"
#include "app/platform/ResourceLocator.h"

#include "TestSupport.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <string>

using namespace quorvel;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // With no arguments the verb is empty, which falls through to the usage message.
    const std::string verb = argc > 1 ? argv[1] : "";
    test::ScriptedDialogs dialogs;
    // Exit codes: 0 prints the message, 1 covers any std::exception including a cancel, and 2
    // reports bad usage.
    try {
        std::optional<QString> message;
        if (verb == "save-project" && argc == 4) {
            // The scripted dialogs answer the folder chooser with the folder given on the command
            // line.
            dialogs.chosenFolders = {std::filesystem::path(argv[2])};
            // The executable link is resolved and then turned into the command string that the
            // configuration embeds.
            const std::string command =
                ResourceLocator::utf8Command(ResourceLocator::resolveExecutableLink(argv[3]));
            const std::optional<std::string> configuration = QuorvelMCPDesktopSetup::projectConfiguration(command);
            // If no configuration comes back, the helper exits with 1 and this message on stderr.
            if (!configuration) throw std::runtime_error("no launch command");
            message = QuorvelMCPDesktopSetup::saveProject(
                *configuration, {dialogs, nullptr, ResourceLocator({}), [](const std::filesystem::path&) {}});
        } else if (verb == "export-extension" && argc == 5) {
            // The scripted save panel answers with the destination argument.
            dialogs.destinations = {std::filesystem::path(argv[4])};
            // Resources are looked up beside the executable named on the command line.
            QuorvelMCPDesktopSetup::Environment environment{dialogs, nullptr,
                                                            ResourceLocator::besideExecutable(argv[2]),
                                                            [](const std::filesystem::path&) {}};
            message = QuorvelMCPDesktopSetup::saveClaudeExtension(QString::fromUtf8(argv[3]), environment);
        } else {
            std::fputs("usage: quorvel_setup_helper save-project FOLDER EXECUTABLE | "
                       "export-extension EXECUTABLE ENDPOINT DESTINATION\n",
                       stderr);
            return 2;
        }
        // An empty optional is reported as a cancel, with exit code 1.
        if (!message) throw std::runtime_error("cancelled");
        // On success the message goes to stdout, where the tests read it.
        std::puts(message->toStdString().c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
