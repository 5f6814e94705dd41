// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/QuorvelMenu.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/EditorTextView.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/platform/PlatformTexts.h"
#include "app/settings/QuorvelUpdates.h"
#include "app/vaults/FinderColorLabel.h"
#include "core/Cleanup.h"
#include "QuorvelBuildInfo.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

namespace quorvel {

namespace {

// The order here is the order of the Text menu, because build adds the cleanup actions in this
// order and makeMenuBar lists cleanupActions_ as they were appended.
constexpr Cleanup::Case cleanupCases[] = {Cleanup::trim, Cleanup::uppercase, Cleanup::lowercase, Cleanup::sort};

// Uses the view's explicit size, so the text needs no terminating null.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

// All actions are built once and shared. After that, any change of windows, any change of editor
// preferences and any move of keyboard focus recomputes their states. The application is the
// QObject parent, so this menu is destroyed with it. followUpdates runs last, so its validate call
// finds every action already built.
QuorvelMenu::QuorvelMenu(QuorvelApplication& application) : QObject(&application), application_(application) {
    build();
    connect(&application_, &QuorvelApplication::windowsChanged, this, &QuorvelMenu::validate);
    connect(&application_.preferences(), &Preferences::editorChanged, this, &QuorvelMenu::validate);
    connect(qApp, &QApplication::focusChanged, this, &QuorvelMenu::validate);
    followUpdates();
}

// Drops the connection to the previous update object before making a new one, so calling this
// again after the object is replaced leaves exactly one live connection. The immediate validate
// makes the item match the new object's state at once.
void QuorvelMenu::followUpdates() {
    disconnect(updatesFollowed_);
    updatesFollowed_ = connect(&application_.updates(), &QuorvelUpdates::canCheckChanged, this, &QuorvelMenu::validate);
    validate();
}

// The action is parented to this object rather than to a window, so every menu bar shows the same
// instance. The title is the lookup key: two actions with one title would leave only the later one
// reachable through action() and makeMenuBar.
QAction* QuorvelMenu::add(const QString& title, const QKeySequence& shortcut, std::function<void()> command) {
    auto* item = new QAction(title, this);
    item->setShortcut(shortcut);
    // The command is moved into the slot, and the checked flag that triggered carries is ignored.
    connect(item, &QAction::triggered, this, [command = std::move(command)] { command(); });
    actions_.insert(title, item);
    return item;
}

// Gives nullptr for a title that was never added, since QHash::value returns a default-constructed
// pointer.
QAction* QuorvelMenu::action(const QString& title) const { return actions_.value(title); }

// Lambdas hold the application by reference. This is sound only because the application is this
// object's parent and so outlives every action.
void QuorvelMenu::build() {
    QuorvelApplication& app = application_;
    add(QStringLiteral("New Document"), QKeySequence(Qt::CTRL | Qt::Key_N), [&app] { app.newTab(); });
    add(QStringLiteral("New Window"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [&app] { app.newWindowAction(); });
    add(QStringLiteral("Open\u2026"), QKeySequence(Qt::CTRL | Qt::Key_O), [&app] { app.openPanel(); });
    add(QStringLiteral("Open Folder\u2026"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [&app] { app.openFolderPanel(); });
    add(QStringLiteral("Close Tab"), QKeySequence(Qt::CTRL | Qt::Key_W), [&app] { app.closeTab(); });
    add(QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), [&app] {
        // Does nothing when no window is active; validate disables the item in that case anyway.
        if (EditorWindow* window = app.activeWindow()) window->close();
    });
    add(QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), [&app] { app.save(); });
    add(QStringLiteral("Save a Copy\u2026"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [&app] { app.saveCopy(); });
    // There is one checkable item per colour label. Its data holds the raw value, so
    // refreshColorChecks can map an item back to its label. Triggering toggles that label on the
    // selected document's file.
    for (FinderColorLabel color : FinderColorLabel::allCases()) {
        QAction* item = add(color.displayName(), {}, [&app, number = color.rawValue()] { app.toggleFinderColor(number); });
        item->setData(color.rawValue());
        item->setCheckable(true);
        colorActions_ << item;
    }
    // The menu role lets Qt move the item to the platform's own place for quitting, where the
    // platform has one.
    QAction* quit = add(QStringLiteral("Quit Quorvel"), QKeySequence(Qt::CTRL | Qt::Key_Q), [&app] { app.quit(); });
    quit->setMenuRole(QAction::QuitRole);

    // An editing view's own undo stack is used first. Any other focused widget is asked by slot
    // name, so a line edit undoes its own text.
    add(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] {
        if (QUndoStack* history = focusedHistory())
            history->undo();
        else
            routeEdit("undo");
    });
    // Same split as Undo: the focused editor's stack if there is one, otherwise the focused
    // widget's own redo slot.
    add(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] {
        if (QUndoStack* history = focusedHistory())
            history->redo();
        else
            routeEdit("redo");
    });
    // Clipboard and selection commands always go by slot name to whatever has focus. A widget
    // without that slot ignores the call.
    add(QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { routeEdit("cut"); });
    add(QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { routeEdit("copy"); });
    add(QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { routeEdit("paste"); });
    add(QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { routeEdit("selectAll"); });
    add(QStringLiteral("Find\u2026"), QKeySequence(Qt::CTRL | Qt::Key_F), [&app] { app.find(); });
    add(QStringLiteral("Find Next"), QKeySequence(Qt::CTRL | Qt::Key_G), [&app] { app.findNext(); });
    add(QStringLiteral("Find Previous"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), [&app] { app.findPrevious(); });
    add(QStringLiteral("Go to Line\u2026"), QKeySequence(Qt::CTRL | Qt::Key_L), [&app] { app.goToLine(); });
    // Each title is the cleanup case's raw text. makeMenuBar later reads these same strings back
    // from the actions to list the Text menu.
    for (Cleanup::Case cleanup : cleanupCases)
        cleanupActions_ << add(qText(Cleanup(cleanup).rawValue()), {}, [&app, cleanup] { app.cleanup(cleanup); });
    // PreferencesRole lets Qt relocate the item where the platform expects settings.
    add(QStringLiteral("Settings\u2026"), QKeySequence(Qt::CTRL | Qt::Key_Comma), [&app] { app.showSettings(); })
        ->setMenuRole(QAction::PreferencesRole);

    // Super belongs to the desktop on Linux: Command-Control becomes Ctrl+Alt.
    add(QStringLiteral("Show Sidebar"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), [&app] { app.toggleSidebar(); })
        ->setCheckable(true);
    // No shortcut is set. The check mark is not toggled here but set by validate from the editor
    // preferences.
    add(QStringLiteral("Show Line Numbers"), {}, [&app] { app.toggleLineNumbers(); })->setCheckable(true);
    add(QStringLiteral("Soft Wrap"), {}, [&app] { app.toggleWrap(); })->setCheckable(true);
    add(QStringLiteral("Markdown Preview"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P), [&app] { app.togglePreview(); })
        ->setCheckable(true);

    // Does nothing without an active window.
    add(QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), [&app] {
        if (EditorWindow* window = app.activeWindow()) window->showMinimized();
    });
    // Toggles between maximized and normal size on each use.
    add(QStringLiteral("Zoom"), {}, [&app] {
        if (EditorWindow* window = app.activeWindow()) window->isMaximized() ? window->showNormal() : window->showMaximized();
    });
    // Enabled only when the active window has more than one tab; see validate.
    add(QStringLiteral("Next Tab"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight), [&app] { app.nextTab(); });
    add(QStringLiteral("Previous Tab"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft), [&app] { app.previousTab(); });
    // Enabled only when a document is selected.
    add(QStringLiteral("Move Tab to New Window"), {}, [&app] { app.moveTab(); });

    // Always present, unlike the two help items that follow.
    add(QStringLiteral("Support Quorvel\u2026"), {}, [&app] { app.showSupport(); });
    // These two items exist only when the build info string they depend on is non-empty.
    // makeMenuBar checks actions_ for them instead of assuming they exist.
    if (!QString::fromUtf8(QuorvelBuildInfo::ticketsURL).isEmpty())
        add(QStringLiteral("Get App Help"), {}, [&app] { app.getAppHelp(); });
    if (!QString::fromUtf8(QuorvelBuildInfo::feedbackURL).isEmpty())
        add(QStringLiteral("Send Feedback\u2026"), {}, [&app] { app.sendFeedback(); });
    // ApplicationSpecificRole keeps Qt from guessing a role from the title.
    add(QStringLiteral("Check for Updates\u2026"), {}, [&app] { app.checkForUpdates(); })
        ->setMenuRole(QAction::ApplicationSpecificRole);
    // AboutRole lets Qt move the item where the platform puts the about entry.
    add(QStringLiteral("About Quorvel"), {}, [&app] { app.about(); })->setMenuRole(QAction::AboutRole);
}

// Each window gets its own QMenuBar, but the items are the shared actions, so enabled states and
// checks agree across windows. In an item list, an empty string means a separator, two titles
// stand for submenus, and a title without an action is skipped.
QMenuBar* QuorvelMenu::makeMenuBar(QWidget* window) {
    auto* bar = new QMenuBar(window);
    const auto menu = [&](const QString& title, const QStringList& items) {
        // Alt and the first letter opens a menu, as in the desktop's other programs.
        QMenu* menu = bar->addMenu(QLatin1Char('&') + title);
        // Items are added in list order, so the order of each list is the order shown in the menu.
        for (const QString& item : items) {
            if (item.isEmpty()) {
                menu->addSeparator();
            } else if (item == QLatin1String("Open Recent")) {
                // The recent-files menu comes from the application and is the same object in every
                // window's bar.
                menu->addMenu(application_.recentMenu());
            } else if (item == QLatin1String("Finder Color Labels")) {
                // The submenu's title goes through PlatformTexts. Its items are the shared colour
                // actions.
                QMenu* colors = menu->addMenu(PlatformTexts::text(item));
                colors->addActions(colorActions_);
            } else if (QAction* action = actions_.value(item)) {
                menu->addAction(action);
            }
        }
        return menu;
    };
    // The File list carries the two special titles, resolved in the lambda above.
    QMenu* file = menu(QStringLiteral("File"),
                       {QStringLiteral("New Document"), QStringLiteral("New Window"), QStringLiteral("Open\u2026"),
                        QStringLiteral("Open Folder\u2026"), QStringLiteral("Open Recent"), {}, QStringLiteral("Close Tab"),
                        QStringLiteral("Close Window"), QStringLiteral("Save"), QStringLiteral("Save a Copy\u2026"), {},
                        QStringLiteral("Finder Color Labels"), {}, QStringLiteral("Quit Quorvel")});
    // Label checks are read from the file only when the File menu is about to open, not on every
    // validate.
    connect(file, &QMenu::aboutToShow, this, &QuorvelMenu::refreshColorChecks);
    menu(QStringLiteral("Edit"),
         {QStringLiteral("Undo"), QStringLiteral("Redo"), {}, QStringLiteral("Cut"), QStringLiteral("Copy"),
          QStringLiteral("Paste"), QStringLiteral("Select All"), {}, QStringLiteral("Find\u2026"),
          QStringLiteral("Find Next"), QStringLiteral("Find Previous"), QStringLiteral("Go to Line\u2026"), {},
          QStringLiteral("Settings\u2026")});
    // The Text menu is listed from the cleanup actions' own titles, so it always matches what
    // build added.
    QStringList text;
    for (QAction* cleanup : cleanupActions_) text << cleanup->text();
    menu(QStringLiteral("Text"), text);
    // The View items are all checkable. validate sets their checks.
    menu(QStringLiteral("View"), {QStringLiteral("Show Sidebar"), QStringLiteral("Show Line Numbers"),
                                  QStringLiteral("Soft Wrap"), QStringLiteral("Markdown Preview")});
    menu(QStringLiteral("Window"), {QStringLiteral("Minimize"), QStringLiteral("Zoom"), {}, QStringLiteral("Next Tab"),
                                    QStringLiteral("Previous Tab"), QStringLiteral("Move Tab to New Window")});
    // The list starts with "Support" and a separator.
    QStringList help{QStringLiteral("Support Quorvel\u2026"), {}};
    // Optional items are listed only if build created them.
    if (actions_.contains(QStringLiteral("Get App Help"))) help << QStringLiteral("Get App Help");
    if (actions_.contains(QStringLiteral("Send Feedback\u2026"))) help << QStringLiteral("Send Feedback\u2026");
    // A size above 2 means at least one optional item was added, so a second separator follows.
    // With both items the list is Support, separator, Get App Help, Send Feedback, separator,
    // Check, About. With neither it is Support, separator, Check, About.
    if (help.size() > 2) help << QString();
    help << QStringLiteral("Check for Updates\u2026") << QStringLiteral("About Quorvel");
    menu(QStringLiteral("Help"), help);
    return bar;
}

// Returns null unless the focused widget is an editing view, including when nothing has focus.
QUndoStack* QuorvelMenu::focusedHistory() const {
    // qobject_cast of a null focus widget gives null, which becomes the nullptr result.
    auto* editor = qobject_cast<EditorTextView*>(QApplication::focusWidget());
    return editor ? &editor->history() : nullptr;
}

// The call is made by name through Qt's meta-object system, so the method must be a slot or
// invokable. Without focus nothing happens.
void QuorvelMenu::routeEdit(const char* method) {
    // The platform's routing: the focused widget does it if it knows how.
    if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, method);
}

// Keeps exactly one set of connections each to the active window's documents, the selected
// document and the focused undo stack. The old one is disconnected before the new one is
// connected, so a window or document that is no longer current cannot trigger validate and no
// connection is doubled. The window is resolved first because the document comes from it.
void QuorvelMenu::follow() {
    EditorWindow* window = application_.activeWindow();
    if (window != followedWindow_) {
        // The QPointer is null if the old window was destroyed, so a dead object is never
        // disconnected.
        if (followedWindow_) disconnect(&followedWindow_->documents(), nullptr, this, nullptr);
        followedWindow_ = window;
        if (window) {
            WindowDocuments* documents = &window->documents();
            connect(documents, &WindowDocuments::selectedIDChanged, this, &QuorvelMenu::validate);
            connect(documents, &WindowDocuments::tabsChanged, this, &QuorvelMenu::validate);
            connect(documents, &WindowDocuments::showsSidebarChanged, this, &QuorvelMenu::validate);
        }
    }
    // No active window means no followed document.
    EditorDocument* document = window ? window->documents().selected() : nullptr;
    if (document != followedDocument_) {
        // Disconnects every connection from the old document to this menu.
        if (followedDocument_) disconnect(followedDocument_, nullptr, this, nullptr);
        followedDocument_ = document;
        if (document) {
            connect(document, &EditorDocument::urlChanged, this, &QuorvelMenu::validate);
            connect(document, &EditorDocument::isImageChanged, this, &QuorvelMenu::validate);
            connect(document, &EditorDocument::languageOverrideChanged, this, &QuorvelMenu::validate);
            connect(document, &EditorDocument::showsPreviewChanged, this, &QuorvelMenu::validate);
        }
    }
    // Undo state follows focus, not the selected document, so focus moving into a search field
    // switches Undo to that field.
    QUndoStack* history = focusedHistory();
    if (history != followedHistory_) {
        // Disconnects all four signals of the previous stack.
        if (followedHistory_) disconnect(followedHistory_, nullptr, this, nullptr);
        followedHistory_ = history;
        if (history) {
            // Both the enabled state and the titles of undo and redo depend on these four signals.
            connect(history, &QUndoStack::canUndoChanged, this, &QuorvelMenu::validate);
            connect(history, &QUndoStack::canRedoChanged, this, &QuorvelMenu::validate);
            connect(history, &QUndoStack::undoTextChanged, this, &QuorvelMenu::validate);
            connect(history, &QUndoStack::redoTextChanged, this, &QuorvelMenu::validate);
        }
    }
}

// Calls follow first, so the followed pointers read below reflect the present window, selection
// and focus. A document counts as text only when it is not an image.
void QuorvelMenu::validate() {
    follow();
    EditorWindow* window = followedWindow_;
    EditorDocument* document = followedDocument_;
    // false when nothing is selected; image documents disable every text command.
    const bool text = document && !document->isImage();
    // Missing titles, such as the optional help items, are skipped rather than dereferenced.
    const auto set = [this](const QString& title, bool enabled) {
        if (QAction* item = actions_.value(title)) item->setEnabled(enabled);
    };
    const auto check = [this](const QString& title, bool checked) {
        if (QAction* item = actions_.value(title)) item->setChecked(checked);
    };

    // These items need only a window.
    for (const QString& title : {QStringLiteral("Close Tab"), QStringLiteral("Close Window"), QStringLiteral("Minimize"),
                                 QStringLiteral("Zoom"), QStringLiteral("Show Sidebar")})
        set(title, window != nullptr);
    // Saving, searching and jumping need a text document; an image or no selection disables them.
    for (const QString& title : {QStringLiteral("Save"), QStringLiteral("Save a Copy\u2026"), QStringLiteral("Find\u2026"),
                                 QStringLiteral("Find Next"), QStringLiteral("Find Previous"), QStringLiteral("Go to Line\u2026")})
        set(title, text);
    // Cleanup items follow the same text rule.
    for (QAction* cleanup : cleanupActions_) cleanup->setEnabled(text);
    // Labels need a file on disk, so an unsaved document without a URL disables them.
    for (QAction* color : colorActions_) color->setEnabled(document && document->url());

    // Check marks come from the window, the preferences and the document, whatever was toggled
    // last.
    check(QStringLiteral("Show Sidebar"), window && window->documents().showsSidebar());
    check(QStringLiteral("Show Line Numbers"), application_.preferences().editor().lineNumbers);
    check(QStringLiteral("Soft Wrap"), application_.preferences().editor().wrap);
    // The preview check follows the document, but the item is enabled only when its effective
    // language is Markdown.
    check(QStringLiteral("Markdown Preview"), document && document->showsPreview());
    set(QStringLiteral("Markdown Preview"), document && document->effectiveLanguage() == SyntaxLanguage::markdown);
    set(QStringLiteral("Move Tab to New Window"), document != nullptr);
    set(QStringLiteral("Check for Updates\u2026"), application_.updates().canCheck());
    // Next and Previous need at least two tabs in the active window.
    const bool several = window && window->documents().tabs().size() > 1;
    set(QStringLiteral("Next Tab"), several);
    set(QStringLiteral("Previous Tab"), several);

    // Undo and redo name the step they would take back or repeat ("Undo Replace All").
    QAction* undo = actions_.value(QStringLiteral("Undo"));
    // Looked up without a null check: build always adds "Undo" and "Redo", so neither is ever
    // missing.
    QAction* redo = actions_.value(QStringLiteral("Redo"));
    // With an editor stack, the enabled states and titles come from the stack. An empty step name
    // falls back to the plain word.
    if (QUndoStack* history = followedHistory_) {
        undo->setEnabled(history->canUndo());
        redo->setEnabled(history->canRedo());
        undo->setText(history->undoText().isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + history->undoText());
        redo->setText(history->redoText().isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + history->redoText());
    } else {
        // Without an editor stack the menu cannot tell whether the focused widget can undo, so
        // both items are enabled whenever anything has focus.
        undo->setEnabled(QApplication::focusWidget() != nullptr);
        redo->setEnabled(QApplication::focusWidget() != nullptr);
        undo->setText(QStringLiteral("Undo"));
        redo->setText(QStringLiteral("Redo"));
    }
}

// validate runs first so followedDocument_ names the current selection. Labels are read from the
// file at its URL. A document without a URL leaves the checks as they were.
void QuorvelMenu::refreshColorChecks() {
    validate();
    EditorDocument* document = followedDocument_;
    if (!document || !document->url()) return;
    const auto present = FinderColorLabel::standardColors(*document->url());
    // An item whose stored value maps to no label keeps its check. The others are checked exactly
    // when their label is present on the file.
    for (QAction* item : colorActions_)
        if (auto color = FinderColorLabel::fromRawValue(item->data().toInt())) item->setChecked(present.count(*color) > 0);
}

} // namespace quorvel
