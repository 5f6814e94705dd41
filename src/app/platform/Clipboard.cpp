// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quorvel {

bool SystemClipboard::copy(const QString& text, Content content) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(text);
    if (content == Content::secret) data->setData(QLatin1String(secretHintType), QByteArray(secretHintValue));
    clipboard->setMimeData(data);
    // Without a clipboard owner (no display connection, a clipboard manager that refused) the
    // text silently goes nowhere; reading it back is the one portable way to know.
    const QMimeData* held = clipboard->mimeData();
    if (held && held->hasText() && held->text() == text) return true;
    clipboard->clear();
    return false;
}

} // namespace quorvel
