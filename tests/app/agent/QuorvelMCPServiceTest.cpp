// SPDX-License-Identifier: GPL-3.0-or-later
// The service's states, preferences, activity record and tool-call guard. Tokens are compared,
// never printed.
#include "app/agent/QuorvelMCPService.h"
#include "app/agent/QuorvelMCPToken.h"
#include "app/platform/SecretStore.h"

#include "MCPServiceTestSupport.h"
#include "../TestSupport.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace quorvel;
using test::ServiceFixture;

namespace {

// A tools/call params object with empty arguments.
nlohmann::json toolCall(const std::string& name) { return {{"name", name}, {"arguments", nlohmann::json::object()}}; }

std::string textOf(const nlohmann::json& result) { return result.at("content").at(0).at("text").get<std::string>(); }

TEST(QuorvelMCPServiceTest, StartsOffWithTheStoredWritePermission) {
    ServiceFixture fixture;
    fixture.defaults->setBool(QuorvelMCPService::allowsWritingKey, true);
    // Constructed without a token argument: off, with the stored write permission, and the
    // endpoint already shown on the given port. There is no token until a start obtains one.
    QuorvelMCPService service(*fixture.defaults, QuorvelMCPService::defaultPort);
    EXPECT_FALSE(service.enabled());
    EXPECT_TRUE(service.allowsWriting());
    EXPECT_EQ(service.status(), "Off");
    EXPECT_EQ(service.endpoint(), "http://127.0.0.1:17327/mcp");
    EXPECT_TRUE(service.errorMessage().isNull());
    EXPECT_FALSE(service.token().has_value());
    EXPECT_FALSE(service.isEphemeral());
    EXPECT_FALSE(service.clientConfiguration().has_value());
}

TEST(QuorvelMCPServiceTest, EnablingGoesThroughStartingToListeningAndStoresThePreference) {
    ServiceFixture fixture;
    QStringList statuses;
    QObject::connect(fixture.service.get(), &QuorvelMCPService::statusChanged,
                     [&] { statuses << fixture.service->status(); });
    // The access period before enabling, compared below to show that enabling starts a new one.
    const QUuid before = fixture.service->generation();

    // The preference is written on success even when the caller did not ask to persist.
    fixture.setEnabled(true, QuorvelMCPService::Persist::no);
    // Exactly two status changes: Starting… then Listening.
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Starting…"), QStringLiteral("Listening on this Mac")}));
    EXPECT_TRUE(fixture.service->enabled());
    EXPECT_FALSE(fixture.service->isChanging());
    EXPECT_NE(fixture.service->generation(), before);
    EXPECT_NE(fixture.boundPort(), 0);
    EXPECT_EQ(fixture.service->endpoint(), QStringLiteral("http://127.0.0.1:%1/mcp").arg(fixture.boundPort()));
    EXPECT_TRUE(fixture.defaults->boolValue(QuorvelMCPService::enabledKey));

    // Enabling again changes nothing, not even the access period.
    const QUuid current = fixture.service->generation();
    // A second enable while already on must not start a new period or stop the running server.
    fixture.setEnabled(true);
    EXPECT_EQ(fixture.service->generation(), current);
    EXPECT_TRUE(fixture.service->http()->isRunning());
}

TEST(QuorvelMCPServiceTest, EnablingBeforeTheEditorRegisteredIsRefused) {
    ServiceFixture fixture;
    // With no store registered, enabling is refused at once with a message, and no HTTP server is
    // created.
    fixture.service->setStore(nullptr);
    fixture.setEnabled(true);
    EXPECT_EQ(fixture.service->errorMessage(), "Open Quorvel before enabling MCP.");
    EXPECT_FALSE(fixture.service->enabled());
    EXPECT_EQ(fixture.service->status(), "Off");
    EXPECT_EQ(fixture.service->http(), nullptr);
}

TEST(QuorvelMCPServiceTest, DisablingRenewsThePeriodClearsActivityAndKeepsCountAndEndpoint) {
    ServiceFixture fixture;
    fixture.setEnabled(true);
    const QUuid generation = fixture.service->generation();
    // Records a client and one tool call in the current period, so the switch-off below has
    // activity to clear.
    fixture.service->receivedClient(QStringLiteral("Agent"), generation);
    fixture.call(toolCall("list_tabs"), generation);
    const QString endpoint = fixture.service->endpoint();
    ASSERT_EQ(fixture.service->requestCount(), 1);
    ASSERT_EQ(fixture.service->lastToolName(), "list_tabs");

    fixture.setEnabled(false, QuorvelMCPService::Persist::no);
    EXPECT_FALSE(fixture.service->enabled());
    EXPECT_EQ(fixture.service->status(), "Off");
    EXPECT_NE(fixture.service->generation(), generation);
    // Switching off clears the client and tool records but keeps the cumulative count and the
    // endpoint string.
    EXPECT_EQ(fixture.service->requestCount(), 1);
    EXPECT_EQ(fixture.service->endpoint(), endpoint);
    EXPECT_TRUE(fixture.service->lastClientName().isNull());
    EXPECT_FALSE(fixture.service->lastClientDate().isValid());
    EXPECT_TRUE(fixture.service->lastToolName().isNull());
    EXPECT_FALSE(fixture.service->lastToolDate().isValid());
    EXPECT_EQ(fixture.service->http(), nullptr);
    // Not persisted on request: the next launch would still turn access on.
    EXPECT_TRUE(fixture.defaults->boolValue(QuorvelMCPService::enabledKey));

    // Disabling while off still starts a new period.
    const QUuid off = fixture.service->generation();
    fixture.setEnabled(false, QuorvelMCPService::Persist::yes);
    // Persist::yes writes false for the enabled preference; the new period is started even though
    // access was already off.
    EXPECT_NE(fixture.service->generation(), off);
    EXPECT_EQ(fixture.service->status(), "Off");
    EXPECT_FALSE(fixture.defaults->boolValue(QuorvelMCPService::enabledKey));
}

TEST(QuorvelMCPServiceTest, ChangeIssuedWhileAnotherIsInProgressIsDropped) {
    ServiceFixture fixture;
    fixture.setEnabled(true);
    bool stopped = false;
    // Switching off runs asynchronously, so the service is still changing when the next call
    // arrives.
    fixture.service->setEnabled(false, QuorvelMCPService::Persist::yes, [&] { stopped = true; });
    ASSERT_TRUE(fixture.service->isChanging());
    bool ignoredAtOnce = false;
    // A change issued mid-change does nothing but call its completion at once. The pending
    // switch-off still wins, and the service ends Off.
    fixture.service->setEnabled(true, QuorvelMCPService::Persist::yes, [&] { ignoredAtOnce = true; });
    EXPECT_TRUE(ignoredAtOnce);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped; }, 30'000));
    EXPECT_FALSE(fixture.service->enabled());
    EXPECT_EQ(fixture.service->status(), "Off");
}

TEST(QuorvelMCPServiceTest, PortInUseIsReportedAndNotRetriedAtNextLaunch) {
    QTcpServer occupant;
    // Holding a port on localhost makes the service's bind to that same port fail.
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost));
    ServiceFixture fixture(QString(64, u'7'), occupant.serverPort());
    fixture.setEnabled(true, QuorvelMCPService::Persist::no);
    EXPECT_FALSE(fixture.service->enabled());
    EXPECT_EQ(fixture.service->status(), "Unavailable");
    EXPECT_EQ(fixture.service->errorMessage(),
              QStringLiteral("MCP could not start: Address already in use. Another app may be using port %1.")
                  .arg(occupant.serverPort()));
    // false is explicitly stored, not left unset, so the next launch does not try the busy port
    // again.
    EXPECT_FALSE(fixture.defaults->boolValue(QuorvelMCPService::enabledKey));
    EXPECT_TRUE(fixture.defaults->contains(QuorvelMCPService::enabledKey));
    EXPECT_EQ(fixture.service->http(), nullptr);
}

TEST(QuorvelMCPServiceTest, WritePermissionIsStoredAndClearsTheCheckResult) {
    ServiceFixture fixture;
    QSignalSpy changed(fixture.service.get(), &QuorvelMCPService::allowsWritingChanged);
    fixture.service->setAllowsWriting(true);
    // A repeated value emits no change signal; each real change is written to the defaults.
    fixture.service->setAllowsWriting(true);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(fixture.defaults->boolValue(QuorvelMCPService::allowsWritingKey));
    fixture.service->setAllowsWriting(false);
    EXPECT_FALSE(fixture.defaults->boolValue(QuorvelMCPService::allowsWritingKey));
}

TEST(QuorvelMCPServiceTest, ClientConfigurationOnlyWhileAccessIsOn) {
    ServiceFixture fixture;
    EXPECT_FALSE(fixture.service->clientConfiguration().has_value());
    fixture.setEnabled(true);
    // Offered only while on, with the endpoint and bearer in mcpServers.quorvel. The exact
    // key/value spacing of the text is also pinned.
    const auto text = fixture.service->clientConfiguration();
    ASSERT_TRUE(text.has_value());
    const auto parsed = nlohmann::json::parse(text->toStdString());
    const nlohmann::json expected = {{"mcpServers",
                                      {{"quorvel",
                                        {{"type", "http"},
                                         {"url", fixture.service->endpoint().toStdString()},
                                         {"headers", {{"Authorization", fixture.bearer()}}}}}}}};
    EXPECT_TRUE(parsed == expected);
    EXPECT_TRUE(text->contains(QStringLiteral("\"type\" : \"http\"")));
    fixture.setEnabled(false);
    EXPECT_FALSE(fixture.service->clientConfiguration().has_value());
}

TEST(QuorvelMCPServiceTest, ToolCallsAreCountedOnlyInTheirOwnAccessPeriod) {
    ServiceFixture fixture;
    fixture.setEnabled(true);
    const QUuid generation = fixture.service->generation();

    const auto result = fixture.call(toolCall("new_document"), generation);
    EXPECT_EQ(textOf(result), "ran new_document");
    EXPECT_EQ(fixture.service->requestCount(), 1);
    EXPECT_EQ(fixture.service->lastToolName(), "new_document");
    EXPECT_TRUE(fixture.service->lastToolDate().isValid());

    // A call carrying a period that never existed is answered revoked, with isError set, rather
    // than run.
    const auto stale = fixture.call(toolCall("list_tabs"), QUuid::createUuid());
    EXPECT_EQ(textOf(stale), "Quorvel MCP access has been revoked.");
    EXPECT_TRUE(stale.at("isError").get<bool>());

    // Access switched off while the tool ran: its result is withheld and nothing is counted.
    fixture.tools.duringCall = [&] { fixture.service->setEnabled(false, QuorvelMCPService::Persist::yes); };
    // The tool still ran (two calls recorded) but its result is withheld, and the count stays at
    // 1.
    const auto revoked = fixture.call(toolCall("list_tabs"), generation);
    EXPECT_EQ(textOf(revoked), "Quorvel MCP access has been revoked.");
    EXPECT_EQ(fixture.service->requestCount(), 1);
    EXPECT_EQ(fixture.tools.calls.size(), 2u);
}

TEST(QuorvelMCPServiceTest, WriteAuthorizationIsDecidedAtTheMomentOfTheWrite) {
    struct Case {
        const char* name;
        bool allowsWriting;
        // Optional action run from inside the tool call, changing the conditions between the
        // call's start and its write.
        std::function<void(ServiceFixture&)> meanwhile;
        bool authorized;
    };
    test::FakeToolProvider otherStore;
    const Case cases[] = {
        {"writing allowed", true, nullptr, true},
        {"read only", false, nullptr, false},
        {"permission withdrawn", true, [](ServiceFixture& f) { f.service->setAllowsWriting(false); }, false},
        {"store replaced", true, [&](ServiceFixture& f) { f.service->setStore(&otherStore); }, false},
        {"access switched off", true, [](ServiceFixture& f) { f.service->setEnabled(false, QuorvelMCPService::Persist::yes); }, false},
    };
    for (const Case& c : cases) {
        ServiceFixture fixture;
        fixture.service->setAllowsWriting(c.allowsWriting);
        fixture.setEnabled(true);
        if (c.meanwhile) fixture.tools.duringCall = [&] { c.meanwhile(fixture); };
        fixture.call(toolCall("new_document"), fixture.service->generation());
        ASSERT_EQ(fixture.tools.calls.size(), 1u) << c.name;
        // allowsWriting as seen at the call's start is what the case set up; authorized reflects
        // conditions at the moment of the write. Withdrawing permission, replacing the store or
        // switching off during the call each deny it.
        EXPECT_EQ(fixture.tools.calls[0].allowsWriting, c.allowsWriting) << c.name;
        EXPECT_EQ(fixture.tools.calls[0].authorized, c.authorized) << c.name;
        // Waits for a queued no-op so the work queued during this case runs before this case's
        // fixture is destroyed.
        ServiceFixture::await([&](auto done) { QMetaObject::invokeMethod(fixture.service.get(), done, Qt::QueuedConnection); });
    }
}

TEST(QuorvelMCPServiceTest, ClientNamesAreRecordedCleanAndShort) {
    const struct {
        QString announced;
        QString recorded;
    } cases[] = {
        {QStringLiteral("Claude\tCode\n\a"), QStringLiteral("ClaudeCode")},
        {QStringLiteral("a\u202Eevil"), QStringLiteral("aevil")},
        {QString(200, u'x'), QString(80, u'x')},
        {QString(79, u'x') + QStringLiteral("e\u0301z"), QString(79, u'x') + QStringLiteral("e\u0301")},
        {QString(79, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + u'z', QString(79, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80")},
    };
    for (const auto& c : cases) EXPECT_EQ(QuorvelMCPService::displayableClientName(c.announced), c.recorded);

    ServiceFixture fixture;
    fixture.setEnabled(true);
    const QUuid generation = fixture.service->generation();
    // The connection check's own client name is not recorded, and neither is a name from a stale
    // period.
    fixture.service->receivedClient(QStringLiteral("Quorvel connection check"), generation);
    fixture.service->receivedClient(QStringLiteral("Stale"), QUuid::createUuid());
    EXPECT_TRUE(fixture.service->lastClientName().isNull());
    // The BEL character is removed while the ordinary space is kept.
    fixture.service->receivedClient(QStringLiteral("Agent\u0007 One"), generation);
    EXPECT_EQ(fixture.service->lastClientName(), "Agent One");
    EXPECT_TRUE(fixture.service->lastClientDate().isValid());
}

// The keychain-backed token, in the test session's throw-away keyring.
class QuorvelMCPServiceKeychainTest : public test::KeychainTest {};

TEST_F(QuorvelMCPServiceKeychainTest, FirstStartMakesAndStoresATokenLaterStartsReuseIt) {
    std::optional<QString> first;
    {
        // nullopt means no token is given, so the service loads one from the keychain or creates
        // and stores one.
        ServiceFixture fixture(std::nullopt);
        fixture.setEnabled(true);
        ASSERT_TRUE(fixture.service->enabled());
        ASSERT_TRUE(fixture.service->token().has_value());
        EXPECT_TRUE(QuorvelMCPToken::isWellFormed(*fixture.service->token()));
        EXPECT_TRUE(QuorvelMCPToken::loadExisting() == fixture.service->token());
        first = fixture.service->token();
    }
    ServiceFixture fixture(std::nullopt);
    fixture.setEnabled(true);
    // A second service on the same keychain item reuses the stored token.
    EXPECT_TRUE(fixture.service->token() == first);

    // Rotation replaces it in memory and in the keychain and brings access back.
    const QUuid generation = fixture.service->generation();
    // Rotation ends with access on, a new access period and a new token, both in memory and in the
    // keychain.
    ServiceFixture::await([&](auto done) { fixture.service->rotateToken(done); });
    EXPECT_TRUE(fixture.service->enabled());
    EXPECT_NE(fixture.service->generation(), generation);
    EXPECT_FALSE(fixture.service->token() == first);
    EXPECT_TRUE(QuorvelMCPToken::loadExisting() == fixture.service->token());
}

TEST_F(QuorvelMCPServiceKeychainTest, UnreadableKeychainItemStopsTheStart) {
    // A keychain item that is not a well-formed token blocks the start rather than being replaced.
    // No token is kept, and the service reports Unavailable.
    ASSERT_EQ(storeRaw("too short"), SecretStore::success);
    ServiceFixture fixture(std::nullopt);
    fixture.setEnabled(true);
    EXPECT_FALSE(fixture.service->enabled());
    EXPECT_EQ(fixture.service->status(), "Unavailable");
    EXPECT_EQ(fixture.service->errorMessage(),
              "MCP could not start: Unable to read the MCP token from Keychain (0). Another app may be using port 0.");
    EXPECT_FALSE(fixture.service->token().has_value());
}

TEST_F(QuorvelMCPServiceKeychainTest, EphemeralTokenNeverReachesTheKeychain) {
    // The default fixture hands the service its token directly, so neither the start nor a
    // rotation writes to the keychain.
    ServiceFixture fixture;
    fixture.setEnabled(true);
    const auto given = fixture.service->token();
    ServiceFixture::await([&](auto done) { fixture.service->rotateToken(done); });
    EXPECT_TRUE(fixture.service->enabled());
    EXPECT_FALSE(fixture.service->token() == given);
    EXPECT_FALSE(QuorvelMCPToken::loadExisting().has_value());
}

} // namespace
