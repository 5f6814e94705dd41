// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Clipboard.h"
#include "app/settings/SupportView.h"

#include "app/editor/QuorvelMenu.h"

#include "../AppTestFixture.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTest>
#include <QUrlQuery>

using namespace quorvel;

namespace {

// Clipboard double that records each copy's text and content kind in call order; while `available`
// is false, copy returns false and records nothing, which lets a test force the failure path.
class RecordingClipboard final : public Clipboard {
public:
    bool available = true;
    std::vector<std::pair<QString, Content>> copies;
    bool copy(const QString& text, Content content) override {
        if (!available) return false;
        copies.emplace_back(text, content);
        return true;
    }
};

// Each view built here records opened URLs in `opened` and counts close calls in `closes`. It
// shares this clipboard and the `dialogs` inherited from test::AppTest, so tests can check every
// outward effect.
class SupportViewTest : public test::AppTest {
protected:
    RecordingClipboard clipboard;
    std::vector<QUrl> opened;
    int closes = 0;
    // Five distinct addresses, so each row click can be matched to exactly one URL; the third is
    // the address that the share actions copy and mail.
    SupportView::Links links{QUrl(QStringLiteral("https://tips.example/q")), QUrl(QStringLiteral("https://example.org/feedback")),
                             QUrl(QStringLiteral("https://quorvel.example/")), QUrl(QStringLiteral("https://example.org/tickets")),
                             QUrl(QStringLiteral("https://example.org/apps"))};

    // Shows the view and waits until it is exposed, so the mouse and key events the tests send
    // reach real widgets.
    std::unique_ptr<SupportView> view(SupportView::Links given) {
        auto made = std::make_unique<SupportView>(
            given, [this](const QUrl& url) { opened.push_back(url); }, clipboard, dialogs, [this] { ++closes; });
        made->show();
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get()));
        return made;
    }
};

// Each click is checked against opened.back(), which ties every row to its own address. The share
// section then checks that copying opens nothing, that email goes through the opener, and that a
// clipboard failure reaches the error dialogs.
TEST_F(SupportViewTest, EachRowOpensItsPageAndTheShareRowOffersTheWebsite) {
    auto support = view(links);
    // The share row is not in this table because it is driven through shareMenu's actions instead
    // of a click.
    const std::pair<const char16_t*, QUrl> rows[] = {{u"Buy me a coffee", links.tips},
                                                     {u"Send feedback", links.feedback},
                                                     {u"Open a Support Ticket", links.tickets},
                                                     {u"More Free Apps by Zelvani", links.apps}};
    for (const auto& [title, address] : rows) {
        QAbstractButton* row = support->row(QString::fromUtf16(title));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), address);
    }
    EXPECT_EQ(support->row(QStringLiteral("Send feedback"))->accessibleDescription(),
              QStringLiteral("Tell us what\u2019s working and what could be better"));

    // The count before sharing, so the copy action can be shown to open no page.
    const std::size_t before = opened.size();
    QList<QAction*> share = support->shareMenu()->actions();
    // The indexes below rely on this order: copy first, email second.
    ASSERT_EQ(share.size(), 2);
    EXPECT_EQ(share[0]->text(), QStringLiteral("Copy Link"));
    EXPECT_EQ(share[1]->text(), QStringLiteral("Email Link\u2026"));
    share[0]->trigger();
    ASSERT_EQ(clipboard.copies.size(), 1u);
    EXPECT_EQ(clipboard.copies[0].first, QStringLiteral("https://quorvel.example/"));
    EXPECT_EQ(clipboard.copies[0].second, Clipboard::Content::plain);
    EXPECT_EQ(opened.size(), before); // sharing opens no page
    // Email goes through the same opener as the rows, as a mailto URL whose fully decoded body
    // item is the website address.
    share[1]->trigger();
    ASSERT_EQ(opened.size(), before + 1);
    EXPECT_EQ(opened.back().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(QUrlQuery(opened.back()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("https://quorvel.example/"));

    // With the clipboard refusing, copy must report exactly one error through the fixture's
    // dialogs; copies stays at one entry because the double records nothing on failure.
    clipboard.available = false;
    share[0]->trigger();
    EXPECT_EQ(dialogs.errors.size(), 1u);
}

// Only feedback is set and the other Links fields stay default, that is empty URLs. Each empty
// address must give no row, the share row included.
TEST_F(SupportViewTest, AnAddressTheBuildLacksHasNoRow) {
    SupportView::Links some;
    some.feedback = links.feedback;
    auto support = view(some);
    EXPECT_NE(support->row(QStringLiteral("Send feedback")), nullptr);
    for (const char* title : {"Buy me a coffee", "Share Quorvel", "Open a Support Ticket", "More Free Apps by Zelvani"})
        EXPECT_EQ(support->row(QString::fromUtf8(title)), nullptr) << title;
}

// Done and Escape each call the close callback once, giving two in total.
TEST_F(SupportViewTest, DoneAndEscapeClose) {
    auto support = view(links);
    QTest::mouseClick(support->doneButton(), Qt::LeftButton);
    QTest::keyClick(support.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 2);
}

// Drives the whole app. The menu action creates the window, Escape hides it, and showSupport shows
// the same widget pointer again instead of building a new one.
TEST_F(SupportViewTest, TheWindowIsReusedAndTheHelpMenuHidesItemsWithoutAnAddress) {
    app->menu().action(QStringLiteral("Support Quorvel\u2026"))->trigger();
    QWidget* window = app->supportWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Support Quorvel"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    app->showSupport();
    EXPECT_EQ(app->supportWindow(), window);
    EXPECT_TRUE(window->isVisible());
    // This build names no maker's pages: nothing would open them.
    const auto fromBuild = SupportView::Links::fromBuild();
    // Each help-menu item exists exactly when its build address is non-empty, so these checks hold
    // however the build sets them.
    EXPECT_EQ(app->menu().action(QStringLiteral("Get App Help")) != nullptr, !fromBuild.tickets.isEmpty());
    EXPECT_EQ(app->menu().action(QStringLiteral("Send Feedback\u2026")) != nullptr, !fromBuild.feedback.isEmpty());
}

} // namespace
