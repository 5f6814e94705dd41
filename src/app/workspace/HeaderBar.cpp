// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/HeaderBar.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/workspace/QuorvelIcons.h"
#include "app/workspace/QuorvelTheme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace quorvel {

// Lays out the three action buttons on the left, a stretch, then the Markdown View picker on the
// right.
HeaderBar::HeaderBar(EditorWindow& window, QWidget* parent)
    : QWidget(parent), window_(window), picker_(new QWidget(this)), segments_(new QButtonGroup(this)),
      markdownSegment_(new QToolButton(picker_)), previewSegment_(new QToolButton(picker_)) {
    setObjectName(QStringLiteral("headerBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    auto* group = new QHBoxLayout;
    group->setSpacing(8);
    QToolButton* sidebar = addButton(QStringLiteral("Toggle Sidebar"), QStringLiteral("sidebar.left"));
    QToolButton* newDocument = addButton(QStringLiteral("New Document"), QStringLiteral("square.and.pencil"));
    QToolButton* openFolder = addButton(QStringLiteral("Open Folder"), QStringLiteral("folder.badge.plus"));
    for (QToolButton* button : {sidebar, newDocument, openFolder}) group->addWidget(button);
    layout->addLayout(group);
    layout->addStretch(1);

    // The sidebar state lives in the window's documents; the button only flips it and tracks
    // nothing itself.
    connect(sidebar, &QToolButton::clicked, this, [this] {
        window_.documents().setShowsSidebar(!window_.documents().showsSidebar());
    });
    connect(newDocument, &QToolButton::clicked, this, [this] { window_.application().makeNewTab(); });
    connect(openFolder, &QToolButton::clicked, this, [this] { window_.application().openFolderPanel(); });

    picker_->setAccessibleName(QStringLiteral("Markdown View"));
    auto* pickerLayout = new QHBoxLayout(picker_);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    // The ids map the segments as 0 for Markdown and 1 for Preview; the idClicked handler relies
    // on 1 meaning Preview.
    int id = 0;
    for (auto [segment, title] : {std::pair{markdownSegment_, QStringLiteral("Markdown")},
                                  std::pair{previewSegment_, QStringLiteral("Preview")}}) {
        segment->setText(title);
        segment->setAccessibleName(title);
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::TabFocus);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segments_->addButton(segment, id++);
        pickerLayout->addWidget(segment);
    }
    segments_->setExclusive(true);
    // idClicked comes only from user clicks, not from setChecked in refreshPicker, so showing a
    // document's state does not write it back.
    connect(segments_, &QButtonGroup::idClicked, this, [this](int chosen) {
        if (EditorDocument* selected = window_.documents().selected()) selected->setShowsPreview(chosen == 1);
    });
    layout->addWidget(picker_);

    // The selected document can change through either signal, so both re-run follow.
    connect(&window_.documents(), &WindowDocuments::selectedIDChanged, this, &HeaderBar::follow);
    connect(&window_.documents(), &WindowDocuments::tabsChanged, this, &HeaderBar::follow);
    follow();
    refreshIcons();
}

// Each button is recorded with its symbol name so refreshIcons can tint it again when the palette
// changes.
QToolButton* HeaderBar::addButton(const QString& title, const QString& symbol) {
    auto* button = new QToolButton(this);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setFixedSize(28, 26);
    button->setIconSize(QSize(19, 19));
    buttons_.emplace_back(button, symbol);
    return button;
}

// Linear search by accessible name over the three action buttons; it returns nullptr for any other
// title, including the picker's segments, which are not in buttons_.
QToolButton* HeaderBar::button(const QString& title) const {
    for (const auto& [button, symbol] : buttons_)
        if (button->accessibleName() == title) return button;
    return nullptr;
}

// Moves the three connections from the previously followed document to the newly selected one.
// Disconnecting every signal of the old one to this bar stops refreshes from a tab no longer
// selected. refreshPicker runs even when the selection is unchanged.
void HeaderBar::follow() {
    EditorDocument* selected = window_.documents().selected();
    if (selected != followed_) {
        // followed_ is a QPointer, so a document that has been destroyed reads as null and is
        // skipped.
        if (followed_) disconnect(followed_, nullptr, this, nullptr);
        followed_ = selected;
        if (selected) {
            connect(selected, &EditorDocument::showsPreviewChanged, this, &HeaderBar::refreshPicker);
            connect(selected, &EditorDocument::languageOverrideChanged, this, &HeaderBar::refreshPicker);
            connect(selected, &EditorDocument::urlChanged, this, &HeaderBar::refreshPicker);
        }
    }
    refreshPicker();
}

void HeaderBar::refreshPicker() {
    // The picker is shown only for a non-image tab whose effective language is Markdown. A
    // language override or a new URL can change that language, hence those connections in follow.
    const bool markdown = followed_ && !followed_->isImage() && followed_->effectiveLanguage() == SyntaxLanguage::markdown;
    picker_->setVisible(markdown);
    // A hidden picker keeps its old check state; it is set again when the picker reappears.
    if (!markdown) return;
    (followed_->showsPreview() ? previewSegment_ : markdownSegment_)->setChecked(true);
}

// The action icons are tinted with the accent colour and rebuilt on each palette change.
void HeaderBar::refreshIcons() {
    const QColor accent = QuorvelTheme::accent(palette());
    for (const auto& [button, symbol] : buttons_) button->setIcon(QuorvelIcons::symbol(symbol, accent));
    // The chosen segment carries the accent, so the picker reads the same in light and dark.
    const QColor outline = QuorvelTheme::outline(palette());
    QColor chosen = accent;
    // The checked segment's background is the accent at 28% opacity.
    chosen.setAlphaF(0.28f);
    const QString segment = QStringLiteral("QToolButton { border: 1px solid %1; padding: 3px 10px; background: transparent; }"
                                           " QToolButton:checked { background: %2; }"
                                           " QToolButton:focus { border: 1px solid %3; }")
                                .arg(QuorvelTheme::css(outline), QuorvelTheme::css(chosen), accent.name());
    // The shared rule gives both segments a full border; Markdown rounds its left corners, and
    // Preview rounds its right corners and drops its left border, so the two segments meet on a
    // single line.
    markdownSegment_->setStyleSheet(segment + QStringLiteral(" QToolButton { border-top-left-radius: 6px;"
                                                             " border-bottom-left-radius: 6px; }"));
    previewSegment_->setStyleSheet(segment + QStringLiteral(" QToolButton { border-top-right-radius: 6px;"
                                                            " border-bottom-right-radius: 6px; border-left: none; }"));
}

// Recolours the icons and segments when the palette changes.
void HeaderBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) refreshIcons();
    QWidget::changeEvent(event);
}

void HeaderBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QuorvelTheme::paintBar(painter, rect(), palette());
}

} // namespace quorvel
