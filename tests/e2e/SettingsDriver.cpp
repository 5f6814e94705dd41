// SPDX-License-Identifier: GPL-3.0-or-later
// The whole editor with its settings window on the Integrations page, driven
// by clicks the way a user drives it, for the end-to-end tests. It listens on the usual port and
// keeps its token in the keyring, as the editor does. One command per line on stdin:
//   enable   clicks "Enable MCP access"
//   rotate   clicks "Rotate Access Token…" and answers "Rotate Token"
// After each, once the service has settled, one JSON line on stdout:
//   {"enabled": true, "status": "Listening on this Mac", "error": ""}
#include "app/QuorvelEditor.h"
#include "app/agent/QuorvelMCPService.h"
#include "app/editor/QuorvelApplication.h"
#include "app/settings/SettingsView.h"
#include "app/settings/UserDefaults.h"
#include "app/workspace/SettingsActionButton.h"
#include "app/workspace/SwitchBox.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <string>

using namespace quorvel;

namespace {

template <typename T>
T* find(QWidget* root, const std::function<bool(T*)>& matches) {
    for (T* widget : root->findChildren<T*>())
        if (matches(widget)) return widget;
    return nullptr;
}

void report(const QuorvelMCPService& service, const QString& failure = {}) {
    const nlohmann::json line{{"enabled", service.enabled()},
                              {"status", service.status().toStdString()},
                              {"error", (failure.isEmpty() ? service.errorMessage() : failure).toStdString()}};
    std::cout << line.dump() << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    UserDefaults defaults;
    test::ScriptedDialogs dialogs;
    QuorvelEditor editor(defaults, dialogs);
    QuorvelApplication& controller = editor.application();
    controller.finishLaunching();
    controller.showSettings();
    auto* settings = qobject_cast<SettingsView*>(controller.settingsWindow());
    settings->select(SettingsView::Page::integrations);
    QuorvelMCPService& service = editor.mcp();

    bool tokenChanged = false;
    QObject::connect(&service, &QuorvelMCPService::tokenChanged, [&] { tokenChanged = true; });
    // Polled rather than signalled: the service passes through several states on its way.
    QTimer settle;
    settle.setInterval(20);
    std::function<bool()> settled;
    QDeadlineTimer deadline;
    QObject::connect(&settle, &QTimer::timeout, [&] {
        if (deadline.hasExpired()) {
            settle.stop();
            report(service, QStringLiteral("timed out"));
        } else if (!service.isChanging() && settled()) {
            settle.stop();
            report(service);
        }
    });
    const auto await = [&](std::function<bool()> condition) {
        settled = std::move(condition);
        deadline = QDeadlineTimer(30000);
        settle.start();
    };

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        if (!std::getline(std::cin, command)) return QCoreApplication::quit();
        QWidget* page = settings->page();
        if (command == "enable") {
            auto* toggle = find<SwitchBox>(page, [](SwitchBox* box) { return box->objectName() == "mcpEnableToggle"; });
            if (!toggle || !toggle->isEnabled()) return report(service, QStringLiteral("no enabled switch"));
            toggle->click();
            await([&] { return service.enabled() || !service.errorMessage().isEmpty(); });
        } else if (command == "rotate") {
            auto* rotate = find<SettingsActionButton>(
                page, [](SettingsActionButton* button) { return button->text() == QStringLiteral("Rotate Access Token\u2026"); });
            if (!rotate || !rotate->isEnabled()) return report(service, QStringLiteral("no enabled rotate button"));
            tokenChanged = false;
            dialogs.answers.push_back(QStringLiteral("Rotate Token"));
            rotate->click();
            await([&] { return (tokenChanged && service.enabled()) || !service.errorMessage().isEmpty(); });
        } else {
            report(service, QStringLiteral("unknown command"));
        }
    });
    return application.exec();
}
