// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waiting for a debounced or background result without a fixed sleep.

#include "app/editor/DocumentFind.h"

#include <QTest>

#include <functional>
#include <optional>

namespace quorvel::test {

template <typename Condition>
bool eventually(Condition condition) {
    return QTest::qWaitFor(condition, 5000);
}

// Starts one find or replace and waits until it has settled; whether it was applied.
inline bool settle(const std::function<void(DocumentFind::Done)>& start) {
    std::optional<bool> applied;
    start([&](bool result) { applied = result; });
    eventually([&] { return applied.has_value(); });
    return applied.value_or(false);
}

} // namespace quorvel::test
