// SPDX-License-Identifier: GPL-3.0-or-later
// No agent request holds the editor: a search that would run for hours and a file another
// program keeps locked each end within their bounds while other requests are answered at once.
#include "app/agent/QuorvelMCPToolProvider.h"
#include "app/agent/QuorvelMCPTools.h"
#include "app/editor/EditorDocument.h"
#include "app/editor/EditorWindow.h"
#include "app/editor/QuorvelApplication.h"
#include "mcp/MCPClient.h"
#include "core/Sha256.h"

#include "MCPServiceTestSupport.h"
#include "../TestSupport.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A generous bound for what "at once" means on a busy two-core machine.
constexpr auto atOnce = std::chrono::milliseconds(1000);

// Builds a real editor with its settings in a temporary directory, and a real tool provider bound
// to it. Members are initialized in declaration order, so dir exists before defaults and defaults
// before app.
class QuorvelMCPResponsivenessTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath("Quorvel.conf"));
    ScriptedDialogs dialogs;
    std::unique_ptr<QuorvelApplication> app = std::make_unique<QuorvelApplication>(*defaults, dialogs);
    QuorvelMCPToolProvider tools{app.get()};
    std::unique_ptr<QuorvelMCPService> service;
    // canonical resolves the temporary directory's real path, so the path in read_file's error
    // text matches the one built in the expected string.
    fs::path vault = fs::canonical(dir.path().toStdString()) / "vault";

    void SetUp() override {
        fs::create_directories(vault);
        app->makeNewTab();
        app->windows().front()->addVault(vault);
        // Port 0 lets the system choose a free port. The token is passed in directly rather than
        // read from the keychain.
        service = std::make_unique<QuorvelMCPService>(*defaults, 0, QString(64, u'7'));
        service->setStore(&tools);
        service->setAllowsWriting(true);
        // Enabling completes asynchronously; await blocks until done is called, and the ASSERT
        // then confirms the server is up.
        ServiceFixture::await([&](auto done) { service->setEnabled(true, QuorvelMCPService::Persist::no, done); });
        ASSERT_TRUE(service->enabled());
    }
    // The service goes first, ahead of the tools and app it was handed as its store.
    void TearDown() override { service.reset(); }

    mcp::MCPClient client() const {
        const auto endpoint = mcp::HTTPEndpoint::parse(service->endpoint().toStdString());
        // Dereferences the token, which is present once SetUp has enabled the service.
        return mcp::MCPClient(*endpoint, {"test", "1"}, {{"Authorization", QuorvelMCPToken::bearer(service->token()->toStdString())}});
    }

    // took is the tool call's wall time; slowestPing is the longest single ping round trip seen
    // while the call was in flight.
    struct Outcome {
        json result;
        Clock::duration took{};
        Clock::duration slowestPing{};
        int pings = 0;
    };
    // Calls `tool` and pings the editor over and over until the call has been answered.
    Outcome callWhilePinging(const std::string& tool, const json& arguments) {
        // The pinger writes only slowestPing and pings, and the caller only result and took.
        // pinging.get() joins the pinger before the outcome is read. An exception from the call is
        // turned into a result so answered is still set; otherwise the pinger would never stop and
        // the join would never return.
        return offMainThread([&] {
            std::atomic<bool> answered = false;
            Outcome outcome;
            auto pinging = std::async(std::launch::async, [&] {
                mcp::MCPClient pinger = client();
                // Each ping uses its own client and connection, so it needs the editor to answer
                // while the tool call is still open.
                while (!answered) {
                    const auto start = Clock::now();
                    pinger.request("ping");
                    outcome.slowestPing = std::max(outcome.slowestPing, Clock::now() - start);
                    ++outcome.pings;
                }
            });
            const auto start = Clock::now();
            try {
                outcome.result = client().callTool(tool, arguments);
            } catch (const std::exception& error) {
                outcome.result = json{{"failed", error.what()}};
            }
            outcome.took = Clock::now() - start;
            answered = true;
            pinging.get();
            return outcome;
        });
    }
    static std::string textOf(const json& result) { return result["content"][0]["text"].get<std::string>(); }
    static long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
};

TEST_F(QuorvelMCPResponsivenessTest, ACatastrophicPatternEndsWithinItsBudgetWhilePingsAreAnswered) {
    EditorDocument* document = app->makeNewTab();
    document->replace({0, 0}, std::u16string(2000, u'a'), QStringLiteral("Typing"));
    // The tab id is given in upper-case, brace-free UUID form.
    const std::string id = document->id().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const Outcome outcome =
        callWhilePinging("find_text", {{"tab_id", id}, {"query", "a{0,3000}a{0,3000}b"}, {"regex", true}});
    std::cout << "catastrophic find_text answered after " << ms(outcome.took) << " ms; " << outcome.pings
              << " pings meanwhile, slowest " << ms(outcome.slowestPing) << " ms\n";
    ASSERT_EQ(outcome.result["isError"], false) << outcome.result.dump();
    EXPECT_EQ(json::parse(textOf(outcome.result))["find_status"], "Invalid regular expression");
    EXPECT_LT(outcome.took, EditorDocument::searchBudget + std::chrono::seconds(5));
    EXPECT_GT(outcome.pings, 1);
    EXPECT_LT(outcome.slowestPing, atOnce);
}

TEST_F(QuorvelMCPResponsivenessTest, AFileLockedByAnotherProgramDelaysNoOtherRequest) {
    const fs::path file = vault / "held.txt";
    std::ofstream(file) << "held\n";
    // An exclusive flock held by this process stands in for another program keeping the file
    // locked. It is released only after the call has returned.
    const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const Outcome outcome = callWhilePinging(
        "read_file", {{"vault_id", Sha256::hex(vault.string())}, {"path", "held.txt"}});
    ::close(holder);
    std::cout << "read_file of a locked file answered after " << ms(outcome.took) << " ms; slowest ping "
              << ms(outcome.slowestPing) << " ms\n";
    ASSERT_EQ(outcome.result["isError"], true) << outcome.result.dump();
    // The expected text is the path followed by the EWOULDBLOCK message, the error a non-blocking
    // lock attempt gives. The call must fail within atOnce rather than wait for the lock.
    EXPECT_EQ(textOf(outcome.result), file.string() + ": " + std::strerror(EWOULDBLOCK));
    EXPECT_LT(outcome.took, atOnce);
    EXPECT_LT(outcome.slowestPing, atOnce);
}

} // namespace
} // namespace quorvel::test
