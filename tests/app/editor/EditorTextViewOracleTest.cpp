// SPDX-License-Identifier: GPL-3.0-or-later
// The editing view against a bare QPlainTextEdit: the same keys and clicks on the same text must
// leave the same text and the same selection in both. Clicks aim at a text position through each
// widget's own mapping, so layout differences between the two never decide a result.
#include "app/editor/EditorTextView.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace quorvel;

namespace {

// A text with named places: {S} where the caret starts, {A} and {B} where the mouse aims.
struct TextCase {
    // Offsets count UTF-16 units in the text after the markers are removed; a place that is not
    // marked stays at offset 0.
    const char* name;
    std::u16string text;
    std::int64_t start = 0;
    std::int64_t a = 0;
    std::int64_t b = 0;
};

// Copies the source without its three-character markers and records the offset each one had in the
// copy. For example, "ab{S}c" gives text "abc" with start 2. An unknown letter between braces is
// still removed, but no offset is recorded for it.
TextCase marked(const char* name, std::u16string_view source) {
    TextCase result{name, {}};
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The bound check makes sure the closing brace exists before the marker is read, so a
        // brace near the end is copied as text.
        if (source[i] == u'{' && i + 2 < source.size() && source[i + 2] == u'}') {
            const auto here = static_cast<std::int64_t>(result.text.size());
            switch (source[i + 1]) {
            case u'S': result.start = here; break;
            case u'A': result.a = here; break;
            case u'B': result.b = here; break;
            }
            // Together with the loop's ++i, this skips the whole three-unit marker.
            i += 2;
            continue;
        }
        result.text += source[i];
    }
    return result;
}

// Builds one line of exactly 100,000 units, which may end mid-word, followed by a short second
// line. The places sit in the middle of the line, far from both ends: the caret starts 3 units
// before a "dolor" found past offset 50,000, A is 2 units into that word and B is 20 units after
// its start.
TextCase longLine() {
    const std::u16string words = u"lorem ipsum dolor sit amet ";
    std::u16string line;
    while (line.size() < 100'000) line += words;
    line.resize(100'000);
    // The search starts at 50,000, so the places lie deep in the line and reaching them takes
    // horizontal scrolling.
    const std::size_t middle = line.find(u"dolor", 50'000);
    return {"LongLine", line + u"\nshort line after", static_cast<std::int64_t>(middle - 3),
            static_cast<std::int64_t>(middle + 2), static_cast<std::int64_t>(middle + 20)};
}

TextCase manyLines() {
    std::u16string text;
    TextCase result{"ManyLines", {}};
    for (int i = 1; i <= 300; ++i) {
        // Taken before the line is appended, so it is the offset of the line about to be added.
        const auto lineStart = static_cast<std::int64_t>(text.size());
        if (i == 150) result.start = lineStart + 7;
        if (i == 151) result.a = lineStart + 2;
        if (i == 155) result.b = lineStart + 9;
        std::string line = "line " + std::to_string(i) + " of many" + (i % 7 == 0 ? " and longer than most\n" : "\n");
        // The line is ASCII only, so widening each char to one char16_t gives the same text in
        // UTF-16.
        text.append(line.begin(), line.end());
    }
    result.text = std::move(text);
    return result;
}

// Built once. Its order fixes the parameter indices and the generated test names.
const std::vector<TextCase>& texts() {
    static const std::vector<TextCase> cases{
        marked("Ascii", u"The quick brown fox\njumps o{S}ver the la{A}zy dog.\nA third line, with {B}punctuation!"),
        marked("CombiningMarks", u"cafe\u0301 na\u0308{S}i\u0308ve\nZ\u0351\u0324al{A}g\u0300o text\nende {B}a\u0301\u0302b"),
        marked("EmojiSequences",
               u"family \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466{S} and "
               u"\U0001F469\U0001F3FD\u200D\U0001F4BB coder\nflags \U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA en{A}d "
               u"here\nthumbs \U0001F44D\U0001F3FF {B}up"),
        marked("BidiMixed", u"Hello \u05E9\u05DC\u05D5\u05DD{S} world\nmixed \u0639\u0631\u0628\u064A text an{A}d "
                            u"more \u0645\u0631\u062D\u0628\u0627\nend \u05E2\u05D1\u05E8{B}\u05D9\u05EA x"),
        marked("Cjk", u"\u65E5\u672C\u8A9E\u306E{S}\u30C6\u30AD\u30B9\u30C8\n\u4E2D\u6587\u6587\u672C{A}\u6D4B\u8BD5 "
                      u"mixed ASCII\n\uD55C\uAD6D\uC5B4 {B}\uD14D\uC2A4\uD2B8"),
        marked("Tabs", u"\tindented{S}\n\t\tdou{A}ble\tand\ttabs\nno{B} tab"),
        marked("EmptyLines", u"\n\nfirst\n{S}\n\nsec{A}ond\n\n{B}"),
        longLine(),
        manyLines(),
    };
    return cases;
}

// Chooses which marked offset of the text case a mouse step aims at.
enum class Target { A, B };

// Each kind uses only some fields: Key uses key and modifiers, Type uses text, and the click kinds
// use target. Click also uses modifiers. Drag always goes from A to B.
struct Step {
    enum Kind { Key, Type, Click, DoubleClick, TripleClick, Drag } kind = Key;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    Target target = Target::A;
};

// The braces fill the fields in declaration order, so target keeps its default A for keys and
// typed text.
Step key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { return {Step::Key, key, modifiers, {}}; }
Step typed(const QString& text) { return {Step::Type, 0, Qt::NoModifier, text}; }
Step click(Target target, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {Step::Click, 0, modifiers, {}, target};
}
Step doubleClick(Target target) { return {Step::DoubleClick, 0, Qt::NoModifier, {}, target}; }
Step tripleClick(Target target) { return {Step::TripleClick, 0, Qt::NoModifier, {}, target}; }
Step dragFromAToB() { return {Step::Drag, 0, Qt::NoModifier, {}, Target::B}; }

// Gives count copies of the same step, for example four Right presses.
std::vector<Step> times(int count, const Step& step) { return std::vector<Step>(static_cast<std::size_t>(count), step); }

// Joins the step lists in order into one flat list.
std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

constexpr auto shift = Qt::ShiftModifier;
constexpr auto ctrl = Qt::ControlModifier;

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Every sequence starts from a collapsed caret at {S}. The mouse sequences aim at {A} and {B}
// through each widget's own mapping.
const std::vector<Sequence>& sequences() {
    static const std::vector<Sequence> cases{
        {"Right", times(4, key(Qt::Key_Right))},
        {"Left", times(4, key(Qt::Key_Left))},
        {"ShiftRightThenShiftLeft", concat({times(3, key(Qt::Key_Right, shift)), {key(Qt::Key_Left, shift)}})},
        {"CtrlRight", times(3, key(Qt::Key_Right, ctrl))},
        {"CtrlLeft", times(3, key(Qt::Key_Left, ctrl))},
        {"CtrlShiftRightAndLeft", {key(Qt::Key_Right, ctrl | shift), key(Qt::Key_Right, ctrl | shift),
                                   key(Qt::Key_Left, ctrl | shift)}},
        {"DownKeepsGoalColumn", {key(Qt::Key_Down), key(Qt::Key_Down), key(Qt::Key_Up)}},
        {"UpKeepsGoalColumn", {key(Qt::Key_Up), key(Qt::Key_Up), key(Qt::Key_Down)}},
        {"ShiftDownAndUp", {key(Qt::Key_Down, shift), key(Qt::Key_Down, shift), key(Qt::Key_Up, shift)}},
        {"HomeEnd", {key(Qt::Key_Home), key(Qt::Key_End), key(Qt::Key_Home, shift)}},
        {"ShiftEnd", {key(Qt::Key_End, shift)}},
        {"DocumentStartAndEnd", {key(Qt::Key_Home, ctrl), key(Qt::Key_End, ctrl | shift), key(Qt::Key_End, ctrl),
                                 key(Qt::Key_Home, ctrl | shift)}},
        {"PageKeys", {key(Qt::Key_PageDown), key(Qt::Key_PageDown), key(Qt::Key_PageUp), key(Qt::Key_PageDown, shift)}},
        {"ShiftPageUp", {key(Qt::Key_PageUp, shift)}},
        {"Backspace", times(3, key(Qt::Key_Backspace))},
        {"Delete", times(3, key(Qt::Key_Delete))},
        {"DeleteWords", {key(Qt::Key_Backspace, ctrl), key(Qt::Key_Delete, ctrl)}},
        {"DeleteSelection", {key(Qt::Key_Right, shift), key(Qt::Key_Right, shift), key(Qt::Key_Delete),
                             key(Qt::Key_Left, shift), key(Qt::Key_Backspace)}},
        {"Typing", {typed("x"), typed(QStringLiteral("\u00E9")), typed(QString::fromUtf16(u"\U0001F600")),
                    typed(QStringLiteral("\u0634")), key(Qt::Key_Left), typed(QStringLiteral("\u5B57"))}},
        {"ShiftReturn", {key(Qt::Key_Return, shift), typed("s")}},
        {"ReturnAndTab", {key(Qt::Key_Return), typed("y"), key(Qt::Key_Tab), key(Qt::Key_Return), key(Qt::Key_Backspace)}},
        {"TypingReplacesSelection", {key(Qt::Key_Left, shift), key(Qt::Key_Left, shift), typed("z")}},
        {"SelectAllThenType", {key(Qt::Key_A, ctrl), typed("w")}},
        {"CutAndPaste", {key(Qt::Key_Right, ctrl | shift), key(Qt::Key_X, ctrl), key(Qt::Key_End), key(Qt::Key_V, ctrl),
                         key(Qt::Key_Home, ctrl), key(Qt::Key_V, ctrl)}},
        {"Click", {click(Target::B), click(Target::A), typed("c")}},
        {"ClickThenShiftClick", {click(Target::A), click(Target::B, shift)}},
        {"ShiftClickExtendsFromCaret", {click(Target::B, shift), click(Target::A, shift)}},
        {"DoubleClickSelectsWord", {doubleClick(Target::A), key(Qt::Key_Right, shift)}},
        {"TripleClickSelectsLine", {tripleClick(Target::A)}},
        {"DragSelects", {dragFromAToB()}},
    };
    return cases;
}

// One of the two widgets under test, seen through what the test needs of it.
struct Subject {
    // Keys go to this widget, and mouse events go to its viewport.
    QAbstractScrollArea* widget;
    std::function<QPoint(std::int64_t)> pointAt;        // viewport point of the caret before an offset
    std::function<std::u16string()> text;                // LF-only
    std::function<std::pair<std::int64_t, std::int64_t>()> selection; // anchor, caret
};

// The position is given in viewport coordinates along with its global mapping. sendEvent delivers
// the event at once, so the widget has handled it by the time this returns.
void sendMouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons, modifiers);
    QApplication::sendEvent(viewport, &event);
}

// Replays one step on one subject. Target points are looked up through the subject's own mapping
// when they are needed, so the widget's scroll position at that moment is taken into account.
void run(const Subject& subject, const TextCase& text, const Step& step) {
    QWidget* viewport = subject.widget->viewport();
    // Evaluated at each call rather than once, because an earlier event may have scrolled the
    // widget.
    auto point = [&](Target target) { return subject.pointAt(target == Target::A ? text.a : text.b); };
    auto press = [&](QPoint at, Qt::KeyboardModifiers modifiers) {
        sendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    };
    auto release = [&](QPoint at, Qt::KeyboardModifiers modifiers) {
        sendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
    };
    switch (step.kind) {
    case Step::Key:
        // QTest sends both the press and the release to the widget.
        QTest::keyClick(subject.widget, static_cast<Qt::Key>(step.key), step.modifiers);
        break;
    case Step::Type: { // as a keyboard or an input method sends it; QTest knows ASCII only
        // Key_unknown with a text payload makes the widget take the event as text input rather
        // than as a known key.
        QKeyEvent pressEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, step.text);
        QApplication::sendEvent(subject.widget, &pressEvent);
        QKeyEvent releaseEvent(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, step.text);
        QApplication::sendEvent(subject.widget, &releaseEvent);
        break;
    }
    // The point is looked up again for the release, so if the press scrolled the widget, the
    // release still lands on the same text position.
    case Step::Click:
        press(point(step.target), step.modifiers);
        release(point(step.target), step.modifiers);
        break;
    // This follows the order in which Qt delivers a double click: press, release, double-click,
    // release. A triple click adds one more press and release at the same place.
    case Step::DoubleClick:
    case Step::TripleClick: {
        const QPoint at = point(step.target);
        press(at, Qt::NoModifier);
        release(at, Qt::NoModifier);
        sendMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        release(at, Qt::NoModifier);
        if (step.kind == Step::TripleClick) {
            press(at, Qt::NoModifier);
            release(at, Qt::NoModifier);
        }
        break;
    }
    case Step::Drag: {
        // The start is mapped before the press, and the end after it, in case the press scrolled
        // the widget. The left button is held through two moves, one to the midpoint and one to
        // the end.
        const QPoint from = point(Target::A);
        press(from, Qt::NoModifier);
        const QPoint to = point(Target::B);
        sendMouse(viewport, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        sendMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        release(to, Qt::NoModifier);
        break;
    }
    }
}

// The oracle's text in the form the view keeps on purpose: its paragraph separator (Return) and
// line separator (Shift+Return) are both a line feed in a plain text file.
std::u16string fromOracle(const QString& raw) {
    // Copies the UTF-16 units one for one, so offsets in the result match the oracle's cursor
    // positions.
    std::u16string text(reinterpret_cast<const char16_t*>(raw.utf16()), static_cast<std::size_t>(raw.size()));
    std::replace(text.begin(), text.end(), u'\u2029', u'\n');
    std::replace(text.begin(), text.end(), u'\u2028', u'\n');
    return text;
}

// Returns up to 24 units around the offset, starting 12 before it but never before 0. For example,
// offset 5 gives units 0 to 23. Line feeds and tabs are escaped so the failure message stays on
// one line.
std::string excerpt(const std::u16string& text, std::int64_t at) {
    const std::int64_t from = std::max<std::int64_t>(0, at - 12);
    const auto piece = QString::fromStdU16String(text.substr(static_cast<std::size_t>(from), 24));
    return piece.toUtf8().replace("\n", "\\n").replace("\t", "\\t").toStdString();
}

// The parameter is a pair of indices: (text case, key sequence).
class EditorTextViewOracle : public testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override {
        // One named font, not the system's monospaced one: page moves compare the oracle's
        // fractional rows with the view's whole ones, and how many rows a page holds in each
        // depends on the font's metrics (with DejaVu Sans Mono a page holds a row more in one).
        QFont font(QStringLiteral("Noto Sans Mono"));
        // The family check fails the test when the named font is absent. Qt would otherwise
        // substitute another font, and the page moves would stop matching.
        font.setPointSize(11);
        ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans Mono")) << "scripts/install-deps.sh installs it";
        // Both widgets get the same font, no frame and the same size, so their viewports hold text
        // of the same height and width.
        for (QAbstractScrollArea* widget : {static_cast<QAbstractScrollArea*>(&oracle), static_cast<QAbstractScrollArea*>(&view)}) {
            widget->setFont(font);
            widget->setFrameShape(QFrame::NoFrame);
            widget->resize(600, 300);
        }
        // Wrapping is off in both, so the 100,000-unit line stays a single row and keys such as
        // Down and End act on logical lines in each.
        oracle.setLineWrapMode(QPlainTextEdit::NoWrap);
        // The view insets its text by this much; page moves count the lines that fit.
        oracle.document()->setDocumentMargin(9);
        view.setWrapsLines(false);
        // Both are shown and exposed before any geometry is read, so cursorRect and caretRect
        // report real layout.
        oracle.show();
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&oracle));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // gtest builds a new fixture for each test, so every case starts with fresh widgets, clipboard
    // aside.
    QPlainTextEdit oracle;
    EditorTextView view;
};

// Where the two part on purpose: the selection the view leaves instead (anchor, caret; the text
// stays as it was), and why that is the right one.
struct OnPurpose {
    const char* why;
    std::pair<std::int64_t, std::int64_t> selection;
};

std::optional<OnPurpose> differenceOnPurpose(const TextCase& text, const std::string& sequence) {
    if (text.name != std::string("ManyLines")) return std::nullopt;
    const char* why = "the target sits on the bottom row: the oracle's rows are fractional pixels, so that row is cut "
                      "off and its first press scrolls it into view, moving the line under the later clicks; the "
                      "view's rows are whole pixels and the row is shown whole, so every click lands where it aimed";
    const std::u16string& all = text.text;
    const auto a = static_cast<std::size_t>(text.a);
    const auto lineStart = static_cast<std::int64_t>(all.rfind(u'\n', a - 1) + 1);
    const auto lineEnd = static_cast<std::int64_t>(all.find(u'\n', a) + 1);
    const auto wordEnd = static_cast<std::int64_t>(all.find(u' ', a));
    if (sequence == "DoubleClickSelectsWord") return OnPurpose{why, {lineStart, wordEnd + 1}}; // the word, then Shift+Right
    if (sequence == "TripleClickSelectsLine") return OnPurpose{why, {lineStart, lineEnd}};
    return std::nullopt;
}

TEST_P(EditorTextViewOracle, SameTextAndSelectionAsPlainTextEdit) {
    const TextCase& text = texts()[static_cast<std::size_t>(std::get<0>(GetParam()))];
    const Sequence& sequence = sequences()[static_cast<std::size_t>(std::get<1>(GetParam()))];
    const std::optional<OnPurpose> onPurpose = differenceOnPurpose(text, sequence.name);

    // Both widgets get the same text with the caret collapsed at {S}, scrolled into view. This way
    // the first click aims at the same visible rows in each.
    oracle.setPlainText(QString::fromStdU16String(text.text));
    QTextCursor start(oracle.document());
    start.setPosition(static_cast<int>(text.start));
    oracle.setTextCursor(start);
    oracle.ensureCursorVisible();
    view.setText(TextSnapshot(text.text));
    view.setSelection(text.start, text.start);
    view.scrollRangeToVisible({text.start, 0});

    // The oracle comes first, as the expected subject. Its point lookup places a temporary cursor
    // at the offset and takes the centre of that cursor's rectangle.
    const Subject subjects[] = {
        {&oracle,
         [&](std::int64_t offset) {
             QTextCursor cursor(oracle.document());
             cursor.setPosition(static_cast<int>(offset));
             return oracle.cursorRect(cursor).center();
         },
         [&] { return fromOracle(oracle.document()->toRawText()); },
         [&] { return std::pair<std::int64_t, std::int64_t>(oracle.textCursor().anchor(), oracle.textCursor().position()); }},
        {&view, [&](std::int64_t offset) { return view.caretRect(offset).center(); },
         [&] { return view.snapshot().text(); },
         [&] { return std::pair(view.anchorPosition(), view.caretPosition()); }},
    };
    const Subject& expected = subjects[0];
    const Subject& actual = subjects[1];
    // Before any step runs, this confirms that both widgets start from identical text and
    // selection, so any later difference comes from the steps.
    ASSERT_EQ(actual.text(), expected.text());
    ASSERT_EQ(actual.selection(), expected.selection());

    // On a known, deliberate difference, only the view runs the steps. The test then checks that
    // the text is unchanged and that the selection is the expected one.
    if (onPurpose) {
        for (const Step& step : sequence.steps) run(actual, text, step);
        EXPECT_EQ(actual.text(), text.text);
        EXPECT_EQ(actual.selection(), onPurpose->selection) << onPurpose->why;
        return;
    }
    // Each step goes to the oracle first, then to the view, and the two are compared after every
    // step. A failure therefore names the first step at which they part.
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "after step " << i + 1 << " of " << sequence.name);
        const Step& step = sequence.steps[i];
        run(expected, text, step);
        // Only a plain click puts the caret exactly at the aimed offset. Shifted clicks extend a
        // selection, so this check covers plain clicks only.
        if (step.kind == Step::Click && step.modifiers == Qt::NoModifier) {
            // The places aimed at lie inside runs of one direction, where a point names one
            // offset: a click elsewhere would mean the harness, not the view, is off.
            ASSERT_EQ(expected.selection().second, step.target == Target::A ? text.a : text.b) << "the oracle missed";
        }
        run(actual, text, step);
        const std::u16string expectedText = expected.text();
        const std::u16string actualText = actual.text();
        if (actualText != expectedText) {
            // Printing a 100,000-character line helps nobody: show where they part.
            const auto at = std::mismatch(actualText.begin(), actualText.end(), expectedText.begin(), expectedText.end());
            // This is the index of the first differing unit. When one text is a prefix of the
            // other, it is the length of the shorter text.
            const std::int64_t offset = at.first - actualText.begin();
            FAIL() << "texts differ from offset " << offset << ": \"" << excerpt(actualText, offset) << "\" instead of \""
                   << excerpt(expectedText, offset) << "\"";
        }
        // Anchor and caret are compared one at a time, so a failure says which of the two differs.
        const auto [anchor, caret] = actual.selection();
        const auto [expectedAnchor, expectedCaret] = expected.selection();
        ASSERT_EQ(anchor, expectedAnchor);
        ASSERT_EQ(caret, expectedCaret);
    }
}

// Crosses every text case with every sequence, giving 9 × 30 = 270 tests.
INSTANTIATE_TEST_SUITE_P(
    TextsAndSequences, EditorTextViewOracle,
    testing::Combine(testing::Range(0, static_cast<int>(texts().size())),
                     testing::Range(0, static_cast<int>(sequences().size()))),
    [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
        // Names are the text name and the sequence name joined by an underscore, for example
        // Ascii_Right.
        return std::string(texts()[static_cast<std::size_t>(std::get<0>(info.param))].name) + "_" +
               sequences()[static_cast<std::size_t>(std::get<1>(info.param))].name;
    });

} // namespace
