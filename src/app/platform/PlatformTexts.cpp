// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PlatformTexts.h"

#include <utility>

namespace quorvel::PlatformTexts {

namespace {

// Pairs of a text as written and the form shown here; a match is of the whole text, so case and
// trailing spaces must be identical.
constexpr std::pair<const char16_t*, const char16_t*> linuxForms[] = {
    {u"Reveal in Finder", u"Show in File Manager"},
    {u"Show in Finder", u"Show in File Manager"},
    {u"Finder Color Labels", u"Color Labels"},
    {u"Finder colors: ", u"Color labels: "},
    {u"Not found on this Mac", u"Not found on this computer"},
    {u"Listening on this Mac", u"Listening on this computer"},
};

} // namespace

QString text(const QString& original) {
    for (const auto& [given, shown] : linuxForms)
        if (original == QStringView(given)) return QString::fromUtf16(shown);
    return original;
}

} // namespace quorvel::PlatformTexts
