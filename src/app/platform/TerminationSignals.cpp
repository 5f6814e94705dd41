// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::TerminationSignals {

namespace {

// The two ends of a local socket pair: the signal handler writes into [1], and the main thread's
// notifier reads [0]. A descriptor of -1 means install has not succeeded yet.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe; the event loop does the rest.
void onSignalReceived(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// Once the pair exists, a second call returns at once. If socketpair fails, nothing is installed
// and the three signals keep their default action.
void install(std::function<void()> onSignal) {
    if (signalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    // Each activation reads one byte and then calls onSignal on the main thread.
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        onSignal();
    });
    struct sigaction action {};
    action.sa_handler = onSignalReceived;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupted, so they do not fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

} // namespace quorvel::TerminationSignals
