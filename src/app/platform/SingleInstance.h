// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One editor per user: the first launch listens on a local socket in the user's runtime folder;
// a later launch hands its files to that editor and ends. A lock around "try to connect, else
// listen" makes two launches at the same moment end with exactly one editor.

#include "core/FileDescriptor.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::SingleInstance {

// `$XDG_RUNTIME_DIR/com.zelvani.Quorvel`, made mode 0700 when missing. None when the runtime
// folder is not set, or when the folder is not a directory of this user's own.
std::optional<std::filesystem::path> folder();

enum class Outcome {
    listening,  // this process is the editor: `listener` accepts requests
    handedOver, // the running editor took the files: this process ends
    alone,      // no usable runtime folder or socket: run as an editor without one
    failed,     // an editor runs but did not take the request: `message` says why
};

struct Claim {
    Outcome outcome = Outcome::alone;
    FileDescriptor listener;
    std::filesystem::path socketPath;
    std::string message;
};

// Connects to the editor listening in `folder` and hands it `paths` (absolute, any bytes), or,
// when none listens, replaces a stale socket and listens. `patience` bounds every wait: the
// lock, the send and the editor's answer.
Claim claim(const std::filesystem::path& folder, const std::vector<std::string>& paths,
            std::chrono::milliseconds patience);

// Removes the socket this editor listens on, under the same lock, so a launch at that moment
// either reached this editor or finds no socket.
void release(const std::filesystem::path& socketPath, std::chrono::milliseconds patience);

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUid(int socket);
// Whether requests from the other end may be served: only from this user's own processes.
bool isTrustedPeer(std::optional<uid_t> peer, uid_t self);

} // namespace quorvel::SingleInstance
