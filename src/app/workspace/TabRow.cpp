// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/TabRow.h"

#include "app/BackgroundTask.h"
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/platform/Dialogs.h"
#include "app/vaults/FinderColorMenu.h"
#include "app/vaults/FinderLabeledName.h"
#include "app/workspace/QuorvelIcons.h"
#include "app/workspace/QuorvelTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QToolButton>

#include <mutex>

namespace quorvel {

namespace {

// Builds the widget placed over each tab row of the sidebar. A TabRow holds a TabSelectButton that
// selects the tab, with a FinderLabeledName inside it for the name, symbol and color labels. After
// it come a dot shown while there are unsaved changes and a close button. The row refreshes from
// the document's signals and tints itself while the window's selected tab is its document.
// TabSelectAccessible, installed once through a factory, reports the button as selectable and
// exposes its unsaved-changes note as its value. The Finder color labels are read in the
// background while the row is visible and are read again colorInterval after each result; a
// generation counter drops results that arrive after the URL changed or the row was hidden.
class TabSelectAccessible : public QAccessibleWidget {
public:
    explicit TabSelectAccessible(TabSelectButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // The selected state comes from the button's isSelectedTab flag, which TabRow keeps up to
        // date.
        state.selected = button()->isSelectedTab();
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return button()->value();
        return QAccessibleWidget::text(kind);
    }
    // The press action comes first, ahead of the widget's default actions.
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    TabSelectButton* button() const { return static_cast<TabSelectButton*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    // The factory matches the button's class name with its namespace. For every other class it
    // returns null.
    if (className == QLatin1String("quorvel::TabSelectButton") && object && object->isWidgetType())
        return new TabSelectAccessible(static_cast<TabSelectButton*>(object));
    return nullptr;
}

QString nameOf(const EditorDocument& document) {
    // Tabs without a URL are named Untitled; otherwise the name is the file's last path component.
    return document.url() ? QString::fromUtf8(document.url()->filename().native()) : QStringLiteral("Untitled");
}

} // namespace

TabSelectButton::TabSelectButton(QWidget* parent) : QAbstractButton(parent) {
    // call_once installs the factory a single time for the process, however many buttons are
    // created.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TabSelectButton::setSelectedTab(bool selected) {
    if (selected == selectedTab_) return;
    selectedTab_ = selected;
    // The event only reports that the selected flag changed; a reader gets the new value from
    // state().
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void TabSelectButton::setValue(const QString& value) {
    if (value == value_) return;
    value_ = value;
    // The value is also set as the accessible description, so readers that do not ask for the
    // Value text still hear it.
    setAccessibleDescription(value);
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
}

void TabSelectButton::paintEvent(QPaintEvent*) {
    // The label is a child; a plain button draws only its keyboard focus.
    if (!hasFocus()) return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

TabRow::TabRow(EditorDocument* document, EditorWindow& window, QWidget* parent)
    : QWidget(parent), document_(document), window_(window), select_(new TabSelectButton(this)),
      label_(new FinderLabeledName(QString(), QString(), {}, select_)), dot_(new QWidget(this)),
      close_(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 4, 5, 4);
    layout->setSpacing(5);
    auto* buttonLayout = new QHBoxLayout(select_);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(label_);
    layout->addWidget(select_, 1);

    // Hidden from assistive technologies: the button's value says the same.
    dot_->setFixedSize(6, 6);
    // The dot ignores the mouse, so clicks on it reach the row. The event filter paints it.
    dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot_->installEventFilter(this);
    layout->addWidget(dot_);

    close_->setAutoRaise(true);
    close_->setFocusPolicy(Qt::TabFocus);
    close_->setIconSize(QSize(10, 10));
    close_->setFixedSize(18, 18);
    layout->addWidget(close_);

    connect(select_, &QAbstractButton::clicked, this, [this] {
        if (document_) window_.select(document_);
    });
    connect(close_, &QToolButton::clicked, this, &TabRow::closeTab);
    // A new URL means a new name, and the color labels have to be read again for the new file.
    connect(document, &EditorDocument::urlChanged, this, [this] {
        refresh();
        restartColors();
    });
    connect(document, &EditorDocument::isDirtyChanged, this, &TabRow::refresh);
    connect(document, &EditorDocument::isImageChanged, this, &TabRow::refresh);
    // Selection changes for the whole window, so every row checks again whether it is the selected
    // one.
    connect(&window_.documents(), &WindowDocuments::selectedIDChanged, this, &TabRow::refreshSelection);

    // The timer is single-shot and is started only after a result arrives, so background reads
    // never overlap.
    colorTimer_.setSingleShot(true);
    colorTimer_.setInterval(colorInterval);
    connect(&colorTimer_, &QTimer::timeout, this, &TabRow::readColors);
    refresh();
    refreshSelection();
}

QString TabRow::name() const { return document_ ? nameOf(*document_) : QString(); }

void TabRow::refresh() {
    if (!document_) return;
    const QString name = nameOf(*document_);
    label_->setName(name);
    label_->setSymbol(document_->isImage() ? QStringLiteral("photo") : QStringLiteral("doc.text"));
    select_->setAccessibleName(name);
    select_->setValue(document_->isDirty() ? QStringLiteral("Unsaved changes") : QString());
    setToolTip(document_->url() ? QString::fromUtf8(document_->url()->native()) : QStringLiteral("Untitled"));
    close_->setAccessibleName(QStringLiteral("Close %1").arg(name));
    close_->setToolTip(QStringLiteral("Close %1").arg(name));
    dot_->setVisible(document_->isDirty());
    // The icon is recolored on each refresh, so it uses the secondary text color of the palette at
    // that time.
    close_->setIcon(QuorvelIcons::symbol(QStringLiteral("xmark"), QuorvelTheme::secondaryText(palette())));
}

void TabRow::refreshSelection() {
    const bool selected = document_ && window_.documents().selectedID() == document_->id();
    select_->setSelectedTab(selected);
    // The button's accessibility state is updated every time, and setSelectedTab skips it when
    // nothing changed. The row repaints only when its own flag flips.
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void TabRow::paintEvent(QPaintEvent*) {
    // Unselected rows paint nothing. A selected row gets the accent at 18 % alpha with an 8 px
    // corner radius.
    if (!selected_) return;
    QPainter painter(this);
    QColor tint = QuorvelTheme::accent(palette());
    tint.setAlphaF(0.18f);
    QuorvelTheme::paintSurface(painter, rect(), 8, tint, palette());
}

bool TabRow::eventFilter(QObject* watched, QEvent* event) {
    // Returning true stops the dot's own paint handling after the filter has drawn the circle.
    if (watched == dot_ && event->type() == QEvent::Paint) {
        QPainter painter(dot_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuorvelTheme::secondaryText(palette()));
        painter.drawEllipse(dot_->rect());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QMenu* TabRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The color menu needs a file on disk, so Untitled documents offer only the move and close
    // actions.
    if (document_ && document_->url()) {
        QPointer<EditorWindow> window(&window_);
        menu->addMenu(new FinderColorMenu(
            *document_->url(),
            [window](const QString& message) {
                // The window is checked because the callback can run after the window is gone.
                if (window) window->application().dialogs().presentError(window, message);
            },
            menu));
    }
    connect(menu->addAction(QStringLiteral("Move to New Window")), &QAction::triggered, this, &TabRow::moveToNewWindow);
    connect(menu->addAction(QStringLiteral("Close Tab")), &QAction::triggered, this, &TabRow::closeTab);
    return menu;
}

void TabRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // popup returns at once, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void TabRow::closeTab() {
    if (document_) window_.closeTab(document_);
}

void TabRow::moveToNewWindow() {
    if (!document_) return;
    // Both are copied into locals before the call, because the call can destroy this row and its
    // members.
    EditorDocument* document = document_;
    EditorWindow& window = window_; // this row goes away with the tab
    window.moveTabToNewWindow(document);
}

void TabRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reading restarts only if it is not already running, so a repeated show does not start a
    // second read.
    if (!reading_) restartColors();
}

void TabRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding stops polling: the generation bump makes any read still in flight get dropped, and
    // the timer is stopped.
    reading_ = false;
    ++colorGeneration_;
    colorTimer_.stop();
}

void TabRow::restartColors() {
    // The generation bump drops earlier results. Cleared colors are announced only when some were
    // shown before.
    ++colorGeneration_;
    colorTimer_.stop();
    if (!finderColors_.empty()) {
        finderColors_.clear();
        label_->setColors({});
        emit finderColorsChanged();
    }
    // Colors are read only while the row is visible and the document has a URL.
    reading_ = isVisible() && document_ && document_->url();
    if (reading_) readColors();
}

void TabRow::readColors() {
    if (!reading_ || !document_ || !document_->url()) return;
    // The URL is copied into the background job so it never touches the document. The generation
    // is captured to check against when the result comes back.
    const std::uint64_t generation = colorGeneration_;
    runInBackground(
        this, [url = *document_->url()] { return FinderColorLabel::colors(url); },
        [this, generation](std::vector<FinderColorLabel> colors) {
            // A result is dropped if the URL changed or the row was hidden after the read began.
            if (generation != colorGeneration_ || !reading_) return;
            if (colors != finderColors_) {
                finderColors_ = std::move(colors);
                label_->setColors(finderColors_);
                emit finderColorsChanged();
            }
            // The next read is scheduled only after this result has been handled.
            colorTimer_.start();
        });
}

} // namespace quorvel
