// SPDX-License-Identifier: GPL-3.0-or-later
// App tests need a real QApplication; offscreen unless the caller asked for a display.
#include "app/workspace/MarkdownPreviewPage.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

QtMessageHandler standardHandler = nullptr;

// The offscreen platform says so every time a window is raised; nothing a test needs to see.
void quietOffscreenNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    standardHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    standardHandler = qInstallMessageHandler(quietOffscreenNotices);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    quorvel::registerMarkdownPreviewScheme();
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
