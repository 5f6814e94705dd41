// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Values in a row with their running sums, kept in a Fenwick tree: changing one value, the sum
// before an index and the index where a running sum is reached each cost O(log n). Inserting or
// removing values rebuilds the tree in O(n), which callers keep to edits that change the count.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace quorvel {

template <typename T>
class PrefixSums {
public:
    PrefixSums() = default;
    explicit PrefixSums(std::vector<T> values) : values_(std::move(values)) { rebuild(); }

    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    T value(std::size_t index) const { return values_[index]; }
    const std::vector<T>& values() const { return values_; }
    T total() const { return total_; }

    void set(std::size_t index, T value) {
        const T change = value - values_[index];
        if (change == T{}) return;
        values_[index] = value;
        total_ += change;
        for (std::size_t i = index + 1; i <= values_.size(); i += i & (~i + 1)) tree_[i] += change;
    }

    // The sum of the values before `index` (index == size() gives the total).
    T before(std::size_t index) const {
        T sum{};
        for (std::size_t i = std::min(index, values_.size()); i > 0; i -= i & (~i + 1)) sum += tree_[i];
        return sum;
    }

    // The index whose value holds running sum `target`: before(i) <= target < before(i + 1) for
    // values that are not negative; values of zero are passed over, so a target on a border goes
    // to the later value. size() when the target is at or past the total.
    std::size_t find(T target) const {
        std::size_t at = 0;
        for (std::size_t step = values_.empty() ? 0 : std::bit_floor(values_.size()); step > 0; step >>= 1) {
            if (at + step <= values_.size() && tree_[at + step] <= target) {
                at += step;
                target -= tree_[at];
            }
        }
        return at;
    }

    // Replaces `count` values from `index` with `values`.
    void splice(std::size_t index, std::size_t count, const std::vector<T>& values) {
        const auto at = values_.begin() + static_cast<std::ptrdiff_t>(index);
        values_.erase(at, at + static_cast<std::ptrdiff_t>(count));
        values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), values.begin(), values.end());
        rebuild();
    }

private:
    void rebuild() {
        tree_.assign(values_.size() + 1, T{});
        total_ = T{};
        for (std::size_t i = 1; i <= values_.size(); ++i) {
            tree_[i] += values_[i - 1];
            total_ += values_[i - 1];
            const std::size_t parent = i + (i & (~i + 1));
            if (parent <= values_.size()) tree_[parent] += tree_[i];
        }
    }

    std::vector<T> values_;
    std::vector<T> tree_; // 1-based
    T total_{};
};

} // namespace quorvel
