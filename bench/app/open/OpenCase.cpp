// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/OpenCases.h"

#include "open/FrameTimer.h"
#include "open/ProcessMemory.h"
#include "open/Samples.h"

void openCase(const CaseOptions& options) {
    OpenedWindow opened(options.path, options.open);
    // Read at once: anything done later must not count as the cost of opening.
    const long resident = ProcessMemory::residentKiB();
    const long peak = ProcessMemory::peakKiB();
    report("rss_after_kib", static_cast<double>(resident));
    report("anon_after_kib", static_cast<double>(ProcessMemory::anonymousKiB()));
    report("hwm_kib", static_cast<double>(peak));

    OpenSubject& subject = opened.subject();
    // These queries come after every memory figure above has been read, so they cannot count as
    // opening cost.
    report("lines", static_cast<double>(subject.lineCount()));
    report("length", static_cast<double>(subject.length()));
    FrameTimer frames(subject);
    subject.placeCaret(subject.middleLineStart());
    frames.keys(options.presses, Qt::Key_A, QStringLiteral("a")).print("typed_middle");
    // Read after typing, so the gap from rss_after_kib and hwm_kib is what the edits cost.
    report("rss_after_edit_kib", static_cast<double>(ProcessMemory::residentKiB()));
    report("hwm_after_edit_kib", static_cast<double>(ProcessMemory::peakKiB()));
}
