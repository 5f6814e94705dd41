// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An editor with its own settings file and the tool provider bound to it, for tests that call
// the agent tools the way the MCP service does and check the exact answers.

#include "app/agent/QuorvelMCPToolProvider.h"
#include "app/agent/QuorvelMCPTools.h"
#include "app/editor/EditorDocument.h"
#include "app/editor/QuorvelApplication.h"
#include "app/settings/UserDefaults.h"
#include "core/TextFileAccess.h"
#include "mcp/MCPToolResult.h"

#include "../TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::test {

// One tool call, waited for when the tool answers from the event loop.
inline nlohmann::json callNow(MCPToolProvider& provider, const nlohmann::json& params, bool allowsWriting,
                              std::function<bool()> authorized) {
    auto result = std::make_shared<std::optional<nlohmann::json>>();
    provider.call(params, allowsWriting, std::move(authorized),
                  [result](nlohmann::json answer) { *result = std::move(answer); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30'000));
    return result->value_or(nlohmann::json());
}

class QuorvelMCPToolsTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath("Quorvel.conf"));
    ScriptedDialogs dialogs;
    std::unique_ptr<QuorvelApplication> app = std::make_unique<QuorvelApplication>(*defaults, dialogs);
    QuorvelMCPToolProvider provider{app.get()};
    int authorizations = 0;
    bool authorized = true;

    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        const auto path = std::filesystem::path(dir.path().toStdString()) / name;
        TextFileAccess::write(bytes, path);
        return path;
    }

    nlohmann::json call(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object(), bool allowsWriting = true) {
        return callNow(provider, nlohmann::json{{"name", name}, {"arguments", arguments}}, allowsWriting, [this] {
            ++authorizations;
            return authorized;
        });
    }
    // The answer of a successful call, checked to be exactly what the result encoding writes.
    nlohmann::json answer(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object()) {
        const nlohmann::json result = call(name, arguments);
        EXPECT_EQ(result["isError"], false) << result.dump();
        EXPECT_EQ(result["content"].size(), 1u);
        const std::string text = result["content"][0]["text"];
        const nlohmann::json parsed = nlohmann::json::parse(text);
        EXPECT_EQ(QuorvelMCPTools::result(parsed), result);
        return parsed;
    }
    std::string failure(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object(), bool allowsWriting = true) {
        const nlohmann::json result = call(name, arguments, allowsWriting);
        EXPECT_EQ(result["isError"], true) << result.dump();
        EXPECT_EQ(result["content"].size(), 1u);
        return result["content"][0]["text"];
    }
    static std::string idOf(const EditorDocument* document) {
        return document->id().toString(QUuid::WithoutBraces).toUpper().toStdString();
    }
    static void makeDirty(EditorDocument* document) { document->replace({0, 0}, u"edited ", QStringLiteral("Typing")); }
};


} // namespace quorvel::test
