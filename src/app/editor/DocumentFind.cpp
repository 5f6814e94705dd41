// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/DocumentFind.h"

#include "app/BackgroundTask.h"
#include "core/TextFileFormat.h"

namespace quorvel {

namespace {

// Shown whenever a search or replacement throws SearchQueryError, whatever caused it, including a
// search that ran out of time.
const QString invalidRegularExpression = QStringLiteral("Invalid regular expression");

// 0 gives "No matches", 1 gives "1 match" and 5 gives "5 matches".
QString countMessage(std::int64_t count) {
    if (count == 0) return QStringLiteral("No matches");
    if (count == 1) return QStringLiteral("1 match");
    return QStringLiteral("%1 matches").arg(count);
}

} // namespace

// Each scheduleCount restarts this single-shot timer, so a count runs only after countDelayMs pass
// with no further change.
DocumentFind::DocumentFind(DocumentText& text) : text_(text) {
    countTimer_.setSingleShot(true);
    countTimer_.setInterval(countDelayMs);
    connect(&countTimer_, &QTimer::timeout, this, &DocumentFind::startCount);
}

// Like the other setters, this emits only when the value really changes, so listeners hear nothing
// for an equal value.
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

// Raising the generation makes a count already running in the background be ignored when its
// result arrives.
void DocumentFind::cancelCount() {
    countTimer_.stop();
    ++countGeneration_;
}

// Every call asks for focus and restarts the count, even when the bar is already shown;
// focusRequests_ counts these requests.
void DocumentFind::open() {
    if (!shows_) {
        shows_ = true;
        emit showsChanged();
    }
    ++focusRequests_;
    emit focusRequested();
    scheduleCount();
}

// Closing stops any pending count but keeps the query, the message and the cached matches.
void DocumentFind::close() {
    cancelCount();
    if (shows_) {
        shows_ = false;
        emit showsChanged();
    }
}

// The cached list needs no reset here: listed() ties it to the text version.
void DocumentFind::textEdited() {
    // Match indices describe the old text: continuing from one would skip or repeat a match.
    matchIndex_.reset();
    lastFindSelection_.reset();
    if (shows_) scheduleCount();
}

// Forgets the find position and any remembered empty match. An empty pattern clears the list and
// the message at once instead of counting.
void DocumentFind::scheduleCount() {
    cancelCount();
    matchIndex_.reset();
    lastFindSelection_.reset();
    emptyMatch_.reset();
    if (query_.pattern.empty()) {
        matches_.reset();
        setMessage(QString());
        return;
    }
    countTimer_.start();
}

// Generation, text version and query are captured now, and the count is shown only if all three
// still hold when it returns.
void DocumentFind::startCount() {
    const std::uint64_t generation = countGeneration_;
    const qint64 version = text_.version();
    const SearchQuery query = query_;
    runInBackground(
        this,
        [text = text_.snapshot(), query]() -> std::optional<std::int64_t> {
            try {
                // The count stops at searchBudget from its start. A SearchQueryError, whether from
                // the expression or the deadline, becomes nullopt.
                return query.count(text, std::chrono::steady_clock::now() + searchBudget);
            } catch (const SearchQueryError&) {
                return std::nullopt;
            }
        },
        [this, generation, version, query](std::optional<std::int64_t> count) {
            // An edit, a new query or a cancellation since the start discards the count without
            // any message.
            if (generation != countGeneration_ || version != text_.version() || !(query == query_)) return;
            if (count)
                showCount(*count);
            else
                setMessage(invalidRegularExpression);
        });
}

// True only when matches_ was built for the current text version and query. A failed search clears
// matchesFor_, so it is never listed.
bool DocumentFind::listed() const {
    return matchesFor_ && matchesFor_->first == text_.version() && matchesFor_->second == query_;
}

// Hands `then` the match list for the current text and query, at once when it is cached, else
// after a background search. `stale` runs instead when the text or query changed before the list
// arrived.
void DocumentFind::withMatches(std::function<void(const Matches&)> then, std::function<void()> stale) {
    const qint64 version = text_.version();
    if (listed()) return then(matches_);
    // A search already under way for the same version and query takes this caller as one more
    // waiter instead of starting another.
    if (gathering_ && gathering_->version == version && gathering_->query == query_) {
        gathering_->waiting.emplace_back(std::move(then), std::move(stale));
        return;
    }
    // A newer request replaces gathering_ but does not stop the earlier search; that search's own
    // callback decides for its waiters.
    auto gathering = std::make_shared<Gathering>(Gathering{version, query_, {}});
    gathering->waiting.emplace_back(std::move(then), std::move(stale));
    gathering_ = gathering;
    runInBackground(
        this,
        [text = text_.snapshot(), query = query_]() -> Matches {
            try {
                return query.matches(text, std::chrono::steady_clock::now() + searchBudget);
            } catch (const SearchQueryError&) {
                return std::nullopt;
            }
        },
        [this, gathering](Matches found) {
            // Only the gathering that is still current is forgotten; one started meanwhile stays.
            if (gathering_ == gathering) gathering_.reset();
            if (gathering->version != text_.version() || !(gathering->query == query_)) {
                for (auto& waiter : gathering->waiting) waiter.second();
                return;
            }
            // A failed search is not kept: the next find tries again.
            matches_ = std::move(found);
            // A failed result is still stored so that findIn reports it, but with matchesFor_
            // cleared the next request searches again.
            if (matches_) matchesFor_.emplace(gathering->version, gathering->query);
            else matchesFor_.reset();
            // A waiter may edit the text: the ones after it then hear that their text moved.
            for (auto& waiter : gathering->waiting) {
                if (gathering->version != text_.version() || !(gathering->query == query_)) waiter.second();
                else waiter.first(matches_);
            }
        });
}

// Each call makes earlier finds void through findGeneration_ and stops the count, since findIn
// sets the message itself. Without a cached list, a quick look near the selection is queued to
// move it at once while the full list is built. `looked` records where the quick look went.
void DocumentFind::find(bool backward, Done done) {
    cancelCount();
    const std::uint64_t generation = ++findGeneration_;
    const TextRange basis = text_.selectedRange();
    const qint64 version = text_.version();
    auto looked = std::make_shared<std::optional<TextRange>>();
    if (!listed()) {
        // Queued like the list's result, so that an edit made right after the call wins here too.
        QMetaObject::invokeMethod(
            this,
            [this, generation, backward, basis, version, query = query_, looked] {
                // The quick look is dropped when another find has started, the text or query
                // changed, or the user moved the selection before it ran.
                if (generation != findGeneration_ || version != text_.version() || !(query == query_) ||
                    text_.selectedRange() != basis)
                    return;
                if (const auto match = quickLook(backward, basis)) {
                    text_.select(match->range);
                    *looked = match->range;
                }
            },
            Qt::QueuedConnection);
    }
    withMatches(
        [this, generation, backward, basis, looked, done](const Matches& found) {
            // A newer find has taken over; done(false) tells the caller this one changed nothing.
            if (generation != findGeneration_) {
                if (done) done(false);
                return;
            }
            // The search goes on from where it began, unless the user has moved the selection since.
            const TextRange selected = text_.selectedRange();
            // Suppose the selection was 10..13 and the quick look moved it to 40..43. If it is
            // still 40..43, the search goes on from 10..13, so findIn lands on 40..43 again
            // instead of skipping past it.
            const bool untouched = selected == basis || (*looked && selected == **looked);
            findIn(found, backward, untouched ? basis : selected);
            if (done) done(true);
        },
        [done] {
            if (done) done(false);
        });
}

// Looks at most quickLookUnits around the selection before quickLookBudget passes. It wraps to the
// other end of the text only when the near stretch already reaches this end.
std::optional<SearchMatch> DocumentFind::quickLook(bool backward, TextRange from) const {
    const TextSnapshot text = text_.snapshot();
    const std::int64_t length = text.length();
    const auto deadline = std::chrono::steady_clock::now() + quickLookBudget;
    const auto first = [&](TextRange within) -> std::optional<SearchMatch> {
        auto found = query_.matchesWithin(text, within, 1, deadline);
        if (found.empty()) return std::nullopt;
        return std::move(found.front());
    };
    // The last match between `floor` and `end`, looked for in stretches growing back from `end`,
    // so that a frequent pattern is not listed all over the megabyte.
    const auto last = [&](std::int64_t floor, std::int64_t end) -> std::optional<SearchMatch> {
        // Stretches of 4096, 65536 and 1048576 units back from `end`, clamped to `floor`. Each
        // pass keeps its last match; once a stretch that reaches `floor` finds nothing, there is
        // none.
        for (std::int64_t reach = 4096;; reach *= 16) {
            const std::int64_t start = std::max(floor, end - reach);
            auto found = query_.matchesWithin(text, {start, end - start}, SIZE_MAX, deadline);
            if (!found.empty()) return std::move(found.back());
            if (start == floor) return std::nullopt;
        }
    };
    try {
        if (!backward) {
            const TextRange ahead{from.end(), std::min(quickLookUnits, length - from.end())};
            if (auto match = first(ahead)) return match;
            // If the stretch stopped short of the end, unseen text lies between it and the start,
            // so wrapping could skip a match; the full search decides instead.
            if (ahead.end() < length || !query_.wraps) return std::nullopt;
            return first({0, std::min(quickLookUnits, length)});
        }
        const std::int64_t floor = std::max<std::int64_t>(0, from.location - quickLookUnits);
        if (auto match = last(floor, from.location)) return match;
        // Same rule going backward: wrap only when the stretch reached the start of the text.
        if (floor > 0 || !query_.wraps) return std::nullopt;
        return last(std::max<std::int64_t>(0, length - quickLookUnits), length);
    } catch (const SearchQueryError&) {
        // Too slow to answer at once, or no valid expression: the whole search will tell.
        return std::nullopt;
    }
}

// Picks the match to select from the full list. If the selection is still the previous pick, the
// neighbouring index is taken. Otherwise it is the first match starting at or after the
// selection's end, or going backward the last match ending at or before its start. It wraps when
// the query allows.
std::optional<SearchMatch> DocumentFind::findIn(const Matches& found, bool backward, TextRange selected) {
    if (!found) {
        setMessage(invalidRegularExpression);
        return std::nullopt;
    }
    const std::vector<SearchMatch>& matches = *found;
    showCount(static_cast<std::int64_t>(matches.size()));
    if (matches.empty()) return std::nullopt;

    const auto count = static_cast<std::int64_t>(matches.size());
    std::optional<std::int64_t> taken;
    // Stepping by index keeps empty matches apart: from an empty match at 20, a search by location
    // (start at or after 20) would find the same match again. The bound check covers a list
    // shorter than when the index was taken.
    if (matchIndex_ && lastFindSelection_ && selected == *lastFindSelection_ && static_cast<std::int64_t>(*matchIndex_) < count) {
        // Past either end, `taken` stays empty and wrapping below decides.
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
        // Wrapping takes the last match going backward and the first going forward.
        taken = backward ? count - 1 : 0;
    }

    const SearchMatch match = matches[static_cast<std::size_t>(*taken)];
    matchIndex_ = static_cast<std::size_t>(*taken);
    lastFindSelection_ = match.range;
    // An empty match looks like a plain caret. Remembering its query, version and range lets
    // replaceOne treat that caret as the match.
    if (match.range.length == 0)
        emptyMatch_ = EmptyMatch{query_, text_.version(), match.range};
    else
        emptyMatch_.reset();
    text_.select(match.range);
    // A pick at index 2 in a list of 7 shows "3 of 7".
    setMessage(QStringLiteral("%1 of %2").arg(*taken + 1).arg(count));
    return match;
}

// When the selection is not a match, the next match is found and replaced in the same call.
// done(true) means the request was handled even if nothing changed; done(false) means the text or
// query moved under it.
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
            // A selection of one or more units must equal a match exactly. An empty selection
            // counts only as the empty match that the last find selected for this query and text
            // version.
            if (selected.length >= 1) {
                target = matchAt(selected);
            } else if (emptyMatch_ && emptyMatch_->query == query_ && emptyMatch_->version == text_.version() &&
                       emptyMatch_->range == selected) {
                target = matchAt(selected);
            }
            if (!target) target = findIn(found, false, selected);
            if (!target) {
                if (done) done(true);
                return;
            }
            std::u16string replacementText;
            try {
                // Built against the text before the edit, which target's range refers to.
                replacementText = query_.replacementText(replacement_, *target, text_.snapshot());
            } catch (const SearchQueryError&) {
                setMessage(invalidRegularExpression);
                if (done) done(true);
                return;
            }
            // The edit changes text_.version(), so the following find gathers a new list.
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

// Works on a snapshot in the background. If the text, the query or the replacement changed
// meanwhile, the result is dropped and done(false) is given.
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
                // The text is replaced in one step, and only when something matched, so zero
                // matches leave the document as it was.
                if (result->count > 0) text_.replaceAll(std::move(result->text), QStringLiteral("Replace All"));
                // Keeps a count scheduled earlier from overwriting the "replaced" message.
                cancelCount();
                setMessage(result->count == 1 ? QStringLiteral("1 replaced")
                                              : QStringLiteral("%1 replaced").arg(result->count));
            }
            if (done) done(true);
        });
}

} // namespace quorvel
