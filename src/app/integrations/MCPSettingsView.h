// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Integrations" settings page: agent access and the write permission, the connection check,
// connecting each kind of agent, the skill, recent activity and the access token. Everything it
// shows comes from the MCP service, the setup actions and the skill installer; of its own it keeps
// only the chosen client and the message line, both fresh each time the page is made. It follows
// the service through its change signals and never writes back what it only displays.

#include "app/platform/ResourceLocator.h"

#include <QWidget>

#include <filesystem>
#include <functional>

class QLabel;

namespace quorvel {

class AgentSkillSection;
class BusyIndicator;
class Clipboard;
class Dialogs;
class QuorvelMCPService;
class SegmentedPicker;
class SettingsActionButton;
class SettingsForm;
class SwitchBox;
class ToneLabel;

class MCPSettingsView : public QWidget {
    Q_OBJECT
public:
    // In picker order.
    enum class Client { claudeCode, codex, claudeChat };

    // What the page reaches outside the process through; tests replace each part.
    struct Environment {
        // The skill text and the chat extension's folder.
        ResourceLocator resources = ResourceLocator::forThisProgram();
        // Where the agents' folders are; empty: the user's home.
        std::filesystem::path home;
        // Shows a file in the file manager; none: the desktop's file manager.
        std::function<void(const std::filesystem::path&)> reveal;
    };

    MCPSettingsView(QuorvelMCPService& service, Dialogs& dialogs, Clipboard& clipboard, QWidget* parent = nullptr);
    MCPSettingsView(QuorvelMCPService& service, Dialogs& dialogs, Clipboard& clipboard, Environment environment,
                    QWidget* parent = nullptr);

    Client client() const { return client_; }
    // The message line; null when there is none.
    const QString& message() const { return message_; }
    AgentSkillSection* skillSection() const { return skills_; }

    // Shown when a copy finds no clipboard to take the text.
    static inline const QString clipboardFailure =
        QStringLiteral("The clipboard is not available, so nothing was copied.");

private:
    void buildAccessSection();
    void buildConnectSection();
    void buildActivitySection();
    // Shows the service's current state; never calls back into the service.
    void refresh();
    void setMessage(const QString& message);
    void selectClient(Client client);
    void showClientPage();
    void copy(const QString& text, bool secret, const QString& confirmation);
    void runSetup(const std::function<std::optional<QString>()>& flow);
    void askToRotate();
    // A completion for the service's long operations that does nothing once the page is gone.
    std::function<void()> whenDone();

    QuorvelMCPService& service_;
    Dialogs& dialogs_;
    Clipboard& clipboard_;
    Environment environment_;

    Client client_ = Client::claudeCode;
    QString message_;

    SettingsForm* form_ = nullptr;
    SwitchBox* enableToggle_ = nullptr;
    SwitchBox* writeToggle_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    ToneLabel* status_ = nullptr;
    ToneLabel* access_ = nullptr;
    BusyIndicator* testing_ = nullptr;
    SettingsActionButton* testButton_ = nullptr;
    QWidget* offHintRow_ = nullptr;
    QWidget* errorRow_ = nullptr;
    ToneLabel* error_ = nullptr;
    QWidget* testMessageRow_ = nullptr;
    ToneLabel* testMessage_ = nullptr;

    SegmentedPicker* picker_ = nullptr;
    QList<QWidget*> clientPages_;
    QList<SettingsActionButton*> clientActions_;
    QWidget* messageRow_ = nullptr;
    ToneLabel* messageLabel_ = nullptr;

    AgentSkillSection* skills_ = nullptr;

    QWidget* lastAgentRow_ = nullptr;
    QLabel* lastAgent_ = nullptr;
    QWidget* lastCallRow_ = nullptr;
    QLabel* lastCall_ = nullptr;
    SettingsActionButton* rotateButton_ = nullptr;
    SettingsActionButton* copyConfigurationButton_ = nullptr;
};

} // namespace quorvel
