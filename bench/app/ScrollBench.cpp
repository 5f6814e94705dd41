// SPDX-License-Identifier: GPL-3.0-or-later
// Scrolling a 10,000-line file page by page with soft wrap and line numbers on: the time of one
// frame (scroll, then paint the text and the ruler), in a real editor window. `--plain` scrolls a
// bare QPlainTextEdit with the same text and wrapping, the floor the editor is measured against.
//   ScrollBench FILE [--plain]     prints "key value" lines (milliseconds)

#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/platform/Dialogs.h"
#include "app/settings/UserDefaults.h"
#include "core/TextFileAccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Scrolls one page at a time through the whole text and times each frame to its last pixel.
std::vector<double> scrollThrough(QAbstractScrollArea& view, QWidget* ruler) {
    std::vector<double> frames;
    QScrollBar* bar = view.verticalScrollBar();
    const int page = std::max(1, bar->pageStep());
    for (int value = 0; value <= bar->maximum(); value += page) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(value);
        view.viewport()->repaint();
        if (ruler) ruler->repaint();
        frames.push_back(timer.nsecsElapsed() / 1e6);
    }
    return frames;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ScrollBench FILE [--plain]\n");
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const bool plain = argc > 2 && std::strcmp(argv[2], "--plain") == 0;
    std::vector<double> frames;
    if (plain) {
        QFile input(QString::fromStdString(file.string()));
        if (!input.open(QIODevice::ReadOnly)) return 1;
        QPlainTextEdit view;
        view.setPlainText(QString::fromUtf8(input.readAll()));
        view.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        view.resize(1000, 650);
        view.show();
        QCoreApplication::processEvents();
        frames = scrollThrough(view, nullptr);
    } else {
        QTemporaryDir settings;
        quorvel::UserDefaults defaults(settings.filePath(QStringLiteral("Quorvel.conf")));
        quorvel::QtDialogs dialogs;
        quorvel::QuorvelApplication app(defaults, dialogs);
        app.preferences().setWrap(true);
        app.preferences().setLineNumbers(true);
        app.openFiles({file}, nullptr);
        quorvel::EditorWindow* window = app.windows().front();
        window->show();
        QCoreApplication::processEvents();
        quorvel::EditorTextView& view = *window->documents().selected()->editor();
        frames = scrollThrough(view, view.leftMargin());
    }
    std::sort(frames.begin(), frames.end());
    std::printf("frames %zu\nframe_median_ms %.3f\nframe_p99_ms %.3f\nframe_max_ms %.3f\n", frames.size(),
                frames[frames.size() / 2], frames[std::min(frames.size() - 1, frames.size() * 99 / 100)], frames.back());
    return 0;
}
