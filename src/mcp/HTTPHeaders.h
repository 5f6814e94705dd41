// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HTTP header fields in the order they came, names compared without regard to ASCII case;
// a name may occur more than once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::mcp {

class HTTPHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HTTPHeaders() = default;
    HTTPHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

    // The first value of `name`, if present.
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return count(name) > 0; }
    std::size_t count(std::string_view name) const;

    void add(std::string name, std::string value);
    // Replaces every field of that name by one at the place of the first (or at the end).
    void set(std::string name, std::string value);
    void remove(std::string_view name);

    const std::vector<Field>& fields() const { return fields_; }
    std::size_t size() const { return fields_.size(); }
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }

    static bool namesEqual(std::string_view a, std::string_view b);

    bool operator==(const HTTPHeaders&) const = default;

private:
    std::vector<Field> fields_;
};

} // namespace quorvel::mcp
