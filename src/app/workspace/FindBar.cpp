// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/FindBar.h"

#include "app/editor/EditorDocument.h"
#include "app/workspace/QuorvelIcons.h"
#include "app/workspace/QuorvelTheme.h"
#include "app/workspace/SwitchBox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Both sides hold UTF-16 code units, so these conversions copy them one for one; passing the size
// keeps embedded nulls inside the text.
QString fromText(const std::u16string& text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

std::u16string toText(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
}

// Shared setup for the three icon-only buttons: the title serves as tooltip and accessible name,
// and TabFocus leaves focus in the find field when a button is clicked. Icons are set later in
// refreshLook so they follow the palette.
QToolButton* iconButton(const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAccessibleName(title);
    button->setToolTip(title);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setIconSize(QSize(14, 14));
    return button;
}

} // namespace

FindBar::FindBar(EditorDocument& document, QWidget* parent)
    : QWidget(parent), document_(&document), find_(new QLineEdit(this)), message_(new QLabel(this)),
      previous_(iconButton(QStringLiteral("Previous Match"), this)), next_(iconButton(QStringLiteral("Next Match"), this)),
      close_(iconButton(QStringLiteral("Close Find"), this)), replace_(new QLineEdit(this)),
      replaceOne_(new QPushButton(QStringLiteral("Replace"), this)),
      replaceAll_(new QPushButton(QStringLiteral("Replace All"), this)),
      matchCase_(new SwitchBox(QStringLiteral("Match Case"), this)),
      wholeWord_(new SwitchBox(QStringLiteral("Whole Word"), this)), wrap_(new SwitchBox(QStringLiteral("Wrap"), this)),
      regex_(new SwitchBox(QStringLiteral("Regex"), this)) {
    setObjectName(QStringLiteral("findBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(5);

    find_->setPlaceholderText(QStringLiteral("Find"));
    find_->setAccessibleName(QStringLiteral("Find"));
    replace_->setPlaceholderText(QStringLiteral("Replace"));
    replace_->setAccessibleName(QStringLiteral("Replace"));
    // Both fields send their key presses through eventFilter, where Escape closes the find.
    for (QLineEdit* field : {find_, replace_}) {
        field->setClearButtonEnabled(false);
        field->setMinimumWidth(160);
        field->installEventFilter(this);
    }
    message_->setTextFormat(Qt::PlainText);
    QFont caption = message_->font();
    // The caption is one point smaller than the label's font, but never below 7 points.
    caption.setPointSizeF(std::max(7.0, caption.pointSizeF() - 1));
    message_->setFont(caption);
    message_->setMinimumWidth(40);
    // Ignored lets the message shrink to 40 px when the row is narrow, instead of a long message
    // widening the bar.
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* findRow = new QHBoxLayout;
    findRow->addWidget(find_, 2);
    findRow->addWidget(message_, 1);
    findRow->addWidget(previous_);
    findRow->addWidget(next_);
    findRow->addWidget(close_);
    column->addLayout(findRow);

    auto* replaceRow = new QHBoxLayout;
    replaceRow->addWidget(replace_, 2);
    replaceRow->addWidget(replaceOne_);
    replaceRow->addWidget(replaceAll_);
    replaceRow->addStretch(1);
    column->addLayout(replaceRow);

    auto* options = new QHBoxLayout;
    options->setSpacing(12);
    for (SwitchBox* option : {matchCase_, wholeWord_, wrap_, regex_}) options->addWidget(option);
    options->addStretch(1);
    column->addLayout(options);

    // textEdited fires only on user edits, not on setText, so readDocument writing a field back
    // does not call writeQuery; the switches' toggled does fire on setChecked, which is why
    // writeQuery checks reading_.
    connect(find_, &QLineEdit::textEdited, this, &FindBar::writeQuery);
    // Return in the find field searches forward, like Next Match.
    connect(find_, &QLineEdit::returnPressed, this, [this] { findInDirection(false); });
    connect(replace_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (document_) document_->setReplacement(toText(text));
    });
    for (SwitchBox* option : {matchCase_, wholeWord_, wrap_, regex_})
        connect(option, &QCheckBox::toggled, this, &FindBar::writeQuery);
    connect(previous_, &QToolButton::clicked, this, [this] { findInDirection(true); });
    connect(next_, &QToolButton::clicked, this, [this] { findInDirection(false); });
    connect(close_, &QToolButton::clicked, this, [this] {
        if (document_) document_->closeFind();
    });
    connect(replaceOne_, &QPushButton::clicked, this, [this] {
        if (document_) document_->replaceOne();
    });
    connect(replaceAll_, &QPushButton::clicked, this, [this] {
        if (document_) document_->replaceAll();
    });

    // The bar keeps no state of its own: every change the document reports is read back into all
    // the widgets.
    connect(&document, &EditorDocument::searchChanged, this, &FindBar::readDocument);
    connect(&document, &EditorDocument::replacementChanged, this, &FindBar::readDocument);
    connect(&document, &EditorDocument::findMessageChanged, this, &FindBar::readDocument);
    // A new query gets a new count.
    connect(&document, &EditorDocument::searchChanged, this, [this] {
        if (document_) document_->scheduleFindCount();
    });
    // Lets the document ask for the find field's focus, for example when find is opened again on a
    // bar that is already shown.
    connect(&document, &EditorDocument::focusFindChanged, this, &FindBar::focusFind);
    readDocument();
    refreshLook();
}

void FindBar::focusFind() {
    find_->setFocus(Qt::OtherFocusReason);
    find_->selectAll();
}

// Each time the bar appears the find field takes focus with its text selected, so typing replaces
// the old query.
void FindBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focusFind();
}

void FindBar::findInDirection(bool backward) {
    if (!document_) return;
    // A Markdown tab showing its preview is switched back to its text before the search runs.
    if (document_->isShowingMarkdownPreview()) document_->setShowsPreview(false);
    document_->find(backward);
}

// Starts from the document's current query, so any query fields the bar does not show keep their
// values. It is skipped while reading_, because setChecked in readDocument emits toggled, which
// would otherwise write a half-updated query back.
void FindBar::writeQuery() {
    if (reading_ || !document_) return;
    SearchQuery query = document_->search();
    query.pattern = toText(find_->text());
    query.matchCase = matchCase_->isChecked();
    query.wholeWord = wholeWord_->isChecked();
    query.wraps = wrap_->isChecked();
    query.isRegex = regex_->isChecked();
    document_->setSearch(query);
}

void FindBar::readDocument() {
    if (!document_) return;
    reading_ = true;
    const SearchQuery& query = document_->search();
    const QString pattern = fromText(query.pattern);
    // Comparing first means a document echoing the same text does not reset the cursor or
    // selection in the field being typed in.
    if (find_->text() != pattern) find_->setText(pattern);
    const QString replacement = fromText(document_->replacement());
    if (replace_->text() != replacement) replace_->setText(replacement);
    matchCase_->setChecked(query.matchCase);
    wholeWord_->setChecked(query.wholeWord);
    wrap_->setChecked(query.wraps);
    regex_->setChecked(query.isRegex);
    // Whole Word is greyed out while Regex is on, but its checked state is still shown and kept in
    // the query.
    wholeWord_->setEnabled(!query.isRegex);
    // With an empty pattern there is nothing to replace, so both replace buttons are disabled.
    replaceOne_->setEnabled(!query.pattern.empty());
    replaceAll_->setEnabled(!query.pattern.empty());
    message_->setText(document_->findMessage());
    message_->setAccessibleName(document_->findMessage());
    reading_ = false;
}

// Escape in either field closes the find through the document and is consumed, so it goes no
// further up the widget tree.
bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == find_ || watched == replace_) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (document_) document_->closeFind();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The field borders, the message colour and the icons are all derived from the palette. This runs
// at construction and on every PaletteChange, so a light/dark switch restyles the bar.
void FindBar::refreshLook() {
    const QPalette& colors = palette();
    const QString field = QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 12px;"
                                         " padding: 5px 10px; background: %2; }"
                                         " QLineEdit:focus { border: 1px solid %3; }")
                              .arg(QuorvelTheme::css(QuorvelTheme::outline(colors)), colors.color(QPalette::Base).name(),
                                   QuorvelTheme::accent(colors).name());
    find_->setStyleSheet(field);
    replace_->setStyleSheet(field);
    QPalette secondary = message_->palette();
    secondary.setColor(QPalette::WindowText, QuorvelTheme::secondaryText(colors));
    message_->setPalette(secondary);
    const QColor icon = colors.color(QPalette::WindowText);
    previous_->setIcon(QuorvelIcons::symbol(QStringLiteral("chevron.up"), icon));
    next_->setIcon(QuorvelIcons::symbol(QStringLiteral("chevron.down"), icon));
    close_->setIcon(QuorvelIcons::symbol(QStringLiteral("xmark"), icon));
}

void FindBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) refreshLook();
    QWidget::changeEvent(event);
}

// The bar paints its own themed background over its whole rect.
void FindBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QuorvelTheme::paintBar(painter, rect(), palette());
}

} // namespace quorvel
