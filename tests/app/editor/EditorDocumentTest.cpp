// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorDocument.h"
#include "core/Sha256.h"
#include "core/TextFileAccess.h"
#include "core/TextFileError.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTextLayout>

#include "../TestSupport.h"
#include "Eventually.h"

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::eventually;
using quorvel::test::messageOf;
using quorvel::test::settle;

namespace {

// Each test gets a fresh temporary directory, and `open` writes the bytes to disk before building
// the document from what TextFileAccess reads back, so every document starts as if opened from an
// existing file.
class EditorDocumentTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::filesystem::path file(const std::string& name) const { return std::filesystem::path(dir.path().toStdString()) / name; }
    std::filesystem::path writeFile(const std::string& name, const Bytes& bytes) {
        TextFileAccess::write(bytes, file(name));
        return file(name);
    }
    std::unique_ptr<EditorDocument> open(const std::string& name, const Bytes& bytes) {
        const auto path = writeFile(name, bytes);
        return std::make_unique<EditorDocument>(path, TextFileAccess::read(path));
    }
};

// Each character goes to the editor widget as its own KeyPress carrying that text, so it passes
// through the editor's normal typing path and not a direct text replacement.
void typeText(EditorDocument& document, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(document.editor(), &press);
    }
}

void select(EditorDocument& document, TextRange range) { document.editor()->setSelectedRange(range); }

// The callback-taking replaceAll is handed to settle, and its result is returned, so tests can
// assert on it in one line.
bool replaceAllNow(EditorDocument& document) {
    return settle([&](auto done) { document.replaceAll(std::move(done)); });
}

// Numbered lines, enough of them to fill many chunks of the text's storage.
std::string numberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// Lines are numbered from 1 through lineCount, and a line counts as coloured when the editor holds
// at least one format for it.
std::size_t coloredLines(EditorDocument& document) {
    std::size_t count = 0;
    for (std::int64_t line = 1; line <= document.snapshot().lineCount(); ++line)
        count += document.editor()->lineFormats(line).isEmpty() ? 0 : 1;
    return count;
}

} // namespace

TEST_F(EditorDocumentTest, NewDocumentStartsCleanAndItsFirstSaveEncodes) {
    // A document with neither path nor bytes is untitled, starts in UTF-8 with LF endings, and has
    // no saved digest until its first save.
    EditorDocument document(std::nullopt, std::nullopt);
    EXPECT_EQ(document.caret(), "Ln 1, Col 1");
    EXPECT_EQ(document.format(), (TextFileFormat{TextEncoding::utf8, LineEnding::lf}));
    EXPECT_FALSE(document.isDirty());
    EXPECT_FALSE(document.savedDigest().has_value());
    // `mustBeNew` asks for a file that does not exist yet; saving the empty text writes zero
    // bytes, and the saved digest becomes the SHA-256 of those empty bytes.
    document.save(file("new.txt"), {.mustBeNew = true});
    EXPECT_EQ(TextFileAccess::read(file("new.txt")), "");
    EXPECT_EQ(document.url(), file("new.txt"));
    EXPECT_EQ(document.savedDigest(), Sha256::hex(""));
}

TEST_F(EditorDocumentTest, CreationRefusesWhatCannotBeWrittenBackOrShown) {
    // Bytes with a bare carriage return are refused at construction with the mixed-line-endings
    // error, before any document exists.
    EXPECT_EQ(messageOf([&] { EditorDocument(file("a.txt"), Bytes("a\rb")); }),
              TextFileError(TextFileError::mixedLineEndings).what());
    writeFile("broken.png", "not an image");
    EXPECT_EQ(messageOf([&] { EditorDocument::openImage(file("broken.png")); }), "Quorvel couldn\u2019t open this image.");
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(file("ok.png").string())));
    auto document = EditorDocument::openImage(file("ok.png"));
    EXPECT_TRUE(document->isImage());
    EXPECT_EQ(document->imageSize(), QSizeF(3, 2));
}

// Typing and then deleting the same character returns to the saved text: the document is clean
// again, two changes are counted, and dirtiness is signalled once each way.
TEST_F(EditorDocumentTest, TypingThenDeletingIsCleanAgainWithTwoChanges) {
    auto document = open("a.txt", "hello\n");
    QSignalSpy dirty(document.get(), &EditorDocument::isDirtyChanged);
    select(*document, {5, 0});
    typeText(*document, "!");
    EXPECT_TRUE(document->isDirty());
    QTest::keyClick(document->editor(), Qt::Key_Backspace);
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(document->change(), 2);
    EXPECT_EQ(dirty.count(), 2);
}

TEST_F(EditorDocumentTest, PastedCarriageReturnsArriveAsLineFeeds) {
    auto document = open("a.txt", "");
    QApplication::clipboard()->setText("a\r\nb");
    document->editor()->paste();
    EXPECT_EQ(document->text(), u"a\nb");
    EXPECT_EQ(document->snapshot().lineStart(2), 2);
    EXPECT_EQ(document->caret(), "Ln 2, Col 2");
}

TEST_F(EditorDocumentTest, CaretColumnCountsUserPerceivedCharacters) {
    // In UTF-16 units: "x" 0, line feed 1, "e" 2, combining accent 3, emoji 4 and 5, "z" 6.
    auto document = open("a.txt", "x\ne\xCC\x81\xF0\x9F\x98\x80z");
    select(*document, {6, 0}); // before "z": behind e + combining accent and one emoji
    EXPECT_EQ(document->caret(), "Ln 2, Col 3");
    select(*document, {7, 0});
    EXPECT_EQ(document->caret(), "Ln 2, Col 4");
}

TEST_F(EditorDocumentTest, CaretReportsOnlyWhereAnEditLeftIt) {
    auto document = open("a.txt", "ab\ncd");
    select(*document, {3, 0});
    QStringList shown;
    QObject::connect(document.get(), &EditorDocument::caretChanged, [&] { shown << document->caret(); });
    // Backspace at offset 3 removes the line feed at 2, leaving the caret after "ab"; only that
    // final position is reported, once, as Ln 1, Col 3.
    QTest::keyClick(document->editor(), Qt::Key_Backspace); // joins the lines
    EXPECT_EQ(shown, QStringList{"Ln 1, Col 3"});
}

TEST_F(EditorDocumentTest, FormatChangeIsItsOwnUndoStepAndLeavesTheTextAlone) {
    auto document = open("a.txt", "a\nb\n");
    const TextFileFormat crlf{TextEncoding::utf16BE, LineEnding::crlf};
    // Changing the format marks the document dirty but leaves change() at 0, since the text itself
    // is untouched.
    document->changeFormat(crlf);
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(document->change(), 0);
    EXPECT_EQ(document->history().undoText(), "Change File Format");
    document->history().undo();
    EXPECT_EQ(document->format(), (TextFileFormat{}));
    EXPECT_FALSE(document->isDirty());
    document->history().redo();
    EXPECT_EQ(document->format(), crlf);
    document->save(*document->url());
    // The explicit length of 14 is needed because the bytes contain zeros: 2 for the UTF-16BE byte
    // order mark, then 6 characters ("a", CR, LF, "b", CR, LF) of 2 bytes each.
    EXPECT_EQ(TextFileAccess::read(*document->url()), Bytes("\xFE\xFF\0a\0\r\0\n\0b\0\r\0\n", 14));
}

TEST_F(EditorDocumentTest, GoToLineChecksBoundsAndLeavesThePreview) {
    auto document = open("notes.md", "# a\nb\nc");
    document->setShowsPreview(true);
    select(*document, {1, 1});
    // Lines are numbered from 1, so with three lines both 0 and 4 are refused, and a refused jump
    // changes neither the selection nor the preview.
    EXPECT_FALSE(document->goToLine(0));
    EXPECT_FALSE(document->goToLine(4));
    EXPECT_EQ(document->selection(), (TextRange{1, 1}));
    EXPECT_TRUE(document->showsPreview());
    EXPECT_TRUE(document->goToLine(3));
    EXPECT_EQ(document->selection(), (TextRange{6, 0}));
    EXPECT_FALSE(document->showsPreview());
}

// Find and replace themselves are tested over a plain text in DocumentFindTest; here, that their
// edits are the document's own.
TEST_F(EditorDocumentTest, ReplaceAllIsOneUndoStepThatUndoesToClean) {
    auto document = open("a.txt", "a-a-a");
    SearchQuery query;
    query.pattern = u"a";
    document->setSearch(query);
    document->setReplacement(u"bb");
    // Replace-all goes through the document's history, so the whole run is one step labelled
    // "Replace All".
    EXPECT_TRUE(replaceAllNow(*document));
    EXPECT_EQ(document->text(), u"bb-bb-bb");
    EXPECT_EQ(document->history().count(), 1);
    EXPECT_EQ(document->history().undoText(), "Replace All");
    document->history().undo();
    EXPECT_EQ(document->text(), u"a-a-a");
    EXPECT_FALSE(document->isDirty());

    query.pattern = u"zzz";
    document->setSearch(query);
    // With no match, replace-all adds no undo step at all.
    replaceAllNow(*document);
    EXPECT_FALSE(document->history().canUndo());
}

TEST_F(EditorDocumentTest, ColoursFollowASwitchToTheDarkPalette) {
    auto document = open("a.js", "// note\n");
    auto commentColor = [&] {
        const auto formats = document->editor()->lineFormats(1);
        return formats.isEmpty() ? QColor() : formats.first().format.foreground().color();
    };
    ASSERT_TRUE(eventually([&] { return commentColor().isValid(); }));
    const QColor light = commentColor();
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, Qt::black);
    QApplication::setPalette(dark);
    const bool recoloured = eventually([&] { return commentColor().isValid() && commentColor() != light; });
    // The original palette is restored before asserting, so a failure cannot leave the dark
    // palette for later tests.
    QApplication::setPalette(original);
    EXPECT_TRUE(recoloured);
}

TEST_F(EditorDocumentTest, MatchCountIsDebouncedAndFollowsTheText) {
    auto document = open("a.txt", "one two one");
    SearchQuery query;
    query.pattern = u"one";
    document->setSearch(query);
    document->openFind();
    EXPECT_EQ(document->focusFind(), 1);
    // The match count is computed after a debounce, so the test polls until the message appears,
    // and again after typing a third "one".
    ASSERT_TRUE(eventually([&] { return document->findMessage() == "2 matches"; }));
    select(*document, {11, 0});
    typeText(*document, " one");
    ASSERT_TRUE(eventually([&] { return document->findMessage() == "3 matches"; }));
}

TEST_F(EditorDocumentTest, SaveConflictAndCopyLeaveTheDocumentAsItWas) {
    auto document = open("a.txt", "base\n");
    select(*document, {4, 0});
    typeText(*document, "!");
    // Another program rewrites the file after it was read, so saving in place must refuse; the
    // document's text, digest and change count stay as they were, and the disk keeps the other
    // program's bytes.
    writeFile("a.txt", "changed elsewhere\n");
    const qint64 change = document->change();
    EXPECT_EQ(messageOf([&] { document->save(*document->url()); }),
              TextFileError(TextFileError::diskChanged).what());
    EXPECT_TRUE(document->isDirty());
    EXPECT_EQ(document->savedDigest(), Sha256::hex("base\n"));
    EXPECT_EQ(document->change(), change);
    EXPECT_EQ(TextFileAccess::read(file("a.txt")), "changed elsewhere\n");

    // A copy writes the current text to another file but keeps the document's own path and leaves
    // it dirty.
    document->save(file("copy.txt"), {.asCopy = true});
    EXPECT_EQ(TextFileAccess::read(file("copy.txt")), "base!\n");
    EXPECT_EQ(document->url(), file("a.txt"));
    EXPECT_TRUE(document->isDirty());

    // `overwriteChanges` skips the disk check, so the edited text replaces the other program's
    // bytes and the document becomes clean.
    document->save(*document->url(), {.overwriteChanges = true});
    EXPECT_FALSE(document->isDirty());
    EXPECT_EQ(TextFileAccess::read(file("a.txt")), "base!\n");
}

TEST_F(EditorDocumentTest, ReloadIsDroppedAfterTypingAndAppliedWhileClean) {
    auto document = open("a.txt", "0123456789");
    writeFile("a.txt", "new");
    // The reload reads in the background; typing before its result arrives makes the document
    // diverge, so the reloaded text is dropped.
    document->refreshFromFolder();
    typeText(*document, "x"); // the user moves on before the reload arrives
    QTest::qWait(0);
    // Waiting for the thread pool to go idle and then processing events delivers any queued reload
    // result, so the assertion sees its final effect.
    ASSERT_TRUE(eventually([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(document->text(), u"x0123456789");

    auto clean = open("b.txt", "0123456789");
    // This edit gives the document history, which a clean reload must discard.
    clean->editor()->replaceRange({0, 0}, u"", "x"); // give it some history to drop
    select(*clean, {2, 6});
    writeFile("b.txt", "abcd\r\nef\r\n");
    const qint64 change = clean->change();
    clean->refreshFromFolder();
    // A reload that is applied counts as exactly one change, which the test waits for.
    ASSERT_TRUE(eventually([&] { return clean->change() == change + 1; }));
    EXPECT_EQ(clean->text(), u"abcd\nef\n");
    // The CR LF on disk arrives as LF in the text, while the file's line ending is recorded as
    // CRLF for the next save.
    EXPECT_EQ(clean->format().lineEnding, LineEnding::crlf);
    EXPECT_FALSE(clean->isDirty());
    EXPECT_FALSE(clean->history().canUndo());
    // The selection {2, 6} still fits the new 8-unit text and is kept as it was.
    EXPECT_EQ(clean->selection(), (TextRange{2, 6}));
}

TEST_F(EditorDocumentTest, ColoursArriveAfterTheDebounceAndPlainClearsThem) {
    auto document = open("a.js", "// note\nlet x = 1\n");
    ASSERT_TRUE(eventually([&] { return coloredLines(*document) == 2; }));
    const qint64 change = document->change();
    // Switching to plain clears the colours at once and is not an edit: no change, no dirtiness,
    // no undo step.
    document->setLanguageOverride(SyntaxLanguage::plain);
    EXPECT_EQ(coloredLines(*document), 0u);
    EXPECT_EQ(document->change(), change);
    EXPECT_FALSE(document->isDirty());
    EXPECT_FALSE(document->history().canUndo());
}

TEST_F(EditorDocumentTest, AClosedDocumentIsReleasedWhileItsTasksArePending) {
    QPointer<EditorDocument> released;
    {
        // The reload and the match count both start background work that is still pending when the
        // document goes out of scope.
        auto document = open("a.js", "let x = 1\n");
        writeFile("a.js", "let y = 2\n");
        document->refreshFromFolder();
        SearchQuery query;
        query.pattern = u"x";
        document->setSearch(query);
        document->openFind();
        released = document.get();
    }
    // The document is destroyed at once, without waiting for its tasks.
    EXPECT_TRUE(released.isNull());
    ASSERT_TRUE(eventually([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QCoreApplication::processEvents(); // a result still queued finds no document to apply to
}

TEST_F(EditorDocumentTest, TheTextBackInItsSavedStateIsCleanWhateverPathItTook) {
    auto document = open("a.txt", numberedLines(5000));
    // The span of four units in the middle of the text is recorded so it can later be written back
    // by hand.
    const std::int64_t middle = document->snapshot().length() / 2;
    const std::u16string original = document->snapshot().text({middle, 4});
    SearchQuery query;
    query.pattern = u"line";
    query.matchCase = true;
    const struct {
        const char* step;
        std::function<void()> act;
        bool dirty;
    } steps[] = {
        {"four units changed", [&] { document->replace({middle, 4}, u"ABCD", "Typing"); }, true},
        // Rebuilt chunks, not the saved ones: the comparison reads them.
        {"and written back by hand", [&] { document->replace({middle, 4}, original, "Typing"); }, false},
        {"undone once", [&] { document->history().undo(); }, true},
        {"undone twice", [&] { document->history().undo(); }, false},
        {"every line renamed",
         [&] {
             document->setSearch(query);
             document->setReplacement(u"LINE");
             ASSERT_TRUE(replaceAllNow(*document));
         },
         true},
        {"and that undone", [&] { document->history().undo(); }, false},
        {"redone", [&] { document->history().redo(); }, true},
        {"renamed back by another replace-all",
         [&] {
             query.pattern = u"LINE";
             document->setSearch(query);
             document->setReplacement(u"line");
             ASSERT_TRUE(replaceAllNow(*document));
         },
         false},
    };
    // Dirtiness is checked after each step in order, because each step builds on the text that the
    // previous steps left.
    for (const auto& [step, act, dirty] : steps) {
        act();
        EXPECT_EQ(document->isDirty(), dirty) << step;
    }
    // Before the count: the first replace-all, undone and redone, then the second replace-all.
    EXPECT_EQ(document->history().count(), 2); // the two undone steps went with the first replace-all
}

TEST_F(EditorDocumentTest, SavingInPlaceChecksTheDiskAgainstTheDigestOfTheBytesLastReadOrWritten) {
    // Small files are hashed as they are read, large ones in the background.
    for (const int lines : {3, 200000}) {
        SCOPED_TRACE(lines);
        const std::string original = numberedLines(lines);
        auto document = open("a.txt", original);
        EXPECT_EQ(document->savedDigest(), Sha256::hex(original));
        document->replace({0, 0}, u"x", "Typing");
        document->save(*document->url());
        EXPECT_EQ(TextFileAccess::read(file("a.txt")), "x" + original);
        EXPECT_FALSE(document->isDirty());

        // Another program changes one byte and keeps the length.
        writeFile("a.txt", "y" + original);
        document->replace({0, 1}, u"z", "Typing");
        EXPECT_EQ(messageOf([&] { document->save(*document->url()); }),
                  TextFileError(TextFileError::diskChanged).what());
        EXPECT_TRUE(document->isDirty());
        EXPECT_EQ(TextFileAccess::read(file("a.txt")), "y" + original);

        // Back to what was saved, the document takes the file's new bytes, and then saves over them.
        document->history().undo();
        ASSERT_FALSE(document->isDirty());
        const qint64 change = document->change();
        document->refreshFromFolder();
        ASSERT_TRUE(eventually([&] { return document->change() == change + 1; }));
        EXPECT_EQ(document->snapshot().text({0, 1}), u"y");
        document->replace({0, 1}, u"w", "Typing");
        // This in-place save passes because the digest now matches the bytes that were just
        // reloaded.
        document->save(*document->url());
        EXPECT_EQ(TextFileAccess::read(file("a.txt")), "w" + original);
    }
}

TEST_F(EditorDocumentTest, ASnapshotStaysAsItWasInAnotherThreadWhileTheTextMovesOn) {
    auto document = open("a.txt", numberedLines(5000));
    // The snapshot is taken before any edit; the reader thread reads it over and over while the
    // document is edited.
    const TextSnapshot taken = document->snapshot();
    const std::u16string expected = taken.text();
    std::atomic<bool> editing{true};
    std::atomic<int> differing{0};
    std::thread reader([&] {
        do
            if (taken.text() != expected) ++differing;
        while (editing);
    });
    const std::int64_t length = taken.length();
    // The offsets i * 977 % length spread 300 edits across the text, for example 977 for i = 1 and
    // 1954 for i = 2.
    for (std::int64_t i = 0; i < 300; ++i) document->replace({i * 977 % length, 3}, u"edited", "Typing");
    SearchQuery query;
    query.pattern = u"line";
    document->setSearch(query);
    document->setReplacement(u"row");
    EXPECT_TRUE(replaceAllNow(*document));
    editing = false;
    reader.join();
    // No read of the old snapshot saw a change, and after all the edits its text still equals what
    // it held when taken.
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(taken.text(), expected);
    EXPECT_NE(document->snapshot().text(), expected);
}
