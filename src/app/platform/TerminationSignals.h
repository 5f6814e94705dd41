// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread, so the editor ends through
// its event loop instead of being cut off mid-write; and keeps a broken pipe from ending the
// process at all.

#include <functional>

namespace quorvel::TerminationSignals {

// Call once, on the main thread, after the QApplication exists.
void install(std::function<void()> onSignal);

// Writing to a pipe or socket whose reader has gone fails with EPIPE instead of ending the
// process through SIGPIPE.
void ignoreBrokenPipes();

} // namespace quorvel::TerminationSignals
