// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pieces shared by the service and endpoint tests: a stand-in for the editor's tools, a settings
// file of its own, and blocking network work run off the main thread while the main thread keeps
// serving the requests it causes.

#include "app/agent/MCPToolProvider.h"
#include "app/agent/QuorvelMCPService.h"
#include "app/agent/QuorvelMCPToken.h"
#include "app/platform/FileLock.h"
#include "app/platform/SecretStore.h"
#include "app/settings/UserDefaults.h"
#include "mcp/MCPToolResult.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

class FakeToolProvider final : public MCPToolProvider {
public:
    nlohmann::json catalogue = nlohmann::json::array({
        {{"name", "list_tabs"}, {"description", "Lists tabs."}, {"inputSchema", {{"type", "object"}}}},
        {{"name", "new_document"}, {"description", "Opens a tab."}, {"inputSchema", {{"type", "object"}}}},
    });
    std::string instructionText = "Use the tools.";
    // Runs inside call() before the authorization is asked, to change the world mid-call.
    std::function<void()> duringCall;

    struct Call {
        nlohmann::json params;
        bool allowsWriting;
        bool authorized;
    };
    std::vector<Call> calls;

    const nlohmann::json& tools() const override { return catalogue; }
    const std::string& instructions() const override { return instructionText; }
    // Answers from the event loop instead of at once, as a tool that works in the background does.
    bool deferReply = false;

    void call(const nlohmann::json& params, bool allowsWriting, std::function<bool()> authorized,
              Reply reply) override {
        if (duringCall) duringCall();
        calls.push_back({params, allowsWriting, authorized()});
        nlohmann::json result = mcp::MCPToolResult::text("ran " + params.value("name", ""));
        if (!deferReply) return reply(std::move(result));
        QTimer::singleShot(0, [reply = std::move(reply), result = std::move(result)] { reply(result); });
    }
};

// A service on a free port with its own settings file and, unless told otherwise, an
// ephemeral token so the keychain stays out of the way.
struct ServiceFixture {
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    FakeToolProvider tools;
    std::unique_ptr<QuorvelMCPService> service;

    explicit ServiceFixture(std::optional<QString> token = QString(64, u'7'), std::uint16_t port = 0) {
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("settings.ini")));
        service = std::make_unique<QuorvelMCPService>(*defaults, port, std::move(token));
        service->setStore(&tools);
    }
    ~ServiceFixture() {
        service.reset();
        defaults.reset();
    }

    // Waits for the operation to finish, by its own report.
    static void await(const std::function<void(std::function<void()>)>& operation) {
        auto finished = std::make_shared<bool>(false);
        operation([finished] { *finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return *finished; }, 30'000));
    }
    void setEnabled(bool enabled, QuorvelMCPService::Persist persist = QuorvelMCPService::Persist::yes) {
        await([&](auto done) { service->setEnabled(enabled, persist, done); });
    }
    // A tool call through the service, waited for when it answers later.
    nlohmann::json call(const nlohmann::json& params, const QUuid& generation) {
        auto result = std::make_shared<std::optional<nlohmann::json>>();
        service->call(params, generation, [result](nlohmann::json answer) { *result = std::move(answer); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30'000));
        return result->value_or(nlohmann::json());
    }
    std::uint16_t boundPort() const { return static_cast<std::uint16_t>(service->endpoint().section(u':', 2).section(u'/', 0, 0).toUInt()); }
    std::string bearer() const { return QuorvelMCPToken::bearer(service->token()->toStdString()); }
};

// Tests of the one real token item. CTest runs tests in parallel processes that share the
// session's keyring, so each holds a lock on a file for its whole run and starts without an item.
class KeychainTest : public testing::Test {
protected:
    void SetUp() override {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty()) folder = QDir::tempPath();
        const QString path = folder + QStringLiteral("/quorvel-keychain-tests.lock");
        QFile(path).open(QIODevice::WriteOnly | QIODevice::Append);
        lock_ = std::make_unique<FileLock>(path.toStdString());
        ASSERT_TRUE(lock_->held());
        ASSERT_EQ(clear(), SecretStore::success);
    }
    void TearDown() override {
        clear();
        lock_.reset();
    }
    static int clear() {
        return SecretStore::remove(QString::fromLatin1(QuorvelMCPToken::service),
                                   QString::fromLatin1(QuorvelMCPToken::account));
    }
    static int storeRaw(const QByteArray& value) {
        return SecretStore::store(QString::fromLatin1(QuorvelMCPToken::service),
                                  QString::fromLatin1(QuorvelMCPToken::account), QStringLiteral("test"), value);
    }

private:
    std::unique_ptr<FileLock> lock_;
};

// Runs blocking work on another thread while the main thread's event loop keeps going.
template <typename Work>
auto offMainThread(Work work) {
    auto future = std::async(std::launch::async, std::move(work));
    const bool ready = QTest::qWaitFor(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60'000);
    EXPECT_TRUE(ready) << "background work did not finish";
    return future.get();
}

} // namespace quorvel::test
