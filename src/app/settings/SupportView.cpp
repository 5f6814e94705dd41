// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/SupportView.h"

#include "app/platform/Clipboard.h"
#include "app/platform/Dialogs.h"
#include "app/workspace/QuorvelIcons.h"
#include "app/workspace/QuorvelTheme.h"
#include "app/workspace/SettingsForm.h"
#include "QuorvelBuildInfo.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// An empty address string gives an empty QUrl, which the constructor uses to leave that row out.
QUrl buildURL(const char* address) { return QUrl(QString::fromUtf8(address), QUrl::StrictMode); }

// One action row: a symbol, the title over a detail line, and a trailing indicator that says
// whether it leaves for the browser ("arrow.up.right") or offers more ("ellipsis").
class SupportRow final : public QAbstractButton {
public:
    // The title is the button text and accessible name; the detail also becomes the accessible
    // description.
    SupportRow(const QString& symbol, const QString& title, const QString& detail, const QString& indicator, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol), detail_(detail), indicator_(indicator) {
        setText(title);
        setAccessibleName(title);
        setAccessibleDescription(detail);
        setFocusPolicy(Qt::TabFocus);
        // Hover events make the row repaint when the mouse enters or leaves, so the tint in
        // paintEvent follows underMouse().
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The height is the title line plus the detail line plus 18 px, e.g. 16 + 13 + 18 = 47. The
    // hinted width is contentWidth, and the Expanding policy lets the row grow wider.
    QSize sizeHint() const override { return {SupportView::contentWidth, titleMetrics().height() + detailMetrics().height() + 18}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        QColor tint = QuorvelTheme::accent(colors);
        // There are three levels: pressed 0.16, hovered 0.10 and resting 0.05. Pressed wins when
        // the row is both pressed and hovered.
        tint.setAlphaF(isDown() ? 0.16f : underMouse() ? 0.10f : 0.05f);
        QuorvelTheme::paintSurface(painter, rect(), 10, tint, colors);
        if (QuorvelTheme::showsFocusRing(*this)) QuorvelTheme::paintFocusRing(painter, rect(), 10, colors);
        const QColor ink = colors.color(QPalette::WindowText);
        const QColor secondary = QuorvelTheme::secondaryText(colors);
        const int middle = height() / 2;
        // The symbol takes a 24×18 box 14 px from the left edge, centred on the row's middle.
        QuorvelIcons::symbol(symbol_, QuorvelTheme::accent(colors)).paint(&painter, QRect(14, middle - 9, 24, 18));
        // The indicator is 14×14 with a 14 px margin from the right edge.
        QuorvelIcons::symbol(indicator_, secondary).paint(&painter, QRect(width() - 14 - 14, middle - 7, 14, 14));
        // left is 48 (margin 14, symbol 24, gap 10), and right mirrors the indicator side. For a
        // 400 px row, the text column runs from 48 to 362, a width of 314 px.
        const int left = 14 + 24 + 10;
        const int right = width() - 14 - 14 - 10;
        // This centres the two-line title/detail block vertically.
        const int top = (height() - titleMetrics().height() - detailMetrics().height()) / 2;
        painter.setPen(ink);
        painter.setFont(titleFont());
        painter.drawText(QRect(left, top, right - left, titleMetrics().height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics().elidedText(text(), Qt::ElideRight, right - left));
        painter.setPen(secondary);
        painter.setFont(detailFont());
        painter.drawText(QRect(left, top + titleMetrics().height(), right - left, detailMetrics().height()),
                         Qt::AlignLeft | Qt::AlignVCenter, detailMetrics().elidedText(detail_, Qt::ElideRight, right - left));
    }

private:
    // Both fonts derive from the widget font with fixed pixel sizes; sizeHint and paintEvent
    // measure with these same fonts.
    QFont titleFont() const {
        QFont title = font();
        title.setPixelSize(13);
        title.setWeight(QFont::DemiBold);
        return title;
    }
    QFont detailFont() const {
        QFont detail = font();
        detail.setPixelSize(11);
        return detail;
    }
    QFontMetrics titleMetrics() const { return QFontMetrics(titleFont()); }
    QFontMetrics detailMetrics() const { return QFontMetrics(detailFont()); }

    QString symbol_;
    QString detail_;
    QString indicator_;
};

// "Done": a capsule with the accent over the window colour.
class DoneButton final : public QPushButton {
public:
    // Being the default and auto-default button lets Enter activate "Done" when the view sits in a
    // dialog.
    explicit DoneButton(QWidget* parent) : QPushButton(QStringLiteral("Done"), parent) {
        QFont label = font();
        label.setWeight(QFont::DemiBold);
        setFont(label);
        setMinimumSize(84, 36);
        setDefault(true);
        setAutoDefault(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        QColor tint = QuorvelTheme::accent(colors);
        // The tint is stronger while pressed.
        tint.setAlphaF(isDown() ? 0.60f : 0.42f);
        // A radius of half the height rounds both ends fully: 36 px tall gives 18.
        const qreal capsule = height() / 2.0;
        QuorvelTheme::paintSurface(painter, rect(), capsule, tint, colors);
        if (QuorvelTheme::showsFocusRing(*this)) QuorvelTheme::paintFocusRing(painter, rect(), capsule, colors);
        painter.setPen(colors.color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

// The braces fill Links in the order tips, feedback, website, tickets, apps. A build value left
// empty gives an empty URL, so its row is omitted.
SupportView::Links SupportView::Links::fromBuild() {
    return {buildURL(QuorvelBuildInfo::tipsURL), buildURL(QuorvelBuildInfo::feedbackURL), buildURL(QuorvelBuildInfo::websiteURL),
            buildURL(QuorvelBuildInfo::ticketsURL), buildURL(QuorvelBuildInfo::appsURL)};
}

// The subject is fixed, and the body carries the website's encoded form; an empty website gives an
// empty body.
QUrl SupportView::emailLink(const QUrl& website) {
    QUrl mail(QStringLiteral("mailto:"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Quorvel"));
    query.addQueryItem(QStringLiteral("body"), QString::fromUtf8(website.toEncoded()));
    mail.setQuery(query);
    return mail;
}

SupportView::SupportView(Links links, LinkOpener open, Clipboard& clipboard, Dialogs& dialogs, std::function<void()> close,
                         QWidget* parent)
    : QWidget(parent), links_(std::move(links)), open_(std::move(open)), clipboard_(clipboard), dialogs_(dialogs),
      close_(std::move(close)) {
    // The 24 px margins on each side are what setFixedWidth adds to contentWidth.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setPixmap(QuorvelIcons::application().pixmap(64, 64));
    icon->setFixedSize(64, 64);
    icon->setAccessibleName(QString()); // decoration only
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    // The serif look comes from both a style hint and a generic family list, so the system picks
    // an available serif face.
    auto* title = new HeadingLabel(QStringLiteral("Free software.\nSupported by people."), 26, this);
    QFont serif = title->font();
    serif.setStyleHint(QFont::Serif);
    serif.setFamilies({QStringLiteral("serif")});
    title->setFont(serif);
    title->setWordWrap(true);
    words->addWidget(title);
    words->addWidget(new ToneLabel(QStringLiteral("Help more people discover Quorvel and tell us what we can improve."),
                                   ToneLabel::Tone::secondary, this));
    header->addLayout(words, 1);
    layout->addLayout(header);

    // The share menu is built once and popped up by the share row.
    share_ = new QMenu(this);
    share_->addAction(QStringLiteral("Copy Link"), this, &SupportView::copyLink);
    // Email goes through the same opener as the other rows, as a mailto link.
    share_->addAction(QStringLiteral("Email Link\u2026"), this, [this] { open_(emailLink(links_.website)); });

    // The member pointer ties each table entry to the Links field it reads.
    struct RowSpec {
        QUrl SupportView::Links::*address;
        const char16_t* title;
        const char16_t* detail;
        const char* symbol;
        bool shares;
    };
    // This table order is the on-screen order of the rows.
    constexpr RowSpec specs[] = {
        {&Links::tips, u"Buy me a coffee", u"Leave an optional tip", "cup.and.saucer", false},
        {&Links::feedback, u"Send feedback", u"Tell us what\u2019s working and what could be better", "bubble.left.and.bubble.right", false},
        {&Links::website, u"Share Quorvel", u"Send someone a link to the app", "square.and.arrow.up", true},
        {&Links::tickets, u"Open a Support Ticket", u"Create a ticket or follow replies on the Zelvani website", "headphones", false},
        {&Links::apps, u"More Free Apps by Zelvani", u"Explore more free apps from our studio", "arrow.up.right.square", false},
    };
    auto* group = new QVBoxLayout;
    group->setSpacing(5);
    for (const RowSpec& spec : specs) {
        // The address is read once and captured by value in the row's click handler.
        const QUrl address = links_.*spec.address;
        // A row with an empty address is never created, so it is also absent from rows_ and row()
        // returns nullptr for it.
        if (address.isEmpty()) continue;
        auto* row = new SupportRow(QLatin1String(spec.symbol), QString::fromUtf16(spec.title), QString::fromUtf16(spec.detail),
                                   spec.shares ? QStringLiteral("ellipsis") : QStringLiteral("arrow.up.right"), this);
        // The share row pops the menu at its bottom edge, 40 px in from the right. The point is
        // mapped to global coordinates because popup() takes a screen position.
        if (spec.shares)
            connect(row, &QAbstractButton::clicked, this, [this, row] { share_->popup(row->mapToGlobal(QPoint(row->width() - 40, row->height()))); });
        else
            connect(row, &QAbstractButton::clicked, this, [this, address] { open_(address); });
        group->addWidget(row);
        rows_ << row;
    }
    // Without a single address (the default build) the group stays out, and goes.
    if (!rows_.isEmpty()) layout->addLayout(group);
    else delete group;

    layout->addWidget(QuorvelTheme::divider(this));
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    done_ = new DoneButton(this);
    // close_ may be empty; "Done" then does nothing.
    connect(done_, &QAbstractButton::clicked, this, [this] { if (close_) close_(); });
    footer->addWidget(done_);
    layout->addLayout(footer);
    // The fixed width is contentWidth plus the 24 px margins on both sides.
    setFixedWidth(contentWidth + 48);
}

// Rows are looked up by visible title and the first match wins; a title with no row gives nullptr.
QAbstractButton* SupportView::row(const QString& title) const {
    for (QAbstractButton* row : rows_)
        if (row->text() == title) return row;
    return nullptr;
}

void SupportView::copyLink() {
    // The website's encoded form is copied as plain text; when copy() returns false, the error is
    // shown over the window.
    if (!clipboard_.copy(QString::fromUtf8(links_.website.toEncoded()), Clipboard::Content::plain))
        dialogs_.presentError(window(), QStringLiteral("The link couldn\u2019t be copied because the clipboard isn\u2019t available."));
}

void SupportView::keyPressEvent(QKeyEvent* event) {
    // Escape is the window's cancel: the same as "Done".
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Only unmodified Escape counts, and like "Done" it does nothing when close_ is empty.
        if (close_) close_();
        return;
    }
    // All other keys go to the default handling.
    QWidget::keyPressEvent(event);
}

} // namespace quorvel
