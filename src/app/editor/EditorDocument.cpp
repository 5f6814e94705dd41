// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/EditorDocument.h"

#include "app/BackgroundTask.h"
#include "core/Graphemes.h"
#include "core/FileSystemError.h"
#include "core/TextFileAccess.h"

#include <QApplication>
#include <QFontDatabase>
#include <QBuffer>
#include <QImageReader>
#include <QPalette>
#include <QScrollBar>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <cerrno>

namespace quorvel {

namespace {

const QString invalidRegularExpression = QStringLiteral("Invalid regular expression");

QString countMessage(std::int64_t count) {
    if (count == 0) return QStringLiteral("No matches");
    if (count == 1) return QStringLiteral("1 match");
    return QStringLiteral("%1 matches").arg(count);
}

bool isDarkPalette() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

// The platform's label colours for each token kind, in light and dark appearance.
QColor colorFor(SyntaxLanguage::TokenKind kind) {
    const bool dark = isDarkPalette();
    switch (kind) {
    case SyntaxLanguage::TokenKind::comment: return dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
    case SyntaxLanguage::TokenKind::quoted: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case SyntaxLanguage::TokenKind::keyword: return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case SyntaxLanguage::TokenKind::number:
    case SyntaxLanguage::TokenKind::heading: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case SyntaxLanguage::TokenKind::property: return dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
    }
    return {};
}

// libstdc++ compares std::u16string element by element before looking at the lengths; views
// compare lengths first, which keeps the dirty check of a large file cheap while lengths differ.
bool sameText(std::u16string_view a, std::u16string_view b) { return a == b; }

struct Reloaded {
    Bytes bytes;
    std::u16string text;
    TextFileFormat format;
};

} // namespace

EditorDocument::EditorDocument(std::optional<Path> url, std::optional<Bytes> data, QObject* parent,
                               std::optional<Links> links)
    : QObject(parent), url_(std::move(url)) {
    links_ = links ? *links : url_ && !TextFileAccess::hasLinks(*url_) ? Links::refuse : Links::follow;
    std::u16string text;
    if (data) {
        auto decoded = TextFileFormat::decode(*data);
        text = std::move(decoded.text);
        format_ = decoded.format;
    }
    savedFormat_ = format_;
    savedText_ = text;
    savedData_ = std::move(data);
    lines_ = LineIndex(text);

    editor_ = new EditorTextView();
    editor_->setText(std::move(text)); // before listening: creating a document is not a change
    connect(editor_, &EditorTextView::textEdited, this, &EditorDocument::onTextEdited);
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, &EditorDocument::onSelectionChanged);
    connect(editor_, &QPlainTextEdit::selectionChanged, this, &EditorDocument::onSelectionChanged);
    editor_->installEventFilter(this);

    colorTimer_.setSingleShot(true);
    colorTimer_.setInterval(coloringDelayMs);
    connect(&colorTimer_, &QTimer::timeout, this, &EditorDocument::startColoring);
    findTimer_.setSingleShot(true);
    findTimer_.setInterval(findCountDelayMs);
    connect(&findTimer_, &QTimer::timeout, this, &EditorDocument::startFindCount);

    queueColoring(false);
}

std::unique_ptr<EditorDocument> EditorDocument::openImage(const Path& url, QObject* parent, std::optional<Bytes> data,
                                                          std::optional<Links> links) {
    auto document = std::make_unique<EditorDocument>(url, std::nullopt, parent, links);
    document->isImage_ = true;
    document->refreshImage(std::move(data));
    if (document->image_.isNull()) throw DocumentError("Quorvel couldn\u2019t open this image.");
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
    queueColoring(true);
}

void EditorDocument::setShowsPreview(bool shows) {
    if (showsPreview_ == shows) return;
    showsPreview_ = shows;
    emit showsPreviewChanged();
}

void EditorDocument::setSearch(const SearchQuery& query) {
    if (search_ == query) return;
    search_ = query;
    emit searchChanged();
}

void EditorDocument::setReplacement(const std::u16string& replacement) {
    if (replacement_ == replacement) return;
    replacement_ = replacement;
    emit replacementChanged();
}

// --- the change pipeline -------------------------------------------------------------------

void EditorDocument::onTextEdited(TextRange editedRange, qint64 changeInLength) {
    lines_.update(text(), editedRange, changeInLength);
    emit lineNumbersNeedRedraw();
    incrementChange();
    refreshDirty();
    // The view's caret already sits where the edit left it; the last reported selection may not.
    onSelectionChanged();
    queueColoring(false);
    // Match indices describe the old text: continuing from one would skip or repeat a match.
    matchIndex_.reset();
    lastFindSelection_.reset();
    if (showsFind_) scheduleFindCount();
}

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

void EditorDocument::refreshDirty() { setDirtyValue(!(format_ == savedFormat_ && sameText(text(), savedText_))); }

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
    const auto length = static_cast<std::int64_t>(text().size());
    const std::int64_t location = std::clamp<std::int64_t>(selection_.location, 0, length);
    const std::int64_t line = lines_.line(location);
    const std::int64_t lineStart = lines_.starts()[static_cast<std::size_t>(line - 1)];
    const std::int64_t column =
        graphemeClusterCount(std::u16string_view(text()).substr(static_cast<std::size_t>(lineStart),
                                                               static_cast<std::size_t>(location - lineStart))) + 1;
    const QString caret = QStringLiteral("Ln %1, Col %2").arg(line).arg(column);
    if (caret_ == caret) return;
    caret_ = caret;
    emit caretChanged();
}

void EditorDocument::replace(TextRange range, std::u16string_view replacement, const QString& action) {
    const std::u16string normalized = TextFileFormat::normalizeLineEndings(std::u16string(replacement));
    const auto length = static_cast<std::int64_t>(text().size());
    range.location = std::clamp<std::int64_t>(range.location, 0, length);
    range.length = std::clamp<std::int64_t>(range.length, 0, length - range.location);
    if (std::u16string_view(text()).substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length)) ==
        normalized)
        return;
    editor_->replaceRange(range, normalized, action);
    const TextRange inserted{range.location, static_cast<std::int64_t>(normalized.size())};
    editor_->setSelectedRange(inserted);
    editor_->scrollRangeToVisible(inserted);
}

void EditorDocument::apply(Cleanup cleanup) {
    const CleanupEdit edit = cleanup.edit(text(), editor_->selectedRange());
    const std::string_view name = cleanup.rawValue();
    replace(edit.range, edit.replacement, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void EditorDocument::changeFormat(const TextFileFormat& format) {
    if (format == format_) return;
    const TextFileFormat old = format_;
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
    const auto count = static_cast<std::int64_t>(lines_.starts().size());
    if (line < 1 || line > count) return false;
    if (isShowingMarkdownPreview()) setShowsPreview(false);
    const TextRange start{lines_.starts()[static_cast<std::size_t>(line - 1)], 0};
    editor_->setSelectedRange(start);
    editor_->scrollRangeToVisible(start);
    editor_->setFocus();
    return true;
}

void EditorDocument::apply(const EditorPreferences& preferences) {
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
        editor_->setLineWrapMode(preferences.wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        editor_->setHorizontalScrollBarPolicy(preferences.wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        if (preferences.wrap) editor_->horizontalScrollBar()->setValue(0);
    }
    showsLineNumbers_ = preferences.lineNumbers;
    emit lineNumbersVisibilityChanged(showsLineNumbers_);
    emit lineNumbersNeedRedraw();
}

// --- find and replace ----------------------------------------------------------------------

void EditorDocument::setFindMessage(const QString& message) {
    if (findMessage_ == message) return;
    findMessage_ = message;
    emit findMessageChanged();
}

void EditorDocument::showCount(std::int64_t count) { setFindMessage(countMessage(count)); }

void EditorDocument::cancelFindCount() {
    findTimer_.stop();
    ++findGeneration_;
}

void EditorDocument::openFind() {
    if (isShowingMarkdownPreview()) setShowsPreview(false);
    if (!showsFind_) {
        showsFind_ = true;
        emit showsFindChanged();
    }
    ++focusFind_;
    emit focusFindChanged();
    scheduleFindCount();
}

void EditorDocument::closeFind() {
    cancelFindCount();
    if (showsFind_) {
        showsFind_ = false;
        emit showsFindChanged();
    }
    editor_->setFocus();
}

void EditorDocument::scheduleFindCount() {
    cancelFindCount();
    matchIndex_.reset();
    lastFindSelection_.reset();
    emptyMatch_.reset();
    if (search_.pattern.empty()) {
        matches_.clear();
        setFindMessage(QString());
        return;
    }
    findTimer_.start();
}

void EditorDocument::startFindCount() {
    const std::uint64_t generation = findGeneration_;
    const qint64 change = change_;
    const SearchQuery query = search_;
    runInBackground(
        this,
        [text = text(), query]() -> std::optional<std::int64_t> {
            try {
                return query.count(text, std::chrono::steady_clock::now() + searchBudget);
            } catch (const SearchQueryError&) {
                return std::nullopt;
            }
        },
        [this, generation, change, query](std::optional<std::int64_t> count) {
        if (generation != findGeneration_ || change != change_ || !(query == search_)) return;
        if (count)
            showCount(*count);
        else
            setFindMessage(invalidRegularExpression);
    });
}

void EditorDocument::withMatches(std::function<void(const Matches&)> then, std::function<void()> stale) {
    if (matchesFor_ && matchesFor_->first == change_ && matchesFor_->second == search_) return then(matches_);
    const qint64 change = change_;
    const SearchQuery query = search_;
    runInBackground(
        this,
        [text = text(), query]() -> Matches {
            try {
                return query.matches(text, std::chrono::steady_clock::now() + searchBudget);
            } catch (const SearchQueryError&) {
                return std::nullopt;
            }
        },
        [this, change, query, then = std::move(then), stale = std::move(stale)](Matches found) {
            if (change != change_ || !(query == search_)) return stale();
            if (found) {
                matches_ = std::move(*found);
                matchesFor_.emplace(change, query);
                return then(matches_);
            }
            matches_.clear();
            matchesFor_.reset();
            then(std::nullopt);
        });
}

void EditorDocument::find(bool backward, SearchDone done) {
    cancelFindCount();
    withMatches(
        [this, backward, done](const Matches& found) {
            findIn(found, backward);
            if (done) done(true);
        },
        [done] {
            if (done) done(false);
        });
}

std::optional<SearchMatch> EditorDocument::findIn(const Matches& found, bool backward) {
    if (!found) {
        setFindMessage(invalidRegularExpression);
        return std::nullopt;
    }
    const std::vector<SearchMatch>& matches = *found;
    showCount(static_cast<std::int64_t>(matches.size()));
    if (matches.empty()) return std::nullopt;

    const auto count = static_cast<std::int64_t>(matches.size());
    const TextRange selected = editor_->selectedRange();
    std::optional<std::int64_t> taken;
    if (matchIndex_ && lastFindSelection_ && selected == *lastFindSelection_ && static_cast<std::int64_t>(*matchIndex_) < count) {
        const std::int64_t candidate = static_cast<std::int64_t>(*matchIndex_) + (backward ? -1 : 1);
        if (candidate >= 0 && candidate < count) taken = candidate;
    } else if (backward) {
        for (std::int64_t i = count - 1; i >= 0 && !taken; --i)
            if (matches[static_cast<std::size_t>(i)].range.end() <= selected.location) taken = i;
    } else {
        for (std::int64_t i = 0; i < count && !taken; ++i)
            if (matches[static_cast<std::size_t>(i)].range.location >= selected.end()) taken = i;
    }
    if (!taken) {
        if (!search_.wraps) {
            setFindMessage(backward ? QStringLiteral("No earlier match") : QStringLiteral("No later match"));
            return std::nullopt;
        }
        taken = backward ? count - 1 : 0;
    }

    const SearchMatch match = matches[static_cast<std::size_t>(*taken)];
    matchIndex_ = static_cast<std::size_t>(*taken);
    lastFindSelection_ = match.range;
    if (match.range.length == 0)
        emptyMatch_ = EmptyMatch{search_, change_, match.range};
    else
        emptyMatch_.reset();
    editor_->setSelectedRange(match.range);
    editor_->scrollRangeToVisible(match.range);
    setFindMessage(QStringLiteral("%1 of %2").arg(*taken + 1).arg(count));
    return match;
}

void EditorDocument::replaceOne(SearchDone done) {
    withMatches(
        [this, done](const Matches& found) {
            if (!found) {
                setFindMessage(invalidRegularExpression);
                if (done) done(true);
                return;
            }
            const TextRange selected = editor_->selectedRange();
            auto matchAt = [&](TextRange range) -> std::optional<SearchMatch> {
                for (const SearchMatch& match : *found)
                    if (match.range == range) return match;
                return std::nullopt;
            };
            std::optional<SearchMatch> target;
            if (selected.length >= 1) {
                target = matchAt(selected);
            } else if (emptyMatch_ && emptyMatch_->query == search_ && emptyMatch_->version == change_ &&
                       emptyMatch_->range == selected) {
                target = matchAt(selected);
            }
            if (!target) target = findIn(found, false);
            if (!target) {
                if (done) done(true);
                return;
            }
            std::u16string replacementText;
            try {
                replacementText = search_.replacementText(replacement_, *target, text());
            } catch (const SearchQueryError&) {
                setFindMessage(invalidRegularExpression);
                if (done) done(true);
                return;
            }
            replace(target->range, replacementText, QStringLiteral("Replace"));
            // The following match is searched for in the text as it is now; the replacement
            // stands whatever becomes of that search.
            find(false, [done](bool) {
                if (done) done(true);
            });
        },
        [done] {
            if (done) done(false);
        });
}

void EditorDocument::replaceAll(SearchDone done) {
    const qint64 change = change_;
    const SearchQuery query = search_;
    const std::u16string with = replacement_;
    runInBackground(
        this,
        [text = text(), query, with]() -> std::optional<ReplaceAllResult> {
            try {
                return query.replacingAll(text, with, std::chrono::steady_clock::now() + searchBudget);
            } catch (const SearchQueryError&) {
                return std::nullopt;
            }
        },
        [this, change, query, with, done](std::optional<ReplaceAllResult> result) {
            if (change != change_ || !(query == search_) || with != replacement_) {
                if (done) done(false);
                return;
            }
            if (!result) {
                setFindMessage(invalidRegularExpression);
            } else {
                if (result->count > 0)
                    replace({0, static_cast<std::int64_t>(text().size())}, result->text, QStringLiteral("Replace All"));
                cancelFindCount();
                setFindMessage(result->count == 1 ? QStringLiteral("1 replaced")
                                                  : QStringLiteral("%1 replaced").arg(result->count));
            }
            if (done) done(true);
        });
}

// --- saving and reloading ------------------------------------------------------------------

Bytes EditorDocument::readFile() const {
    if (!url_) throw FileSystemError(ENOENT, std::string());
    return TextFileAccess::read(*url_, links_);
}

void EditorDocument::save(const Path& destination, const SaveOptions& options, const Writer& writer) {
    const std::u16string& current = text();
    const bool inPlace = url_ && *url_ == destination;
    const bool unchanged = format_ == savedFormat_ && sameText(current, savedText_) && savedData_;
    Bytes bytes = unchanged ? *savedData_ : format_.encode(current);
    std::optional<BytesView> replacing;
    if (inPlace && savedData_ && !options.overwriteChanges) replacing = BytesView(*savedData_);
    // The document's own file is written as it was reached before; another destination as its
    // path stands now (a writer of its own never follows a link).
    const Links links = inPlace  ? links_
                        : writer ? Links::refuse
                                 : (TextFileAccess::hasLinks(destination) ? Links::follow : Links::refuse);
    if (writer)
        writer(bytes);
    else
        TextFileAccess::write(bytes, destination,
                              {.replacing = replacing, .mustBeNew = options.mustBeNew, .links = links});
    if (options.asCopy) return;

    const SyntaxLanguage before = effectiveLanguage();
    links_ = links;
    setUrl(destination);
    savedData_ = std::move(bytes);
    savedText_ = current;
    savedFormat_ = format_;
    setDirtyValue(false);
    if (effectiveLanguage() != before) queueColoring(true);
}

void EditorDocument::refreshFromFolder() {
    if (!url_ || isImage_) return;
    const Path url = *url_;
    const std::optional<Bytes> saved = savedData_;
    const qint64 change = change_;
    // A link that appeared on the path since the file was read is not followed: the read fails
    // and the text stays as it is.
    runInBackground(
        this,
        [url, saved, links = links_]() -> std::optional<Reloaded> {
            try {
                Bytes bytes = TextFileAccess::read(url, links);
                if (saved && bytes == *saved) return std::nullopt;
                auto decoded = TextFileFormat::decode(bytes);
                return Reloaded{std::move(bytes), std::move(decoded.text), decoded.format};
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [this, url, saved, change](std::optional<Reloaded> reloaded) {
        if (change != change_ || url_ != url || savedData_ != saved || isDirty_) return;
        if (!reloaded) {
            if (isShowingMarkdownPreview()) {
                ++previewRevision_;
                emit previewRevisionChanged();
            }
            return;
        }
        const TextRange selected = editor_->selectedRange();
        setFormatValue(reloaded->format);
        savedFormat_ = reloaded->format;
        savedText_ = reloaded->text;
        savedData_ = std::move(reloaded->bytes);
        editor_->setText(std::move(reloaded->text)); // runs the change pipeline: one change, still clean
        editor_->history().clear();
        const auto length = static_cast<std::int64_t>(text().size());
        const std::int64_t location = std::min(selected.location, length);
        editor_->setSelectedRange({location, std::min(selected.length, length - location)});
        refreshCaret();
    });
}

void EditorDocument::refreshImage() { refreshImage(std::nullopt); }

void EditorDocument::refreshImage(std::optional<Bytes> data) {
    QImage loaded;
    if (data) {
        QByteArray bytes = QByteArray::fromStdString(*data);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        loaded = reader.read();
    } else if (url_) {
        try {
            QByteArray bytes = QByteArray::fromStdString(readFile());
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            loaded = reader.read();
        } catch (const std::exception&) {
            // Unreadable now (or reached through a new link): shown as no image.
        }
    }
    image_ = loaded;
    emit imageChanged();
    const QSizeF size = loaded.isNull() ? QSizeF() : QSizeF(loaded.size());
    if (imageSize_ != size) {
        imageSize_ = size;
        emit imageSizeChanged();
    }
}

bool EditorDocument::eventFilter(QObject* watched, QEvent* event) {
    // Token colours are picked for the light or dark palette; a switch repaints them.
    // The type first: a view being destroyed is no longer an EditorTextView to compare with.
    if (event->type() == QEvent::PaletteChange && watched == editor_) queueColoring(false);
    return QObject::eventFilter(watched, event);
}

// --- colouring -----------------------------------------------------------------------------

void EditorDocument::queueColoring(bool clear) {
    colorTimer_.stop();
    ++colorGeneration_;
    const SyntaxLanguage language = effectiveLanguage();
    if (clear || language == SyntaxLanguage::plain) {
        editor_->clearDisplayColors();
        if (language == SyntaxLanguage::plain) {
            emit coloringApplied();
            return;
        }
    }
    colorTimer_.start();
}

void EditorDocument::startColoring() {
    const std::uint64_t generation = colorGeneration_;
    const qint64 change = change_;
    const SyntaxLanguage language = effectiveLanguage();
    runInBackground(
        this, [text = text(), language] { return language.tokens(text); },
        [this, generation, change, language](std::vector<SyntaxLanguage::Token> tokens) {
            if (generation != colorGeneration_ || change != change_ || effectiveLanguage() != language) return;
            applyTokens(tokens);
        });
}

void EditorDocument::applyTokens(const std::vector<SyntaxLanguage::Token>& tokens) {
    std::vector<EditorTextView::ColoredRange> colored;
    colored.reserve(tokens.size());
    for (const auto& token : tokens) colored.push_back({token.range, colorFor(token.kind)});
    editor_->setDisplayColors(std::move(colored));
    emit coloringApplied();
}

} // namespace quorvel
