// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The support window's content: thanks, and the maker's five pages — a tip, feedback, a link to
// share, a support ticket and the other apps. A page whose address this build lacks has no row.

#include <QUrl>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QMenu;

namespace quorvel {

class Clipboard;
class Dialogs;

class SupportView : public QWidget {
    Q_OBJECT
public:
    // The maker's pages, fixed when the program is built; an empty address means none.
    struct Links {
        QUrl tips;
        QUrl feedback;
        QUrl website;
        QUrl tickets;
        QUrl apps;
        static Links fromBuild();
    };
    using LinkOpener = std::function<void(const QUrl&)>;

    static constexpr int contentWidth = 500;

    // `close` closes the window; `open` hands an address to the desktop's browser (or mailer).
    SupportView(Links links, LinkOpener open, Clipboard& clipboard, Dialogs& dialogs, std::function<void()> close,
                QWidget* parent = nullptr);

    // The row with this title ("Buy me a coffee", ...), if this build has it.
    QAbstractButton* row(const QString& title) const;
    QAbstractButton* doneButton() const { return done_; }
    // The share row's menu: "Copy Link" and "Email Link…".
    QMenu* shareMenu() const { return share_; }
    // A mail message carrying the website's address.
    static QUrl emailLink(const QUrl& website);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void copyLink();

    Links links_;
    LinkOpener open_;
    Clipboard& clipboard_;
    Dialogs& dialogs_;
    std::function<void()> close_;
    QList<QAbstractButton*> rows_;
    QAbstractButton* done_;
    QMenu* share_;
};

} // namespace quorvel
