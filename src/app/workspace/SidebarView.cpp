// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workspace/SidebarView.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "app/platform/Dialogs.h"
#include "app/platform/FileManager.h"
#include "app/platform/PlatformTexts.h"
#include "app/vaults/FinderColorMenu.h"
#include "app/vaults/FinderLabeledName.h"
#include "app/vaults/FolderVault.h"
#include "app/workspace/QuorvelTheme.h"
#include "app/workspace/SidebarModel.h"
#include "app/workspace/TabRow.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

namespace quorvel {

namespace {

using Kind = SidebarModel::Kind;

// Shows one window's SidebarModel as a tree view. A private delegate sizes and paints the rows, a
// TabRow widget is placed over each tab row, and vault group rows keep their expansion in step
// with their FolderVault in both directions. onRowsInserted is the one place that prepares new
// rows: the constructor runs it over the rows that already exist, and afterwards the model's
// rowsInserted signal drives it. Clicking or pressing Return on a file passes its path and this
// window to the application's openFiles, Return on a tab selects it, and right-clicking a vault,
// folder or file row pops up a menu of color labels and vault actions.
Kind kindOf(const QModelIndex& index) { return Kind(index.data(SidebarModel::KindRole).toInt()); }

// Section headers and unavailable rows are drawn as plain secondary text, and vault, folder and
// file rows as a symbol, a name and color dots. Tab rows are left blank for their index widget.
class SidebarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The width is 0 so the view decides it, since the header stretches the only column. Heights
    // follow the font: with a 16 px font height, tabs get max(26, 26) = 26, sections get 26 and
    // other rows get max(22, 22) = 22; with a 10 px font the floors give 26, 20 and 22.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int text = option.fontMetrics.height();
        switch (kindOf(index)) {
        case Kind::tab: return {0, std::max(26, text + 10)};
        case Kind::section: return {0, text + 10};
        default: return {0, std::max(22, text + 6)};
        }
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const override {
        // The option is copied so initStyleOption can fill in this index's state, text and font
        // without touching the caller's option.
        QStyleOptionViewItem option = given;
        initStyleOption(&option, index);
        const Kind kind = kindOf(index);
        // Tab rows also get no selection panel; TabRow paints its own tint when its tab is
        // selected.
        if (kind == Kind::tab) return; // the row's own widget draws it
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : nullptr;
        // Only vault, folder and file rows get the style's selection and hover panel. It is
        // skipped when the option carries no widget to take a style from.
        if (style && kind != Kind::section && kind != Kind::unavailable)
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, view);
        // Contents are inset 4 px on both sides of the row.
        const QRect rect = option.rect.adjusted(4, 0, -4, 0);
        const bool selected = option.state & QStyle::State_Selected;
        // Highlighted text is used only when the row is selected and the window is active; a
        // selected row in an inactive window keeps the normal text color.
        const QColor text = option.palette.color(selected && (option.state & QStyle::State_Active)
                                                     ? QPalette::HighlightedText
                                                     : QPalette::Text);
        if (kind == Kind::section || kind == Kind::unavailable) {
            // Save and restore keep the font and pen changes from leaking into later rows painted
            // with the same painter.
            painter->save();
            QFont font = option.font;
            if (kind == Kind::section) {
                font.setBold(true);
                // Section titles are bold at 85 % of the size, so a 13 pt font becomes 11.05 pt.
                font.setPointSizeF(font.pointSizeF() * 0.85);
            }
            painter->setFont(font);
            painter->setPen(QuorvelTheme::secondaryText(option.palette));
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        std::vector<FinderColorLabel> colors;
        // ColorsRole carries each label as the int of its FinderColorLabel case; here the ints are
        // turned back into labels.
        for (const QVariant& value : index.data(SidebarModel::ColorsRole).toList())
            colors.push_back(FinderColorLabel(FinderColorLabel::Case(value.toInt())));
        painter->save();
        painter->setFont(option.font);
        FinderLabeledName::paint(*painter, rect, index.data(Qt::DisplayRole).toString(),
                                 index.data(SidebarModel::SymbolRole).toString(), colors, text);
        painter->restore();
    }
};

} // namespace

// The model gets the view as its parent, so it lives exactly as long as the view.
SidebarView::SidebarView(EditorWindow& window, QWidget* parent)
    : QTreeView(parent), window_(window), model_(new SidebarModel(window.documents(), this)) {
    setAccessibleName(QStringLiteral("Open files and folders"));
    setObjectName(QStringLiteral("sidebar"));
    setHeaderHidden(true);
    setItemDelegate(new SidebarDelegate(this));
    setIndentation(12);
    setUniformRowHeights(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    // The model is attached only after the view is set up. From here on the model's changes reach
    // the view as row signals.
    setModel(model_);
    header()->setStretchLastSection(true);
    // The list has no background of its own: the window's shows through, as beside a document.
    setBackgroundRole(QPalette::Window);
    // Items are painted on the viewport, so it needs the Window role too, or it would still fill
    // with the Base color.
    viewport()->setBackgroundRole(QPalette::Window);

    // Rows inserted later are prepared through this signal. Rows that exist before it are replayed
    // by hand at the end of the constructor.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &SidebarView::onRowsInserted);
    connect(this, &QTreeView::clicked, this, &SidebarView::openRow);
    connect(this, &QWidget::customContextMenuRequested, this, &SidebarView::showContextMenu);
    // The kind check limits the write-back to vault group rows, whatever vault() returns for the
    // rows below them.
    const auto writeBack = [this](const QModelIndex& index, bool expanded) {
        if (FolderVault* vault = model_->vault(index); vault && model_->kind(index) == Kind::vault)
            vault->setExpanded(expanded);
    };
    connect(this, &QTreeView::expanded, this, [writeBack](const QModelIndex& index) { writeBack(index, true); });
    connect(this, &QTreeView::collapsed, this, [writeBack](const QModelIndex& index) { writeBack(index, false); });

    // Rows that exist before the view was attached get their widgets and expansion as if inserted.
    expand(model_->openFilesSection());
    // Gives every existing tab row its TabRow widget. With no tabs, rowCount is 0, so last is -1
    // and onRowsInserted returns at once.
    onRowsInserted(model_->openFilesSection(), 0, model_->rowCount(model_->openFilesSection()) - 1);
    // The Folders section is passed as top-level row 1. That call expands the section and then
    // handles its vault rows through recursion.
    if (const QModelIndex folders = model_->foldersSection(); folders.isValid()) onRowsInserted({}, 1, 1);
}

// Returns null when the document has no row: indexOf gives an invalid index, which has no index
// widget, and qobject_cast of null is null.
TabRow* SidebarView::tabRow(const EditorDocument* document) const {
    return qobject_cast<TabRow*>(indexWidget(model_->indexOf(document)));
}

void SidebarView::onRowsInserted(const QModelIndex& parent, int first, int last) {
    // An empty range, such as 0..-1 for a section without children, does nothing.
    if (last < first) return;
    if (!parent.isValid()) {
        // A section: always shown open.
        for (int row = first; row <= last; ++row) {
            // Top-level rows are sections. After one is expanded, its children go through this
            // same method with the section as parent.
            const QModelIndex section = model_->index(row, 0);
            expand(section);
            onRowsInserted(section, 0, model_->rowCount(section) - 1);
        }
        return;
    }
    if (parent == model_->openFilesSection()) {
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model_->index(row, 0, parent);
            // setIndexWidget hands ownership of the TabRow to the view. Only rows that report a
            // document get one.
            if (EditorDocument* document = model_->document(index))
                setIndexWidget(index, new TabRow(document, window_));
        }
        return;
    }
    if (parent == model_->foldersSection()) {
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model_->index(row, 0, parent);
            FolderVault* vault = model_->vault(index);
            if (!vault) continue;
            // A new vault row takes the expansion stored in its vault.
            setExpanded(index, vault->isExpanded());
            // Any earlier connection is dropped first, so a vault whose row is inserted again
            // still has exactly one handler.
            disconnect(vault, &FolderVault::isExpandedChanged, this, nullptr);
            connect(vault, &FolderVault::isExpandedChanged, this, [this, vault] {
                // The row is looked up again on each change, because the vault's row may have
                // moved. The index is invalid once the vault is no longer in the model.
                const QModelIndex at = model_->indexOf(vault);
                // The comparison ends the round trip: setExpanded emits expanded or collapsed, and
                // writeBack then stores the same value in the vault.
                if (at.isValid() && isExpanded(at) != vault->isExpanded()) setExpanded(at, vault->isExpanded());
            });
        }
        return;
    }
    // A vault that had no rows yet cannot be shown open until its tree arrives.
    if (model_->kind(parent) == Kind::vault)
        if (FolderVault* vault = model_->vault(parent); vault && vault->isExpanded() && !isExpanded(parent))
            expand(parent);
}

// Only file rows open something. Vault and folder rows just expand and collapse through the tree
// view.
void SidebarView::openRow(const QModelIndex& index) {
    if (model_->kind(index) != Kind::file) return;
    window_.application().openFiles({model_->url(index)}, &window_);
}

void SidebarView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Return and Enter are taken only for file and tab rows. Every other key, and Return on any
    // other row, goes to QTreeView's default handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && current.isValid()) {
        if (model_->kind(current) == Kind::file) {
            openRow(current);
            return;
        }
        // document() is non-null for tab rows, so Return selects that tab in the window.
        if (EditorDocument* document = model_->document(current)) {
            window_.select(document);
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void SidebarView::presentError(const QString& message) { window_.application().dialogs().presentError(&window_, message); }

QMenu* SidebarView::makeContextMenu(const QModelIndex& index, QWidget* parent) {
    const Kind kind = model_->kind(index);
    // Sections, tabs and unavailable rows get no menu and return null.
    if (kind != Kind::vault && kind != Kind::folder && kind != Kind::file) return nullptr;
    auto* menu = new QMenu(parent);
    const std::filesystem::path url = model_->url(index);
    // The error callback goes into the color menu and can outlive the view; through the QPointer
    // it does nothing once the view is gone.
    QPointer<SidebarView> self(this);
    const auto present = [self](const QString& message) {
        if (self) self->presentError(message);
    };
    // vault is non-null only on a vault group row. Only that row gets Reveal and Remove.
    FolderVault* vault = kind == Kind::vault ? model_->vault(index) : nullptr;
    // The color menu is offered for folder and file rows, and for vault rows only while the
    // vault's folder is available.
    if (!vault || vault->isAvailable()) menu->addMenu(new FinderColorMenu(url, present, menu));
    if (vault) {
        connect(menu->addAction(PlatformTexts::text(QStringLiteral("Reveal in Finder"))), &QAction::triggered, this,
                [url] { FileManager::reveal(url); });
        // The action is skipped if the vault has been destroyed before it is triggered.
        QPointer<FolderVault> target(vault);
        connect(menu->addAction(QStringLiteral("Remove from Sidebar")), &QAction::triggered, this, [this, target] {
            if (target) window_.removeVault(target);
        });
    }
    return menu;
}

void SidebarView::showContextMenu(const QPoint& position) {
    // A click on empty space or on a row without a menu shows nothing.
    QMenu* menu = makeContextMenu(indexAt(position), this);
    if (!menu) return;
    // popup returns at once, so the menu deletes itself when it closes instead of being freed
    // here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(position));
}

} // namespace quorvel
