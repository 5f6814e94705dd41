// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread, so the editor ends through
// its event loop instead of being cut off mid-write.

#include <functional>

namespace quorvel::TerminationSignals {

// Call once, on the main thread, after the QApplication exists.
void install(std::function<void()> onSignal);

} // namespace quorvel::TerminationSignals
