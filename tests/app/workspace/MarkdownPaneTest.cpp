// SPDX-License-Identifier: GPL-3.0-or-later
// The Markdown preview in a real web view: when it renders, what it shows, where its links lead,
// and that hostile pages reach nothing outside.
#include "app/workspace/MarkdownPane.h"
#include "app/workspace/MarkdownPreviewPage.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <utility>

using namespace quorvel;

namespace {

// Web engine start-up and page loads are slow, so every wait in this file uses 30 s.
constexpr int webDeadlineMs = 30000;

// Stands in for the user's browser and mail program.
class DesktopOpener : public QObject {
    Q_OBJECT
public:
    // The URLs QDesktopServices handed over instead of opening them, in order.
    QList<QUrl> opened;
public slots:
    // setUrlHandler calls this slot by the name "open", so it must stay a slot with that exact
    // name.
    void open(const QUrl& url) { opened << url; }
};

// A loopback server that only counts who tried to reach it.
class Tripwire {
public:
    Tripwire() {
        // Port 0 by default, so the system picks a free loopback port each time.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] { ++connections; });
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(server.serverPort()).arg(path); }
    QTcpServer server;
    // The server never answers; any accepted connection means the page reached outside.
    int connections = 0;
};

class MarkdownPaneTest : public testing::Test {
protected:
    QTemporaryDir dir;
    DesktopOpener opener;
    MarkdownPane pane;
    // Declared after pane because it spies on it; counts pages actually shown, which render and
    // several tests compare against.
    QSignalSpy shown{&pane, &MarkdownPane::pageShown};

    void SetUp() override {
        // Web and mail links go to the opener, never to a real browser or mail program.
        for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::setUrlHandler(scheme, &opener, "open");
        pane.resize(800, 600);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }
    void TearDown() override {
        // Unset so QDesktopServices does not keep pointing at an opener that dies with the
        // fixture.
        for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
    }

    // The static_cast relies on the pane's view using a MarkdownPreviewPage.
    MarkdownPreviewPage* page() const { return static_cast<MarkdownPreviewPage*>(pane.view()->page()); }
    // A path in the temporary directory, passed as the document's file so relative images such as
    // pic.png resolve there.
    std::filesystem::path path(const QString& name) const { return (dir.path() + u'/' + name).toStdString(); }

    // Renders `markdown` as the tab's next version and waits until it is shown.
    void render(const QString& markdown, qint64 version = 1, qint64 assetVersion = 0,
                std::optional<std::filesystem::path> file = std::nullopt) {
        // Compares against the count before the update, so it waits for a new page; a request that
        // changes nothing renders nothing, so render would time out on one.
        const auto before = shown.size();
        pane.update(TextSnapshot(markdown.toStdU16String()), version, assetVersion, file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() > before; }, webDeadlineMs));
    }

    // Evaluated in a world of its own: the page's scripts are off, the test's are not.
    QVariant js(const QString& script) {
        QVariant result;
        bool done = false;
        // ApplicationWorld keeps the test's script apart from the page's scripts, which are
        // disabled, and the result comes back asynchronously through the callback.
        page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        // On a timeout the result stays an invalid QVariant and the test goes on after the
        // failure.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, webDeadlineMs)) << script.toStdString();
        return result;
    }
    QString bodyText() { return js(QStringLiteral("document.body.textContent")).toString(); }
    int scrollY() { return js(QStringLiteral("window.scrollY")).toInt(); }

    // Clicks the middle of the first element matching `selector`, as the user would.
    void click(const QString& selector) {
        // Computes the centre of the element's bounding box in viewport coordinates; querySelector
        // finding nothing makes the script throw, so the list comes back empty.
        const QVariantList box = js(QStringLiteral("(() => { const r = document.querySelector('%1').getBoundingClientRect();"
                                                   " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                        .arg(selector))
                                     .toList();
        // Two numbers or the selector matched nothing.
        ASSERT_EQ(box.size(), 2) << selector.toStdString();
        // Mouse events go to the view's focus proxy, the widget that receives input for the web
        // view.
        QWidget* surface = pane.view()->focusProxy();
        ASSERT_NE(surface, nullptr);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
    }

    static QString paragraphs(int count) {
        QString text;
        // Blank lines keep each line a separate paragraph; 300 of them make a page much taller
        // than the 600 px pane.
        for (int i = 0; i < count; ++i) text += QStringLiteral("Paragraph %1 of the long page.\n\n").arg(i);
        return text;
    }
    void writeImage(const QString& name, int width, int height, bool noise = false) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        if (noise) {
            // A fixed seed gives the same noise every run; random pixels keep the PNG from
            // compressing well, which the big-page test needs.
            QRandomGenerator random(7);
            for (int y = 0; y < height; ++y) {
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                // Each pixel keeps its top byte set and gets random bits below it.
                for (int x = 0; x < width; ++x) line[x] = 0xff000000u | (random.generate() & 0xffffffu);
            }
        }
        ASSERT_TRUE(image.save(dir.filePath(name), "PNG"));
    }
};

TEST_F(MarkdownPaneTest, IsPrivateScriptlessAndNamed) {
    EXPECT_EQ(pane.view()->accessibleName(), QStringLiteral("Markdown preview"));
    QWebEngineProfile* profile = page()->profile();
    EXPECT_TRUE(profile->isOffTheRecord());
    EXPECT_NE(profile, QWebEngineProfile::defaultProfile());
    QWebEngineSettings* settings = page()->settings();
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));

    // After a render, nothing named QtWebEngine exists in the app data or cache locations: the
    // profile writes nothing to disk.
    render(QStringLiteral("# Kept nowhere"));
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::CacheLocation})
        EXPECT_FALSE(QFileInfo::exists(QStandardPaths::writableLocation(location) + QStringLiteral("/QtWebEngine")));
}

TEST_F(MarkdownPaneTest, TypingRendersOncePastThePauseAfterTheLastChange) {
    // A quick typist: a change every 20 ms, each well inside the pause.
    QElapsedTimer sinceLast;
    int version = 0;
    QTimer typist;
    // 20 ms between changes, well inside the render pause, so no pause ends until typing stops.
    typist.setInterval(20);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        ++version;
        pane.update(TextSnapshot(QStringLiteral("typed %1").arg(version).toStdU16String()), version, 0, std::nullopt);
        sinceLast.start();
        if (version == 5) typist.stop();
    });
    typist.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return version == 5; }, webDeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.renders() > 0; }, webDeadlineMs));
    // The render started no earlier than the pause after the fifth change.
    EXPECT_GE(sinceLast.elapsed(), MarkdownPane::renderDelayMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, webDeadlineMs));
    // Five changes, one render and one shown page.
    EXPECT_EQ(pane.renders(), 1);
    EXPECT_EQ(shown.size(), 1);
    // Only the last change's text reaches the page.
    EXPECT_EQ(bodyText(), QStringLiteral("typed 5"));
}

TEST_F(MarkdownPaneTest, AnUnchangedRefreshKeepsThePageAndItsScrollPosition) {
    const QString text = paragraphs(300);
    // Version 4, asset version 2, file notes.md, all repeated unchanged below.
    render(text, 4, 2, path("notes.md"));
    js(QStringLiteral("window.scrollTo(0, 900)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollY() == 900; }, webDeadlineMs));

    QSignalSpy loads(page(), &QWebEnginePage::loadStarted);
    pane.update(TextSnapshot(text.toStdU16String()), 4, 2, path("notes.md"));
    // Three full pauses pass without a single load starting.
    EXPECT_FALSE(loads.wait(MarkdownPane::renderDelayMs * 3));
    EXPECT_EQ(pane.renders(), 1);
    // The page was kept, so the scroll offset set earlier is untouched.
    EXPECT_EQ(scrollY(), 900);
}

TEST_F(MarkdownPaneTest, EachChangedPartOfARequestRendersAgain) {
    const QString text = QStringLiteral("# Same");
    // Each following call changes exactly one of text, version, asset version and file from the
    // call before, and each change must render.
    render(text, 1, 0, path("a.md"));
    render(text + u'!', 1, 0, path("a.md"));
    render(text, 2, 0, path("a.md"));
    render(text, 2, 1, path("a.md"));
    render(text, 2, 1, path("b.md"));
    render(text, 2, 1, std::nullopt);
    // One render per request, six in all.
    EXPECT_EQ(pane.renders(), 6);
}

TEST_F(MarkdownPaneTest, ANewAssetVersionShowsTheReplacedImage) {
    writeImage(QStringLiteral("pic.png"), 3, 2);
    const QString text = QStringLiteral("![picture](pic.png)");
    render(text, 1, 0, path("notes.md"));
    const QString width = QStringLiteral("document.querySelector('img').naturalWidth");
    EXPECT_EQ(js(width).toInt(), 3);

    // Overwrites pic.png with a 5 × 4 image under the same name; only the asset version below
    // changes.
    writeImage(QStringLiteral("pic.png"), 5, 4);
    render(text, 1, 1, path("notes.md"));
    // The new width proves the image was reloaded rather than taken from a cache.
    EXPECT_EQ(js(width).toInt(), 5);
    EXPECT_EQ(pane.renders(), 2);
}

TEST_F(MarkdownPaneTest, AStaleBuildNeverReplacesANewerPage) {
    QString large;
    // 20000 lines make the build slow enough for the next change to land in the middle of it.
    for (int i = 0; i < 20000; ++i)
        large += QStringLiteral("Old line %1 with *some* `code` and a [link](https://a.invalid)\n\n").arg(i);
    // The pane's pause, so the next change lands while the large page is being built.
    auto* delay = pane.findChild<QTimer*>(QStringLiteral("renderDelay"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(delay, nullptr);
    QSignalSpy delayOver(delay, &QTimer::timeout);
    pane.update(TextSnapshot(large.toStdU16String()), 1, 0, std::nullopt);
    ASSERT_TRUE(delayOver.wait(webDeadlineMs));
    // Arrives while the large page is still being built.
    pane.update(TextSnapshot(u"new text"), 2, 0, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, webDeadlineMs));
    // The large page's result is dropped: one render, and the body shows the newer text.
    EXPECT_EQ(pane.renders(), 1);
    EXPECT_EQ(bodyText(), QStringLiteral("new text"));
}

TEST_F(MarkdownPaneTest, APageOverTwoMegabytesWithAnEmbeddedImageIsShown) {
    writeImage(QStringLiteral("noise.png"), 1200, 1000, true);
    // Noise keeps the PNG above 2.5 MB.
    ASSERT_GT(QFileInfo(dir.filePath(QStringLiteral("noise.png"))).size(), 2'500'000);
    render(QStringLiteral("# Big\n\n![noise](noise.png)\n\nafter the image"), 1, 0, path("big.md"));
    // An HTML document over 3 MB shows the image data carried inside the page itself.
    EXPECT_GT(js(QStringLiteral("document.documentElement.outerHTML.length")).toLongLong(), 3'000'000);
    EXPECT_EQ(js(QStringLiteral("document.querySelector('img').naturalWidth")).toInt(), 1200);
    // The text after the image is present, so the large page was not cut short.
    EXPECT_TRUE(bodyText().endsWith(QStringLiteral("after the image")));
}

TEST_F(MarkdownPaneTest, AClickedWebLinkGoesToTheDesktopAndThePageStays) {
    // The query string with & must reach the desktop unchanged.
    render(QStringLiteral("[the site](https://example.invalid/page?a=1&b=2)"));
    const QUrl address = page()->url();
    click(QStringLiteral("a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.opened.isEmpty(); }, webDeadlineMs));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/page?a=1&b=2"))});
    // The page itself stays at its own address, with nothing re-rendered.
    EXPECT_EQ(page()->url(), address);
    EXPECT_EQ(bodyText(), QStringLiteral("the site"));
    EXPECT_EQ(pane.renders(), 1);
}

TEST_F(MarkdownPaneTest, AnAnchorLinkScrollsWithinThePage) {
    render(paragraphs(300) + QStringLiteral("[back to the top](#top)"));
    // The page's own address, before any fragment is added.
    const QUrl address = page()->address();
    js(QStringLiteral("window.scrollTo(0, document.body.scrollHeight)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollY() > 1000; }, webDeadlineMs));
    click(QStringLiteral("a"));
    // The click moves the view back to the top without loading anything.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scrollY() == 0; }, webDeadlineMs));
    // Only the #top fragment is added to the page's address.
    EXPECT_EQ(page()->url(), QUrl(address.toString() + QStringLiteral("#top")));
    EXPECT_EQ(pane.renders(), 1);
    // Still one shown page and nothing sent to the desktop: anchors stay within the page.
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(MarkdownPaneTest, NavigationReachesOnlyThePageAndItsAnchors) {
    render(QStringLiteral("text"));
    const QString self = page()->address().toString();
    using Page = QWebEnginePage;
    struct Case {
        QString url;
        Page::NavigationType type;
        bool allowed;
        bool opened;
    };
    // Clicked http, https (in any letter case) and mailto links are refused in the page but handed
    // to the desktop; other navigation types to the same URLs are refused outright; the page's own
    // address is allowed when typed, reloaded or clicked with a fragment; other preview-scheme
    // pages, file, javascript, data, ftp and about:blank are all refused without opening anything.
    const Case cases[] = {
        {QStringLiteral("https://example.invalid/a"), Page::NavigationTypeLinkClicked, false, true},
        {QStringLiteral("HTTP://example.invalid/b"), Page::NavigationTypeLinkClicked, false, true},
        {QStringLiteral("mailto:someone@example.invalid"), Page::NavigationTypeLinkClicked, false, true},
        {QStringLiteral("https://example.invalid/c"), Page::NavigationTypeRedirect, false, false},
        {QStringLiteral("https://example.invalid/d"), Page::NavigationTypeTyped, false, false},
        {self, Page::NavigationTypeTyped, true, false},
        {self, Page::NavigationTypeReload, true, false},
        {self + QStringLiteral("#section"), Page::NavigationTypeLinkClicked, true, false},
        {QStringLiteral("quorvel-preview://page/other.md"), Page::NavigationTypeLinkClicked, false, false},
        {QStringLiteral("quorvel-preview://page/999"), Page::NavigationTypeTyped, false, false},
        {QStringLiteral("file:///etc/passwd"), Page::NavigationTypeLinkClicked, false, false},
        {QStringLiteral("javascript:document.title='ran'"), Page::NavigationTypeLinkClicked, false, false},
        {QStringLiteral("data:text/html,<b>x</b>"), Page::NavigationTypeLinkClicked, false, false},
        {QStringLiteral("ftp://example.invalid/f"), Page::NavigationTypeLinkClicked, false, false},
        {QStringLiteral("about:blank"), Page::NavigationTypeOther, false, false},
    };
    for (const Case& c : cases) {
        opener.opened.clear();
        // Called directly for the main frame, as the engine would for each request.
        EXPECT_EQ(page()->acceptNavigationRequest(QUrl(c.url), c.type, true), c.allowed) << c.url.toStdString();
        EXPECT_EQ(opener.opened.size(), c.opened ? 1 : 0) << c.url.toStdString();
    }
    // None of the requests moved the page.
    EXPECT_EQ(page()->url().toString(), self);
}

TEST_F(MarkdownPaneTest, HostileMarkdownLoadsNothingFromOutsideAndRunsNothing) {
    Tripwire tripwire;
    const QString remote = tripwire.url(QStringLiteral("x.png"));
    // Markdown with remote and raw-HTML images, external and inline scripts, links of several
    // schemes, an absolute-path image and an iframe, all aimed at the loopback counter.
    render(QStringLiteral("![remote](%1)\n\n<img src=\"%1\">\n\n<script src=\"%2\"></script>\n\n"
                          "<script>document.title = 'ran'</script>\n\n[file](file:///etc/passwd) "
                          "[script](javascript:document.title='ran') [data](data:text/html,hi) [relative](other.md)\n\n"
                          "![absolute](/etc/hosts.png) <iframe src=\"%1\"></iframe>")
               .arg(remote, tripwire.url(QStringLiteral("s.js"))),
           1, 0, path("hostile.md"));
    // None of these produced a link, image, script or iframe element, including the relative link.
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('a, img, script, iframe').length")).toInt(), 0);
    // The inline script appears as plain text.
    EXPECT_TRUE(bodyText().contains(QStringLiteral("<script>document.title = 'ran'</script>")));
    EXPECT_NE(page()->title(), QStringLiteral("ran"));
    // The loopback server saw no connection.
    EXPECT_EQ(tripwire.connections, 0);
}

// A page that got past the Markdown renderer's escaping still reaches nothing. With the page's
// settings at their defaults the web engine refuses remote and file subresources itself; with that
// wall taken down the request guard still refuses every one. Scripts stay off, and neither the
// refresh nor the frame navigates anywhere.
TEST_F(MarkdownPaneTest, AHostilePageReachesNothingOutside) {
    // Each pass first runs with the engine's local-content settings refusing remote and file
    // access, then with them allowed, so the request guard alone must stop the loads.
    for (const bool settingsWall : {true, false}) {
        SCOPED_TRACE(settingsWall ? "with the settings" : "with the request guard alone");
        page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, !settingsWall);
        page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, !settingsWall);
        Tripwire tripwire;
        const QUrl image(tripwire.url(QStringLiteral("image.png")));
        const QUrl style(tripwire.url(QStringLiteral("style.css")));
        const QUrl localFile(QStringLiteral("file:///etc/hosts"));
        // Collects each URL the page's guard refused, for the second pass.
        QSignalSpy blocked(page(), &MarkdownPreviewPage::requestBlocked);
        // A per-pass context object: the connection ends with the pass, before loads goes out of
        // scope.
        QObject iteration;
        QList<std::pair<QUrl, QWebEngineLoadingInfo::LoadStatus>> loads;
        QObject::connect(page(), &QWebEnginePage::loadingChanged, &iteration,
                         [&](const QWebEngineLoadingInfo& loading) { loads.append({loading.url(), loading.status()}); });
        const QUrl refresh(tripwire.url(QStringLiteral("refresh")));
        // Raw HTML given straight to the page, bypassing Markdown rendering: a remote stylesheet,
        // a refresh to the loopback server, a remote image, a local-file image whose error handler
        // sets the title, an inline script and a file iframe.
        page()->show(QStringLiteral("<!doctype html><html><head><link rel=\"stylesheet\" href=\"%2\">"
                                    "<meta http-equiv=\"refresh\" content=\"0; url=%4\"></head><body>"
                                    "<img src=\"%1\"><img src=\"%3\" onerror=\"document.title='ran'\">"
                                    "<script>document.title='ran'</script><iframe src=\"file:///etc/passwd\"></iframe>"
                                    "</body></html>")
                         .arg(image.toString(), style.toString(), localFile.toString(), refresh.toString())
                         .toUtf8());
        // The page's own address for this content, used to tell its load from the refresh.
        const QUrl address = page()->address();
        auto reached = [&](const QUrl& url, QWebEngineLoadingInfo::LoadStatus status) {
            // True when the load log holds that URL with that status.
            return loads.contains(std::pair{url, status});
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return reached(address, QWebEngineLoadingInfo::LoadSucceededStatus); }, webDeadlineMs));
        // The refresh is tried once the page has loaded, and stopped by the navigation policy.
        EXPECT_TRUE(QTest::qWaitFor([&] { return reached(refresh, QWebEngineLoadingInfo::LoadStoppedStatus); }, webDeadlineMs));
        QList<QUrl> blockedUrls;
        // The first argument of each requestBlocked signal is the refused URL.
        for (const QList<QVariant>& signal : blocked) blockedUrls << signal.at(0).toUrl();
        // Only with the settings allowing access are the loads sure to reach the guard; with them
        // refusing, the engine stops them first.
        if (!settingsWall) {
            EXPECT_TRUE(blockedUrls.contains(image));
            EXPECT_TRUE(blockedUrls.contains(style));
            EXPECT_TRUE(blockedUrls.contains(localFile));
        }
        EXPECT_EQ(tripwire.connections, 0);
        EXPECT_NE(page()->title(), QStringLiteral("ran"));
        EXPECT_EQ(page()->url(), address);
        // The first image, from the loopback server, never loaded: its natural width is 0.
        EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('img')[0].naturalWidth")).toInt(), 0);
    }
}

} // namespace

#include "MarkdownPaneTest.moc"
