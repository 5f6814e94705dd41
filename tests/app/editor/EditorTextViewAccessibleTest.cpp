// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorTextView.h"

#include <QAccessible>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace quorvel;

namespace {

// "Hello world. Again!\n" 0-20, "second line\n" 20-32, "\tthird 👍🏿 end" 32-..
const std::u16string sample = u"Hello world. Again!\nsecond line\n\tthird \U0001F44D\U0001F3FF end";

// The fixture shows a 500x300 view holding `sample` and asks for its accessible interfaces; any of
// them may stay null, which each test asserts against before use.
struct Fixture {
    EditorTextView view;
    QAccessibleInterface* accessible = nullptr;
    QAccessibleTextInterface* text = nullptr;
    QAccessibleEditableTextInterface* editable = nullptr;

    Fixture() {
        view.setText(TextSnapshot(sample));
        view.resize(500, 300);
        view.show();
        accessible = QAccessible::queryAccessibleInterface(&view);
        // Without an accessible interface there is nothing to ask for text or editing interfaces,
        // so both stay null.
        if (!accessible) return;
        text = accessible->textInterface();
        editable = accessible->editableTextInterface();
    }
};

// One recorded announcement; for selection changes, `position` holds the start and `inserted`
// holds the end as a decimal string.
struct Seen {
    QAccessible::Event type = QAccessible::InvalidEvent;
    int position = -1;
    QString removed;
    QString inserted;
};

// The update handler is a plain function pointer with no context, so events reach the list through
// this global; it is null outside an Announcements lifetime, and then record ignores every event.
std::vector<Seen>* seen = nullptr;

// Each text event's type-specific fields are copied out of its Qt event subclass; events of other
// types are kept with their type only.
void record(QAccessibleEvent* event) {
    if (!seen) return;
    Seen entry;
    entry.type = event->type();
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        entry.position = inserted->changePosition();
        entry.inserted = inserted->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        entry.position = removed->changePosition();
        entry.removed = removed->textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        entry.position = updated->changePosition();
        entry.removed = updated->textRemoved();
        entry.inserted = updated->textInserted();
        break;
    }
    case QAccessible::TextCaretMoved:
        entry.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
        break;
    case QAccessible::TextSelectionChanged: {
        auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
        entry.position = selection->selectionStart();
        // The end is stored as text so that `has` can match a selection with the same four fields
        // as edits.
        entry.inserted = QString::number(selection->selectionEnd());
        break;
    }
    default: break;
    }
    seen->push_back(entry);
}

// This uses Qt's private platform integration to switch accessibility on or off as the platform
// would.
void setAccessibilityActive(bool active) {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(active);
}

// Captures what the view announces while it lives; the platform never hears of it. Accessibility
// is switched on as the platform does when an assistive tool connects.
class Announcements {
public:
    // The handler is installed before accessibility turns on, so no announcement made after
    // activation is lost.
    explicit Announcements(bool active = true) {
        seen = &events;
        previous_ = QAccessible::installUpdateHandler(&record);
        setAccessibilityActive(active);
    }
    // Teardown undoes the constructor in reverse: accessibility goes off, the previous handler
    // returns, and recording stops.
    ~Announcements() {
        setAccessibilityActive(false);
        QAccessible::installUpdateHandler(previous_);
        seen = nullptr;
    }
    // Matches an announcement on all four fields; fields that are not given must be empty.
    bool has(QAccessible::Event type, int position, const QString& removed = {}, const QString& inserted = {}) const {
        return std::any_of(events.begin(), events.end(), [&](const Seen& e) {
            return e.type == type && e.position == position && e.removed == removed && e.inserted == inserted;
        });
    }
    bool hasAny(QAccessible::Event type) const {
        return std::any_of(events.begin(), events.end(), [&](const Seen& e) { return e.type == type; });
    }

    std::vector<Seen> events;

private:
    QAccessible::UpdateHandler previous_;
};

} // namespace

TEST(EditorTextViewAccessible, DescribesTheViewAsEditableMultilineText) {
    Fixture f;
    ASSERT_NE(f.accessible, nullptr);
    ASSERT_NE(f.text, nullptr);
    ASSERT_NE(f.editable, nullptr);
    EXPECT_EQ(f.accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(f.accessible->text(QAccessible::Name), "Document text");
    EXPECT_EQ(f.accessible->text(QAccessible::Value), QString::fromStdU16String(sample));
    const QAccessible::State state = f.accessible->state();
    EXPECT_TRUE(state.multiLine);
    EXPECT_TRUE(state.editable);
    EXPECT_TRUE(state.focusable);
    EXPECT_FALSE(state.readOnly);
    EXPECT_EQ(f.text->characterCount(), static_cast<int>(sample.size()));
    EXPECT_EQ(f.text->text(6, 11), "world");
}

TEST(EditorTextViewAccessible, AnswersCharactersWordsAndLinesAroundAnOffset) {
    Fixture f;
    ASSERT_NE(f.text, nullptr);
    // `thumb` is 39: the third line starts at 32, and the tab, "third" and a space come first; the
    // emoji with its skin tone takes 4 UTF-16 units.
    const int thumb = static_cast<int>(sample.find(u"\U0001F44D"));
    struct Case {
        const char* what;
        int offset;
        QAccessible::TextBoundaryType boundary;
        int side; // -1 before, 0 at, 1 after
        QString expected;
        int start;
    };
    const Case cases[] = {
        {"word at", 8, QAccessible::WordBoundary, 0, "world", 6},
        {"word after: the punctuation and space up to the next word", 8, QAccessible::WordBoundary, 1, ". ", 11},
        {"word before", 8, QAccessible::WordBoundary, -1, " ", 5},
        {"emoji with its skin tone is one character", thumb + 1, QAccessible::CharBoundary, 0,
         QString::fromUtf16(u"\U0001F44D\U0001F3FF"), thumb},
        {"character after the emoji", thumb, QAccessible::CharBoundary, 1, " ", thumb + 4},
        {"line at, with its line feed", 25, QAccessible::LineBoundary, 0, "second line\n", 20},
        {"line at its very start", 20, QAccessible::LineBoundary, 0, "second line\n", 20},
        {"line before", 25, QAccessible::LineBoundary, -1, "Hello world. Again!\n", 0},
        {"line after", 25, QAccessible::LineBoundary, 1, QString::fromUtf16(u"\tthird \U0001F44D\U0001F3FF end"), 32},
        {"no line before the first", 3, QAccessible::LineBoundary, -1, QString(), -1},
        {"no line after the last", thumb, QAccessible::LineBoundary, 1, QString(), -1},
        {"sentence at", 15, QAccessible::SentenceBoundary, 0, "Again!\n", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The -2 sentinels show whether the calls write both ends; where no text exists, the
        // expected start is -1.
        int start = -2;
        int end = -2;
        const QString got = c.side < 0   ? f.text->textBeforeOffset(c.offset, c.boundary, &start, &end)
                            : c.side > 0 ? f.text->textAfterOffset(c.offset, c.boundary, &start, &end)
                                         : f.text->textAtOffset(c.offset, c.boundary, &start, &end);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(start, c.start);
        // The end is checked only where text was found, as start plus the length of the expected
        // text.
        if (c.start >= 0) {
            EXPECT_EQ(end, c.start + c.expected.size());
        }
    }
}

TEST(EditorTextViewAccessible, LineQueriesOnAHugeLineAnswerAroundTheOffset) {
    EditorTextView view;
    std::u16string line(300'000, u'x');
    // A single space in the middle of a 300000-unit line gives the word query a boundary to find.
    line[150'000] = u' ';
    view.setText(TextSnapshot(line + u"\nend"));
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    int start = -1;
    int end = -1;
    const QString piece = text->textAtOffset(150'000, QAccessible::LineBoundary, &start, &end);
    EXPECT_LE(start, 150'000);
    EXPECT_GE(end, 150'000);
    // Line queries on a huge line answer with a piece around the offset, shorter than 100000
    // units, not with the whole line.
    EXPECT_LT(piece.size(), 100'000);
    EXPECT_EQ(piece.size(), end - start);
    const QString word = text->textAtOffset(150'002, QAccessible::WordBoundary, &start, &end);
    // The word at 150002 starts at 150001, just after the space at 150000.
    EXPECT_EQ(start, 150'001);
    EXPECT_EQ(word.size(), end - start);
    EXPECT_LT(word.size(), 100'000);
    EXPECT_EQ(text->textAfterOffset(150'000, QAccessible::LineBoundary, &start, &end), "end");
    // For text this large, the accessible value is left empty.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&view)->text(QAccessible::Value).isEmpty());
}

TEST(EditorTextViewAccessible, CaretAndSelectionBothWays) {
    Fixture f;
    ASSERT_NE(f.text, nullptr);
    // Here the anchor is 10 and the caret is 3; the interface reports the caret at 3 and the
    // selection ordered as 3 to 10.
    f.view.setSelection(10, 3); // caret before the anchor
    EXPECT_EQ(f.text->cursorPosition(), 3);
    ASSERT_EQ(f.text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    f.text->selection(0, &start, &end);
    EXPECT_EQ(std::tie(start, end), std::make_tuple(3, 10));

    // Through the interface, the selection's start becomes the anchor and its end becomes the
    // caret.
    f.text->setSelection(0, 21, 27);
    EXPECT_EQ(f.view.anchorPosition(), 21);
    EXPECT_EQ(f.view.caretPosition(), 27);
    // Removing the selection keeps the caret where it was.
    f.text->removeSelection(0);
    EXPECT_EQ(f.text->selectionCount(), 0);
    EXPECT_EQ(f.view.caretPosition(), 27);

    f.text->setCursorPosition(5);
    EXPECT_EQ(f.view.selectedRange(), (TextRange{5, 0}));
    const auto thumb = static_cast<int>(sample.find(u"\U0001F44D"));
    // A caret asked for inside the surrogate pair moves back to the start of the emoji.
    f.text->setCursorPosition(thumb + 1); // inside the emoji's surrogate pair
    EXPECT_EQ(f.view.caretPosition(), thumb);

    const QRect world = f.text->characterRect(6);
    ASSERT_TRUE(world.isValid());
    // A point at the centre of the rectangle for character 6 maps back to offset 6.
    EXPECT_EQ(f.text->offsetAtPoint(world.center()), 6);
}

TEST(EditorTextViewAccessible, EditsThroughTheInterfaceAreOneUndoStepEach) {
    Fixture f;
    ASSERT_NE(f.editable, nullptr);
    // The inserted CR LF is stored as one LF, so ",\nand" adds 5 units and the caret ends after
    // it, at 10.
    f.editable->insertText(5, ",\r\nand");
    EXPECT_EQ(f.view.snapshot().text(), u"Hello,\nand world. Again!\nsecond line\n\tthird \U0001F44D\U0001F3FF end");
    EXPECT_EQ(f.view.caretPosition(), 10);
    // After the insert, "world" spans 11 to 16; deleting 0 to 11 then removes "Hello,\nand " in
    // front of "planet".
    f.editable->replaceText(11, 16, "planet");
    f.editable->deleteText(0, 11);
    EXPECT_EQ(f.view.snapshot().text(), u"planet. Again!\nsecond line\n\tthird \U0001F44D\U0001F3FF end");
    ASSERT_EQ(f.view.history().count(), 3);
    EXPECT_EQ(f.view.history().undoText(), "Typing");
    f.view.history().undo();
    f.view.history().undo();
    // Two undos take back the delete and the replace and leave the insert; the third undo restores
    // `sample`.
    EXPECT_EQ(f.view.snapshot().text(), u"Hello,\nand world. Again!\nsecond line\n\tthird \U0001F44D\U0001F3FF end");
    f.view.history().undo();
    EXPECT_EQ(f.view.snapshot().text(), sample);
}

TEST(EditorTextViewAccessible, AnnouncesEditsAndCaretMovesOnlyWhileActive) {
    Fixture f;
    {
        Announcements heard;
        ASSERT_TRUE(QAccessible::isActive());
        // A collapsed selection is announced as a caret move; one with an extent is announced as a
        // selection change from 6 to 11.
        f.view.setSelection(6, 6);
        EXPECT_TRUE(heard.has(QAccessible::TextCaretMoved, 6));
        f.view.setSelection(6, 11);
        EXPECT_TRUE(heard.has(QAccessible::TextSelectionChanged, 6, {}, "11"));

        f.view.setSelection(5, 5);
        QTest::keyClick(&f.view, Qt::Key_X);
        // The typed "x" goes in at 5, making "Hellox world"; replacing the first five units then
        // gives "Howdyx", and Backspace at 6 removes the "x" again.
        EXPECT_TRUE(heard.has(QAccessible::TextInserted, 5, {}, "x"));
        f.view.replaceRange({0, 5}, u"Howdy", "Replace");
        EXPECT_TRUE(heard.has(QAccessible::TextUpdated, 0, "Hello", "Howdy"));
        f.view.setSelection(6, 6);
        QTest::keyClick(&f.view, Qt::Key_Backspace);
        EXPECT_TRUE(heard.has(QAccessible::TextRemoved, 5, "x"));
        f.editable->deleteText(0, 2);
        EXPECT_TRUE(heard.has(QAccessible::TextRemoved, 0, "Ho"));
        EXPECT_TRUE(heard.hasAny(QAccessible::ValueChanged));
    }
    // With accessibility off, neither the edit nor the selection change is announced.
    Announcements afterwards(false);
    ASSERT_FALSE(QAccessible::isActive());
    f.view.replaceRange({0, 1}, u"W", "Replace");
    f.view.setSelection(2, 4);
    EXPECT_FALSE(afterwards.hasAny(QAccessible::TextUpdated));
    EXPECT_FALSE(afterwards.hasAny(QAccessible::TextCaretMoved));
}
