// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web page behind the Markdown preview: it shows pages handed to it under addresses of its own
// scheme, runs no scripts, keeps nothing, loads nothing from outside and opens web and mail links
// in the user's programs instead of navigating.

#include <QByteArray>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

namespace quorvel {

inline constexpr char markdownPreviewScheme[] = "quorvel-preview";

// Chromium learns custom schemes only at start-up: call once before the QApplication exists.
void registerMarkdownPreviewScheme();

class MarkdownPreviewPage : public QWebEnginePage {
    Q_OBJECT
public:
    // An off-the-record profile set up for one preview page: no scripts, no remote or file
    // access, nothing on disk. It must outlive the page made on it and serve no other.
    static QWebEngineProfile* createProfile(QObject* parent);

    MarkdownPreviewPage(QWebEngineProfile* profile, QObject* parent);

    // Navigates to `html` under a fresh address, which from then on is the only one (with its
    // anchors) that navigation may reach; the page shown before is no longer served.
    void show(QByteArray html);
    QUrl address() const { return address_; }

    // Public so that tests can click links without scripts in the page.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

signals:
    // A request the page made for something other than its own page or a data: URL, refused.
    void requestBlocked(const QUrl& url);

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;

private:
    class SchemeHandler;
    SchemeHandler* handler_ = nullptr;
    QUrl address_;
    quint64 pages_ = 0;
};

} // namespace quorvel
