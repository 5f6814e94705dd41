// SPDX-License-Identifier: GPL-3.0-or-later
// The Markdown preview of a large file: the time from the last change to the page shown, and the
// longest the main thread went without turning its event loop meanwhile (a 1 ms timer records
// the largest gap between its ticks, and the most CPU time the thread spent within one gap). Each run changes one character, as a keystroke would.
//   MarkdownPaneBench FILE [RUNS]        prints "key value" lines
//   MarkdownPaneBench --generate FILE KB writes a deterministic Markdown file of about KB kilobytes

#include "app/workspace/MarkdownPane.h"
#include "app/workspace/MarkdownPreviewPage.h"
#include "core/MarkdownPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <time.h>
#include <utility>
#include <string>
#include <vector>

namespace {

int generate(const char* path, long kilobytes) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(42);
    const char* words[] = {"preview", "*emphasis*", "**strong**", "`code`", "the", "quick", "brown", "fox",
                           "über", "naïve", "[link](https://example.invalid/a?b=1&c=2)", "~~gone~~", "text",
                           "<b>raw</b>", "42", "value", "[anchor](#top)", "list", "table", "word"};
    const long target = kilobytes * 1000;
    std::string text;
    auto sentence = [&](int count) {
        std::string line;
        for (int i = 0; i < count; ++i) {
            if (i) line += ' ';
            line += words[random() % 20];
        }
        return line;
    };
    for (int section = 1; static_cast<long>(text.size()) < target; ++section) {
        text += "## Section " + std::to_string(section) + "\n\n";
        for (int p = 0; p < 3; ++p) text += sentence(40 + static_cast<int>(random() % 40)) + "\n" + sentence(30) + "\n\n";
        for (int i = 1; i <= 5; ++i) text += "- " + sentence(8) + "\n";
        text += "\n| name | value | note |\n| --- | ---: | :-- |\n";
        for (int r = 0; r < 4; ++r) text += "| " + sentence(2) + " | " + std::to_string(random() % 1000) + " | " + sentence(4) + " |\n";
        text += "\n```swift\nlet value = compute(" + std::to_string(section) + ") < limit\nprint(value)\n```\n\n";
        text += "> " + sentence(20) + "\n\n---\n\n";
    }
    out << text;
    return 0;
}

// The largest gap between ticks of a 1 ms timer on the main thread, in wall time and in the main
// thread's own CPU time: on a busy machine a gap may be the thread waiting for a core, not working.
class StallMonitor : public QObject {
public:
    StallMonitor() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }
    void start() {
        longestNs_ = longestBusyNs_ = 0;
        clock_.start();
        busySince_ = threadCpuNs();
        timer_.start();
    }
    // The longest gap and the longest busy stretch, in milliseconds.
    std::pair<double, double> stop() {
        tick();
        timer_.stop();
        return {static_cast<double>(longestNs_) / 1e6, static_cast<double>(longestBusyNs_) / 1e6};
    }

private:
    static qint64 threadCpuNs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
    void tick() {
        longestNs_ = std::max(longestNs_, clock_.nsecsElapsed());
        clock_.restart();
        const qint64 busy = threadCpuNs();
        longestBusyNs_ = std::max(longestBusyNs_, busy - busySince_);
        busySince_ = busy;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longestNs_ = 0;
    qint64 busySince_ = 0;
    qint64 longestBusyNs_ = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--generate") return generate(argv[2], std::stol(argv[3]));
    if (argc < 2) {
        std::fprintf(stderr, "usage: MarkdownPaneBench FILE [RUNS] | --generate FILE KB\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    quorvel::registerMarkdownPreviewScheme();
    QApplication app(argc, argv);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::filesystem::path path = argv[1];
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    std::u16string text = QString::fromUtf8(file.readAll()).toStdU16String();

    QElapsedTimer clock;
    clock.start();
    const std::string page = quorvel::MarkdownPreview::html(text, path);
    const double htmlMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

    quorvel::MarkdownPane pane;
    pane.resize(1000, 700);
    pane.show();
    int shown = 0;
    QObject::connect(&pane, &quorvel::MarkdownPane::pageShown, [&] { ++shown; });
    auto waitShown = [&](int count) {
        while (shown < count) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    // The web engine's first start is not what a keystroke pays.
    clock.restart();
    pane.update(quorvel::TextSnapshot(text), 0, 0, path);
    waitShown(1);
    const double firstMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

    StallMonitor monitor;
    std::vector<double> handedMs, shownMs, stallMs, busyMs;
    for (int run = 1; run <= runs; ++run) {
        text[text.size() / 2] = run % 2 ? u'x' : u'y';
        const quorvel::TextSnapshot edited(text);
        const int renders = pane.renders();
        monitor.start();
        clock.restart();
        pane.update(edited, run, 0, path);
        while (pane.renders() == renders) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        handedMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        waitShown(run + 1);
        shownMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        const auto [stall, busy] = monitor.stop();
        stallMs.push_back(stall);
        busyMs.push_back(busy);
    }
    std::printf("source_bytes %lld\npage_bytes %zu\nhtml_ms %.1f\nfirst_shown_ms %.1f\nhanded_ms %.1f\n"
                "shown_ms %.1f\nlongest_stall_ms %.2f\nmedian_stall_ms %.2f\nlongest_busy_ms %.2f\n",
                static_cast<long long>(file.size()), page.size(), htmlMs, firstMs, median(handedMs), median(shownMs),
                *std::max_element(stallMs.begin(), stallMs.end()), median(stallMs),
                *std::max_element(busyMs.begin(), busyMs.end()));
    return 0;
}
