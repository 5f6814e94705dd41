// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview of a Markdown tab: its page rebuilt off the main thread after a pause in the
// tab's changes, shown in a web view that runs no scripts and loads nothing from outside.

#include "core/TextFileAccess.h"
#include "core/TextSnapshot.h"

#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QWebEngineProfile;
class QWebEngineView;

namespace quorvel {

class MarkdownPreviewPage;

class MarkdownPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int renderDelayMs = 180;

    explicit MarkdownPane(QWidget* parent = nullptr);
    ~MarkdownPane() override;

    // Called on every refresh of the tab: a request equal to the last one (source, version,
    // assetVersion, fileURL, links) does nothing; otherwise the page is rebuilt 0.18 s after the
    // last request, on a background thread, and a stale page never replaces a newer one. Images
    // are read following links only where `links`, the way the tab reads its file, allows.
    void update(const TextSnapshot& source, qint64 version, qint64 assetVersion,
                const std::optional<std::filesystem::path>& fileURL,
                TextFileAccess::Links links = TextFileAccess::Links::follow);
    // The widget's repaint requests stay reachable beside the preview's own update.
    using QWidget::update;

    QWebEngineView* view() const { return view_; }
    // Pages handed to the web view so far (for tests and benchmarks).
    int renders() const { return renders_; }

signals:
    // A rendered page finished loading in the web view.
    void pageShown();

private:
    struct Request {
        TextSnapshot source;
        qint64 version;
        qint64 assetVersion;
        std::optional<std::filesystem::path> fileURL;
        TextFileAccess::Links links;
    };

    void build();

    QWebEngineProfile* profile_;
    QWebEngineView* view_;
    MarkdownPreviewPage* page_;
    QTimer renderDelay_{this};
    // Shared with the build that reads it, so a large source is not copied again.
    std::shared_ptr<const Request> latest_;
    // Raised by every new request: a build that finishes under an older number is stale.
    quint64 request_ = 0;
    bool building_ = false;
    bool announced_ = true;
    int renders_ = 0;
};

} // namespace quorvel
