// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/OpenCases.h"

#include "open/FrameTimer.h"
#include "open/Samples.h"

#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>

namespace {

// Times three kinds of scrolling from the top of the text: PageDown presses that move the caret,
// single steps of the scroll bar, and 20 jumps of its thumb. Each sample is one FrameTimer::run,
// so it includes the repaint.
void scroll(OpenSubject& subject, FrameTimer& frames, int presses) {
    subject.placeCaret(0);
    frames.keys(presses, Qt::Key_PageDown).print("page_down");

    // The scroll bar is driven directly here, not through key events, so these steps and jumps
    // scroll the view without going through the caret.
    QScrollBar& bar = *subject.view().verticalScrollBar();
    Samples steps;
    for (int i = 0; i < presses; ++i)
        steps.add(frames.run([&bar] { bar.triggerAction(QAbstractSlider::SliderSingleStepAdd); }));
    steps.print("scroll_step");

    // Dragging the thumb lands anywhere in the text, far from what was laid out before.
    Samples jumps;
    for (int i = 1; i <= 20; ++i) {
        // (i * 7) % 20 runs 7, 14, 1, 8, 15, 2 … 13, 0 for i = 1 to 20, so each twentieth of the
        // range is visited once and successive jumps land far apart. The product is taken in 64
        // bits so that maximum × 19 cannot overflow int before the division.
        const auto value = static_cast<int>(static_cast<std::int64_t>(bar.maximum()) * ((i * 7) % 20) / 20);
        jumps.add(frames.run([&bar, value] { bar.setValue(value); }));
    }
    jumps.print("scroll_jump");
}

void goToLine(OpenSubject& subject, FrameTimer& frames) {
    const std::int64_t line = std::min<std::int64_t>(1'000'000, subject.lineCount() * 2 / 3);
    report("goto_line", static_cast<double>(line));
    Samples went;
    for (int i = 0; i < 10; ++i) {
        subject.goToLine(1);
        went.add(frames.run([&] { subject.goToLine(line); }));
    }
    went.print("goto");
}

void search(OpenSubject& subject, FrameTimer& frames, int presses) {
    subject.placeCaret(subject.middleLineStart());
    // A new query each time: whatever the editor gathered for the last one does not help.
    // Until the match shows, and until the whole answer ("n of m") is there.
    Samples fresh, told;
    // `fresh` stops once the match is shown; `told` also waits in finishFind for the search to
    // complete.
    for (const char* pattern : {"résumé naïve", "über fox", "quick index", "buffer count", "42 brown"}) {
        QElapsedTimer whole;
        whole.start();
        fresh.add(frames.run([&] { subject.findNext(QString::fromUtf8(pattern)); }));
        subject.finishFind();
        told.add(static_cast<double>(whole.nsecsElapsed()) / 1e6);
    }
    fresh.print("find_new");
    told.print("find_new_told");

    Samples again;
    // The same query each time, `presses` times over.
    for (int i = 0; i < presses; ++i) {
        again.add(frames.run([&] { subject.findNext(QString::fromUtf8("über fox")); }));
        subject.finishFind();
    }
    again.print("find_again");

    // Nothing to find: the whole text is read.
    Samples missing;
    for (const char* pattern : {"zebra one", "zebra two", "zebra three"}) {
        // Each miss starts from offset 0, so every sample covers the same span of text.
        subject.placeCaret(0);
        missing.add(frames.run([&] { subject.findNext(QString::fromUtf8(pattern)); }));
    }
    missing.print("find_missing");
}

// selectAll is invoked by slot name on the view, and the typed x then replaces the whole
// selection. The length after typing and whether undo brings back the original length are reported
// so the case can be checked, not only timed.
void replaceEverything(OpenSubject& subject, FrameTimer& frames) {
    QAbstractScrollArea& view = subject.view();
    const std::int64_t before = subject.length();
    Samples typed, undone;
    typed.add(frames.run([&] {
        QMetaObject::invokeMethod(&view, "selectAll");
        frames.sendKey(Qt::Key_X, QStringLiteral("x"));
    }));
    report("select_all_typed_length", static_cast<double>(subject.length()));
    undone.add(frames.run([&] { subject.undo(); }));
    report("undo_restored", subject.length() == before ? 1 : 0);
    typed.print("select_all_type");
    undone.print("select_all_undo");
}

} // namespace

// Before each typing burst the caret is placed and scrolled into view. Replacing the whole text
// comes last because it changes the text every earlier step measures.
void editCase(const CaseOptions& options) {
    OpenedWindow opened(options.path, options.open);
    OpenSubject& subject = opened.subject();
    FrameTimer frames(subject);
    const int presses = options.presses;
    subject.placeCaret(0);
    frames.typeReturnErase("start", presses);
    subject.placeCaret(subject.middleLineStart());
    frames.typeReturnErase("middle", presses);
    subject.placeCaret(subject.length());
    frames.typeReturnErase("end", presses);
    scroll(subject, frames, presses);
    goToLine(subject, frames);
    search(subject, frames, presses);
    replaceEverything(subject, frames);
}
