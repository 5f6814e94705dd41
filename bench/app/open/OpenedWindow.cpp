// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/OpenedWindow.h"

#include "open/ProcessMemory.h"
#include "open/Samples.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

// Notes when a widget has finished painting for the first time.
class FirstPaint : public QObject {
public:
    // Installed before the window is shown, so the first Paint the viewport receives passes
    // through this filter.
    explicit FirstPaint(QWidget* target) { target->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            // The filter is removed before the event is sent again, so the resent Paint reaches
            // the widget's own painting and does not loop back here; returning true then drops the
            // original event, so the text is painted once.
            object->removeEventFilter(this);
            QApplication::sendEvent(object, event); // the paint itself runs before it counts
            painted = true;
            return true;
        }
        return false;
    }
};

} // namespace

OpenedWindow::OpenedWindow(const std::filesystem::path& path, const OpenOptions& options) {
    window_.resize(1000, 650);
    const long residentBefore = ProcessMemory::residentKiB();
    const long anonymousBefore = ProcessMemory::anonymousKiB();
    QElapsedTimer timer;
    timer.start();
    // load_ms covers only the read and the view's creation; the timer keeps running, so
    // first_paint_ms includes it.
    subject_ = options.plain ? openPlain(path, options.wraps, window_) : openEditor(path, options.wraps, window_);
    const double loadMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    FirstPaint firstPaint(subject_->view().viewport());
    window_.show();
    window_.activateWindow();
    subject_->view().setFocus();
    while (!firstPaint.painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    report("first_paint_ms", static_cast<double>(timer.nsecsElapsed()) / 1e6);
    report("load_ms", loadMs);
    // The before figures were read ahead of the timer and are printed only now, after the timed
    // part.
    report("rss_before_kib", static_cast<double>(residentBefore));
    report("anon_before_kib", static_cast<double>(anonymousBefore));
}
