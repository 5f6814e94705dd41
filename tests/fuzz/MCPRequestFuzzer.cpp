// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the listener's request reader as a connection would deliver them,
// answers a complete request with the stateless MCP handling, and checks that every answer is
// one well-formed HTTP response with the framing the listener promises and a JSON-RPC body.

#include "mcp/HTTPRequestReader.h"
#include "mcp/HTTPResponseBytes.h"
#include "mcp/JSONRPCMessage.h"
#include "mcp/QuorvelMCPInitialization.h"
#include "mcp/StreamableHTTP.h"

#include <utility>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

using namespace quorvel::mcp;
namespace http = boost::beast::http;
using nlohmann::json;

namespace {

const MCPServer& server() {
    static const MCPServer instance = [] {
        MCPServer s(MCPServerInfo{"Quorvel", "1.0.3", std::string("Instructions.")});
        s.setInitializeHook([](const std::string&) {});
        s.setToolsListHandler([](const json& params, const MCPServer::Reply& reply) {
            reply(json{{"tools", json::array({{{"name", "t"}, {"inputSchema", {{"type", "object"}}}}})}, {"echo", params}});
        });
        s.setToolsCallHandler([](const MCPToolCall& call, const MCPServer::Reply& reply) {
            reply(json{{"content", json::array({{{"type", "text"}, {"text", call.arguments.dump()}}})}});
        });
        return s;
    }();
    return instance;
}

void check(bool condition) {
    if (!condition) std::abort();
}

void checkWire(const HTTPResponse& answer) {
    const std::string bytes = HTTPResponseBytes::serialize(HTTPResponseBytes::finalized(answer));
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    boost::beast::error_code ec;
    const std::size_t used = parser.put(boost::asio::buffer(bytes), ec);
    check(!ec && parser.is_done() && used == bytes.size());
    const auto& response = parser.get();
    check(response.result_int() >= 200 && response.result_int() <= 599);
    check(response.count(http::field::content_length) == 1);
    check(response[http::field::content_length] == std::to_string(response.body().size()));
    check(response[http::field::connection] == "close");
    check(response[http::field::cache_control] == "no-store");
    if (response.result_int() == 202) {
        check(response.body().empty());
        return;
    }
    check(response[http::field::content_type] == "application/json");
    const auto read = JSONRPCMessage::read(response.body());
    const auto* message = std::get_if<JSONRPCMessage>(&read);
    check(message && message->isResponse());
    if (response.result_int() != 200) check(message->kind == JSONRPCMessage::Kind::error && !message->id);
}

void answer(HTTPRequest request) {
    const std::string original = request.body;
    if (!request.body.empty()) request.body = QuorvelMCPInitialization::normalized(request.body);
    if (request.body != original) {
        const auto parsed = json::parse(request.body);
        check(parsed.at("method") == "initialize" && !parsed.at("params").at("capabilities").contains("experimental"));
    }
    const HTTPResponse response = StreamableHTTP::respondNow(request, server());
    if (response.status == 200) {
        // A request's answer names that request's id, in its spelling.
        const auto asked = std::get<JSONRPCMessage>(JSONRPCMessage::read(request.body));
        const auto answered = std::get<JSONRPCMessage>(JSONRPCMessage::read(response.body));
        check(asked.id && answered.id && asked.id->json() == answered.id->json());
    }
    checkWire(response);
}

} // namespace

// The first byte picks the mode and the size of the pieces the bytes arrive in. In assembled
// mode the rest is header lines, an empty line and a body, wrapped in a POST with a correct
// Content-Length, so that the JSON handling gets most of the effort; raw mode sends it as is.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string stream;
    if (control & 1) {
        stream.assign(input);
    } else {
        const auto split = input.find("\r\n\r\n");
        const std::string_view head = split == std::string_view::npos ? std::string_view() : input.substr(0, split + 2);
        const std::string_view body = split == std::string_view::npos ? input : input.substr(split + 4);
        stream = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:17327\r\n";
        stream += head;
        stream += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        stream += body;
    }

    HTTPRequestLimits limits;
    limits.maxBodyBytes = 64 * 1024; // the same rules, reached with smaller inputs
    limits.maxHeaderBytes = 8 * 1024;
    HTTPRequestReader reader(limits);
    const std::size_t piece = (control >> 1) == 0 ? stream.size() + 1 : (control >> 1);
    HTTPRequestReader::State state = HTTPRequestReader::State::reading;
    for (std::size_t at = 0; at < stream.size() && state == HTTPRequestReader::State::reading; at += piece)
        state = reader.feed(std::string_view(stream).substr(at, piece));
    if (state == HTTPRequestReader::State::reading) state = reader.finish();

    switch (state) {
    case HTTPRequestReader::State::complete: answer(reader.takeRequest()); break;
    case HTTPRequestReader::State::rejected: checkWire(reader.rejection()); break;
    case HTTPRequestReader::State::abandoned: check(stream.empty()); break;
    case HTTPRequestReader::State::reading: std::abort();
    }
    return 0;
}
