// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/vaults/FinderNameOrder.h"

#include <QLocale>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>

namespace quorvel {

// An unknown or failed locale falls back to the root rules. If even that fails, collator_ stays
// null and sortKey returns the raw UTF-8 bytes, so the order becomes plain byte order.
FinderNameOrder::FinderNameOrder(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(icu::Locale::createCanonical(locale.c_str()), status));
    if (U_FAILURE(status) || !collator_) {
        status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!collator_) return;
    // Tertiary keys compare primary, then accents, then case: two names equal but for case stay
    // apart, in a fixed order, after every name that differs in letters.
    status = U_ZERO_ERROR;
    collator_->setStrength(icu::Collator::TERTIARY);
    // Numeric collation compares digit runs by value, so "file2" sorts before "file10".
    collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
}

FinderNameOrder::~FinderNameOrder() = default;

// Qt's "C" locale has no ICU locale of that name, so it is mapped to the root rules.
std::string FinderNameOrder::userLocale() {
    const QString name = QLocale().name();
    return name == QLatin1String("C") ? std::string("root") : name.toStdString();
}

std::string FinderNameOrder::sortKey(std::string_view name) const {
    if (!collator_) return std::string(name);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    // Tries a 64-byte buffer first; getSortKey reports the length it needs, and a longer key is
    // fetched again into a buffer of that size. A zero or negative result leaves an empty key.
    std::string key(64, '\0');
    int32_t length = collator_->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = collator_->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    key.resize(static_cast<std::size_t>(std::max(length, 0)));
    return key;
}

void FinderNameOrder::sort(std::vector<std::string>& names) const {
    std::vector<std::string> keys;
    keys.reserve(names.size());
    // Each key is computed once per name instead of on every comparison.
    for (const std::string& name : names) keys.push_back(sortKey(name));
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sort keys compare as unsigned bytes; std::string compares chars through char_traits, which
    // orders them as unsigned char.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Names with equal keys fall back to byte order, so the result does not depend on input
        // order. Only byte-identical names rely on stable_sort to keep their order.
        if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;
        return names[a] < names[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    // Moves each name once into its sorted place; names ends up holding the result.
    for (std::size_t index : order) sorted.push_back(std::move(names[index]));
    names = std::move(sorted);
}

} // namespace quorvel
