// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The object behind one tab: a text document with its live text, undo history, file format,
// saved state, find and replace, colouring and preview switch, or a read-only image document.

#include "app/editor/DocumentColoring.h"
#include "app/editor/DocumentFind.h"
#include "app/editor/DocumentImage.h"
#include "app/editor/DocumentText.h"
#include "app/editor/EditorTextView.h"
#include "app/settings/EditorPreferences.h"
#include "core/Bytes.h"
#include "core/CaretColumn.h"
#include "core/Cleanup.h"
#include "core/DecodedFile.h"
#include "core/SearchQuery.h"
#include "core/SyntaxLanguage.h"
#include "core/TextFileAccess.h"
#include "core/TextFileFormat.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QUuid>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvel {

// A document that cannot be created for a reason of its own (an unreadable image); what() is
// the sentence shown to the user.
class DocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How EditorDocument::save treats the document and what is at the destination.
struct DocumentSaveOptions {
    // A copy leaves the document as it is; otherwise the document now belongs to the destination.
    bool asCopy = false;
    // An in-place save replaces the file even when it changed on disk since the document read or
    // wrote it; otherwise that throws TextFileError::diskChanged.
    bool overwriteChanges = false;
    // Nothing may exist at the destination yet (FileSystemError EEXIST otherwise).
    bool mustBeNew = false;
};

// Its jobs are parts of their own that reach its text through DocumentText: find and replace,
// colouring and, for an image, the picture.
class EditorDocument : public QObject, private DocumentText {
    Q_OBJECT
    Q_PROPERTY(bool isDirty READ isDirty NOTIFY isDirtyChanged)
    Q_PROPERTY(qint64 change READ change NOTIFY changeChanged)
    Q_PROPERTY(QString caret READ caret NOTIFY caretChanged)
    Q_PROPERTY(bool isImage READ isImage NOTIFY isImageChanged)
    Q_PROPERTY(bool showsPreview READ showsPreview WRITE setShowsPreview NOTIFY showsPreviewChanged)
    Q_PROPERTY(bool showsFind READ showsFind NOTIFY showsFindChanged)
    Q_PROPERTY(int focusFind READ focusFind NOTIFY focusFindChanged)
    Q_PROPERTY(QString findMessage READ findMessage NOTIFY findMessageChanged)
    Q_PROPERTY(qint64 previewRevision READ previewRevision NOTIFY previewRevisionChanged)

public:
    using Path = std::filesystem::path;

    static constexpr int coloringDelayMs = DocumentColoring::delayMs;
    static constexpr int findCountDelayMs = DocumentFind::countDelayMs;
    static constexpr std::chrono::milliseconds searchBudget = DocumentFind::searchBudget;

    using Links = TextFileAccess::Links;

    // A text document: decodes `data` when given (throws the decoder's TextFileError), else
    // starts empty as UTF-8 with LF. `links` tells how `data` was read: whether the file's path
    // held a symbolic link then (taken from the path now when not given). Reloads and saves in
    // place follow links only if it did.
    EditorDocument(std::optional<Path> url, std::optional<Bytes> data, QObject* parent = nullptr,
                   std::optional<Links> links = std::nullopt);
    // A text document of a file read and decoded in one pass (DecodedFile::read with `links`).
    EditorDocument(const Path& url, DecodedFile file, Links links, QObject* parent = nullptr);
    // An image document; throws DocumentError("Quorvel couldn’t open this image.").
    // `data`, when given, is the file's bytes already read by the caller.
    static std::unique_ptr<EditorDocument> openImage(const Path& url, QObject* parent = nullptr,
                                                     std::optional<Bytes> data = std::nullopt,
                                                     std::optional<Links> links = std::nullopt);
    ~EditorDocument() override;

    const QUuid& id() const { return id_; }
    const std::optional<Path>& url() const { return url_; }
    const TextFileFormat& format() const { return format_; }
    bool isDirty() const { return isDirty_; }
    qint64 change() const { return change_; }
    TextRange selection() const { return selection_; }
    const QString& caret() const { return caret_; }
    const QImage& image() const { return image_.image(); }
    QSizeF imageSize() const { return image_.size(); }
    bool isImage() const { return isImage_; }
    std::optional<SyntaxLanguage> languageOverride() const { return languageOverride_; }
    bool showsPreview() const { return showsPreview_; }
    bool showsFind() const { return find_.shows(); }
    int focusFind() const { return find_.focusRequests(); }
    const SearchQuery& search() const { return find_.query(); }
    const std::u16string& replacement() const { return find_.replacement(); }
    const QString& findMessage() const { return find_.message(); }
    qint64 previewRevision() const { return previewRevision_; }
    bool showsLineNumbers() const { return showsLineNumbers_; }

    // The live text: O(1), and a copy stays as it is while the text moves on.
    const TextSnapshot& snapshot() const override { return editor_->snapshot(); }
    // A copy of the whole text in one string, for small texts and tests.
    std::u16string text() const { return snapshot().text(); }
    EditorTextView* editor() const { return editor_.data(); }
    QUndoStack& history() const { return editor_->history(); }
    // The SHA-256 (lowercase hexadecimal) of the bytes last read from or written to the document's
    // file, none before the first. Right after opening it may still be worked out in the
    // background: this waits for it.
    std::optional<std::string> savedDigest() const;
    // How the document's own file is reached (see the constructor).
    Links links() const { return links_; }
    // The bytes of the document's own file now, read as `links()` allows. Throws FileSystemError.
    Bytes readFile() const;

    // The language colouring and the preview use: the override, else detected from the file name.
    SyntaxLanguage effectiveLanguage() const;
    bool isShowingMarkdownPreview() const;

    void setLanguageOverride(std::optional<SyntaxLanguage> language);
    void setShowsPreview(bool shows);
    void setSearch(const SearchQuery& query);
    void setReplacement(const std::u16string& replacement);

    using SaveOptions = DocumentSaveOptions;
    // Writes the text to `destination` as `options` allow (see TextFileAccess::write). Any
    // failure leaves the document exactly as it was. A `writer` creates the new file in its own
    // way (the agents' vault folders) instead of writing it at `destination`.
    using Writer = std::function<void(BytesView bytes)>;
    void save(const Path& destination, const SaveOptions& options = {}, const Writer& writer = {});
    void changeFormat(const TextFileFormat& format);
    bool goToLine(std::int64_t line);
    void apply(Cleanup cleanup);
    void apply(const EditorPreferences& preferences);
    // The single way programmatic edits enter the text: one undo step named `action`, the
    // inserted text selected and scrolled into view. Equal text changes nothing.
    void replace(TextRange range, std::u16string_view text, const QString& action) override;

    void openFind();
    void closeFind();
    void scheduleFindCount();
    // Find and replace search a copy of the text in the background and apply what they found
    // on this thread, where the document stays editable meanwhile. When the text or the query
    // moved before the result arrived, nothing is applied and `done` hears false; otherwise it
    // hears true once the find message tells the outcome. A document that goes away first never
    // calls it.
    using SearchDone = DocumentFind::Done;
    void find(bool backward, SearchDone done = {});
    void replaceOne(SearchDone done = {});
    void replaceAll(SearchDone done = {});

    // Reload a clean document whose file may have changed on disk (in the background).
    void refreshFromFolder();
    void refreshImage();
    void refreshImage(std::optional<Bytes> data);

signals:
    void urlChanged();
    void formatChanged();
    void isDirtyChanged();
    void changeChanged();
    void selectionChanged();
    void caretChanged();
    void imageChanged();
    void imageSizeChanged();
    void isImageChanged();
    void languageOverrideChanged();
    void showsPreviewChanged();
    void showsFindChanged();
    void focusFindChanged();
    void searchChanged();
    void replacementChanged();
    void findMessageChanged();
    void previewRevisionChanged();
    // Asks the line-number ruler to show or hide itself, and to redraw.
    void lineNumbersVisibilityChanged(bool visible);
    void lineNumbersNeedRedraw();
    // Tokens were painted (or cleared); for tests and views that wait for colouring.
    void coloringApplied();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTextEdited(TextRange editedRange);
    void onSelectionChanged();
    void refreshDirty();
    void refreshCaret();
    void setUrl(std::optional<Path> url);
    void setFormatValue(const TextFileFormat& format);
    void setDirtyValue(bool dirty);
    void incrementChange();
    // The saved state is now `text` in `format`, read or written as bytes with `digest`.
    // What a text document starts from; an empty one has no digest.
    struct Loaded {
        TextFileFormat format;
        TextSnapshot text;
        std::shared_future<std::string> digest;
    };
    static Loaded decoded(std::optional<Bytes> data);
    // What every constructor ends with: the view over the text, and the parts listening.
    EditorDocument(std::optional<Path> url, Links links, Loaded loaded, QObject* parent);
    void setSaved(TextSnapshot text, const TextFileFormat& format, std::shared_future<std::string> digest);

    // What the parts reach through DocumentText (snapshot() and replace() are public above).
    qint64 version() const override { return change_; }
    TextRange selectedRange() const override { return editor_->selectedRange(); }
    void select(TextRange range) override;
    void replaceAll(TextSnapshot text, const QString& action) override;
    void setDisplayColors(std::vector<ColoredRange> ranges) override { editor_->setDisplayColors(std::move(ranges)); }
    void clearDisplayColors() override { editor_->clearDisplayColors(); }

    QUuid id_ = QUuid::createUuid();
    std::optional<Path> url_;
    Links links_ = Links::follow;
    TextFileFormat format_;
    bool isDirty_ = false;
    qint64 change_ = 0;
    TextRange selection_;
    QString caret_ = QStringLiteral("Ln 1, Col 1");
    CaretColumn caretColumn_;
    bool isImage_ = false;
    std::optional<SyntaxLanguage> languageOverride_;
    bool showsPreview_ = false;
    qint64 previewRevision_ = 0;
    bool showsLineNumbers_ = true;

    // Deleted with the document; a window shows it while the tab is selected.
    QPointer<EditorTextView> editor_;
    // The saved state: shares its chunks with the live text, so the dirty check costs what
    // changed since. Not valid (savedDigest_) before the first read or write.
    TextSnapshot savedText_;
    TextFileFormat savedFormat_;
    std::shared_future<std::string> savedDigest_;
    // Moves with every new saved state: a reload started under an older one is dropped.
    std::uint64_t savedGeneration_ = 0;
    std::optional<EditorPreferences> appliedPreferences_;

    // Last, so they go first: their pending work must not outlive what it reaches.
    DocumentFind find_{*this};
    DocumentColoring coloring_{*this, [this] { return effectiveLanguage(); }};
    DocumentImage image_{[this] { return readFile(); }};
};

} // namespace quorvel
