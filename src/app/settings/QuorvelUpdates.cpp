// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/QuorvelUpdates.h"

#include <QMetaObject>

namespace quorvel {

QuorvelUpdates& QuorvelUpdates::shared() {
    static QuorvelUpdates* instance = new QuorvelUpdates(&makeSoftwareUpdater);
    return *instance;
}

QuorvelUpdates::QuorvelUpdates(UpdaterFactory makeUpdater, QObject* parent)
    : QObject(parent), makeUpdater_(std::move(makeUpdater)) {}

QuorvelUpdates::~QuorvelUpdates() {
    if (controller_) controller_->setChangeHandler({});
}

void QuorvelUpdates::start() {
    if (controller_ || !makeUpdater_) return;
    controller_ = makeUpdater_();
    if (!controller_) return;
    // The framework reports from its own threads; the mirror changes on the main thread only.
    // The destructor removes the handler, and a queued refresh dies with this object.
    controller_->setChangeHandler([this] { QMetaObject::invokeMethod(this, &QuorvelUpdates::refresh, Qt::QueuedConnection); });
    controller_->start();
    refresh();
}

void QuorvelUpdates::check() {
    if (controller_ && controller_->canCheckForUpdates()) controller_->checkForUpdates();
}

void QuorvelUpdates::setAutomaticUpdates(bool automatic) {
    if (controller_) controller_->setAutomaticallyDownloadsUpdates(automatic);
    refresh();
}

void QuorvelUpdates::refresh() {
    const bool canCheck = controller_ && controller_->canCheckForUpdates();
    const bool automatic = controller_ && controller_->automaticallyDownloadsUpdates();
    if (canCheck != canCheck_) {
        canCheck_ = canCheck;
        emit canCheckChanged();
    }
    if (automatic != automaticUpdates_) {
        automaticUpdates_ = automatic;
        emit automaticUpdatesChanged();
    }
}

} // namespace quorvel
