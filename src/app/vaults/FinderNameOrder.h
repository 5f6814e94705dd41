// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The order a file browser shows names in: case-insensitive, digit runs by numeric value, by the
// rules of a locale. One instance per thread: the collator inside is not shared.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace quorvel {

class FinderNameOrder {
public:
    // `locale` is an ICU locale name such as "en_US"; an unknown one falls back to the root rules.
    explicit FinderNameOrder(const std::string& locale = userLocale());
    ~FinderNameOrder();
    FinderNameOrder(const FinderNameOrder&) = delete;
    FinderNameOrder& operator=(const FinderNameOrder&) = delete;

    // Sorts UTF-8 names (invalid sequences compare as replacement characters). Names that differ
    // only in case are still put in one fixed order, so that the result never depends on the order
    // the names came in; identical names keep their order.
    void sort(std::vector<std::string>& names) const;

    // The locale of the user interface (QLocale's default), as an ICU name.
    static std::string userLocale();

private:
    std::string sortKey(std::string_view name) const;

    std::unique_ptr<icu::Collator> collator_;
};

} // namespace quorvel
