// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The grouped form of the settings pages: titled sections of rows on rounded surfaces, in the
// system font at 14 pixels, scrolling when a page is taller than the window.

#include <QFrame>
#include <QLabel>
#include <QScrollArea>

class QBoxLayout;
class QHBoxLayout;

namespace quorvel {

// A label in one of the form's tones; it follows light and dark.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    enum class Tone { primary, secondary, failure };
    ToneLabel(const QString& text, Tone tone, QWidget* parent = nullptr);
    Tone tone() const { return tone_; }
    // The colour of a tone on a palette: the text colour, the secondary text colour, or red.
    static QColor color(Tone tone, const QPalette& palette);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();
    Tone tone_;
};

// A title that assistive technology announces as a heading.
class HeadingLabel : public QLabel {
    Q_OBJECT
public:
    HeadingLabel(const QString& text, int pixels, QWidget* parent = nullptr);
};

// One titled group of rows; the rows are separated by lines drawn between the visible ones, so a
// hidden row leaves no double line behind.
class SettingsSection : public QFrame {
    Q_OBJECT
public:
    explicit SettingsSection(QWidget* parent = nullptr);

    // A new row: its layout holds the row's widgets left to right.
    QHBoxLayout* addRow();
    // A row holding one widget (a block of text, a switch, a nested layout's host, ...).
    QWidget* addRow(QWidget* content);
    // A label on the left and a control on the right.
    QWidget* addLabelledRow(const QString& label, QWidget* control);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBoxLayout* rows_;
};

class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // A section, after those added before; an empty title shows none.
    SettingsSection* addSection(const QString& title = {});

    // Sizes are logical pixels, the unit the window's other measures use.
    static constexpr int fontPixels = 14;

private:
    QBoxLayout* sections_;
};

} // namespace quorvel
