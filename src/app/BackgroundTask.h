// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Background work with its result delivered on the owner's thread.

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrent>

#include <type_traits>
#include <utility>

namespace quorvel {

// Runs `work` on the thread pool and hands its result to `done` through `context`'s event loop:
// never inside the caller, even when the work is already finished (a continuation with a
// context object would run at once), and not at all once `context` is gone.
template <typename Work, typename Done>
void runInBackground(QObject* context, Work&& work, Done&& done) {
    using Result = std::invoke_result_t<std::decay_t<Work>>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::forward<Done>(done)]() mutable {
                         watcher->deleteLater();
                         done(watcher->future().takeResult());
                     });
    watcher->setFuture(QtConcurrent::run(std::forward<Work>(work)));
}

} // namespace quorvel
