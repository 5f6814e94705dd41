// SPDX-License-Identifier: GPL-3.0-or-later
// Opening large and small files into an editor tab shown in a window, and editing, scrolling and
// searching them there. `--plain` does the same with a bare QPlainTextEdit given the whole text,
// the floor the editor's own view is measured against. bench/open.sh runs every case in a
// process of its own and tabulates the "key value" lines each prints.
//   OpenBench CASE FILE [--plain] [--wrap] [--presses N]   CASE: open, edit, line or small
//   OpenBench --generate FILE MB           lines of words, about MB megabytes
//   OpenBench --generate-line FILE MB      one line of about MB megabytes, no line break
//   OpenBench --generate-code FILE LINES   script code to colour

#include "open/OpenCases.h"
#include "open/TextGenerator.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <map>
#include <string>

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 4 && first.rfind("--generate", 0) == 0) {
        const long amount = std::stol(argv[3]);
        if (first == "--generate") TextGenerator::prose(argv[2], amount);
        else if (first == "--generate-line") TextGenerator::minified(argv[2], amount);
        else if (first == "--generate-code") TextGenerator::code(argv[2], amount);
        else return 2;
        return 0;
    }
    const std::map<std::string, void (*)(const CaseOptions&)> cases{
        {"open", openCase}, {"edit", editCase}, {"line", lineCase}, {"small", smallCase}};
    if (argc < 3 || !cases.contains(first)) {
        std::fprintf(stderr, "usage: OpenBench open|edit|line|small FILE [--plain] [--wrap] [--presses N]\n"
                             "       OpenBench --generate|--generate-line|--generate-code FILE AMOUNT\n");
        return 2;
    }
    CaseOptions options;
    options.path = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--plain") options.open.plain = true;
        else if (option == "--wrap") options.open.wraps = true;
        else if (option == "--presses" && i + 1 < argc) options.presses = std::stoi(argv[++i]);
        else return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        cases.at(first)(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "OpenBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
