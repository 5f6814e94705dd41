// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One state of a document's text: a balanced tree of immutable UTF-16 chunks of a few KB, each
// node knowing its length and its LF count. A copy is O(1) and shares every chunk, so a snapshot
// handed to another thread stays valid and unchanged while the live text moves on, and two states
// of one text compare in time proportional to what changed between them.

#include "core/TextRange.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

class TextSnapshot {
public:
    struct Node;
    using NodePointer = std::shared_ptr<const Node>;

    // The most UTF-16 units one chunk holds.
    static constexpr std::size_t chunkUnits = 4096;

    TextSnapshot() = default;
    explicit TextSnapshot(std::u16string_view text);

    std::int64_t length() const;
    bool empty() const { return length() == 0; }

    // Lines as LineIndex counts them: only LF ends a line, and lines are numbered from 1.
    std::int64_t lineCount() const;
    // The line holding `offset`; offsets before the text give 1, at or past its end the last line.
    std::int64_t line(std::int64_t offset) const;
    // Where line `line` starts; lines before the first give 0, past the last the last line's start.
    std::int64_t lineStart(std::int64_t line) const;

    // The unit at `offset`, which must lie inside the text.
    char16_t at(std::int64_t offset) const;
    // The units of `range`, clamped to the text.
    std::u16string text(TextRange range) const;
    std::u16string text() const { return text({0, length()}); }

    // The chunk holding `offset` (the last one for the text's end) and where it starts.
    struct Chunk {
        std::u16string_view units;
        std::int64_t start = 0;
    };
    Chunk chunkAt(std::int64_t offset) const;

    // The chunks in order, as views that stay valid as long as any snapshot shares them.
    class ChunkIterator;
    class Chunks;
    Chunks chunks() const;

    // The text with `range` (clamped) replaced by `text`, in O(log n + text size).
    TextSnapshot replacing(TextRange range, std::u16string_view text) const;

    // Equal text. Chunks the two share are skipped unread, so comparing a text with an earlier
    // state of itself costs in proportion to the edits between them.
    friend bool sameText(const TextSnapshot& a, const TextSnapshot& b);

    class Builder;
    class ChunkMemory;

private:
    explicit TextSnapshot(NodePointer root) : root_(std::move(root)) {}

    NodePointer root_; // null for the empty text
};

// Walks the chunks left to right. Holds plain pointers into the tree: keep the snapshot it came from.
class TextSnapshot::ChunkIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::u16string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::u16string_view*;
    using reference = std::u16string_view;

    ChunkIterator() = default;
    std::u16string_view operator*() const;
    // Where the current chunk starts in the text.
    std::int64_t start() const { return start_; }
    ChunkIterator& operator++();
    void operator++(int) { ++*this; }
    friend bool operator==(const ChunkIterator& a, const ChunkIterator& b) { return a.leaf_ == b.leaf_; }

private:
    friend class TextSnapshot;
    void descend(const Node* node);

    std::vector<std::pair<const Node*, std::size_t>> path_; // inner nodes and the child taken
    const Node* leaf_ = nullptr;
    std::int64_t start_ = 0;
};

class TextSnapshot::Chunks {
public:
    ChunkIterator begin() const;
    ChunkIterator end() const { return {}; }

private:
    friend class TextSnapshot;
    const Node* root_ = nullptr;
};

// Room for the chunks of a large text built in one go (a file being opened): chunks laid end to
// end in blocks of up to 2 MB, so that the text costs a few hundred allocations and page faults
// rather than one or two per chunk. A block lives as long as any chunk in it. Builders that share
// one must fill it one after another, on one thread at a time.
class TextSnapshot::ChunkMemory {
public:
    // `expectedUnits`, when known, keeps the first block from being larger than the text.
    explicit ChunkMemory(std::size_t expectedUnits = 0);
    ~ChunkMemory();
    ChunkMemory(const ChunkMemory&) = delete;
    ChunkMemory& operator=(const ChunkMemory&) = delete;

    struct Block;

private:
    friend class Builder;
    // Room for one whole chunk.
    char16_t* room();
    // The first `units` of the room were filled: they are a chunk now, kept alive by the block.
    std::shared_ptr<const Block> take(std::size_t units);

    std::shared_ptr<Block> block_;
    std::size_t used_ = 0;
    std::size_t nextBlockUnits_;
};

// Builds a snapshot from text that arrives in order, in O(n): full chunks as it goes, the tree at
// the end. Pieces of another snapshot come in as its own chunks wherever whole chunks fit.
class TextSnapshot::Builder {
public:
    Builder() = default;
    // Its chunks go into `memory`, which must outlive the building (not the text).
    explicit Builder(ChunkMemory& memory) : memory_(&memory) {}
    Builder(Builder&&) noexcept = default;
    Builder& operator=(Builder&&) noexcept = default;

    void append(std::u16string_view text);
    void append(const TextSnapshot& source, TextRange range);
    // Everything `other` gathered, after what this one holds.
    void append(Builder&& other);
    // Ends the current chunk here even if it is not full: the next text starts a chunk of its own.
    void endChunk();

    std::int64_t length() const { return length_; }
    TextSnapshot finish() &&;

private:
    std::vector<NodePointer> leaves_;
    std::u16string pending_;
    ChunkMemory* memory_ = nullptr;
    // With a ChunkMemory the pending chunk is gathered in place, in its room.
    char16_t* room_ = nullptr;
    std::size_t roomUsed_ = 0;
    std::int64_t length_ = 0;
};

} // namespace quorvel
