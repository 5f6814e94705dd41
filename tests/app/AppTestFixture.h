// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole editor for a test: its application controller over throw-away settings, scripted
// dialogs, and a folder for files (one with colour labels where the machine has one). The agents'
// service is there as in the editor, listening on any free port once switched on.

#include "app/QuorvelEditor.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/settings/UserDefaults.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test {

class AppTest : public testing::Test {
protected:
    std::unique_ptr<QTemporaryDir> folder = [] {
        auto capable = attributeCapableDir();
        return capable ? std::move(capable) : std::make_unique<QTemporaryDir>();
    }();
    QTemporaryDir& dir = *folder;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath("Quorvel.conf"));
    ScriptedDialogs dialogs;
    std::unique_ptr<QuorvelEditor> editor = std::make_unique<QuorvelEditor>(*defaults, dialogs, 0);
    QuorvelApplication* app = &editor->application();

    // Ends the editor; `relaunch` starts another over the same settings file.
    void quit() {
        app = nullptr;
        editor.reset();
    }
    void relaunch() {
        quit();
        defaults = std::make_unique<UserDefaults>(dir.filePath("Quorvel.conf"));
        editor = std::make_unique<QuorvelEditor>(*defaults, dialogs, 0);
        app = &editor->application();
    }

    void TearDown() override {
        quit();
        // Deferred deletions of closed windows and tabs happen before the folder goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Names that are not UTF-8 are beyond what the temporary folder can remove by itself.
        std::error_code ignored;
        std::filesystem::remove_all(path(""), ignored);
    }

    std::filesystem::path path(const std::string& name) const {
        return std::filesystem::path(dir.path().toStdString()) / name;
    }
    // Writes the bytes to a file below the folder, making its folders.
    std::filesystem::path write(const std::string& name, const std::string& bytes = "text\n") {
        std::filesystem::create_directories(path(name).parent_path());
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    EditorWindow* show(EditorWindow* window) {
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }
    // Opens the files as a user would and waits for their window to be the active one.
    EditorWindow* open(const std::vector<std::filesystem::path>& files) {
        app->openFiles(files, nullptr);
        return show(app->windows().back());
    }
};

} // namespace quorvel::test
