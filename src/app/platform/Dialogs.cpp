// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Dialogs.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The QString is converted through UTF-8 by toStdString, and the path is built from those bytes.
std::filesystem::path toPath(const QString& path) { return std::filesystem::path(path.toStdString()); }

// Qt's file dialog has no place for a message: it is embedded below one in a dialog of our own.
int execWithMessage(QFileDialog& panel, QWidget* parent, const QString& title, const QString& message) {
    // Without a message the panel runs on its own and may use the platform's native dialog.
    if (message.isEmpty()) return panel.exec();
    QDialog frame(parent);
    frame.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&frame);
    auto* label = new QLabel(message, &frame);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setWordWrap(true);
    layout->addWidget(label);
    // A native dialog cannot be placed inside another widget, so Qt's own widget dialog is forced,
    // and Qt::Widget turns the panel from a window into a child.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setWindowFlags(Qt::Widget);
    panel.setParent(&frame);
    layout->addWidget(&panel);
    // Accepting or cancelling inside the panel closes the frame with the same result code, so
    // frame.exec() returns what the panel returned.
    QObject::connect(&panel, &QFileDialog::finished, &frame, &QDialog::done);
    const int result = frame.exec();
    // The panel belongs to the caller's stack; detaching it before the frame is destroyed keeps
    // the frame from deleting it as its child.
    panel.setParent(nullptr);
    return result;
}

std::vector<std::filesystem::path> toPaths(const QStringList& paths) {
    std::vector<std::filesystem::path> result;
    for (const QString& path : paths) result.push_back(toPath(path));
    return result;
}

} // namespace


// Each entry of question.buttons gets one button, so the index returned is the same index into
// that list.
int QtDialogs::ask(QWidget* parent, const Question& question) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(question.message);
    box.setInformativeText(question.informativeText);
    std::vector<QAbstractButton*> buttons;
    for (int i = 0; i < question.buttons.size(); ++i) {
        // The destructive role wins over the default: with {"Save", "Don't Save", "Cancel"} and
        // destructiveButton 1, Save accepts, Don't Save is destructive and Cancel rejects.
        const QMessageBox::ButtonRole role = i == question.destructiveButton ? QMessageBox::DestructiveRole
                                             : i == 0                         ? QMessageBox::AcceptRole
                                                                              : QMessageBox::RejectRole;
        QPushButton* button = box.addButton(question.buttons[i], role);
        // The first button is the default even when it is also the destructive one.
        if (i == 0) box.setDefaultButton(button);
        buttons.push_back(button);
    }
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    // Closed without a button (Escape): the button that cancels, else the last one.
    const int cancel = static_cast<int>(question.buttons.indexOf(QStringLiteral("Cancel")));
    // A box closed with Escape on {"Save", "Don't Save", "Cancel"} gives 2 and on {"OK", "Later"}
    // gives 1; with no buttons at all the result is -1.
    return cancel >= 0 ? cancel : static_cast<int>(question.buttons.size()) - 1;
}

std::optional<std::filesystem::path> QtDialogs::chooseSaveDestination(QWidget* parent, const SavePanel& panel) {
    QFileDialog dialog(parent, panel.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // An empty directory leaves the dialog in Qt's own starting folder.
    if (!panel.directory.empty()) dialog.setDirectory(QString::fromStdString(panel.directory.string()));
    if (!panel.nameFilter.isEmpty()) dialog.setNameFilter(panel.nameFilter);
    if (!panel.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(panel.defaultSuffix);
    dialog.selectFile(panel.proposedName);
    // An accepted dialog that reports no selection is treated the same as a cancel.
    if (execWithMessage(dialog, parent, panel.title, panel.message) != QDialog::Accepted ||
        dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return toPath(dialog.selectedFiles().first());
}

std::optional<std::filesystem::path> QtDialogs::chooseFolder(QWidget* parent, const FolderPanel& panel) {
    QFileDialog dialog(parent, panel.title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Qt's ReadOnly option turns off creating, renaming and deleting in the dialog, which is how
    // canCreateFolders false takes effect.
    dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateFolders);
    // Hidden is added to the existing filter rather than replacing it, so the folders it already
    // shows stay listed.
    if (panel.showsHidden) dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (!panel.directory.empty()) dialog.setDirectory(QString::fromStdString(panel.directory.string()));
    if (!panel.prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    if (execWithMessage(dialog, parent, panel.title, panel.message) != QDialog::Accepted ||
        dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return toPath(dialog.selectedFiles().first());
}

// OpenPanel has no message, so this panel is run directly, without the embedding frame.
std::optional<std::filesystem::path> QtDialogs::chooseFile(QWidget* parent, const OpenPanel& panel) {
    QFileDialog dialog(parent, panel.title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!panel.nameFilter.isEmpty()) dialog.setNameFilter(panel.nameFilter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return toPath(dialog.selectedFiles().first());
}

std::vector<std::filesystem::path> QtDialogs::chooseFiles(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted) return {};
    return toPaths(dialog.selectedFiles());
}

std::vector<std::filesystem::path> QtDialogs::chooseFolders(QWidget* parent, const QString& title, const QString& prompt) {
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Several folders at once: the native folder pickers take one, Qt's own lists take many.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Qt's widget dialog names its list and detail views "listView" and "treeView"; extended
    // selection on both lets several folders be picked with Shift or Ctrl.
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("listView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (dialog.exec() != QDialog::Accepted) return {};
    return toPaths(dialog.selectedFiles());
}

void QtDialogs::presentError(QWidget* parent, const QString& description) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(description);
    box.addButton(QMessageBox::Ok);
    box.exec();
}

} // namespace quorvel

namespace quorvel {

// A dialog built by hand, with a bold heading, one field and Go and Cancel buttons.
std::optional<QString> QtDialogs::askLineNumber(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Go to Line"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(QStringLiteral("Go to Line"), &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    auto* field = new QLineEdit(&dialog);
    field->setFixedSize(180, 24);
    field->setPlaceholderText(QStringLiteral("Line number"));
    field->setAccessibleName(QStringLiteral("Line number"));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* go = buttons->addButton(QStringLiteral("Go"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Making Go the default lets Return in the field accept the dialog.
    go->setDefault(true);
    // The button box only emits signals, so without these connections neither button would close
    // the dialog.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The text is returned as typed, without any check that it is a number; Go with an empty field
    // gives an empty string, not none.
    return field->text();
}

} // namespace quorvel
