// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/LineIndex.h"
#include "core/TextStorage.h"

#include "ChunkedText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace quorvel;

namespace {

// Each view points into the snapshot's own chunk storage; the callers here use only the views'
// sizes and addresses.
std::vector<std::u16string_view> chunksOf(const TextSnapshot& text) {
    std::vector<std::u16string_view> chunks;
    for (std::u16string_view chunk : text.chunks()) chunks.push_back(chunk);
    return chunks;
}

// Everything a snapshot answers, held against the plain string it should equal.
void expectSameAs(const TextSnapshot& text, const std::u16string& model, std::mt19937& random) {
    // The length is checked first, so a wrong length stops the check before the slower comparisons
    // below run.
    ASSERT_EQ(text.length(), static_cast<std::int64_t>(model.size()));
    ASSERT_EQ(text.text(), model);
    std::u16string joined;
    std::int64_t start = 0;
    const auto all = text.chunks();
    // Each chunk must begin where the last one ended, must not be empty and must not exceed
    // chunkUnits, and the chunks joined must give the model exactly.
    for (auto it = all.begin(); it != all.end(); ++it) {
        ASSERT_EQ(it.start(), start);
        ASSERT_FALSE((*it).empty());
        ASSERT_LE((*it).size(), TextSnapshot::chunkUnits);
        joined.append(*it);
        start += static_cast<std::int64_t>((*it).size());
    }
    ASSERT_EQ(joined, model);

    // LineIndex built from the plain string is the reference for every line answer.
    const LineIndex lines(model);
    const auto& starts = lines.starts();
    ASSERT_EQ(text.lineCount(), static_cast<std::int64_t>(starts.size()));
    const auto size = static_cast<std::int64_t>(model.size());
    // Offsets before the start and past the end are included, so the snapshot must clamp offsets
    // the same way LineIndex does.
    for (std::int64_t offset : {std::int64_t{-3}, std::int64_t{0}, size - 1, size, size + 7}) {
        ASSERT_EQ(text.line(offset), lines.line(offset)) << "offset " << offset;
    }
    for (int k = 0; k < 20; ++k) {
        // The range is [0, size], both ends included, because the end of the text is a valid
        // position.
        const auto offset = static_cast<std::int64_t>(random() % (model.size() + 1));
        ASSERT_EQ(text.line(offset), lines.line(offset)) << "offset " << offset;
        // Line numbers are 1-based: the pick lies in [1, starts.size()], and line n starts at
        // starts[n - 1].
        const auto line = static_cast<std::int64_t>(1 + random() % starts.size());
        ASSERT_EQ(text.lineStart(line), starts[static_cast<std::size_t>(line - 1)]) << "line " << line;
        if (offset < size) {
            ASSERT_EQ(text.at(offset), model[static_cast<std::size_t>(offset)]);
        }
        // Lengths up to 8999 often run past the end; substr stops at the end of the model, so
        // text(range) must clamp the same way.
        const auto length = static_cast<std::int64_t>(random() % 9000);
        ASSERT_EQ(text.text({offset, length}), model.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
    }
    ASSERT_EQ(text.lineStart(0), 0);
    ASSERT_EQ(text.lineStart(text.lineCount() + 5), starts.back());
}

// Builds random text from fixed pieces that cover single and double breaks, a break inside a
// piece, a surrogate pair, a tab, an accented letter and Hebrew letters.
class TextGenerator {
public:
    explicit TextGenerator(unsigned seed) : random(seed) {}

    // The result has `pieces` picks, so its length in units varies with the pieces drawn.
    std::u16string next(std::size_t pieces) {
        static const std::u16string_view options[] = {u"a", u"bc", u"\n", u"\n\n", u"line of text ", u"\U0001F600",
                                                      u"\u00e9", u"\t", u"x\ny", u"\u05d0\u05d1"};
        std::u16string text;
        for (std::size_t i = 0; i < pieces; ++i) text += options[random() % std::size(options)];
        return text;
    }

    // The field is public so that tests draw edit positions from the same seeded stream, which
    // keeps a whole run reproducible.
    std::mt19937 random;
};

} // namespace

// Random edits of every size at every kind of place, against a plain string doing the same:
// the text, its lines and chunks after each edit; snapshots taken on the way unchanged at the end;
// and the saved-state comparison true exactly when the text is back to the saved one.
TEST(TextStorage, RandomEditsMatchAPlainString) {
    TextGenerator generate(20240611);
    std::mt19937& random = generate.random;
    for (int round = 0; round < 24; ++round) {
        // Rounds cycle through an empty text, 30 pieces, and 8000 pieces twice; the 8000-piece
        // texts span many chunks.
        const std::size_t initialPieces = round % 4 == 0 ? 0 : round % 4 == 1 ? 30 : 8000;
        std::u16string model = generate.next(initialPieces);
        TextStorage storage{TextSnapshot(model)};
        std::vector<std::pair<TextSnapshot, std::u16string>> kept;
        for (int step = 0; step < 60; ++step) {
            const auto size = static_cast<std::int64_t>(model.size());
            std::int64_t location = 0;
            switch (random() % 4) {
            case 0: location = 0; break;
            case 1: location = size; break;
            // Near a chunk border, where edits split and join chunks.
            case 2: location = std::min<std::int64_t>(size, static_cast<std::int64_t>(TextSnapshot::chunkUnits) * (random() % 4) + random() % 5 - 2); break;
            // The default case spreads the location evenly over [0, size].
            default: location = static_cast<std::int64_t>(random() % (model.size() + 1));
            }
            // Case 2 can produce -2 (k = 0, offset -2), which is raised to 0 here.
            location = std::max<std::int64_t>(location, 0);
            const std::int64_t room = size - location;
            // One third of edits are pure insertions, and one in eight of the rest delete
            // everything after the location; otherwise the length is at most 50 units and never
            // exceeds room.
            const std::int64_t length = random() % 3 == 0 ? 0 : random() % 8 == 0 ? room : static_cast<std::int64_t>(random() % (std::min<std::int64_t>(room, 50) + 1));
            // One replacement in ten is 3000 pieces, large enough to cross chunk borders; the rest
            // have 0 to 3 pieces, so plain deletions occur too.
            const std::u16string replacement = generate.next(random() % 10 == 0 ? 3000 : random() % 4);

            const TextSnapshot before = storage.snapshot();
            const std::u16string modelBefore = model;
            storage.replace({location, length}, replacement);
            model.replace(static_cast<std::size_t>(location), static_cast<std::size_t>(length), replacement);
            ASSERT_NO_FATAL_FAILURE(expectSameAs(storage.snapshot(), model, random)) << "round " << round << " step " << step;
            // An edit that leaves the text unchanged, such as an empty replacement over an empty
            // range, must compare equal to the snapshot taken before it.
            ASSERT_EQ(sameText(storage.snapshot(), before), model == modelBefore);

            if (random() % 5 == 0) {
                // Undone by hand: the text is back, its chunks are new, and the saved state is clean again.
                storage.replace({location, static_cast<std::int64_t>(replacement.size())}, modelBefore.substr(static_cast<std::size_t>(location), static_cast<std::size_t>(length)));
                model = modelBefore;
                ASSERT_TRUE(sameText(storage.snapshot(), before)) << "round " << round << " step " << step;
            }
            // Snapshots are kept along the way so the loop below can check that later edits did
            // not change them.
            if (random() % 6 == 0) kept.emplace_back(storage.snapshot(), model);
        }
        for (const auto& [snapshot, text] : kept) {
            ASSERT_EQ(snapshot.text(), text);
            ASSERT_EQ(sameText(snapshot, storage.snapshot()), text == model);
        }
        // No slivers pile up: at most one chunk (the end of the text it was built from) is small.
        const auto chunks = chunksOf(storage.snapshot());
        // After many edits, at most one chunk may be smaller than a quarter of chunkUnits.
        EXPECT_LE(std::count_if(chunks.begin(), chunks.end(), [](auto c) { return c.size() < TextSnapshot::chunkUnits / 4; }), 1);
    }
}

// Starts are clamped to [0, length] and lengths to [0, length − start]. For example, {-5, 2}
// becomes start 0, length 2, which replaces "ab", and {2, -3} inserts at 2.
TEST(TextStorage, RangesAreClampedToTheText) {
    struct Case { TextRange range; std::u16string result; };
    const Case cases[] = {
        {{-5, 2}, u"#cdef"}, {{4, 100}, u"abcd#"}, {{9, 1}, u"abcdef#"}, {{2, -3}, u"ab#cdef"}, {{-1, 100}, u"#"},
    };
    for (const auto& c : cases) {
        TextStorage storage{TextSnapshot(u"abcdef")};
        storage.replace(c.range, u"#");
        EXPECT_EQ(storage.snapshot().text(), c.result);
    }
    const TextSnapshot text(u"abc");
    EXPECT_EQ(text.text({-2, 3}), u"abc");
    EXPECT_EQ(text.text({2, 100}), u"c");
    EXPECT_EQ(TextSnapshot().line(4), 1);
    EXPECT_EQ(TextSnapshot().lineStart(2), 0);
    EXPECT_EQ(TextSnapshot().chunkAt(0).units, u"");
}

// An edit copies the chunk it falls in, not the text: every other chunk stays shared with the
// snapshot before it, which is what makes snapshots cheap and the saved-state comparison fast.
TEST(TextStorage, EditsAndBuildersShareUntouchedChunks) {
    TextGenerator generate(5);
    // A text of 60000 pieces gives the more than 40 chunks that the sharing check needs.
    const std::u16string model = generate.next(60000);
    TextStorage storage{TextSnapshot(model)};
    const TextSnapshot saved = storage.snapshot();
    // Chunk data addresses identify shared storage, and only pointer identity is compared.
    std::set<const char16_t*> before;
    for (auto chunk : chunksOf(saved)) before.insert(chunk.data());
    ASSERT_GT(before.size(), 40u);

    const auto middle = static_cast<std::int64_t>(model.size() / 2);
    for (const std::u16string& text : {std::u16string(u"x"), std::u16string(5000, u'y')}) {
        // Each edit starts again from saved's chunks, so the count of new chunks measures that
        // edit alone.
        storage.setText(saved);
        storage.replace({middle, 3}, text);
        std::size_t fresh = 0;
        // A chunk counts as fresh when its address does not appear among saved's chunks; at most 4
        // are allowed, even for the 5000-unit replacement.
        for (auto chunk : chunksOf(storage.snapshot())) fresh += before.count(chunk.data()) == 0;
        EXPECT_LE(fresh, 4u) << text.size();
    }

    // Rebuilt from pieces of the saved text, whole chunks come over as they are.
    TextSnapshot::Builder builder;
    builder.append(saved, {0, middle});
    builder.append(u"inserted");
    builder.append(saved, {middle, saved.length() - middle});
    // finish is called on an rvalue, so the builder is consumed.
    const TextSnapshot rebuilt = std::move(builder).finish();
    EXPECT_EQ(rebuilt.text(), model.substr(0, static_cast<std::size_t>(middle)) + u"inserted" + model.substr(static_cast<std::size_t>(middle)));
    std::size_t shared = 0;
    for (auto chunk : chunksOf(rebuilt)) shared += before.count(chunk.data());
    // All but at most 3 of saved's chunks must reappear in the rebuilt snapshot.
    EXPECT_GE(shared + 3, before.size());
}

TEST(TextStorage, SameTextComparesTextNotChunks) {
    TextGenerator generate(9);
    const std::u16string model = generate.next(20000);
    const TextSnapshot whole(model);
    // The same text cut into chunks of other sizes.
    std::mt19937 random(3);
    // test::cutUp splits the same text at different places, so the comparison must not depend on
    // chunk borders.
    const TextSnapshot cut = test::cutUp(model, random, 3000);
    EXPECT_TRUE(sameText(whole, cut));
    EXPECT_TRUE(sameText(cut, whole));
    for (std::size_t at : {std::size_t{0}, model.size() / 3, model.size() - 1}) {
        std::u16string other = model;
        // Each probe changes one unit to a different value: 'q', or 'r' when the unit is already
        // 'q'. Probes are at the start, a third of the way in and the last unit.
        other[at] = other[at] == u'q' ? u'r' : u'q';
        EXPECT_FALSE(sameText(cut, TextSnapshot(other))) << at;
        EXPECT_FALSE(sameText(whole.replacing({static_cast<std::int64_t>(at), 1}, other.substr(at, 1)), whole)) << at;
    }
    // An insertion changes the length, so the texts differ even though every original unit
    // remains.
    EXPECT_FALSE(sameText(whole, whole.replacing({0, 0}, u"x")));
    // A default snapshot and one built from an empty string hold the same text.
    EXPECT_TRUE(sameText(TextSnapshot(), TextSnapshot(u"")));
}

// Snapshots are read on other threads while the live text is edited: each reader sees its own
// snapshot's text throughout.
TEST(TextStorage, SnapshotsStayIntactForOtherThreads) {
    TextGenerator generate(11);
    std::u16string model = generate.next(20000);
    TextStorage storage{TextSnapshot(model)};
    // The flag is atomic because reader threads write it while the main thread runs.
    std::atomic<bool> mismatch = false;
    std::vector<std::jthread> readers;
    for (int r = 0; r < 4; ++r) {
        // Each reader takes the snapshot and the model by value, so it owns its copies while the
        // main thread keeps editing; later readers get texts that already carry earlier edits.
        readers.emplace_back([snapshot = storage.snapshot(), expected = model, &mismatch] {
            for (int pass = 0; pass < 20; ++pass) {
                std::u16string joined;
                for (auto chunk : snapshot.chunks()) joined.append(chunk);
                // Asking for the line at the end offset checks the snapshot's line data against
                // its text.
                if (joined != expected || snapshot.line(snapshot.length()) != LineIndex(expected).line(snapshot.length()))
                    mismatch = true;
            }
        });
        for (int edit = 0; edit < 300; ++edit) {
            const auto at = static_cast<std::int64_t>(generate.random() % (model.size() + 1));
            // The length shrinks near the end, so the range never runs past the text; at may equal
            // the size, which makes the edit an append.
            const std::int64_t length = std::min<std::int64_t>(5, static_cast<std::int64_t>(model.size()) - at);
            // Each replacement inserts a break, so the line data changes as well as the text.
            storage.replace({at, length}, u"\n#");
            model.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(length), u"\n#");
        }
    }
    // Clearing the jthreads joins them, so every reader has finished before mismatch is read.
    readers.clear();
    EXPECT_FALSE(mismatch);
    EXPECT_EQ(storage.snapshot().text(), model);
}
