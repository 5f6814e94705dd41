// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/DocumentFind.h"

#include "app/BackgroundTask.h"
#include "core/TextFileFormat.h"

namespace quorvel {

namespace {

const QString invalidRegularExpression = QStringLiteral("Invalid regular expression");

QString countMessage(std::int64_t count) {
    if (count == 0) return QStringLiteral("No matches");
    if (count == 1) return QStringLiteral("1 match");
    return QStringLiteral("%1 matches").arg(count);
}

} // namespace

DocumentFind::DocumentFind(DocumentText& text) : text_(text) {
    countTimer_.setSingleShot(true);
    countTimer_.setInterval(countDelayMs);
    connect(&countTimer_, &QTimer::timeout, this, &DocumentFind::startCount);
}

void DocumentFind::setQuery(const SearchQuery& query) {
    if (query_ == query) return;
    query_ = query;
    emit queryChanged();
}

void DocumentFind::setReplacement(const std::u16string& replacement) {
    if (replacement_ == replacement) return;
    replacement_ = replacement;
    emit replacementChanged();
}

void DocumentFind::setMessage(const QString& message) {
    if (message_ == message) return;
    message_ = message;
    emit messageChanged();
}

void DocumentFind::showCount(std::int64_t count) { setMessage(countMessage(count)); }

void DocumentFind::cancelCount() {
    countTimer_.stop();
    ++countGeneration_;
}

void DocumentFind::open() {
    if (!shows_) {
        shows_ = true;
        emit showsChanged();
    }
    ++focusRequests_;
    emit focusRequested();
    scheduleCount();
}

void DocumentFind::close() {
    cancelCount();
    if (shows_) {
        shows_ = false;
        emit showsChanged();
    }
}

void DocumentFind::textEdited() {
    // Match indices describe the old text: continuing from one would skip or repeat a match.
    matchIndex_.reset();
    lastFindSelection_.reset();
    if (shows_) scheduleCount();
}

void DocumentFind::scheduleCount() {
    cancelCount();
    matchIndex_.reset();
    lastFindSelection_.reset();
    emptyMatch_.reset();
    if (query_.pattern.empty()) {
        matches_.clear();
        setMessage(QString());
        return;
    }
    countTimer_.start();
}

void DocumentFind::startCount() {
    const std::uint64_t generation = countGeneration_;
    const qint64 version = text_.version();
    const SearchQuery query = query_;
    runInBackground(
        this,
        [text = text_.snapshot(), query]() -> std::optional<std::int64_t> {
            try {
                return query.count(text, std::chrono::steady_clock::now() + searchBudget);
            } catch (const SearchQueryError&) {
                return std::nullopt;
            }
        },
        [this, generation, version, query](std::optional<std::int64_t> count) {
            if (generation != countGeneration_ || version != text_.version() || !(query == query_)) return;
            if (count)
                showCount(*count);
            else
                setMessage(invalidRegularExpression);
        });
}

void DocumentFind::withMatches(std::function<void(const Matches&)> then, std::function<void()> stale) {
    if (matchesFor_ && matchesFor_->first == text_.version() && matchesFor_->second == query_) return then(matches_);
    const qint64 version = text_.version();
    const SearchQuery query = query_;
    runInBackground(
        this,
        [text = text_.snapshot(), query]() -> Matches {
            try {
                return query.matches(text, std::chrono::steady_clock::now() + searchBudget);
            } catch (const SearchQueryError&) {
                return std::nullopt;
            }
        },
        [this, version, query, then = std::move(then), stale = std::move(stale)](Matches found) {
            if (version != text_.version() || !(query == query_)) return stale();
            if (found) {
                matches_ = std::move(*found);
                matchesFor_.emplace(version, query);
                return then(matches_);
            }
            matches_.clear();
            matchesFor_.reset();
            then(std::nullopt);
        });
}

void DocumentFind::find(bool backward, Done done) {
    cancelCount();
    withMatches(
        [this, backward, done](const Matches& found) {
            findIn(found, backward);
            if (done) done(true);
        },
        [done] {
            if (done) done(false);
        });
}

std::optional<SearchMatch> DocumentFind::findIn(const Matches& found, bool backward) {
    if (!found) {
        setMessage(invalidRegularExpression);
        return std::nullopt;
    }
    const std::vector<SearchMatch>& matches = *found;
    showCount(static_cast<std::int64_t>(matches.size()));
    if (matches.empty()) return std::nullopt;

    const auto count = static_cast<std::int64_t>(matches.size());
    const TextRange selected = text_.selectedRange();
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
        if (!query_.wraps) {
            setMessage(backward ? QStringLiteral("No earlier match") : QStringLiteral("No later match"));
            return std::nullopt;
        }
        taken = backward ? count - 1 : 0;
    }

    const SearchMatch match = matches[static_cast<std::size_t>(*taken)];
    matchIndex_ = static_cast<std::size_t>(*taken);
    lastFindSelection_ = match.range;
    if (match.range.length == 0)
        emptyMatch_ = EmptyMatch{query_, text_.version(), match.range};
    else
        emptyMatch_.reset();
    text_.select(match.range);
    setMessage(QStringLiteral("%1 of %2").arg(*taken + 1).arg(count));
    return match;
}

void DocumentFind::replaceOne(Done done) {
    withMatches(
        [this, done](const Matches& found) {
            if (!found) {
                setMessage(invalidRegularExpression);
                if (done) done(true);
                return;
            }
            const TextRange selected = text_.selectedRange();
            auto matchAt = [&](TextRange range) -> std::optional<SearchMatch> {
                for (const SearchMatch& match : *found)
                    if (match.range == range) return match;
                return std::nullopt;
            };
            std::optional<SearchMatch> target;
            if (selected.length >= 1) {
                target = matchAt(selected);
            } else if (emptyMatch_ && emptyMatch_->query == query_ && emptyMatch_->version == text_.version() &&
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
                replacementText = query_.replacementText(replacement_, *target, text_.snapshot());
            } catch (const SearchQueryError&) {
                setMessage(invalidRegularExpression);
                if (done) done(true);
                return;
            }
            text_.replace(target->range, replacementText, QStringLiteral("Replace"));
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

void DocumentFind::replaceAll(Done done) {
    const qint64 version = text_.version();
    const SearchQuery query = query_;
    const std::u16string with = replacement_;
    runInBackground(
        this,
        [text = text_.snapshot(), query, with]() -> std::optional<SnapshotReplaceAllResult> {
            try {
                SnapshotReplaceAllResult result =
                    query.replacingAll(text, with, std::chrono::steady_clock::now() + searchBudget);
                // A CR in the replacement (an agent's may hold one) arrives as LF, as in any edit;
                // rare enough that the text may go through one string for it.
                if (result.count > 0 && with.find(u'\r') != std::u16string::npos)
                    result.text = TextSnapshot(TextFileFormat::normalizeLineEndings(result.text.text()));
                return result;
            } catch (const SearchQueryError&) {
                return std::nullopt;
            }
        },
        [this, version, query, with, done](std::optional<SnapshotReplaceAllResult> result) {
            if (version != text_.version() || !(query == query_) || with != replacement_) {
                if (done) done(false);
                return;
            }
            if (!result) {
                setMessage(invalidRegularExpression);
            } else {
                if (result->count > 0) text_.replaceAll(std::move(result->text), QStringLiteral("Replace All"));
                cancelCount();
                setMessage(result->count == 1 ? QStringLiteral("1 replaced")
                                              : QStringLiteral("%1 replaced").arg(result->count));
            }
            if (done) done(true);
        });
}

} // namespace quorvel
