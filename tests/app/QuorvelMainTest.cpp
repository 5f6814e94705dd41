// SPDX-License-Identifier: GPL-3.0-or-later
// The entry's choice of run mode: the stdio bridge by its one exact argument; otherwise the
// editor's command line of files, the two options every command-line user tries first, and a
// refusal of anything else.
#include "app/QuorvelMain.h"

#include <QProcess>

#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace quorvel;
using Action = QuorvelMain::CommandLine::Action;

// The bridge argument matches anywhere in the list, including the first entry, but only byte for
// byte: case, a value suffix or a leading space all miss.
TEST(QuorvelMain, OnlyTheExactBridgeArgumentSelectsTheBridge) {
    const std::pair<std::vector<std::string_view>, bool> cases[] = {
        {{"quorvel"}, false},
        {{"quorvel", "--mcp-stdio"}, true},
        {{"quorvel", "notes.txt", "--mcp-stdio", "x"}, true},
        {{"--mcp-stdio"}, true},
        {{"quorvel", "--MCP-STDIO"}, false},
        {{"quorvel", "--mcp-stdio=1"}, false},
        {{"quorvel", "--mcp"}, false},
        {{"quorvel", " --mcp-stdio"}, false},
    };
    // A failure names the last argument of the case.
    for (const auto& [arguments, bridge] : cases)
        EXPECT_EQ(QuorvelMain::isStdioBridgeMode(arguments), bridge) << arguments.back();
}

// From these cases: --help wins over --version in either order and clears the files, --version
// keeps the files before it, "--" makes every later argument a file, an unknown option refuses
// even before --help, and "-h" and "-" are unknown.
TEST(QuorvelMain, CommandLines) {
    const struct {
        std::vector<std::string_view> arguments;
        Action action;
        std::vector<std::string> files;
        std::string refused;
    } cases[] = {
        {{}, Action::edit, {}, ""},
        {{"a.txt", "dir/b.md"}, Action::edit, {"a.txt", "dir/b.md"}, ""},
        {{"--help"}, Action::help, {}, ""},
        {{"a.txt", "--version"}, Action::version, {"a.txt"}, ""},
        {{"--version", "--help"}, Action::help, {}, ""},
        {{"--", "--help", "-x"}, Action::edit, {"--help", "-x"}, ""},
        {{"a.txt", "--bogus", "--help"}, Action::refuse, {"a.txt"}, "--bogus"},
        {{"-h"}, Action::refuse, {}, "-h"},
        {{"--MCP-STDIO"}, Action::refuse, {}, "--MCP-STDIO"},
        {{"--mcp-stdio=1"}, Action::refuse, {}, "--mcp-stdio=1"},
        {{"-"}, Action::refuse, {}, "-"},
        {{"two\nlines.txt", "\xE9t\xE9.txt"}, Action::edit, {"two\nlines.txt", "\xE9t\xE9.txt"}, ""},
    };
    for (const auto& c : cases) {
        const QuorvelMain::CommandLine line = QuorvelMain::parseCommandLine(c.arguments);
        // Failures are labelled with the first argument, or "(none)" for the empty command line.
        const std::string shown = c.arguments.empty() ? "(none)" : std::string(c.arguments.front());
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.files, c.files) << shown;
        EXPECT_EQ(line.refusedOption, c.refused) << shown;
    }
}

// The real program answers these at once, with no display and no editor.
TEST(QuorvelMain, TheProgramAnswersHelpAndVersionAndRefusesOtherOptions) {
    const struct {
        QStringList arguments;
        int status;
        QByteArray out;
        QByteArray err;
    } cases[] = {
        {{"--version"}, 0, QByteArray::fromStdString(QuorvelMain::versionText()), ""},
        {{"--help"}, 0, QByteArray::fromStdString(QuorvelMain::usage()), ""},
        {{"--frobnicate", "file.txt"}, 2, "", "quorvel: unknown option '--frobnicate' (see quorvel --help)\n"},
    };
    // Each case runs the built program itself, giving it up to 20 seconds to exit.
    for (const auto& c : cases) {
        QProcess program;
        program.start(QUORVEL_BINARY, c.arguments);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.status) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(program.readAllStandardOutput(), c.out);
        // A refusal exits with status 2, prints nothing on standard output and names the option on
        // standard error.
        EXPECT_EQ(program.readAllStandardError(), c.err);
    }
    // rfind from position 0 checks that the version text starts with "quorvel ".
    EXPECT_EQ(QuorvelMain::versionText().rfind("quorvel ", 0), 0u);
}

} // namespace
