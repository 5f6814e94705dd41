// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/OpenCases.h"

#include "open/FrameTimer.h"
#include "open/ProcessMemory.h"
#include "open/Samples.h"

#include <string>
#include <utility>

// Opens the file and times typed characters twice: first with the caret at half the text's length,
// then at length() itself, just past the last character.
void lineCase(const CaseOptions& options) {
    OpenedWindow opened(options.path, options.open);
    // Only the high-water mark is read, straight after opening and before any typing can raise it.
    report("hwm_kib", static_cast<double>(ProcessMemory::peakKiB()));
    OpenSubject& subject = opened.subject();
    FrameTimer frames(subject);
    // Each pass prints its timings under typed_ plus its label, giving typed_middle and typed_end.
    for (const auto& [where, offset] : {std::pair{"middle", subject.length() / 2}, std::pair{"end", subject.length()}}) {
        subject.placeCaret(offset);
        frames.keys(options.presses, Qt::Key_A, QStringLiteral("a")).print(std::string("typed_") + where);
    }
}
