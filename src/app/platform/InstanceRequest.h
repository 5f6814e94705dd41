// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message a later launch sends the running editor: the files to open, as absolute paths of
// any bytes. Length-prefixed, so names with newlines or invalid UTF-8 travel exactly.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::InstanceRequest {

// What the editor reads of one message at most; a longer one is dropped unread.
inline constexpr std::size_t maximumSize = std::size_t{1} << 20;
// A path longer than this names no file the system could open.
inline constexpr std::size_t maximumPathSize = 65536;
// The editor's one-byte answer once it has the whole request.
inline constexpr char acknowledgement = 'K';

// The paths as messages of at most `maximumSize` bytes each, in order; an empty list is one
// message without paths (a plain activation). Paths that could never be decoded (relative,
// empty, holding a NUL, too long) are left out.
std::vector<std::string> encode(const std::vector<std::string>& paths);

enum class State { incomplete, complete, invalid };

struct Decoded {
    State state = State::incomplete;
    std::vector<std::string> paths;
};

// Reads what arrived so far: `incomplete` until the whole message is there, `invalid` for
// anything that is not exactly one well-formed message.
Decoded decode(std::string_view bytes);

} // namespace quorvel::InstanceRequest
