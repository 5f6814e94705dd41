// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Collects one HTTP/1.1 request from the bytes of a connection with Beast's parser and applies
// the listener's limits; what it refuses comes with the answer to send. No I/O of its own.

#include "mcp/HTTPMessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::mcp {

struct HTTPRequestLimits {
    std::size_t maxHeaderLines = 64;        // more is refused with 431
    std::uint32_t maxHeaderBytes = 64 * 1024; // the whole head; more is refused with 431
    std::uint64_t maxBodyBytes = 1024 * 1024; // more is refused with 413
};

class HTTPRequestReader {
public:
    enum class State {
        reading,   // needs more bytes
        complete,  // takeRequest() has the request
        rejected,  // rejection() is the answer to send before closing
        abandoned, // the peer closed before sending anything: close without an answer
    };

    explicit HTTPRequestReader(HTTPRequestLimits limits = {});
    ~HTTPRequestReader();
    HTTPRequestReader(const HTTPRequestReader&) = delete;
    HTTPRequestReader& operator=(const HTTPRequestReader&) = delete;

    // Parses what it can of `bytes`; bytes after a complete request are ignored.
    State feed(std::string_view bytes);
    // The peer will send nothing more.
    State finish();
    State state() const { return state_; }

    // Once the head is in: its method token (for decisions that cannot wait for the body).
    bool headComplete() const;
    std::string method() const;
    // The body length the head announces, when it does; the parser sets that much aside at once.
    std::optional<std::uint64_t> announcedBodyLength() const;

    HTTPRequest takeRequest();
    const HTTPResponse& rejection() const { return rejection_; }

    // The answer to a refused request: status, invalid request, "Request rejected".
    static HTTPResponse rejectionResponse(int status);
    // Header names whose repetition makes a request ambiguous to admission checks.
    static bool isSingletonHeader(std::string_view name);

private:
    State reject(int status);
    // 431 or 400 when the head breaks a rule, else 0.
    int headRejectionStatus() const;
    State advance();

    struct Parser;
    std::unique_ptr<Parser> parser_;
    HTTPRequestLimits limits_;
    std::string pending_;
    bool receivedAnything_ = false;
    bool headChecked_ = false;
    State state_ = State::reading;
    HTTPResponse rejection_;
};

} // namespace quorvel::mcp
