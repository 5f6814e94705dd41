// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/QuorvelApplication.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/FilePaths.h"
#include "app/editor/QuorvelMenu.h"
#include "app/platform/Clipboard.h"
#include "app/platform/Dialogs.h"
#include "app/settings/QuorvelUpdates.h"
#include "app/settings/SupportView.h"
#include "app/vaults/FinderColorLabel.h"
#include "QuorvelBuildInfo.h"
#include "QuorvelVersion.h"
#include "app/platform/FileTypes.h"
#include "app/platform/RecentlyUsed.h"
#include "app/settings/UserDefaults.h"
#include "app/vaults/FolderVault.h"
#include "core/TextFileAccess.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>

#include <algorithm>

namespace quorvel {

namespace {

QString qPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A window of its own: titled and closable only; closing hides it, so it comes back as it was.
void makeUtilityWindow(QWidget& window, const QString& title) {
    window.setWindowTitle(title);
    // CustomizeWindowHint turns off the default decorations, so only the title and close button
    // named after it are shown.
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Deleting on close must stay off: settings_ and support_ own these widgets through
    // unique_ptr, and a delete on close would leave them dangling.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    // The window is sized to its contents before centring, so the frame below uses its real size.
    window.adjustSize();
    // It is centred on the primary screen's available area; with no screen the window stays where
    // Qt places it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// Shows, raises and focuses a utility window without noteActivated, since it is not one of
// windows_.
void present(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}
// Converts back through std::string, the same narrow form qPath produces, so stored paths
// round-trip unchanged.
std::filesystem::path stdPath(const QString& path) { return std::filesystem::path(path.toStdString()); }

} // namespace

QuorvelApplication::QuorvelApplication(UserDefaults& defaults, Dialogs& dialogs, QObject* parent)
    : QObject(parent), defaults_(defaults), dialogs_(dialogs), preferences_(defaults),
      recentMenu_(std::make_unique<QMenu>(QStringLiteral("Open Recent"))),
      systemClipboard_(std::make_unique<SystemClipboard>()), clipboard_(systemClipboard_.get()),
      openLink_([](const QUrl& url) { QDesktopServices::openUrl(url); }), updates_(&QuorvelUpdates::shared()) {
    // Set before anything can call noteVisit and queue work on the pool.
    desktopWriter_.setMaxThreadCount(1);
    // recentMenu_ is already made in the initializer list, so the menu is filled from the stored
    // paths before any window shows it.
    populateRecent();
    // Built once, before the first window, and kept for the whole run.
    menu_ = new QuorvelMenu(*this);
}

QuorvelApplication::~QuorvelApplication() {
    // The utility windows go before the pool, the menu and the editor windows, and before the
    // members their pages were given are destroyed.
    discardUtilityWindows();
    // Blocks until every queued desktop-list write and temporary-file sweep has finished, so no
    // task outlives the pool.
    desktopWriter_.waitForDone();
    // The menu follows windows and focus; it must not look at windows being torn down.
    delete menu_;
    menu_ = nullptr;
    // Windows still listed are deleted at once here, not with deleteLater as removeWindow does.
    for (EditorWindow* window : windows_) delete window;
}

void QuorvelApplication::finishLaunching(const std::vector<std::filesystem::path>& files) {
    if (!files.empty()) openFiles(files, nullptr);
    // This also covers every launch file failing to read, or each one being skipped.
    if (windows_.empty()) makeNewTab();
    // Stored vault paths are handed over as stored; rememberVaults normalized them when they were
    // saved.
    if (!windows_.empty())
        for (const QString& path : defaults_.stringList(vaultPathsKey)) windows_.front()->addVault(stdPath(path));
    if (EditorWindow* window = activeWindow()) bringToFront(window);
    updates_->start();
    // Queued, so launched is emitted from the event loop after this call returns.
    QMetaObject::invokeMethod(this, &QuorvelApplication::launched, Qt::QueuedConnection);
}

void QuorvelApplication::discardUtilityWindows() {
    settings_.reset();
    support_.reset();
}

EditorWindow* QuorvelApplication::newWindow(std::vector<EditorDocument*> documents) {
    auto* window = new EditorWindow(*this, std::move(documents));
    // The window is synced before it is listed in windows_ and announced through windowsChanged.
    window->syncWindow();
    windows_.push_back(window);
    emit windowsChanged();
    // bringToFront also records it as last activated, so activeWindow picks it even before the
    // desktop reports the activation.
    bringToFront(window);
    window->focusActive();
    return window;
}

void QuorvelApplication::bringToFront(EditorWindow* window) {
    window->show();
    window->raise();
    window->activateWindow();
    noteActivated(window);
}

EditorDocument* QuorvelApplication::makeNewTab() {
    auto* document = new EditorDocument(std::nullopt, std::nullopt);
    // A new tab joins the active window; with no window at all it gets a new window of its own.
    if (EditorWindow* window = activeWindow()) {
        window->documents().add(document);
        window->show();
        window->focusActive();
    } else {
        newWindow({document});
    }
    return document;
}

std::unique_ptr<EditorDocument> QuorvelApplication::readDocument(const std::filesystem::path& url,
                                                                 std::optional<Bytes> bytes) {
    // Bytes handed in were read through a vault's checked folders, which no link is on. Otherwise
    // a path without a link now is read refusing one, so the tab never follows a link that
    // appears later; only a file the user chose through a link keeps following it.
    using Links = TextFileAccess::Links;
    const Links links = bytes || !TextFileAccess::hasLinks(url) ? Links::refuse : Links::follow;
    // Images are told apart by path first, so bytes given for an image go to openImage rather than
    // the text constructor.
    if (FileTypes::isImage(url)) return EditorDocument::openImage(url, nullptr, std::move(bytes), links);
    if (bytes) return std::make_unique<EditorDocument>(url, std::move(bytes), nullptr, links);
    // With no bytes the file is read and decoded here; anything DecodedFile::read throws leaves
    // this function.
    return std::make_unique<EditorDocument>(url, DecodedFile::read(url, links), links);
}

void QuorvelApplication::openFiles(const std::vector<std::filesystem::path>& urls, EditorWindow* window) {
    // target moves along with the loop, so each file goes to the window the previous one went to,
    // and several files land in one window.
    EditorWindow* target = window ? window : activeWindow();
    for (const std::filesystem::path& given : urls) {
        if (given.empty()) continue;
        const std::filesystem::path url = normalizedFilePath(given);
        // A file already open in any window is shown there instead of opened twice, and later
        // files follow it to that window.
        if (auto found = owner(url, nullptr)) {
            showTab(found->first, found->second);
            target = found->first;
            continue;
        }
        std::unique_ptr<EditorDocument> document;
        try {
            document = readDocument(url);
        } catch (const std::exception& error) {
            dialogs_.presentError(target, QString::fromUtf8(error.what()));
            continue;
        }
        // The lone tab is replaced only when it is selected, untitled, not dirty, has change()
        // zero and is not an image: the untitled tab a fresh window starts with.
        if (target && target->documents().tabs().size() == 1) {
            WindowDocuments& documents = target->documents();
            EditorDocument* starter = documents.tabs().front();
            if (starter->id() == documents.selectedID() && !starter->url() && !starter->isDirty() &&
                starter->change() == 0 && !starter->isImage())
                documents.remove(starter); // the file takes the empty starter tab's place
        }
        // place makes a new window when target is null, so target is set from here on.
        target = place(std::move(document), target);
        // Noted only after the document is placed, so only files that opened become recent.
        noteRecent(url);
    }
}

EditorDocument* QuorvelApplication::openFileForMCP(const std::filesystem::path& url, std::optional<Bytes> bytes) {
    // owner normalizes the path for its lookup; the read and the recent entry below use the path
    // as passed.
    if (auto found = owner(url, nullptr)) {
        showTab(found->first, found->second);
        return found->second;
    }
    // Read errors propagate before anything is placed, so a failure leaves no tab behind.
    std::unique_ptr<EditorDocument> document = readDocument(url, std::move(bytes));
    EditorDocument* opened = document.get();
    // Unlike openFiles, an empty starter tab is not replaced here.
    place(std::move(document), activeWindow());
    noteRecent(url);
    return opened;
}

void QuorvelApplication::showTab(EditorWindow* window, EditorDocument* document) {
    bringToFront(window);
    window->select(document);
}

EditorWindow* QuorvelApplication::place(std::unique_ptr<EditorDocument> document, EditorWindow* window) {
    // With no window, newWindow already brings the window to the front and focuses it.
    if (!window) return newWindow({document.release()});
    window->documents().add(document.release());
    bringToFront(window);
    window->focusActive();
    return window;
}

// Tries three windows in turn: Qt's active window when it is one of windows_, then the last one
// noteActivated recorded, then the newest in windows_; null only when windows_ is empty.
EditorWindow* QuorvelApplication::activeWindow() const {
    if (auto* window = qobject_cast<EditorWindow*>(QApplication::activeWindow());
        window && std::find(windows_.begin(), windows_.end(), window) != windows_.end())
        return window;
    // lastActivated_ is a QPointer, so a deleted window reads as null; the find also skips a
    // window removeWindow has unlisted but not yet deleted.
    if (lastActivated_ && std::find(windows_.begin(), windows_.end(), lastActivated_.data()) != windows_.end())
        return lastActivated_;
    return windows_.empty() ? nullptr : windows_.back();
}

std::optional<std::pair<EditorWindow*, EditorDocument*>> QuorvelApplication::owner(const std::filesystem::path& url,
                                                                                   const EditorDocument* excluding) const {
    // Scans every tab of every window and returns the first match; only tabs whose stored url
    // equals this normalized form exactly are found.
    const std::filesystem::path normalized = normalizedFilePath(url);
    for (EditorWindow* window : windows_)
        for (EditorDocument* tab : window->documents().tabs())
            if (tab != excluding && tab->url() && *tab->url() == normalized) return std::make_pair(window, tab);
    return std::nullopt;
}

void QuorvelApplication::refreshDocuments(const std::filesystem::path& folder) {
    std::string prefix = folder.string();
    // The trailing '/' makes the prefix match whole folder names: for folder /a/notes,
    // /a/notes-old/x is not refreshed.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    for (EditorWindow* window : windows_)
        for (EditorDocument* tab : window->documents().tabs()) {
            // rfind at position 0 is a starts-with test; untitled and dirty tabs are skipped, so a
            // refresh never discards edits.
            if (!tab->url() || tab->url()->string().rfind(prefix, 0) != 0 || tab->isDirty()) continue;
            if (tab->isImage())
                tab->refreshImage();
            else
                tab->refreshFromFolder();
        }
}

QStringList QuorvelApplication::recentPaths() const { return defaults_.stringList(recentPathsKey); }

void QuorvelApplication::noteRecent(const std::filesystem::path& url) {
    const QString path = qPath(url);
    QStringList paths = recentPaths();
    // An earlier copy of the path is dropped and it goes to the front; with 12 entries already, a
    // new path pushes the twelfth off.
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > maximumRecentFiles) paths.removeLast();
    defaults_.setStringList(recentPathsKey, paths);
    populateRecent();
    noteVisit(url);
}

void QuorvelApplication::noteVisit(const std::filesystem::path& url) {
    // A relative path still becomes recent in the menu above; only the desktop's list is skipped.
    if (!url.is_absolute()) return; // the desktop's list holds file URIs only
    // The visit's time is taken now on the main thread; the MIME type is filled in on the worker.
    RecentlyUsed::Visit visit{url.native(), {}, "Quorvel", "'quorvel %u'", std::chrono::system_clock::now()};
    // The task captures copies of visit and url and not this, so it depends on nothing the
    // application owns.
    desktopWriter_.start([visit = std::move(visit), url]() mutable {
        visit.mimeType = FileTypes::mimeTypeName(url);
        RecentlyUsed::add(RecentlyUsed::defaultFile(), visit, std::chrono::seconds(2));
        // The sweep runs on the visited file's folder, with the time at which the task runs.
        TextFileAccess::removeStaleTemporaryFiles(url.parent_path(), std::chrono::system_clock::now());
    });
}

void QuorvelApplication::clearRecent() {
    defaults_.remove(recentPathsKey);
    populateRecent();
}

void QuorvelApplication::populateRecent() {
    // QMenu::clear deletes the actions the menu owns, and their connections go with them.
    recentMenu_->clear();
    const QStringList paths = recentPaths();
    if (paths.isEmpty()) {
        recentMenu_->addAction(QStringLiteral("No Recent Files"))->setEnabled(false);
        return;
    }
    for (const QString& path : paths) {
        // Each item shows only the file name; the full path is in its tooltip and data.
        QAction* item = recentMenu_->addAction(QString::fromStdString(stdPath(path).filename().string()));
        item->setToolTip(path);
        item->setData(path);
        // The path string is captured by value, so the item reopens that exact path, which
        // openFiles normalizes.
        connect(item, &QAction::triggered, this, [this, path] { openFiles({stdPath(path)}, nullptr); });
    }
    recentMenu_->addSeparator();
    connect(recentMenu_->addAction(QStringLiteral("Clear Menu")), &QAction::triggered, this, &QuorvelApplication::clearRecent);
}

void QuorvelApplication::rememberVaults(const std::vector<std::filesystem::path>& urls) {
    QStringList paths = defaults_.stringList(vaultPathsKey);
    // New entries are normalized, then duplicates removed and the list sorted, so it comes out the
    // same whatever order vaults were added in.
    for (const auto& url : urls) paths.append(qPath(normalizedFilePath(url)));
    paths.removeDuplicates();
    paths.sort();
    defaults_.setStringList(vaultPathsKey, paths);
}

void QuorvelApplication::forgetVault(const std::filesystem::path& url) {
    QStringList paths = defaults_.stringList(vaultPathsKey);
    // Removes only entries exactly equal to qPath(url); nothing is normalized here.
    paths.removeAll(qPath(url));
    defaults_.setStringList(vaultPathsKey, paths);
}

void QuorvelApplication::removeWindow(EditorWindow* window) {
    const auto it = std::find(windows_.begin(), windows_.end(), window);
    // A window not in windows_ is ignored, so a second call does nothing.
    if (it == windows_.end()) return;
    for (FolderVault* vault : window->documents().vaults()) vault->stop();
    windows_.erase(it);
    emit windowsChanged();
    // Deletion waits for a later turn of the event loop rather than happening at once.
    window->deleteLater();
}

std::vector<FolderVault*> QuorvelApplication::mcpVaults() const {
    std::vector<FolderVault*> vaults;
    // Vaults are deduplicated by url, keeping the first in window order, so a folder open in two
    // windows is listed once.
    for (EditorWindow* window : windows_)
        for (FolderVault* vault : window->documents().vaults())
            if (std::none_of(vaults.begin(), vaults.end(), [&](FolderVault* v) { return v->url() == vault->url(); }))
                vaults.push_back(vault);
    return vaults;
}

void QuorvelApplication::openPanel() {
    const auto files = dialogs_.chooseFiles(activeWindow(), QStringLiteral("Open Files"));
    if (!files.empty()) openFiles(files, nullptr);
}

void QuorvelApplication::openFolderPanel() {
    const auto folders = dialogs_.chooseFolders(activeWindow(), QStringLiteral("Open Folders"), QStringLiteral("Open"));
    if (folders.empty()) return;
    // The active window is looked up again after the dialog; with none, an empty window is made
    // for the folders.
    EditorWindow* window = activeWindow();
    if (!window) window = newWindow({});
    for (const auto& folder : folders) window->addVault(normalizedFilePath(folder));
    window->documents().setShowsSidebar(true);
    // The folders are passed as chosen; rememberVaults normalizes them itself.
    rememberVaults(folders);
}

void QuorvelApplication::moveTab() {
    EditorWindow* window = activeWindow();
    if (!window) return;
    if (EditorDocument* selected = window->documents().selected()) window->moveTabToNewWindow(selected);
}

void QuorvelApplication::reopen() {
    // Any visible window means there is nothing to do.
    const bool anyVisible = std::any_of(windows_.begin(), windows_.end(), [](EditorWindow* w) { return w->isVisible(); });
    if (anyVisible) return;
    if (EditorWindow* window = activeWindow())
        bringToFront(window);
    else
        makeNewTab();
}

void QuorvelApplication::openRequested(const std::vector<std::filesystem::path>& files) {
    // With files it only opens them; the reopen path below runs only for an empty request.
    if (!files.empty()) return openFiles(files, nullptr);
    reopen();
    if (EditorWindow* window = activeWindow()) bringToFront(window);
}

bool QuorvelApplication::approveQuit() {
    // Iterates over a copy, so windows_ can change during the loop without invalidating it.
    const std::vector<EditorWindow*> windows = windows_;
    for (EditorWindow* window : windows)
        if (!window->approveClosingWindow()) return false;
    return true;
}

void QuorvelApplication::noteActivated(EditorWindow* window) {
    lastActivated_ = window;
    // menu_ is null before the constructor makes it and after the destructor deletes it;
    // activation then only records the window.
    if (menu_) menu_->validate();
}

EditorDocument* QuorvelApplication::selectedDocument() const {
    EditorWindow* window = activeWindow();
    return window ? window->documents().selected() : nullptr;
}

void QuorvelApplication::newTab() { makeNewTab(); }

// Always a new window with an untitled tab, where newTab uses the active window when there is one.
void QuorvelApplication::newWindowAction() { newWindow({new EditorDocument(std::nullopt, std::nullopt)}); }

void QuorvelApplication::closeTab() {
    EditorWindow* window = activeWindow();
    if (!window) return;
    if (EditorDocument* selected = window->documents().selected())
        window->closeTab(selected);
    else
        window->close(); // an empty window goes as by its close button
}

void QuorvelApplication::save() {
    EditorDocument* document = selectedDocument();
    // A non-null selectedDocument implies activeWindow is non-null here; images are never saved
    // through these commands.
    if (document && !document->isImage()) activeWindow()->save(document, EditorWindow::SaveKind::document);
}

void QuorvelApplication::saveCopy() {
    EditorDocument* document = selectedDocument();
    if (document && !document->isImage()) activeWindow()->save(document, EditorWindow::SaveKind::copy);
}

void QuorvelApplication::toggleFinderColor(int labelNumber) {
    EditorDocument* document = selectedDocument();
    // Unknown label numbers, untitled tabs and failures all end quietly or in an error dialog,
    // never in an exception.
    const auto color = FinderColorLabel::fromRawValue(labelNumber);
    if (!document || !document->url() || !color) return;
    try {
        color->toggle(*document->url());
    } catch (const std::exception& error) {
        dialogs_.presentError(activeWindow(), QString::fromUtf8(error.what()));
    }
}

void QuorvelApplication::find() {
    if (EditorDocument* document = selectedDocument(); document && !document->isImage()) document->openFind();
}

void QuorvelApplication::findNext() {
    EditorDocument* document = selectedDocument();
    if (!document || document->isImage()) return;
    // A Markdown preview is turned off first.
    if (document->isShowingMarkdownPreview()) document->setShowsPreview(false);
    document->find(false);
}

void QuorvelApplication::findPrevious() {
    EditorDocument* document = selectedDocument();
    if (!document || document->isImage()) return;
    if (document->isShowingMarkdownPreview()) document->setShowsPreview(false);
    document->find(true);
}

void QuorvelApplication::goToLine() {
    EditorWindow* window = activeWindow();
    EditorDocument* document = selectedDocument();
    if (!document || document->isImage()) return;
    const std::optional<QString> answer = dialogs_.askLineNumber(window);
    if (!answer) return;
    // A text that does not parse and a line the document refuses both end in the same message.
    if (const auto line = parseLineNumber(*answer); line && document->goToLine(*line)) return;
    dialogs_.ask(window, {QStringLiteral("That line isn\u2019t in this document"), QString(), {QStringLiteral("OK")}});
}

std::optional<std::int64_t> QuorvelApplication::parseLineNumber(const QString& text) {
    // Spaces and tabs at both ends go; line breaks do not.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    const QString trimmed = text.mid(begin, end - begin);
    if (trimmed.isEmpty()) return std::nullopt;
    // One leading '+' or '-' is allowed; digits counts where the digits start.
    qsizetype digits = trimmed[0] == u'+' || trimmed[0] == u'-' ? 1 : 0;
    // A sign on its own, "+" or "-", is no number.
    if (digits == trimmed.size()) return std::nullopt;
    for (qsizetype i = digits; i < trimmed.size(); ++i)
        if (trimmed[i] < u'0' || trimmed[i] > u'9') return std::nullopt;
    bool ok = false;
    // toLongLong sets ok to false on overflow, so "9223372036854775808" gives none; negative
    // values and "-0" pass through for goToLine to judge.
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

void QuorvelApplication::cleanup(Cleanup cleanup) {
    if (EditorDocument* document = selectedDocument(); document && !document->isImage()) document->apply(cleanup);
}

void QuorvelApplication::toggleSidebar() {
    if (EditorWindow* window = activeWindow())
        window->documents().setShowsSidebar(!window->documents().showsSidebar());
}

// Wrap and line numbers are preferences for every document, not for the selected tab.
void QuorvelApplication::toggleWrap() { preferences_.setWrap(!preferences_.editor().wrap); }

void QuorvelApplication::toggleLineNumbers() { preferences_.setLineNumbers(!preferences_.editor().lineNumbers); }

void QuorvelApplication::togglePreview() {
    EditorDocument* document = selectedDocument();
    // The effective language decides, so a tab treated as Markdown gets the toggle whatever its
    // file name.
    if (document && document->effectiveLanguage() == SyntaxLanguage::markdown)
        document->setShowsPreview(!document->showsPreview());
}

void QuorvelApplication::nextTab() {
    if (EditorWindow* window = activeWindow()) {
        // The step is passed as +1 or -1; focus then moves to the newly selected tab.
        window->documents().cycle(1);
        window->focusActive();
    }
}

void QuorvelApplication::previousTab() {
    if (EditorWindow* window = activeWindow()) {
        window->documents().cycle(-1);
        window->focusActive();
    }
}

void QuorvelApplication::getAppHelp() {
    // A build without a tickets link makes this command do nothing; sendFeedback does the same for
    // its link.
    if (const QUrl tickets = SupportView::Links::fromBuild().tickets; !tickets.isEmpty()) openLink_(tickets);
}

void QuorvelApplication::sendFeedback() {
    if (const QUrl feedback = SupportView::Links::fromBuild().feedback; !feedback.isEmpty()) openLink_(feedback);
}

void QuorvelApplication::showSettings() {
    if (!settings_) {
        // makeIntegrations_ and *updates_ are read only here, so a later setIntegrationsPage or
        // setUpdates does not change a settings window already made.
        settings_ = std::make_unique<SettingsView>(preferences_, *updates_, dialogs_, makeIntegrations_);
        // Fixed size is set before makeUtilityWindow, so its adjustSize and centring use it.
        settings_->setFixedSize(SettingsView::windowWidth, SettingsView::windowHeight);
        makeUtilityWindow(*settings_, QStringLiteral("Quorvel Settings"));
    }
    present(*settings_);
}

void QuorvelApplication::showSupport() {
    if (!support_) {
        // The close callback checks through this QPointer that the application and its support
        // window still exist before closing it.
        QPointer<QuorvelApplication> self(this);
        support_ = std::make_unique<SupportView>(
            SupportView::Links::fromBuild(), [this](const QUrl& url) { openLink_(url); }, *clipboard_, dialogs_,
            [self] { if (self && self->support_) self->support_->close(); });
        makeUtilityWindow(*support_, QStringLiteral("Support Quorvel"));
    }
    present(*support_);
}

void QuorvelApplication::checkForUpdates() { updates_->check(); }

void QuorvelApplication::setUpdates(QuorvelUpdates& updates) {
    updates_ = &updates;
    // menu_ is dereferenced, so this must only be called after the constructor has made the menu.
    menu_->followUpdates();
}

void QuorvelApplication::about() {
    QMessageBox::about(activeWindow(), QStringLiteral("About Quorvel"),
                       QStringLiteral("<p><b>Quorvel</b> %1</p><p>A plain-text editor that reads and writes every file "
                                      "byte for byte, and serves coding agents.</p><p>Free software under the GNU "
                                      "General Public License, version 3 or later.</p>")
                           .arg(QString::fromUtf8(QuorvelVersion::text)));
}

void QuorvelApplication::quit() {
    // A single refusal at any window leaves the application running.
    if (approveQuit()) QCoreApplication::quit();
}

} // namespace quorvel
