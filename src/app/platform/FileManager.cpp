// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FileManager.h"

#include <QDesktopServices>
#include <QUrl>

namespace quorvel::FileManager {

void reveal(const std::filesystem::path& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path.parent_path().native())));
}

} // namespace quorvel::FileManager
