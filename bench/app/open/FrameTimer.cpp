// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/FrameTimer.h"

#include "open/OpenSubject.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

void FrameTimer::settle() { QCoreApplication::processEvents(); }

// settle runs before the timer starts, so events left over from earlier work are not charged to
// this action. The result is in milliseconds.
double FrameTimer::run(const std::function<void()>& action) {
    settle();
    QElapsedTimer timer;
    timer.start();
    action();
    QCoreApplication::processEvents();
    subject_.repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double FrameTimer::key(int key, const QString& text) {
    return run([&] { sendKey(key, text); });
}

// sendEvent delivers both events synchronously, so the key's own handling lies inside the caller's
// timed span.
void FrameTimer::sendKey(int key, const QString& text) {
    QWidget& view = subject_.view();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&view, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&view, &release);
}

// Each press is a separate run, so pending events are settled between presses and each sample
// holds one frame.
Samples FrameTimer::keys(int count, int key, const QString& text) {
    Samples samples;
    for (int i = 0; i < count; ++i) samples.add(this->key(key, text));
    return samples;
}

void FrameTimer::typeReturnErase(const std::string& where, int count) {
    keys(count, Qt::Key_A, QStringLiteral("a")).print("typed_" + where);
    keys(count, Qt::Key_Return, QStringLiteral("\r")).print("return_" + where);
    keys(count, Qt::Key_Backspace).print("backspace_" + where);
}
