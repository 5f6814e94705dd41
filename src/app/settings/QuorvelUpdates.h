// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The editor's view of the software-update framework: started once at launch, it mirrors whether
// a check can start and whether updates install automatically, and forwards the user's requests.
// Without a framework both stay false, so the update controls show off and disabled.

#include "app/platform/SoftwareUpdater.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quorvel {

class QuorvelUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)
    Q_PROPERTY(bool automaticUpdates READ automaticUpdates NOTIFY automaticUpdatesChanged)
public:
    using UpdaterFactory = std::function<std::unique_ptr<SoftwareUpdater>()>;

    // The application's one instance, over this platform's updater.
    static QuorvelUpdates& shared();
    explicit QuorvelUpdates(UpdaterFactory makeUpdater, QObject* parent = nullptr);
    ~QuorvelUpdates() override;

    bool canCheck() const { return canCheck_; }
    bool automaticUpdates() const { return automaticUpdates_; }
    // Whether a framework is present (after start()).
    bool hasController() const { return controller_ != nullptr; }

    // Creates and starts the framework's updater once; later calls do nothing.
    void start();
    // The user's "Check for Updates…": ignored unless a check can start now.
    void check();
    // The settings toggle: sets the framework's value when there is one, then shows its actual value.
    void setAutomaticUpdates(bool automatic);

signals:
    void canCheckChanged();
    void automaticUpdatesChanged();

private:
    void refresh();

    UpdaterFactory makeUpdater_;
    std::unique_ptr<SoftwareUpdater> controller_;
    bool canCheck_ = false;
    bool automaticUpdates_ = false;
};

} // namespace quorvel
