// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/MarkdownPreviewPage.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QDesktopServices>
#include <QPointer>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace quorvel {

void registerMarkdownPreviewScheme() {
    QWebEngineUrlScheme scheme(markdownPreviewScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Local: remote content can never reach it, and the page counts as local content, so
    // LocalContentCanAccessRemoteUrls applies to it. Secure: a secure context like file: pages.
    // Not LocalAccessAllowed (it would open file: to the page) and not ContentSecurityPolicyIgnored
    // (the page's own policy is one of the walls).
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

// Serves the one page the preview shows now; every other address of the scheme is not found.
class MarkdownPreviewPage::SchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    QUrl address;
    QByteArray html;

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (job->requestMethod() != "GET" || job->requestUrl().adjusted(QUrl::RemoveFragment) != address) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // Chromium reads the device on its own thread until the job ends; the buffer shares the
        // bytes (no copy) and dies with the job.
        auto* body = new QBuffer(job);
        body->setData(html);
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html"), body);
    }
};

namespace {

bool ownAddress(const QUrl& url) {
    return url.scheme().compare(QLatin1String(markdownPreviewScheme), Qt::CaseInsensitive) == 0;
}

// Refuses every request but the preview's own page and data: images: a second wall behind the
// page's security policy and the navigation policy, which stops file: and remote subresources
// however they got into the page.
class RequestGuard final : public QWebEngineUrlRequestInterceptor {
public:
    RequestGuard(QObject* parent, MarkdownPreviewPage* page) : QWebEngineUrlRequestInterceptor(parent), page_(page) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (ownAddress(url) || url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) return;
        info.block(true);
        // A profile-wide interceptor runs on the UI thread, where the page lives.
        if (page_) emit page_->requestBlocked(url);
    }

private:
    QPointer<MarkdownPreviewPage> page_;
};

bool opensOutside(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

} // namespace

QWebEngineProfile* MarkdownPreviewPage::createProfile(QObject* parent) {
    // A profile without a storage name is off the record: cache, cookies and storage stay in memory.
    auto* profile = new QWebEngineProfile(parent);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });

    QWebEngineSettings* settings = profile->settings();
    using S = QWebEngineSettings;
    for (S::WebAttribute off :
         {S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard, S::JavascriptCanPaste,
          S::LocalContentCanAccessRemoteUrls, S::LocalContentCanAccessFileUrls, S::LocalStorageEnabled,
          S::PluginsEnabled, S::PdfViewerEnabled, S::WebGLEnabled, S::Accelerated2dCanvasEnabled,
          S::AutoLoadIconsForPage, S::HyperlinkAuditingEnabled, S::DnsPrefetchEnabled, S::ErrorPageEnabled,
          S::FullScreenSupportEnabled, S::ScreenCaptureEnabled, S::AllowRunningInsecureContent,
          S::AllowGeolocationOnInsecureOrigins, S::AllowWindowActivationFromJavaScript, S::NavigateOnDropEnabled,
          S::SpatialNavigationEnabled})
        settings->setAttribute(off, false);
    settings->setAttribute(S::AutoLoadImages, true); // the page's images are data: URLs
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
    return profile;
}

MarkdownPreviewPage::MarkdownPreviewPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), handler_(new SchemeHandler(profile)) {
    profile->installUrlSchemeHandler(markdownPreviewScheme, handler_);
    profile->setUrlRequestInterceptor(new RequestGuard(profile, this));

    // Nothing the page asks for is granted.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) { setFeaturePermission(origin, feature, PermissionDeniedByUser); });
    connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::selectClientCertificate, this,
            [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
    // A null authenticator cancels the request.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator, const QString&) { *authenticator = QAuthenticator(); });
}

void MarkdownPreviewPage::show(QByteArray html) {
    // A fresh address for every page, so the web view navigates instead of keeping what it has.
    address_ = QUrl(QStringLiteral("%1://page/%2").arg(QLatin1String(markdownPreviewScheme)).arg(++pages_));
    handler_->address = address_;
    handler_->html = std::move(html);
    load(address_);
}

bool MarkdownPreviewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool) {
    if (type == NavigationTypeLinkClicked && opensOutside(url)) {
        QDesktopServices::openUrl(url);
        return false;
    }
    return !address_.isEmpty() && url.adjusted(QUrl::RemoveFragment) == address_;
}

QWebEnginePage* MarkdownPreviewPage::createWindow(WebWindowType) { return nullptr; }

QStringList MarkdownPreviewPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) { return {}; }

} // namespace quorvel
