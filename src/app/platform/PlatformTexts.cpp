// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PlatformTexts.h"

#include <utility>

namespace quorvel::PlatformTexts {

QString text(const QString& original) {
    static const std::pair<const char*, const char*> table[] = {
        {"Reveal in Finder", "Show in File Manager"},
        {"Show in Finder", "Show in File Manager"},
        {"Finder Color Labels", "Color Labels"},
        {"Finder colors: ", "Color labels: "},
        {"Not found on this Mac", "Not found on this computer"},
        {"Listening on this Mac", "Listening on this computer"},
    };
    for (const auto& [from, to] : table)
        if (original == QLatin1String(from)) return QString::fromLatin1(to);
    return original;
}

} // namespace quorvel::PlatformTexts
