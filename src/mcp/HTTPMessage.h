// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One HTTP request and one HTTP response as plain values, free of any network library.

#include "mcp/HTTPHeaders.h"

#include <string>

namespace quorvel::mcp {

struct HTTPRequest {
    std::string method; // the raw method token
    std::string target; // the request target exactly as received, query included
    HTTPHeaders headers;
    std::string body;
};

struct HTTPResponse {
    int status = 200;
    HTTPHeaders headers;
    std::string body;
};

} // namespace quorvel::mcp
