// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/OpenCases.h"

#include "app/editor/EditorDocument.h"
#include "open/FrameTimer.h"
#include "open/Samples.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

// From a typed character to its colours painted: the document's pause before colouring, the
// tokenising and painting the tokens.
void coloring(OpenSubject& subject, FrameTimer& frames, quorvel::EditorDocument& document, int presses) {
    // Set when coloringApplied fires; the loop below waits for it after each press.
    bool applied = false;
    QObject::connect(&document, &quorvel::EditorDocument::coloringApplied, [&applied] { applied = true; });
    Samples colored;
    for (int i = 0; i < presses; ++i) {
        frames.settle();
        // Cleared after settle(), so a colouring from earlier work cannot end this press's wait.
        applied = false;
        QElapsedTimer timer;
        timer.start();
        frames.sendKey(Qt::Key_A, QStringLiteral("a"));
        while (!applied) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // One forced repaint after colouring is included, so each timing ends with the new colours
        // painted.
        subject.repaint();
        colored.add(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    colored.print("coloring");
    // The document's own pause is printed beside the timings, so the coloring figures can be read
    // against it.
    report("coloring_delay_ms", quorvel::EditorDocument::coloringDelayMs);
}

} // namespace

void smallCase(const CaseOptions& options) {
    OpenedWindow opened(options.path, options.open);
    OpenSubject& subject = opened.subject();
    FrameTimer frames(subject);
    subject.placeCaret(subject.middleLineStart());
    frames.typeReturnErase("middle", options.presses);
    // Only an editor subject has a document, so the bare view skips colouring; colouring always
    // uses ten presses, not options.presses.
    if (quorvel::EditorDocument* document = subject.document()) coloring(subject, frames, *document, 10);
}
