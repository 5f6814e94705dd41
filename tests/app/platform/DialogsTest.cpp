// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

// Runs `inspect` on the modal panel as soon as it is open, then cancels it.
void whenPanelOpens(const std::function<void(QWidget*)>& inspect) {
    // The timer is created without a parent and outlives this function, because the dialog call
    // that follows blocks in a nested event loop and the timer must fire inside that loop; once a
    // panel is found it deletes itself through deleteLater.
    auto* poll = new QTimer;
    poll->setInterval(10);
    // The timer itself is the context object, so the connection ends when the timer is deleted and
    // the lambda cannot run against a freed timer.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect] {
        QWidget* panel = QApplication::activeModalWidget();
        // Until the dialog is shown there is no active modal widget, and the timer simply fires
        // again after another 10 ms.
        if (!panel) return;
        // Stopping before inspecting means `inspect` runs exactly once for this panel, even if
        // rejecting it takes further turns of the event loop.
        poll->stop();
        poll->deleteLater();
        inspect(panel);
        // The panel may be a wrapper that holds a QFileDialog child, or the QFileDialog itself, so
        // both shapes are rejected; either way the chooser sees a cancel.
        for (QFileDialog* files : panel->findChildren<QFileDialog*>()) files->reject();
        if (auto* files = qobject_cast<QFileDialog*>(panel)) files->reject();
    });
    poll->start();
}

TEST(DialogsTest, FolderAndSavePanelsShowTheirMessagesAndOptions) {
    QtDialogs dialogs;
    QTemporaryDir dir;
    FolderPanel folder;
    folder.title = QStringLiteral("Choose your project");
    folder.message = QStringLiteral("A message above the folders.");
    folder.prompt = QStringLiteral("Save connection");
    folder.directory = dir.path().toStdString();
    QString shownMessage, shownTitle, acceptLabel;
    bool readOnly = true;
    // This must be armed before chooseFolder, since that call does not return until the dialog
    // closes; the captured variables are filled from inside that call.
    whenPanelOpens([&](QWidget* panel) {
        shownTitle = panel->windowTitle();
        if (auto* label = panel->findChild<QLabel*>(QStringLiteral("panelMessage"))) shownMessage = label->text();
        if (auto* files = panel->findChild<QFileDialog*>()) {
            acceptLabel = files->labelText(QFileDialog::Accept);
            readOnly = files->testOption(QFileDialog::ReadOnly);
        }
    });
    // A rejected dialog makes the chooser return std::nullopt, which is why every chooser call
    // below expects no value.
    EXPECT_EQ(dialogs.chooseFolder(nullptr, folder), std::nullopt);
    EXPECT_EQ(shownTitle, folder.title);
    EXPECT_EQ(shownMessage, folder.message);
    EXPECT_EQ(acceptLabel, folder.prompt);
    EXPECT_TRUE(readOnly);

    SavePanel save;
    save.title = QStringLiteral("Save extension");
    save.message = QStringLiteral("A message above the files.");
    save.proposedName = QStringLiteral("Quorvel.mcpb");
    save.nameFilter = QStringLiteral("Extensions (*.mcpb)");
    save.defaultSuffix = QStringLiteral("mcpb");
    QString suffix, filter;
    // This is cleared so that a save panel without a message label cannot pass by reusing the
    // folder panel's text.
    shownMessage.clear();
    whenPanelOpens([&](QWidget* panel) {
        if (auto* label = panel->findChild<QLabel*>(QStringLiteral("panelMessage"))) shownMessage = label->text();
        if (auto* files = panel->findChild<QFileDialog*>()) {
            suffix = files->defaultSuffix();
            filter = files->selectedNameFilter();
        }
    });
    EXPECT_EQ(dialogs.chooseSaveDestination(nullptr, save), std::nullopt);
    EXPECT_EQ(shownMessage, save.message);
    EXPECT_EQ(suffix, save.defaultSuffix);
    EXPECT_EQ(filter, save.nameFilter);
}

} // namespace
} // namespace quorvel
