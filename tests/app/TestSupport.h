// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the app tests: readable QString failures, error texts, and dialogs answered
// from a script instead of a person.

#include "app/platform/Dialogs.h"
#include "app/platform/ExtendedAttributes.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quorvel::test {

// The what() of the exception an action throws, or "no error".
inline std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// A temporary folder on a file system with user extended attributes (colour labels), or none.
// /tmp may be a file system without them; the build tree and the test home are the fallbacks.
inline std::unique_ptr<QTemporaryDir> attributeCapableDir() {
    for (const QString& base : {QDir::tempPath(), QDir::currentPath(), QDir::homePath()}) {
        auto candidate = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quorvel-test-XXXXXX"));
        if (candidate->isValid() && ExtendedAttributes::supportedIn(candidate->path().toStdString())) return candidate;
    }
    return nullptr;
}

// Answers alerts and panels from queues; records what was asked. An unscripted alert picks
// "Cancel" (or the last button) and an unscripted panel is cancelled, so a forgotten answer
// can never lose data.
class ScriptedDialogs final : public Dialogs {
public:
    std::deque<QString> answers;                                    // button titles, in order
    std::deque<std::optional<std::filesystem::path>> destinations;  // save panels
    std::vector<std::filesystem::path> filesToOpen;
    std::vector<std::filesystem::path> foldersToOpen;

    std::vector<Question> questions;
    std::vector<SavePanel> savePanels;
    std::vector<QString> errors;

    int ask(QWidget*, const Question& question) override {
        questions.push_back(question);
        if (whileAsking) whileAsking(question);
        QString answer = answers.empty() ? QStringLiteral("Cancel") : answers.front();
        if (!answers.empty()) answers.pop_front();
        const int index = static_cast<int>(question.buttons.indexOf(answer));
        return index >= 0 ? index : static_cast<int>(question.buttons.size()) - 1;
    }
    std::optional<std::filesystem::path> chooseSaveDestination(QWidget*, const SavePanel& panel) override {
        savePanels.push_back(panel);
        if (destinations.empty()) return std::nullopt;
        auto destination = destinations.front();
        destinations.pop_front();
        return destination;
    }
    std::vector<std::filesystem::path> chooseFiles(QWidget*, const QString&) override { return filesToOpen; }
    // One-file panels: answered from `chosenFiles` in order (none or an empty queue is Cancel).
    std::deque<std::optional<std::filesystem::path>> chosenFiles;
    std::vector<OpenPanel> openPanels;
    std::optional<std::filesystem::path> chooseFile(QWidget*, const OpenPanel& panel) override {
        openPanels.push_back(panel);
        if (chosenFiles.empty()) return std::nullopt;
        auto chosen = chosenFiles.front();
        chosenFiles.pop_front();
        return chosen;
    }
    std::vector<std::filesystem::path> chooseFolders(QWidget*, const QString&, const QString&) override {
        return foldersToOpen;
    }
    // Folder panels: answered from `chosenFolders` in order (none or an empty queue is Cancel).
    std::deque<std::optional<std::filesystem::path>> chosenFolders;
    std::vector<FolderPanel> folderPanels;
    std::optional<std::filesystem::path> chooseFolder(QWidget*, const FolderPanel& panel) override {
        folderPanels.push_back(panel);
        if (chosenFolders.empty()) return std::nullopt;
        auto folder = chosenFolders.front();
        chosenFolders.pop_front();
        return folder;
    }
    // Runs while an alert is open, before it is answered: what another program does meanwhile.
    std::function<void(const Question&)> whileAsking;
    void presentError(QWidget*, const QString& description) override { errors.push_back(description); }
    // "Go to Line" answers: a text is typed and "Go" chosen; a null QString (or an empty queue)
    // is "Cancel".
    std::deque<QString> lineNumbers;
    int lineNumberQuestions = 0;
    std::optional<QString> askLineNumber(QWidget*) override {
        ++lineNumberQuestions;
        if (lineNumbers.empty()) return std::nullopt;
        const QString answer = lineNumbers.front();
        lineNumbers.pop_front();
        if (answer.isNull()) return std::nullopt;
        return answer;
    }
};

} // namespace quorvel::test
