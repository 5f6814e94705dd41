// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a large file into a tab shown in a window: time to first paint, peak memory, and the
// latency of one typed character and one Return near the end. `--plain` does the same with a
// bare QPlainTextEdit::setPlainText, the floor the editor's own view is measured against.
//   OpenBench FILE [--plain]      prints "key value" lines
//   OpenBench --generate FILE MB  writes a deterministic text file of about MB megabytes

#include "app/editor/EditorDocument.h"
#include "core/TextFileAccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace {

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

int generate(const char* path, long megabytes) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(42);
    const char* words[] = {"let", "value", "return", "function", "the", "quick", "brown", "fox", "über", "naïve",
                           "résumé", "42", "{", "}", "(x)", "// note", "\"text\"", "index", "count", "buffer"};
    const long target = megabytes * 1000 * 1000;
    long written = 0;
    std::string line;
    while (written < target) {
        line.clear();
        const int count = 4 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            if (i) line += ' ';
            line += words[random() % 20];
        }
        line += '\n';
        out << line;
        written += static_cast<long>(line.size());
    }
    return 0;
}

// Records when a widget has finished painting for the first time.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* target) { target->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            static_cast<QWidget*>(object)->removeEventFilter(this);
            QApplication::sendEvent(object, event); // let the paint itself run before it counts
            painted = true;
            return true;
        }
        return false;
    }
};

double keystrokeMs(QPlainTextEdit* view, int key, const QString& text) {
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(view, &press);
    view->viewport()->repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--generate") return generate(argv[2], std::stol(argv[3]));
    if (argc < 2) {
        std::fprintf(stderr, "usage: OpenBench FILE [--plain] | --generate FILE MB\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool plain = argc > 2 && std::string(argv[2]) == "--plain";
    const std::filesystem::path path = argv[1];

    QElapsedTimer timer;
    timer.start();
    QMainWindow window;
    window.resize(1000, 650);
    std::unique_ptr<quorvel::EditorDocument> document;
    QPlainTextEdit* view = nullptr;
    if (plain) {
        QFile file(QString::fromStdString(path.string()));
        if (!file.open(QIODevice::ReadOnly)) return 1;
        view = new QPlainTextEdit;
        view->setPlainText(QString::fromUtf8(file.readAll()));
        window.setCentralWidget(view);
    } else {
        document = std::make_unique<quorvel::EditorDocument>(path, quorvel::TextFileAccess::read(path));
        document->apply(quorvel::EditorPreferences{});
        view = document->editor();
        window.setCentralWidget(view);
    }
    const double loadedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    FirstPaint firstPaint(view->viewport());
    window.show();
    while (!firstPaint.painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double firstPaintMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    // Near the end of the text, as a user appending to a log would.
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::PreviousBlock);
    view->setTextCursor(cursor);
    QApplication::processEvents();
    double typed = 0, returned = 0;
    const int repeats = 5;
    for (int i = 0; i < repeats; ++i) {
        typed += keystrokeMs(view, Qt::Key_A, QStringLiteral("a"));
        returned += keystrokeMs(view, Qt::Key_Return, QStringLiteral("\r"));
    }
    std::printf("load_ms %.1f\nfirst_paint_ms %.1f\nkeystroke_ms %.2f\nreturn_ms %.2f\npeak_rss_kib %ld\nblocks %d\n",
                loadedMs, firstPaintMs, typed / repeats, returned / repeats, peakResidentKiB(),
                view->document()->blockCount());
    if (document && document->snapshot().length() < 10) return 3; // keep the document alive and used
    return 0;
}
