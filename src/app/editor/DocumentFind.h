// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Find and replace in one document: the query and replacement, the find bar's shown state and
// message, the match count a moment after the last change, and find next or previous, replace one
// and replace all. Every search runs over a snapshot of the text in the background within a time
// budget, and its result is applied only if neither the text nor the query moved meanwhile.

#include "app/editor/DocumentText.h"
#include "core/SearchQuery.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

class DocumentFind : public QObject {
    Q_OBJECT
public:
    static constexpr int countDelayMs = 125;
    // The longest one search, count or replace may take; past it the search ends as an invalid
    // regular expression, so no pattern can keep a core busy for hours.
    static constexpr std::chrono::milliseconds searchBudget{5000};
    // Find next first looks this far from the selection on the main thread, and for no longer than
    // this, so that a match nearby is selected at once while the whole text's list, which the
    // message's "n of m" needs, is gathered in the background.
    static constexpr std::int64_t quickLookUnits = std::int64_t{1} << 20;
    static constexpr std::chrono::milliseconds quickLookBudget{20};

    explicit DocumentFind(DocumentText& text);

    bool shows() const { return shows_; }
    // Goes up each time the find bar is asked to take the keyboard focus.
    int focusRequests() const { return focusRequests_; }
    const SearchQuery& query() const { return query_; }
    const std::u16string& replacement() const { return replacement_; }
    const QString& message() const { return message_; }

    void setQuery(const SearchQuery& query);
    void setReplacement(const std::u16string& replacement);

    // Shows the find bar, asks it to take the focus and counts the matches.
    void open();
    void close();
    // Counts the matches after a short delay (again), clearing the message of an empty query.
    void scheduleCount();
    // The text was edited: positions found earlier describe the old text.
    void textEdited();

    // When the text or the query moved before a search's result arrived, nothing is applied and
    // `done` hears false; otherwise it hears true once the message tells the outcome. A part that
    // goes away first never calls it.
    using Done = std::function<void(bool applied)>;
    void find(bool backward, Done done = {});
    void replaceOne(Done done = {});
    void replaceAll(Done done = {});

signals:
    void showsChanged();
    void focusRequested();
    void queryChanged();
    void replacementChanged();
    void messageChanged();

private:
    void setMessage(const QString& message);
    void showCount(std::int64_t count);
    void cancelCount();
    void startCount();
    // The matches of the query in the current text, from the last search when it still holds,
    // else searched in the background: `then` gets them (none when the search failed) unless the
    // text or the query moved meanwhile, when `stale` runs instead.
    // Whether `matches_` holds the matches of the current text and query.
    bool listed() const;
    // Callers waiting for the same text and query share one search.
    using Matches = std::optional<std::vector<SearchMatch>>;
    void withMatches(std::function<void(const Matches&)> then, std::function<void()> stale);
    // Moves the selection to the next or previous of `found` (the matches of the current text)
    // after or before `from`.
    std::optional<SearchMatch> findIn(const Matches& found, bool backward, TextRange from);
    // The next or previous match near `from`, from a bounded search of the current text.
    std::optional<SearchMatch> quickLook(bool backward, TextRange from) const;

    DocumentText& text_;
    bool shows_ = false;
    int focusRequests_ = 0;
    SearchQuery query_;
    std::u16string replacement_;
    QString message_;

    QTimer countTimer_;
    std::uint64_t countGeneration_ = 0;

    struct Gathering {
        qint64 version;
        SearchQuery query;
        std::vector<std::pair<std::function<void(const Matches&)>, std::function<void()>>> waiting;
    };
    std::shared_ptr<Gathering> gathering_;
    // Goes up with every find: an earlier one still waiting for its list gives way.
    std::uint64_t findGeneration_ = 0;

    // The last search's matches, none when it failed.
    Matches matches_;
    // The text version and query `matches_` were found for, while they are complete.
    std::optional<std::pair<qint64, SearchQuery>> matchesFor_;
    std::optional<std::size_t> matchIndex_;
    struct EmptyMatch {
        SearchQuery query;
        qint64 version;
        TextRange range;
    };
    std::optional<EmptyMatch> emptyMatch_;
    std::optional<TextRange> lastFindSelection_;
};

} // namespace quorvel
