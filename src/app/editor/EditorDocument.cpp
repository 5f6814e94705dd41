// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorDocument.h"

#include "app/BackgroundTask.h"
#include "core/FileSystemError.h"
#include "core/Sha256.h"
#include "core/TextFileAccess.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace quorvel {

namespace {

// What a background reload hands back to the main thread when the file's bytes differ from the
// saved digest: their digest, the decoded text and the format it was found in.
struct Reloaded {
    std::string digest;
    TextSnapshot text;
    TextFileFormat format;
};

// Files up to this size are hashed at once; larger ones on the thread pool, so that opening or
// saving one does not wait for its digest.
constexpr std::size_t inlineDigestBytes = std::size_t{1} << 20;

std::shared_future<std::string> known(std::string digest) {
    std::promise<std::string> value;
    value.set_value(std::move(digest));
    return value.get_future().share();
}

// The digest of `bytes`, which are freed as soon as it is known.
std::shared_future<std::string> digestOf(Bytes bytes) {
    // The limit is 1 MiB (1048576 bytes): a file of exactly that size is hashed here, and one a
    // byte larger goes to the pool.
    if (bytes.size() <= inlineDigestBytes) return known(Sha256::hex(bytes));
    // The bytes move into a shared holder that the pool task owns. The packaged task sits behind a
    // shared_ptr because it cannot be copied, and QThreadPool::start takes a copyable callable.
    auto held = std::make_shared<Bytes>();
    held->swap(bytes);
    auto task = std::make_shared<std::packaged_task<std::string()>>([held] {
        std::string digest = Sha256::hex(*held);
        // Swapping with an empty buffer frees the bytes as soon as the digest exists, not when the
        // last copy of the task is destroyed.
        Bytes().swap(*held);
        return digest;
    });
    std::shared_future<std::string> digest = task->get_future().share();
    QThreadPool::globalInstance()->start([task] { (*task)(); });
    return digest;
}

// An explicit `given` wins. Otherwise a document whose path holds no link now refuses links later,
// and one whose path has a link, or that has no path at all, follows them.
EditorDocument::Links linksFor(const std::optional<EditorDocument::Path>& url, std::optional<EditorDocument::Links> given) {
    if (given) return *given;
    return url && !TextFileAccess::hasLinks(*url) ? EditorDocument::Links::refuse : EditorDocument::Links::follow;
}

} // namespace

// No bytes gives a default Loaded: its digest future is not valid, which the constructor reads as
// a document with no saved file.
EditorDocument::Loaded EditorDocument::decoded(std::optional<Bytes> data) {
    if (!data) return {};
    auto decoded = TextFileFormat::decodeSnapshot(*data);
    // The bytes are kept only until their digest is known: the snapshot is the text's one copy.
    return {decoded.format, std::move(decoded.text), digestOf(std::move(*data))};
}

EditorDocument::EditorDocument(std::optional<Path> url, std::optional<Bytes> data, QObject* parent,
                               std::optional<Links> links)
    : EditorDocument(url, linksFor(url, links), decoded(std::move(data)), parent) {}

EditorDocument::EditorDocument(const Path& url, DecodedFile file, Links links, QObject* parent)
    : EditorDocument(url, links, {file.format, std::move(file.text), known(Sha256::hex(file.digest))}, parent) {}

// With a digest, the loaded text becomes the saved state. Without one, only savedFormat_ is
// copied, so refreshDirty's format comparison holds for a new document.
EditorDocument::EditorDocument(std::optional<Path> url, Links links, Loaded loaded, QObject* parent)
    : QObject(parent), url_(std::move(url)), links_(links), format_(loaded.format) {
    if (loaded.digest.valid()) setSaved(loaded.text, format_, std::move(loaded.digest));
    else savedFormat_ = format_;

    // Created without a parent: the document owns the view and the destructor deletes it, unless
    // it is gone already.
    editor_ = new EditorTextView();
    editor_->setText(std::move(loaded.text)); // before listening: creating a document is not a change
    connect(editor_, &EditorTextView::textEdited, this, &EditorDocument::onTextEdited);
    connect(editor_, &EditorTextView::selectedRangeChanged, this, &EditorDocument::onSelectionChanged);
    editor_->installEventFilter(this);

    connect(&find_, &DocumentFind::showsChanged, this, &EditorDocument::showsFindChanged);
    connect(&find_, &DocumentFind::focusRequested, this, &EditorDocument::focusFindChanged);
    connect(&find_, &DocumentFind::queryChanged, this, &EditorDocument::searchChanged);
    connect(&find_, &DocumentFind::replacementChanged, this, &EditorDocument::replacementChanged);
    connect(&find_, &DocumentFind::messageChanged, this, &EditorDocument::findMessageChanged);
    connect(&coloring_, &DocumentColoring::applied, this, &EditorDocument::coloringApplied);
    connect(&image_, &DocumentImage::imageChanged, this, &EditorDocument::imageChanged);
    connect(&image_, &DocumentImage::sizeChanged, this, &EditorDocument::imageSizeChanged);

    coloring_.queue(false);
}

// Built as a text document with no data, then marked as an image and loaded. On a null picture,
// the unique_ptr destroys the half-made document as the DocumentError leaves.
std::unique_ptr<EditorDocument> EditorDocument::openImage(const Path& url, QObject* parent, std::optional<Bytes> data,
                                                          std::optional<Links> links) {
    auto document = std::make_unique<EditorDocument>(url, std::nullopt, parent, links);
    document->isImage_ = true;
    document->refreshImage(std::move(data));
    if (document->image().isNull()) throw DocumentError("Quorvel couldn\u2019t open this image.");
    return document;
}

EditorDocument::~EditorDocument() {
    // The view may sit in a window's layout; it goes with the document unless a window took it.
    // Unhooked first: a view being destroyed still reports cursor moves, which must not reach a
    // document that is going away.
    if (EditorTextView* view = editor_.data()) {
        view->removeEventFilter(this);
        QObject::disconnect(view, nullptr, this, nullptr);
        delete view;
    }
}

// Blocks until a digest still hashing on the pool is done; a shared_future lets get() be called
// again on every later call.
std::optional<std::string> EditorDocument::savedDigest() const {
    if (!savedDigest_.valid()) return std::nullopt;
    return savedDigest_.get();
}

// savedGeneration_ goes up with every saved state, which is how a pending refreshFromFolder result
// learns that a save or another reload came first.
void EditorDocument::setSaved(TextSnapshot text, const TextFileFormat& format, std::shared_future<std::string> digest) {
    savedText_ = std::move(text);
    savedFormat_ = format;
    savedDigest_ = std::move(digest);
    ++savedGeneration_;
}

SyntaxLanguage EditorDocument::effectiveLanguage() const {
    if (languageOverride_) return *languageOverride_;
    if (!url_) return SyntaxLanguage::plain;
    const std::string path = url_->string();
    return SyntaxLanguage::detect(std::string_view(path));
}

bool EditorDocument::isShowingMarkdownPreview() const {
    return showsPreview_ && effectiveLanguage() == SyntaxLanguage::markdown;
}

void EditorDocument::setLanguageOverride(std::optional<SyntaxLanguage> language) {
    if (languageOverride_ != language) {
        languageOverride_ = language;
        emit languageOverrideChanged();
    }
    coloring_.queue(true);
}

void EditorDocument::setShowsPreview(bool shows) {
    if (showsPreview_ == shows) return;
    showsPreview_ = shows;
    emit showsPreviewChanged();
}

void EditorDocument::setSearch(const SearchQuery& query) { find_.setQuery(query); }

void EditorDocument::setReplacement(const std::u16string& replacement) { find_.setReplacement(replacement); }

// --- the change pipeline -------------------------------------------------------------------

void EditorDocument::onTextEdited(TextRange editedRange) {
    // The order matters: change_ is version(), so it goes up before coloring_ and find_ hear of
    // the edit, and they see the new version.
    caretColumn_.edited(editedRange.location);
    emit lineNumbersNeedRedraw();
    incrementChange();
    refreshDirty();
    // The view's caret already sits where the edit left it; the last reported selection may not.
    onSelectionChanged();
    coloring_.queue(false);
    find_.textEdited();
}

// selectionChanged fires only when the range moves, but the caret text is refreshed every time,
// since an edit can change the line or column under an unchanged range.
void EditorDocument::onSelectionChanged() {
    const TextRange range = editor_->selectedRange();
    if (!(range == selection_)) {
        selection_ = range;
        emit selectionChanged();
    }
    refreshCaret();
}

void EditorDocument::incrementChange() {
    ++change_;
    emit changeChanged();
}

// Clean only when both format and text equal the saved ones: typing a letter and deleting it again
// makes the document clean once more.
void EditorDocument::refreshDirty() { setDirtyValue(!(format_ == savedFormat_ && sameText(snapshot(), savedText_))); }

void EditorDocument::setDirtyValue(bool dirty) {
    if (isDirty_ == dirty) return;
    isDirty_ = dirty;
    emit isDirtyChanged();
}

void EditorDocument::setUrl(std::optional<Path> url) {
    if (url_ == url) return;
    url_ = std::move(url);
    emit urlChanged();
}

void EditorDocument::setFormatValue(const TextFileFormat& format) {
    if (format_ == format) return;
    format_ = format;
    emit formatChanged();
}

void EditorDocument::refreshCaret() {
    const TextSnapshot& text = snapshot();
    // A selection beyond the end is clamped first. Lines count from 1 (goToLine takes 1 to
    // lineCount), and caretColumn_'s column gets 1 added for display.
    const std::int64_t location = std::clamp<std::int64_t>(selection_.location, 0, text.length());
    const std::int64_t line = text.line(location);
    const std::int64_t lineStart = text.lineStart(line);
    const std::int64_t column = caretColumn_.column(text, lineStart, location) + 1;
    const QString caret = QStringLiteral("Ln %1, Col %2").arg(line).arg(column);
    if (caret_ == caret) return;
    caret_ = caret;
    emit caretChanged();
}

void EditorDocument::replace(TextRange range, std::u16string_view replacement, const QString& action) {
    // Inserted text is brought to the LF-only form the snapshot keeps before it is compared and
    // measured.
    const std::u16string normalized = TextFileFormat::normalizeLineEndings(std::u16string(replacement));
    const TextSnapshot& text = snapshot();
    const std::int64_t length = text.length();
    range = clamped(range, length);
    // Replacing a range with the text it already holds returns early, so no empty undo step is
    // recorded; comparing lengths first skips reading the range when they differ.
    if (range.length == static_cast<std::int64_t>(normalized.size()) && text.text(range) == normalized) return;
    editor_->replaceRange(range, normalized, action);
    // The inserted text is selected by its length in UTF-16 units: replacing {4, 3} with "xy"
    // selects {4, 2}.
    select({range.location, static_cast<std::int64_t>(normalized.size())});
}

void EditorDocument::replaceAll(TextSnapshot text, const QString& action) {
    if (sameText(text, snapshot())) return;
    editor_->replaceAll(std::move(text), action);
    select({0, snapshot().length()});
}

void EditorDocument::select(TextRange range) {
    editor_->setSelectedRange(range);
    editor_->scrollRangeToVisible(range);
}

void EditorDocument::apply(Cleanup cleanup) {
    // The cleanup works out one edit from the current text and selection, and its raw value names
    // the undo step; an edit that changes nothing records none (see replace).
    const CleanupEdit edit = cleanup.edit(snapshot(), editor_->selectedRange());
    const std::string_view name = cleanup.rawValue();
    replace(edit.range, edit.replacement, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void EditorDocument::changeFormat(const TextFileFormat& format) {
    if (format == format_) return;
    const TextFileFormat old = format_;
    // The format is not part of the text, so its change becomes an undo step of its own; undo and
    // redo restore the format and recompute dirtiness, so undoing back to the saved format leaves
    // the document clean.
    editor_->registerUndoStep(
        QStringLiteral("Change File Format"),
        [this, old] {
            setFormatValue(old);
            refreshDirty();
        },
        [this, format] {
            setFormatValue(format);
            refreshDirty();
        });
    setFormatValue(format);
    refreshDirty();
}

bool EditorDocument::goToLine(std::int64_t line) {
    // Lines outside 1 to lineCount return false and change nothing; the preview is hidden first so
    // the editor holding the caret is shown.
    if (line < 1 || line > snapshot().lineCount()) return false;
    if (isShowingMarkdownPreview()) setShowsPreview(false);
    select({snapshot().lineStart(line), 0});
    editor_->setFocus();
    return true;
}

void EditorDocument::apply(const EditorPreferences& preferences) {
    // Equal preferences change nothing. Font and wrap are set only when they differ from the last
    // applied ones, and always the first time; the ruler signals go out on every other call.
    if (appliedPreferences_ && *appliedPreferences_ == preferences) return;
    const std::optional<EditorPreferences> previous = appliedPreferences_;
    appliedPreferences_ = preferences;
    if (!previous || previous->fontSize != preferences.fontSize) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(preferences.fontSize);
        font.setWeight(QFont::Normal);
        editor_->setFont(font);
    }
    if (!previous || previous->wrap != preferences.wrap) {
        editor_->setWrapsLines(preferences.wrap);
    }
    showsLineNumbers_ = preferences.lineNumbers;
    emit lineNumbersVisibilityChanged(showsLineNumbers_);
    emit lineNumbersNeedRedraw();
}

// --- find and replace ----------------------------------------------------------------------

void EditorDocument::openFind() {
    if (isShowingMarkdownPreview()) setShowsPreview(false);
    find_.open();
}

void EditorDocument::closeFind() {
    find_.close();
    editor_->setFocus();
}

void EditorDocument::scheduleFindCount() { find_.scheduleCount(); }

void EditorDocument::find(bool backward, SearchDone done) { find_.find(backward, std::move(done)); }

void EditorDocument::replaceOne(SearchDone done) { find_.replaceOne(std::move(done)); }

void EditorDocument::replaceAll(SearchDone done) { find_.replaceAll(std::move(done)); }

// --- saving and reloading ------------------------------------------------------------------

Bytes EditorDocument::readFile() const {
    // A document without a path fails with ENOENT and an empty message; DocumentImage catches this
    // and shows no image.
    if (!url_) throw FileSystemError(ENOENT, std::string());
    return TextFileAccess::read(*url_, links_);
}

void EditorDocument::save(const Path& destination, const SaveOptions& options, const Writer& writer) {
    const TextSnapshot current = snapshot();
    // Only an in-place save without overwriteChanges passes the saved digest, which may mean
    // waiting here for a digest still being hashed.
    const bool inPlace = url_ && *url_ == destination;
    Bytes bytes = format_.encode(current);
    std::optional<std::string> unchangedSince;
    if (inPlace && !options.overwriteChanges) unchangedSince = savedDigest();
    // The document's own file is written as it was reached before; another destination as its
    // path stands now (a writer of its own never follows a link).
    const Links links = inPlace  ? links_
                        : writer ? Links::refuse
                                 : (TextFileAccess::hasLinks(destination) ? Links::follow : Links::refuse);
    // A throwing writer or write leaves before any state below changes, so a failed save leaves
    // the document as it was; a copy stops here too.
    if (writer)
        writer(bytes);
    else
        TextFileAccess::write(bytes, destination,
                              {.unchangedSince = unchangedSince, .mustBeNew = options.mustBeNew, .links = links});
    if (options.asCopy) return;

    // The language is taken before the path changes, since a new file name can detect a different
    // one; only then is colouring redone.
    const SyntaxLanguage before = effectiveLanguage();
    links_ = links;
    setUrl(destination);
    setSaved(current, format_, digestOf(std::move(bytes)));
    setDirtyValue(false);
    if (effectiveLanguage() != before) coloring_.queue(true);
}

void EditorDocument::refreshFromFolder() {
    if (!url_ || isImage_) return;
    const Path url = *url_;
    // Compared in the background when already known; otherwise once the result is back.
    std::optional<std::string> saved;
    // The saved digest goes to the background only when it is already ready, so the main thread
    // never waits on it here; otherwise the result is compared with it on return.
    if (savedDigest_.valid() &&
        savedDigest_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        saved = savedDigest_.get();
    // These are captured so that the result is dropped if, before it comes back, the text was
    // edited, the document was saved or reloaded, or its path moved.
    const std::uint64_t generation = savedGeneration_;
    const qint64 change = change_;
    // A link that appeared on the path since the file was read is not followed: the read fails
    // and the text stays as it is.
    runInBackground(
        this,
        [url, saved, links = links_]() -> std::optional<Reloaded> {
            try {
                Bytes bytes = TextFileAccess::read(url, links);
                std::string digest = Sha256::hex(bytes);
                // An unchanged file returns nothing without decoding. So does any read or decode
                // failure, which leaves the text as it is.
                if (saved && digest == *saved) return std::nullopt;
                auto decoded = TextFileFormat::decodeSnapshot(bytes);
                return Reloaded{std::move(digest), std::move(decoded.text), decoded.format};
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [this, url, generation, change](std::optional<Reloaded> reloaded) {
        if (change != change_ || url_ != url || savedGeneration_ != generation || isDirty_) return;
        // Nothing to reload: a shown Markdown preview still gets a new revision so it can render
        // again.
        if (!reloaded || reloaded->digest == savedDigest()) {
            if (isShowingMarkdownPreview()) {
                ++previewRevision_;
                emit previewRevisionChanged();
            }
            return;
        }
        const TextRange selected = editor_->selectedRange();
        // The format and saved state are set before the text. That way the refreshDirty run by
        // setText's change pipeline finds the new text equal to the saved one and keeps the
        // document clean.
        setFormatValue(reloaded->format);
        setSaved(reloaded->text, reloaded->format, known(std::move(reloaded->digest)));
        editor_->setText(std::move(reloaded->text)); // runs the change pipeline: one change, still clean
        editor_->history().clear();
        const std::int64_t length = snapshot().length();
        // The old selection is clamped to the new length: a text shrunk to 10 units turns {8, 5}
        // into {8, 2}.
        const std::int64_t location = std::min(selected.location, length);
        editor_->setSelectedRange({location, std::min(selected.length, length - location)});
        refreshCaret();
    });
}

void EditorDocument::refreshImage() { refreshImage(std::nullopt); }

void EditorDocument::refreshImage(std::optional<Bytes> data) { image_.load(std::move(data)); }

bool EditorDocument::eventFilter(QObject* watched, QEvent* event) {
    // Token colours are picked for the light or dark palette; a switch repaints them.
    // The type first: a view being destroyed is no longer an EditorTextView to compare with.
    if (event->type() == QEvent::PaletteChange && watched == editor_) coloring_.queue(false);
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
