// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace quorvel {

namespace {

// Goes through the UTF-8 bytes from QString::toStdString.
std::filesystem::path toPath(const QString& path) { return std::filesystem::path(path.toStdString()); }

std::vector<std::filesystem::path> toPaths(const QStringList& paths) {
    std::vector<std::filesystem::path> result;
    for (const QString& path : paths) result.push_back(toPath(path));
    return result;
}

} // namespace


// Returns the index in question.buttons of the button chosen. With {"Save", "Don't Save",
// "Cancel"} and destructiveButton 1, "Save" is the accepting default, "Don't Save" is destructive
// and "Cancel" rejects. The destructive role wins even for index 0.
int QtDialogs::ask(QWidget* parent, const Question& question) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(question.message);
    box.setInformativeText(question.informativeText);
    // Kept in the same order as question.buttons, so a button's position here is the answer
    // returned.
    std::vector<QAbstractButton*> buttons;
    for (int i = 0; i < question.buttons.size(); ++i) {
        const QMessageBox::ButtonRole role = i == question.destructiveButton ? QMessageBox::DestructiveRole
                                             : i == 0                         ? QMessageBox::AcceptRole
                                                                              : QMessageBox::RejectRole;
        QPushButton* button = box.addButton(question.buttons[i], role);
        if (i == 0) box.setDefaultButton(button);
        buttons.push_back(button);
    }
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    // Closed without a button (Escape): the button that cancels, else the last one.
    const int cancel = static_cast<int>(question.buttons.indexOf(QStringLiteral("Cancel")));
    // With {"Replace", "Keep"} and no "Cancel", Escape gives 1. With no buttons at all the result
    // is -1.
    return cancel >= 0 ? cancel : static_cast<int>(question.buttons.size()) - 1;
}

// Returns nullopt when the dialog is cancelled or nothing is selected. The starting folder is set
// only when one is given; otherwise Qt picks it.
std::optional<std::filesystem::path> QtDialogs::chooseSaveDestination(QWidget* parent, const SavePanel& panel) {
    QFileDialog dialog(parent, panel.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!panel.directory.empty()) dialog.setDirectory(QString::fromStdString(panel.directory.string()));
    dialog.selectFile(panel.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return toPath(dialog.selectedFiles().first());
}

// Gives an empty vector when the user cancels, because Qt returns an empty list.
std::vector<std::filesystem::path> QtDialogs::chooseFiles(QWidget* parent, const QString& title) {
    return toPaths(QFileDialog::getOpenFileNames(parent, title));
}

// Directory mode with ShowDirsOnly. The accept button carries `prompt`, and cancelling gives an
// empty vector.
std::vector<std::filesystem::path> QtDialogs::chooseFolders(QWidget* parent, const QString& title, const QString& prompt) {
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (dialog.exec() != QDialog::Accepted) return {};
    return toPaths(dialog.selectedFiles());
}

// A single OK button; the call blocks until the box is closed.
void QtDialogs::presentError(QWidget* parent, const QString& description) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(description);
    box.addButton(QMessageBox::Ok);
    box.exec();
}

} // namespace quorvel
