// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/SettingsView.h"

#include "app/settings/EditorSettingsPage.h"
#include "app/workspace/QuorvelIcons.h"
#include "app/workspace/QuorvelTheme.h"
#include "app/workspace/SettingsForm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// This order is the sidebar's button order; pageButton() relies on the editor page being at index
// 0 and integrations at index 1.
constexpr SettingsView::Page pages[] = {SettingsView::Page::editor, SettingsView::Page::integrations};

// Any page other than the editor page gets the second symbol.
QString symbolOf(SettingsView::Page page) {
    return page == SettingsView::Page::editor ? QStringLiteral("text.alignleft")
                                              : QStringLiteral("point.3.connected.trianglepath.dotted");
}

// A sidebar entry: symbol and name, full width, with a tinted, outlined surface when chosen.
class PageButton final : public QAbstractButton {
public:
    // The page's title serves as both the visible text and the accessible name.
    PageButton(SettingsView::Page page, QWidget* parent) : QAbstractButton(parent), symbol_(symbolOf(page)) {
        setText(SettingsView::title(page));
        setAccessibleName(text());
        setCheckable(true);
        // The focus policy is Tab only, so a mouse click selects the page without moving keyboard
        // focus to the button.
        setFocusPolicy(Qt::TabFocus);
        QFont label = font();
        label.setPixelSize(14);
        label.setWeight(QFont::DemiBold);
        setFont(label);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The width is text plus both paddings, the icon and the gap: text of 60 px gives
        // 60+20+16+8 = 104. The height is the taller of the text and the icon, plus 16.
        return {metrics.horizontalAdvance(text()) + 2 * horizontal + iconSide + gap, std::max(metrics.height(), iconSide) + 2 * vertical};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        // Only the chosen entry gets the tinted surface; unchosen entries draw just the symbol and
        // text.
        if (isChecked()) {
            QColor tint = QuorvelTheme::accent(colors);
            tint.setAlphaF(0.18f);
            QuorvelTheme::paintSurface(painter, rect(), 10, tint, colors);
        }
        if (QuorvelTheme::showsFocusRing(*this)) QuorvelTheme::paintFocusRing(painter, rect(), 10, colors);
        const QColor ink = colors.color(QPalette::WindowText);
        // The symbol sits at the left padding, centred vertically.
        const QRect symbol(horizontal, (height() - iconSide) / 2, iconSide, iconSide);
        QuorvelIcons::symbol(symbol_, ink).paint(&painter, symbol);
        painter.setPen(ink);
        // The text area starts after the padding, icon and gap, and keeps the right padding.
        painter.drawText(rect().adjusted(horizontal + iconSide + gap, 0, -horizontal, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    static constexpr int horizontal = 10;
    static constexpr int vertical = 8;
    static constexpr int iconSide = 16;
    static constexpr int gap = 8;
    QString symbol_;
};

} // namespace

SettingsView::SettingsView(Preferences& preferences, QuorvelUpdates& updates, Dialogs& dialogs, PageMaker makeIntegrations,
                           QWidget* parent)
    : QWidget(parent), preferences_(preferences), updates_(updates), dialogs_(dialogs),
      makeIntegrations_(std::move(makeIntegrations)) {
    // Zero margins and spacing let the sidebar, the divider and the content meet edge to edge.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // One group for assistive technology, so the pages are heard as a set.
    auto* sidebar = new QGroupBox(this);
    sidebar->setAccessibleName(QStringLiteral("Settings sections"));
    sidebar->setFlat(true);
    // The style sheet strips the group box's frame and spacing, so it acts only as an accessible
    // container.
    sidebar->setStyleSheet(QStringLiteral("QGroupBox { border: none; margin: 0; padding: 0; }"));
    sidebar->setFixedWidth(sidebarWidth);
    auto* list = new QVBoxLayout(sidebar);
    list->setContentsMargins(10, 16, 10, 16);
    list->setSpacing(4);
    // A QButtonGroup is exclusive by default, so checking one page button unchecks the other.
    auto* group = new QButtonGroup(this);
    for (Page page : pages) {
        auto* button = new PageButton(page, sidebar);
        list->addWidget(button);
        group->addButton(button);
        buttons_ << button;
        // The page is captured by value for each button, so each click selects its own page.
        connect(button, &QAbstractButton::clicked, this, [this, page] { select(page); });
    }
    // The stretch keeps the buttons packed at the top of the sidebar.
    list->addStretch(1);
    layout->addWidget(sidebar);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedWidth(1);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);

    auto* content = new QWidget(this);
    // content_ is kept so that select() can append each new page below the title.
    content_ = new QVBoxLayout(content);
    content_->setContentsMargins(0, 24, 0, 0);
    content_->setSpacing(10);
    title_ = new HeadingLabel(QString(), 24, content);
    title_->setContentsMargins(26, 0, 26, 0);
    content_->addWidget(title_);
    layout->addWidget(content, 1);

    // The initial state mirrors selection_'s default of editor; front() is the editor button
    // because of the order in pages.
    buttons_.front()->setChecked(true);
    title_->setText(title(selection_));
    // The first page is built here directly, because select() takes the new page's parent from the
    // current page.
    page_ = new EditorSettingsPage(preferences_, updates_, dialogs_, content);
    content_->addWidget(page_, 1);
}

QString SettingsView::title(Page page) {
    return page == Page::editor ? QStringLiteral("Editor") : QStringLiteral("Integrations");
}

// The index follows the order in pages.
QAbstractButton* SettingsView::pageButton(Page page) const { return buttons_.value(page == Page::editor ? 0 : 1); }

void SettingsView::select(Page page) {
    // The button is checked even when select() is called from code, so the sidebar always shows
    // the chosen page.
    pageButton(page)->setChecked(true);
    // Choosing the page already shown keeps that page and its state.
    if (page == selection_ && page_) return;
    selection_ = page;
    title_->setText(title(page));
    // Each page starts afresh when it is shown again: the Integrations page's message line and
    // skill failures belong to one visit. Its running operations hold it weakly, so they end
    // quietly when it goes.
    QWidget* parent = page_->parentWidget();
    // Hiding removes the old page from view at once, while deleteLater() defers its destruction to
    // the event loop.
    page_->hide();
    page_->deleteLater();
    // Without a maker, the Integrations page is an empty widget.
    page_ = page == Page::editor ? new EditorSettingsPage(preferences_, updates_, dialogs_, parent)
            : makeIntegrations_  ? makeIntegrations_(parent)
                                 : new QWidget(parent);
    // The stretch factor 1 matches the constructor, so the page fills the space under the title.
    content_->addWidget(page_, 1);
    page_->show();
}

void SettingsView::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window as on the desktop's other settings windows; it stays for next time.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isWindow()) {
        // This applies only when the view is itself a top-level window; embedded, it passes Escape
        // on to the base class.
        close();
        return;
    }
    // Other keys, and Escape with modifiers, get the default handling.
    QWidget::keyPressEvent(event);
}

} // namespace quorvel
