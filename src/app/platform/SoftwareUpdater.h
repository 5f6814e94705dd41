// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the editor needs of a software-update framework. Linux has none (the package manager
// updates the program), so the platform offers no updater; a platform that has one implements
// this interface and returns it from makeSoftwareUpdater().

#include <functional>
#include <memory>

namespace quorvel {

class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;
    // Starts the framework's own updater (and its scheduled checks).
    virtual void start() = 0;
    // Whether a check the user asks for can start now (false while one runs).
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool automatic) = 0;
    // A check with the framework's own user interface.
    virtual void checkForUpdates() = 0;
    // Called, on any thread, whenever either property may have changed (also its own dialogs').
    // Replacing the handler returns only once no call of the previous one is running.
    virtual void setChangeHandler(std::function<void()> changed) = 0;
};

// This platform's updater, or none.
std::unique_ptr<SoftwareUpdater> makeSoftwareUpdater();

} // namespace quorvel
