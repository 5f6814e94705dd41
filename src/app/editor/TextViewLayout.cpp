// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/TextViewLayout.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel {

namespace {

// How many pieces the cache keeps: several screens of rows, so a paint never evicts what it uses.
constexpr std::size_t cacheLimit = 600;

// Control characters have no glyph of their own; their pictures keep the text's length, so every
// offset on screen is an offset in the text.
QString displayText(std::u16string text) {
    for (char16_t& unit : text) {
        if (unit < 0x20 && unit != u'\t') unit = char16_t(0x2400 + unit);
        else if (unit == 0x7F) unit = 0x2421;
        else if (unit >= 0x80 && unit < 0xA0) unit = 0xFFFD;
        else if (unit == 0x2028) unit = 0x21B5; // a break inside the layout would make a row of its own
        else if (unit == 0x2029) unit = 0x00B6;
    }
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

TextViewLayout::TextViewLayout(const TextStorage& storage) : storage_(storage) { setFont(QFont()); }

void TextViewLayout::setFont(const QFont& font) {
    font_ = font;
    const QFontMetricsF metrics(font);
    rowHeight_ = std::max(1, static_cast<int>(std::round(metrics.lineSpacing())));
    // Measured over a run, as a layout measures: a single glyph's advance may be rounded apart.
    averageWidth_ = std::max(1.0, metrics.horizontalAdvance(QString(64, QLatin1Char('x'))) / 64);
    clear();
}

void TextViewLayout::setWrapWidth(int width) {
    width = std::max(0, width);
    if (width == wrapWidth_) return;
    wrapWidth_ = width;
    clear();
}

void TextViewLayout::setPreedit(std::int64_t offset, const QString& text, int cursor) {
    const std::int64_t oldLine = preeditOffset_ >= 0 ? storage_.snapshot().line(preeditOffset_) : -1;
    preedit_ = text;
    preeditOffset_ = text.isEmpty() ? -1 : offset;
    preeditCursor_ = cursor;
    const std::int64_t newLine = preeditOffset_ >= 0 ? storage_.snapshot().line(preeditOffset_) : -1;
    for (const std::int64_t line : {oldLine, newLine})
        if (line > 0) textChanged(line, line, line);
}

std::int64_t TextViewLayout::lineLength(std::int64_t line) const {
    const TextSnapshot& text = storage_.snapshot();
    const std::int64_t start = text.lineStart(line);
    const std::int64_t end = line < text.lineCount() ? text.lineStart(line + 1) - 1 : text.length();
    return end - start;
}

std::int64_t TextViewLayout::pieceCount(std::int64_t line) const {
    return std::max<std::int64_t>(1, (lineLength(line) + pieceUnits - 1) / pieceUnits);
}

std::int64_t TextViewLayout::pieceStart(std::int64_t lineStart, std::int64_t lineLength, std::int64_t index) const {
    if (index <= 0) return lineStart;
    std::int64_t at = lineStart + std::min(lineLength, index * pieceUnits);
    // Back to a grapheme boundary, looking only at a little text around the cut.
    const TextSnapshot& text = storage_.snapshot();
    const std::int64_t from = std::max(lineStart, at - 64);
    const std::u16string around = text.text({from, std::min<std::int64_t>(lineStart + lineLength, at + 64) - from});
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, reinterpret_cast<const QChar*>(around.data()),
                               static_cast<qsizetype>(around.size()));
    finder.setPosition(static_cast<qsizetype>(at - from));
    if (finder.isAtBoundary()) return at;
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous > 0) return from + previous;
    return at > lineStart && isLowSurrogate(text.at(at)) ? at - 1 : at;
}

const std::vector<std::int64_t>& TextViewLayout::cuts(std::int64_t line) const {
    auto found = cuts_.find(line);
    if (found != cuts_.end()) return found->second;
    const std::int64_t lineStart = storage_.snapshot().lineStart(line);
    const std::int64_t length = lineLength(line);
    const std::int64_t count = std::max<std::int64_t>(1, (length + pieceUnits - 1) / pieceUnits);
    std::vector<std::int64_t> starts;
    starts.reserve(static_cast<std::size_t>(count + 1));
    for (std::int64_t i = 0; i < count; ++i) starts.push_back(pieceStart(lineStart, length, i));
    starts.push_back(lineStart + length);
    return cuts_.emplace(line, std::move(starts)).first->second;
}

TextViewLayout::Piece TextViewLayout::piece(std::int64_t line, std::int64_t index) const {
    const TextSnapshot& text = storage_.snapshot();
    const std::int64_t length = lineLength(line);
    if (length <= pieceUnits) return {line, 0, text.lineStart(line), length};
    const std::vector<std::int64_t>& starts = cuts(line);
    index = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(starts.size()) - 2);
    const auto at = static_cast<std::size_t>(index);
    return {line, index, starts[at], starts[at + 1] - starts[at]};
}

TextViewLayout::Piece TextViewLayout::pieceAt(std::int64_t offset) const {
    const TextSnapshot& text = storage_.snapshot();
    offset = std::clamp<std::int64_t>(offset, 0, text.length());
    const std::int64_t line = text.line(offset);
    const std::int64_t column = offset - text.lineStart(line);
    Piece found = piece(line, column / pieceUnits);
    // The cut moves back to a boundary, so the offset may lie in the piece before or after.
    if (offset < found.start) found = piece(line, found.index - 1);
    else if (offset >= found.end() && found.index + 1 < pieceCount(line)) found = piece(line, found.index + 1);
    return found;
}

QList<QTextLayout::FormatRange> TextViewLayout::formatsOf(const Piece& piece) const {
    QList<QTextLayout::FormatRange> formats;
    if (formats_) formats = formats_(piece.start, piece.length);
    if (preeditOffset_ >= piece.start && preeditOffset_ <= piece.end() && piece.index == pieceAt(preeditOffset_).index &&
        piece.line == storage_.snapshot().line(preeditOffset_)) {
        // Formats count in the text with the preedit in it.
        const int at = static_cast<int>(preeditOffset_ - piece.start);
        const int length = static_cast<int>(preedit_.size());
        for (QTextLayout::FormatRange& range : formats) {
            if (range.start >= at) range.start += length;
            else if (range.start + range.length > at) range.length += length;
        }
        QTextLayout::FormatRange underline;
        underline.start = at;
        underline.length = length;
        underline.format.setFontUnderline(true);
        formats.append(underline);
    }
    return formats;
}

void TextViewLayout::build(QTextLayout& layout, const Piece& piece) {
    const QString text = displayText(storage_.snapshot().text({piece.start, piece.length}));
    layout.setText(text);
    layout.setFont(font_);
    QTextOption option;
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(wraps() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(wraps() ? Qt::AlignLeft : Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    if (preeditOffset_ >= 0 && piece.line == storage_.snapshot().line(preeditOffset_) &&
        pieceAt(preeditOffset_).index == piece.index)
        layout.setPreeditArea(static_cast<int>(preeditOffset_ - piece.start), preedit_);
    else
        layout.setPreeditArea(-1, QString());
    layout.setFormats(formatsOf(piece));
    layout.beginLayout();
    int rows = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wraps() ? wrapWidth_ : 1 << 24);
        line.setPosition(QPointF(0, rows * rowHeight_));
        ++rows;
        if (!wraps()) widest_ = std::max(widest_, static_cast<int>(std::ceil(line.naturalTextWidth())));
    }
    layout.endLayout();
}

QTextLayout& TextViewLayout::layout(const Piece& piece) {
    const Key key{piece.line, piece.index};
    auto found = cache_.find(key);
    if (found == cache_.end()) {
        if (cache_.size() >= cacheLimit) evict();
        Entry entry;
        entry.layout = std::make_unique<QTextLayout>();
        build(*entry.layout, piece);
        entry.formatsGeneration = formatsGeneration_;
        found = cache_.emplace(key, std::move(entry)).first;
    } else if (found->second.formatsGeneration != formatsGeneration_) {
        // Colours only: the lines stay as they were broken.
        found->second.layout->setFormats(formatsOf(piece));
        found->second.formatsGeneration = formatsGeneration_;
    }
    found->second.used = ++clock_;
    return *found->second.layout;
}

void TextViewLayout::evict() {
    std::vector<std::uint64_t> uses;
    uses.reserve(cache_.size());
    for (const auto& [key, entry] : cache_) uses.push_back(entry.used);
    const auto cut = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 3);
    std::nth_element(uses.begin(), cut, uses.end());
    const std::uint64_t oldest = *cut;
    std::erase_if(cache_, [&](const auto& item) { return item.second.used < oldest; });
}

std::int64_t TextViewLayout::pieceRows(const Piece& piece) const {
    if (auto found = cache_.find({piece.line, piece.index}); found != cache_.end())
        return std::max(1, found->second.layout->lineCount());
    if (!wraps()) return 1;
    const double width = static_cast<double>(piece.length) * averageWidth_;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(width / wrapWidth_)));
}

double TextViewLayout::pieceWidth(const Piece& piece) const {
    if (auto found = cache_.find({piece.line, piece.index}); found != cache_.end() && found->second.layout->lineCount() > 0)
        return found->second.layout->lineAt(0).naturalTextWidth();
    return static_cast<double>(piece.length) * averageWidth_;
}

double TextViewLayout::pieceX(const Piece& piece) const {
    if (wraps() || piece.index == 0) return 0;
    double x = 0;
    for (std::int64_t i = 0; i < piece.index; ++i) x += pieceWidth(this->piece(piece.line, i));
    return x;
}

std::pair<TextViewLayout::Piece, double> TextViewLayout::pieceAtX(std::int64_t line, double x) const {
    const std::int64_t count = pieceCount(line);
    double left = 0;
    for (std::int64_t i = 0;; ++i) {
        const Piece p = piece(line, i);
        const double width = pieceWidth(p);
        if (i + 1 >= count || x < left + width) return {p, left};
        left += width;
    }
}

std::int64_t TextViewLayout::measureLine(std::int64_t line) {
    const std::int64_t count = pieceCount(line);
    if (!wraps()) {
        // One row, however many pieces; its width is what sideways scrolling reaches.
        if (count > 1) {
            const Piece last = piece(line, count - 1);
            widest_ = std::max(widest_, static_cast<int>(std::ceil(pieceX(last) + pieceWidth(last))));
        }
        setExtra(line, 0);
        return 1;
    }
    std::int64_t rows = 0;
    if (count == 1) {
        rows = std::max(1, layout(piece(line, 0)).lineCount());
    } else {
        for (std::int64_t i = 0; i < count; ++i) rows += pieceRows(piece(line, i));
    }
    setExtra(line, rows - 1);
    return rows;
}

void TextViewLayout::setExtra(std::int64_t line, std::int64_t extra) {
    auto found = extras_.find(line);
    const std::int64_t old = found == extras_.end() ? 0 : found->second;
    if (old == extra) return;
    extraTotal_ += extra - old;
    if (extra == 0) extras_.erase(found);
    else extras_[line] = extra;
}

std::int64_t TextViewLayout::rowOfLine(std::int64_t line) const {
    std::int64_t before = 0;
    for (auto it = extras_.begin(); it != extras_.end() && it->first < line; ++it) before += it->second;
    return line - 1 + before;
}

std::pair<std::int64_t, std::int64_t> TextViewLayout::lineAtRow(std::int64_t row) const {
    row = std::clamp<std::int64_t>(row, 0, std::max<std::int64_t>(0, totalRows() - 1));
    std::int64_t before = 0;
    for (const auto& [line, extra] : extras_) {
        const std::int64_t first = line - 1 + before;
        if (row < first) break;
        if (row <= first + extra) return {line, row - first};
        before += extra;
    }
    return {row - before + 1, 0};
}

std::int64_t TextViewLayout::totalRows() const { return storage_.snapshot().lineCount() + extraTotal_; }

std::pair<TextViewLayout::Piece, int> TextViewLayout::rowInLine(std::int64_t line, std::int64_t row) {
    if (!wraps()) return {piece(line, 0), 0};
    const std::int64_t count = pieceCount(line);
    for (std::int64_t i = 0; i < count; ++i) {
        const Piece p = piece(line, i);
        const std::int64_t rows = pieceRows(p);
        if (row < rows || i + 1 == count) return {p, static_cast<int>(std::clamp<std::int64_t>(row, 0, rows - 1))};
        row -= rows;
    }
    return {piece(line, 0), 0};
}

std::int64_t TextViewLayout::rowInLineOf(std::int64_t offset) {
    if (!wraps()) return 0;
    const Piece at = pieceAt(offset);
    std::int64_t rows = 0;
    for (std::int64_t i = 0; i < at.index; ++i) rows += pieceRows(piece(at.line, i));
    QTextLayout& laid = layout(at);
    const QTextLine line = laid.lineForTextPosition(static_cast<int>(offset - at.start));
    return rows + (line.isValid() ? line.lineNumber() : 0);
}

void TextViewLayout::textChanged(std::int64_t first, std::int64_t oldLast, std::int64_t newLast) {
    const std::int64_t shift = newLast - oldLast;
    std::map<Key, Entry> kept;
    for (auto& [key, entry] : cache_) {
        if (key.first < first) kept.emplace(key, std::move(entry));
        else if (key.first > oldLast) kept.emplace(Key{key.first + shift, key.second}, std::move(entry));
    }
    cache_ = std::move(kept);
    std::map<std::int64_t, std::vector<std::int64_t>> cuts;
    for (auto& [line, starts] : cuts_)
        if (line < first) cuts.emplace(line, std::move(starts));
    cuts_ = std::move(cuts); // cuts after the edit moved with the text: found again when needed
    std::map<std::int64_t, std::int64_t> extras;
    extraTotal_ = 0;
    for (const auto& [line, extra] : extras_) {
        if (line >= first && line <= oldLast) continue;
        extras.emplace(line > oldLast ? line + shift : line, extra);
        extraTotal_ += extra;
    }
    extras_ = std::move(extras);
}

void TextViewLayout::clear() {
    cache_.clear();
    cuts_.clear();
    extras_.clear();
    extraTotal_ = 0;
    widest_ = 0;
}

QList<QTextLayout::FormatRange> TextViewLayout::cachedFormats(std::int64_t line) const {
    QList<QTextLayout::FormatRange> formats;
    for (auto it = cache_.lower_bound({line, 0}); it != cache_.end() && it->first.first == line; ++it)
        formats += it->second.layout->formats();
    return formats;
}

} // namespace quorvel
