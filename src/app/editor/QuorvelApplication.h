// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application controller of the editor: owns the preferences, every editor window and the
// recent-files menu; the one place where files are opened, windows are made and quitting is
// approved. The agent tools reach windows, tabs and vaults through it. It knows nothing of the
// agents' service: the composition above it (QuorvelEditor) gives it the Integrations page and
// hears when launching has finished.

#include "app/settings/Preferences.h"
#include "app/settings/SettingsView.h"
#include "core/Bytes.h"
#include "core/Cleanup.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <cstdint>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMenu;

namespace quorvel {

class Clipboard;
class Dialogs;
class EditorDocument;
class QuorvelMenu;
class QuorvelUpdates;
class EditorWindow;
class FolderVault;
class UserDefaults;

class QuorvelApplication : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumRecentFiles = 12;
    static inline const char* const recentPathsKey = "recentPaths";
    static inline const char* const vaultPathsKey = "vaultPaths";

    QuorvelApplication(UserDefaults& defaults, Dialogs& dialogs, QObject* parent = nullptr);
    ~QuorvelApplication() override;

    UserDefaults& defaults() const { return defaults_; }
    Dialogs& dialogs() const { return dialogs_; }
    Preferences& preferences() { return preferences_; }
    const std::vector<EditorWindow*>& windows() const { return windows_; }
    QMenu* recentMenu() const { return recentMenu_.get(); }
    QuorvelMenu& menu() const { return *menu_; }

    // Launching has finished: files named at launch first (as if the desktop had sent them),
    // then an untitled tab when nothing opened and the remembered vaults in the first window;
    // `launched` follows after this turn of the event loop.
    void finishLaunching(const std::vector<std::filesystem::path>& files = {});

    EditorWindow* newWindow(std::vector<EditorDocument*> documents);
    EditorDocument* makeNewTab();
    void openFiles(const std::vector<std::filesystem::path>& urls, EditorWindow* window = nullptr);
    // Throws the read or decode error. The file's `bytes`, when given, are what the caller read
    // of it; the file is not read again.
    EditorDocument* openFileForMCP(const std::filesystem::path& url, std::optional<Bytes> bytes = std::nullopt);
    // Brings the window of an open tab to the front with that tab selected.
    void showTab(EditorWindow* window, EditorDocument* document);
    EditorWindow* activeWindow() const;
    std::optional<std::pair<EditorWindow*, EditorDocument*>> owner(const std::filesystem::path& url,
                                                                   const EditorDocument* excluding) const;
    void refreshDocuments(const std::filesystem::path& folder);
    void noteRecent(const std::filesystem::path& url);
    void clearRecent();
    QStringList recentPaths() const;
    void forgetVault(const std::filesystem::path& url);
    void rememberVaults(const std::vector<std::filesystem::path>& urls);
    void removeWindow(EditorWindow* window);
    std::vector<FolderVault*> mcpVaults() const;
    void openPanel();
    void openFolderPanel();
    void moveTab();
    // Activated with no visible window: show one, or make a new tab.
    void reopen();
    // A later launch's request: its files open as the desktop's open-files requests do; without
    // files the editor comes forward as on reopen, raising the active window.
    void openRequested(const std::vector<std::filesystem::path>& files);
    // Asks about unsaved edits window by window; false at the first refusal.
    bool approveQuit();
    void noteActivated(EditorWindow* window);

    // The main menu's commands. Each looks up the active window and its selected tab afresh and
    // does nothing when one it needs is missing.
    void newTab();
    void newWindowAction();
    void closeTab();
    void save();
    void saveCopy();
    void toggleFinderColor(int labelNumber);
    void find();
    void findNext();
    void findPrevious();
    void goToLine();
    void cleanup(Cleanup cleanup);
    void toggleSidebar();
    void toggleWrap();
    void toggleLineNumbers();
    void togglePreview();
    void nextTab();
    void previousTab();
    void getAppHelp();
    void sendFeedback();
    void about();
    // The settings and support windows: made on the first request, then shown again as they were.
    void showSettings();
    void showSupport();
    // "Check for Updates…": a check with the update framework's own window, when it can start one.
    void checkForUpdates();
    // Asks about unsaved edits first; quits only when every window agrees.
    void quit();
    // The "Go to Line" field's number: spaces and tabs around it, an optional sign, digits only,
    // within 64 bits; anything else is none.
    static std::optional<std::int64_t> parseLineNumber(const QString& text);
    // The active window's selected tab, if any.
    EditorDocument* selectedDocument() const;

    // What the windows hand to the desktop; tests replace them.
    using LinkOpener = std::function<void(const QUrl&)>;
    Clipboard& clipboard() const { return *clipboard_; }
    void setClipboard(Clipboard& clipboard) { clipboard_ = &clipboard; }
    void setLinkOpener(LinkOpener open) { openLink_ = std::move(open); }
    QuorvelUpdates& updates() const { return *updates_; }
    void setUpdates(QuorvelUpdates& updates);
    // Made by the first showSettings() and showSupport(); null before.
    QWidget* settingsWindow() const { return settings_.get(); }
    QWidget* supportWindow() const { return support_.get(); }
    // The settings window's Integrations page, made when that page is first shown; set before
    // the first showSettings().
    void setIntegrationsPage(SettingsView::PageMaker make) { makeIntegrations_ = std::move(make); }
    // Closes and forgets the settings and support windows, so that what their pages watch may go.
    void discardUtilityWindows();

signals:
    void windowsChanged();
    // After finishLaunching, on the next turn of the event loop, as the desktop would deliver it.
    void launched();

private:
    std::unique_ptr<EditorDocument> readDocument(const std::filesystem::path& url, std::optional<Bytes> bytes = std::nullopt);
    void bringToFront(EditorWindow* window);
    // Adds a just-read document to `window`, brought to the front, or to a new window when there
    // is none; returns the window it went to.
    EditorWindow* place(std::unique_ptr<EditorDocument> document, EditorWindow* window);
    void populateRecent();
    // The desktop's recent files hear of the file, and saves that were cut off in its folder are
    // cleared away, off the main thread.
    void noteVisit(const std::filesystem::path& url);

    UserDefaults& defaults_;
    Dialogs& dialogs_;
    Preferences preferences_;
    std::vector<EditorWindow*> windows_;
    std::unique_ptr<QMenu> recentMenu_;
    QPointer<EditorWindow> lastActivated_;
    QuorvelMenu* menu_ = nullptr;
    // One thread, so the desktop's list hears of visits in their order; waited for on exit.
    QThreadPool desktopWriter_;
    std::unique_ptr<Clipboard> systemClipboard_;
    Clipboard* clipboard_;
    LinkOpener openLink_;
    QuorvelUpdates* updates_;
    SettingsView::PageMaker makeIntegrations_;
    std::unique_ptr<QWidget> settings_;
    std::unique_ptr<QWidget> support_;
};

} // namespace quorvel
