// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/DocumentFind.h"

#include "Eventually.h"
#include "SnapshotDocumentText.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::eventually;
using quorvel::test::settle;
using quorvel::test::SnapshotDocumentText;

namespace {

// A find part over a plain text, told of every edit as the document tells it.
struct FindOver {
    SnapshotDocumentText text;
    DocumentFind find{text};

    explicit FindOver(std::u16string initial) : text(std::move(initial)) {
        text.edited = [this] { find.textEdited(); };
    }
    void search(std::u16string pattern, bool isRegex = false, bool wraps = true) {
        SearchQuery query;
        query.pattern = std::move(pattern);
        query.isRegex = isRegex;
        query.wraps = wraps;
        find.setQuery(query);
    }
};

bool findNow(DocumentFind& find, bool backward) {
    return settle([&](auto done) { find.find(backward, std::move(done)); });
}
bool replaceOneNow(DocumentFind& find) {
    return settle([&](auto done) { find.replaceOne(std::move(done)); });
}
bool replaceAllNow(DocumentFind& find) {
    return settle([&](auto done) { find.replaceAll(std::move(done)); });
}

} // namespace

TEST(DocumentFind, FindWalksMatchesAndStopsWithoutWrap) {
    FindOver f(u"cat cat cat");
    f.search(u"cat", false, false);
    ASSERT_TRUE(findNow(f.find, false));
    EXPECT_EQ(f.find.message(), "1 of 3");
    findNow(f.find, false);
    findNow(f.find, false);
    EXPECT_EQ(f.text.selectedRange(), (TextRange{8, 3}));
    findNow(f.find, false);
    EXPECT_EQ(f.find.message(), "No later match");
    EXPECT_EQ(f.text.selectedRange(), (TextRange{8, 3}));
    findNow(f.find, true);
    EXPECT_EQ(f.find.message(), "2 of 3");

    f.search(u"(", true, false);
    findNow(f.find, false);
    EXPECT_EQ(f.find.message(), "Invalid regular expression");
    EXPECT_EQ(f.text.selectedRange(), (TextRange{4, 3}));
}

TEST(DocumentFind, TheWholeTextsMatchesDecideWhereFindGoes) {
    // A look from the caret finds "aa" at 1; the text's own matches hold only the one at 0.
    FindOver overlapping(u"aaa");
    overlapping.search(u"aa");
    overlapping.text.select({1, 0});
    ASSERT_TRUE(findNow(overlapping.find, false));
    EXPECT_EQ(overlapping.text.selectedRange(), (TextRange{0, 2}));
    EXPECT_EQ(overlapping.find.message(), "1 of 1");

    // Presses that come faster than the list (the filler keeps it busy for a while): each goes one
    // match on from where the last one showed, the earlier ones give way.
    FindOver quick(u"cat cat cat" + std::u16string(8'000'000, u'.'));
    quick.search(u"cat");
    quick.text.select({0, 0});
    std::optional<bool> first, second;
    quick.find.find(false, [&](bool applied) { first = applied; });
    QCoreApplication::processEvents();
    EXPECT_EQ(quick.text.selectedRange(), (TextRange{0, 3}));
    quick.find.find(false, [&](bool applied) { second = applied; });
    ASSERT_TRUE(eventually([&] { return first && second; }));
    EXPECT_TRUE(*second);
    EXPECT_EQ(quick.text.selectedRange(), (TextRange{4, 3}));
    EXPECT_EQ(quick.find.message(), "2 of 3");

    // Backward from the end, the look behind the caret wraps to the last match.
    quick.text.select({0, 0});
    ASSERT_TRUE(findNow(quick.find, true));
    EXPECT_EQ(quick.text.selectedRange(), (TextRange{8, 3}));
    EXPECT_EQ(quick.find.message(), "3 of 3");
}

TEST(DocumentFind, ReplaceOneFromACaretReplacesTheNextMatchAndSelectsTheFollowing) {
    FindOver f(u"x foo foo");
    f.search(u"foo");
    f.find.setReplacement(u"bar");
    f.text.select({0, 0});
    EXPECT_TRUE(replaceOneNow(f.find));
    EXPECT_EQ(f.text.text(), u"x bar foo");
    EXPECT_EQ(f.text.selectedRange(), (TextRange{6, 3}));
    EXPECT_EQ(f.text.actions, QStringList{"Replace"});
}

TEST(DocumentFind, ReplaceOneWithTheFindBarClosedNeverSkipsAMatch) {
    // A replacement as long as the match leaves the selection where find last put it.
    FindOver f(u"foo foo foo");
    f.search(u"foo");
    f.find.setReplacement(u"bar");
    f.text.select({0, 0});
    replaceOneNow(f.find);
    EXPECT_EQ(f.text.selectedRange(), (TextRange{4, 3}));
    replaceOneNow(f.find);
    EXPECT_EQ(f.text.text(), u"bar bar foo");
    EXPECT_EQ(f.text.selectedRange(), (TextRange{8, 3}));
}

TEST(DocumentFind, EmptyRegexMatchIsFoundAndReplacedInPlace) {
    FindOver f(u"ab");
    f.search(u"^", true);
    f.find.setReplacement(u"> ");
    f.text.select({1, 0});
    ASSERT_TRUE(findNow(f.find, false));
    EXPECT_EQ(f.text.selectedRange(), (TextRange{0, 0}));
    replaceOneNow(f.find);
    EXPECT_EQ(f.text.text(), u"> ab");
}

TEST(DocumentFind, ReplaceAllIsOneEditAndReportsZero) {
    FindOver f(u"a-a-a");
    f.search(u"a");
    f.find.setReplacement(u"bb");
    EXPECT_TRUE(replaceAllNow(f.find));
    EXPECT_EQ(f.text.text(), u"bb-bb-bb");
    EXPECT_EQ(f.find.message(), "3 replaced");
    EXPECT_EQ(f.text.actions, QStringList{"Replace All"});

    f.search(u"zzz");
    replaceAllNow(f.find);
    EXPECT_EQ(f.find.message(), "0 replaced");
    EXPECT_EQ(f.text.actions, QStringList{"Replace All"});

    // Line breaks of a replacement arrive as LF, as in any edit.
    f.search(u"-");
    f.find.setReplacement(u"\r\n");
    replaceAllNow(f.find);
    EXPECT_EQ(f.text.text(), u"bb\nbb\nbb");
}

TEST(DocumentFind, ASearchWhoseTextMovedMeanwhileChangesNothing) {
    // The user types while each search runs: its result belongs to the old text and is dropped.
    struct Case {
        const char* name;
        std::function<void(DocumentFind&, DocumentFind::Done)> start;
    };
    const Case cases[] = {
        {"find", [](DocumentFind& find, auto done) { find.find(false, std::move(done)); }},
        {"replace one", [](DocumentFind& find, auto done) { find.replaceOne(std::move(done)); }},
        {"replace all", [](DocumentFind& find, auto done) { find.replaceAll(std::move(done)); }},
    };
    for (const Case& c : cases) {
        FindOver f(u"foo foo");
        f.search(u"foo");
        f.find.setReplacement(u"bar");
        f.text.select({7, 0});
        std::optional<bool> applied;
        c.start(f.find, [&](bool result) { applied = result; });
        f.text.type(u"!");
        ASSERT_TRUE(eventually([&] { return applied.has_value(); })) << c.name;
        EXPECT_FALSE(*applied) << c.name;
        EXPECT_EQ(f.text.text(), u"foo foo!") << c.name;
        EXPECT_EQ(f.text.selectedRange(), (TextRange{8, 0})) << c.name;
        EXPECT_TRUE(f.text.actions.isEmpty()) << c.name;
    }
}

TEST(DocumentFind, ACatastrophicPatternEndsWithinTheBudgetAndTheTextStaysEditable) {
    // Thousands of ways to split each run of "a" at every start position: hours without a budget.
    FindOver f(std::u16string(2000, u'a'));
    f.search(u"a{0,3000}a{0,3000}b", true);
    std::optional<bool> applied;
    const auto started = std::chrono::steady_clock::now();
    f.find.find(false, [&](bool result) { applied = result; });
    // The search runs elsewhere: typing here goes on meanwhile (and makes the result stale).
    f.text.select({0, 0});
    f.text.type(u"b");
    EXPECT_EQ(f.text.text().substr(0, 2), u"ba");
    EXPECT_TRUE(QTest::qWaitFor([&] { return applied.has_value(); }, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, DocumentFind::searchBudget + std::chrono::seconds(10));

    // Undisturbed, it reports the expression as invalid once the budget is spent.
    f.text.select({0, 1});
    f.text.type(u"");
    applied.reset();
    f.find.find(false, [&](bool result) { applied = result; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return applied.has_value(); }, 30000));
    EXPECT_TRUE(*applied);
    EXPECT_EQ(f.find.message(), "Invalid regular expression");
}
