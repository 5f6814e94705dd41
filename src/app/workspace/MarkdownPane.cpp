// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/MarkdownPane.h"

#include "app/BackgroundTask.h"
#include "app/workspace/MarkdownPreviewPage.h"
#include "core/MarkdownPreview.h"

#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace quorvel {

MarkdownPane::MarkdownPane(QWidget* parent)
    : QWidget(parent), profile_(MarkdownPreviewPage::createProfile(this)), view_(new QWebEngineView(this)),
      page_(new MarkdownPreviewPage(profile_, view_)) {
    view_->setPage(page_);
    view_->setAccessibleName(QStringLiteral("Markdown preview"));
    setFocusProxy(view_); // the keyboard scrolls the page
    // The page follows the engine's colour scheme, which is the light one here (the engine does
    // not see the desktop's preference): its dark text needs the light canvas behind it, also
    // in a dark window.
    page_->setBackgroundColor(Qt::white);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    renderDelay_.setObjectName(QStringLiteral("renderDelay"));
    renderDelay_.setSingleShot(true);
    renderDelay_.setInterval(renderDelayMs);
    connect(&renderDelay_, &QTimer::timeout, this, &MarkdownPane::build);

    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& loading) {
        if (announced_ || loading.status() != QWebEngineLoadingInfo::LoadSucceededStatus ||
            loading.url().adjusted(QUrl::RemoveFragment) != page_->address())
            return;
        announced_ = true;
        // Earlier pages are no longer served: Back would lead nowhere.
        page_->history()->clear();
        emit pageShown();
    });
}

MarkdownPane::~MarkdownPane() {
    // The page (the view's child) must go before the profile it was made on.
    delete view_;
}

void MarkdownPane::update(const TextSnapshot& source, qint64 version, qint64 assetVersion,
                          const std::optional<std::filesystem::path>& fileURL, TextFileAccess::Links links) {
    // The counters first: comparing a large source is the expensive part.
    if (latest_ && latest_->version == version && latest_->assetVersion == assetVersion &&
        latest_->fileURL == fileURL && latest_->links == links && sameText(latest_->source, source))
        return;
    latest_ = std::make_shared<const Request>(Request{source, version, assetVersion, fileURL, links});
    ++request_;
    renderDelay_.start();
}

void MarkdownPane::build() {
    // One build at a time: the one running now starts the latest request when it lands.
    if (building_ || !latest_) return;
    building_ = true;
    const quint64 request = request_;
    runInBackground(
        this,
        [latest = latest_] {
            const std::string html = MarkdownPreview::html(latest->source.text(), latest->fileURL, latest->links);
            return QByteArray(html.data(), static_cast<qsizetype>(html.size()));
        },
        [this, request](QByteArray html) {
            building_ = false;
            if (request != request_) {
                // Stale. A newer request whose pause is already over is waiting for this build.
                if (!renderDelay_.isActive()) build();
                return;
            }
            ++renders_;
            announced_ = false;
            page_->show(std::move(html));
        });
}

} // namespace quorvel
