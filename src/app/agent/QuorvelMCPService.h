// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one object through which the editor offers itself to agents: access on or off, the
// "Read & write" permission, the bearer token, the loopback listener while access is on, a record
// of recent agent activity and a self-test. Everything runs on the main thread.

#include "app/agent/MCPToolProvider.h"
#include "app/agent/QuorvelMCPHTTPServer.h"
#include "mcp/HTTPClient.h"
#include "mcp/HTTPMessage.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class UserDefaults;

class QuorvelMCPService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool allowsWriting READ allowsWriting WRITE setAllowsWriting NOTIFY allowsWritingChanged)
    Q_PROPERTY(bool isChanging READ isChanging NOTIFY isChangingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString endpoint READ endpoint NOTIFY endpointChanged)
    Q_PROPERTY(qint64 requestCount READ requestCount NOTIFY requestCountChanged)
    Q_PROPERTY(QString lastClientName READ lastClientName NOTIFY lastClientNameChanged)
    Q_PROPERTY(QDateTime lastClientDate READ lastClientDate NOTIFY lastClientDateChanged)
    Q_PROPERTY(QString lastToolName READ lastToolName NOTIFY lastToolNameChanged)
    Q_PROPERTY(QDateTime lastToolDate READ lastToolDate NOTIFY lastToolDateChanged)
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged)
    Q_PROPERTY(QString testMessage READ testMessage NOTIFY testMessageChanged)
    Q_PROPERTY(QUuid generation READ generation NOTIFY generationChanged)

public:
    static constexpr std::uint16_t defaultPort = 17327;
    // Whether switching access off is remembered for the next launch.
    enum class Persist { no, yes };
    static inline const QString enabledKey = QStringLiteral("quorvelMCPEnabled");
    static inline const QString allowsWritingKey = QStringLiteral("quorvelMCPAllowsWriting");

    // The address agents reach the editor at when it listens on `port`.
    static mcp::HTTPEndpoint endpointOn(std::uint16_t port);

    // With a token the service is ephemeral: that token is used and the keychain never touched.
    QuorvelMCPService(UserDefaults& defaults, std::uint16_t port, std::optional<QString> token = std::nullopt,
                      QObject* parent = nullptr);
    ~QuorvelMCPService() override;

    // Optional texts are null QStrings when absent, optional dates invalid QDateTimes.
    bool enabled() const { return enabled_; }
    bool allowsWriting() const { return allowsWriting_; }
    bool isChanging() const { return isChanging_; }
    QString status() const { return status_; }
    QString errorMessage() const { return errorMessage_; }
    QString endpoint() const { return endpoint_; }
    qint64 requestCount() const { return requestCount_; }
    QString lastClientName() const { return lastClientName_; }
    QDateTime lastClientDate() const { return lastClientDate_; }
    QString lastToolName() const { return lastToolName_; }
    QDateTime lastToolDate() const { return lastToolDate_; }
    bool isTesting() const { return isTesting_; }
    QString testMessage() const { return testMessage_; }
    QUuid generation() const { return generation_; }
    const std::optional<QString>& token() const { return token_; }
    bool isEphemeral() const { return ephemeral_; }
    std::uint16_t port() const { return port_; }
    QuorvelMCPHTTPServer* http() const { return http_.get(); }

    // What tools reach the editor through. The owner clears it before the store goes away;
    // until it is set, access cannot be switched on.
    MCPToolProvider* store() const { return store_; }
    void setStore(MCPToolProvider* store) { store_ = store; }

    // The long operations finish later, on the main thread; `done` runs when they have (at once
    // when the call is ignored).
    void setEnabled(bool enabled, Persist persist, std::function<void()> done = {});
    void setAllowsWriting(bool allows);
    void rotateToken(std::function<void()> done = {});
    void testConnection(std::function<void()> done = {});

    // JSON text an HTTP agent can be configured with; none while access is off.
    std::optional<QString> clientConfiguration() const;

    // One request from the listener of access period `generation`: admission, then MCP. The
    // answer reaches `done` once, at once or when a tool that works in the background finishes.
    void handle(mcp::HTTPRequest request, const QUuid& generation, std::function<void(mcp::HTTPResponse)> done);
    // One "tools/call" with its params object; `reply` always receives a tool result object.
    void call(const nlohmann::json& params, const QUuid& generation, MCPToolProvider::Reply reply);
    // An agent announced its name in "initialize".
    void receivedClient(const QString& name, const QUuid& generation);

    // The name as recorded: format and control characters removed, at most 80 characters.
    static QString displayableClientName(const QString& name);

signals:
    void enabledChanged();
    void allowsWritingChanged();
    void isChangingChanged();
    void statusChanged();
    void errorMessageChanged();
    void endpointChanged();
    void requestCountChanged();
    void lastClientNameChanged();
    void lastClientDateChanged();
    void lastToolNameChanged();
    void lastToolDateChanged();
    void isTestingChanged();
    void testMessageChanged();
    void tokenChanged();
    void generationChanged();
    void httpChanged();

private:
    void startAccess(std::function<void()> done);
    void finishStart(std::function<void()> done);
    void failStart(const QString& error, std::function<void()> done);
    void stopAccess(Persist persist, std::function<void()> done);
    void renewGeneration();

    template <typename T>
    void assign(T& field, const T& value, void (QuorvelMCPService::*changed)());

    UserDefaults& defaults_;
    std::uint16_t port_;
    bool ephemeral_;
    MCPToolProvider* store_ = nullptr;

    bool enabled_ = false;
    bool allowsWriting_ = false;
    bool isChanging_ = false;
    QString status_;
    QString errorMessage_;
    QString endpoint_;
    qint64 requestCount_ = 0;
    QString lastClientName_;
    QDateTime lastClientDate_;
    QString lastToolName_;
    QDateTime lastToolDate_;
    bool isTesting_ = false;
    QString testMessage_;
    std::optional<QString> token_;
    QUuid generation_;
    std::unique_ptr<QuorvelMCPHTTPServer> http_;
};

} // namespace quorvel
