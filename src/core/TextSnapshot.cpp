// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextSnapshot.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

// LF counts are kept per block of a chunk too, so that a lookup scans one block, not the chunk.
constexpr std::size_t blockUnits = 256;
constexpr std::size_t blocksPerChunk = TextSnapshot::chunkUnits / blockUnits;
// Chunk memory comes in blocks of one large page at most.
constexpr std::size_t largePage = std::size_t{1} << 21;
constexpr std::size_t largestBlockUnits = largePage / sizeof(char16_t);

} // namespace

// A chunk (height 0) holds units; an inner node holds children of one height, one less than its
// own, each with its length and LF count beside it so that a lookup reads one array per level.
// Nodes never change once built; edits build new ones along one path and share the rest.
struct TextSnapshot::Node {
    struct Child {
        NodePointer node;
        std::int64_t length = 0;
        std::int64_t lineFeeds = 0;
    };

    std::int64_t length = 0;
    std::int64_t lineFeeds = 0;
    std::uint32_t height = 0;
    // A chunk's units: in `owned`, or in a block of chunk memory that `block` keeps alive.
    std::u16string_view units;
    std::u16string owned;
    std::shared_ptr<const ChunkMemory::Block> block;
    std::array<std::uint16_t, blocksPerChunk> blockLineFeeds{};
    std::vector<Child> children;
};

struct TextSnapshot::ChunkMemory::Block {
    explicit Block(std::size_t units) : units(allocate(units)), capacity(units) {}
    ~Block() { ::operator delete(units, alignmentFor(capacity)); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // A block of a large page's size is aligned like one, so that a system backing memory with
    // large pages can do so here.
    static std::align_val_t alignmentFor(std::size_t units) {
        return std::align_val_t{units * sizeof(char16_t) >= largePage ? largePage : alignof(std::max_align_t)};
    }
    static char16_t* allocate(std::size_t units) {
        return static_cast<char16_t*>(::operator new(units * sizeof(char16_t), alignmentFor(units)));
    }

    char16_t* const units;
    const std::size_t capacity;
};

namespace {

using Node = TextSnapshot::Node;
using NodePointer = TextSnapshot::NodePointer;
using Child = Node::Child;
using Children = std::vector<Child>;

// A chunk below this size is merged with a neighbour when an edit touches it, so that edits
// cannot leave a trail of slivers behind.
constexpr std::int64_t minimumChunk = TextSnapshot::chunkUnits / 4;
constexpr std::size_t maximumChildren = 16;
// At most half the maximum, so that an overfull node splits into two that are both in range.
constexpr std::size_t minimumChildren = 4;

std::int64_t countLineFeeds(const char16_t* p, std::size_t n) {
    std::int64_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each lane counts its matches (a compare gives -1 per match), added up once per stretch short
    // enough that no lane overflows.
    const __m128i lf = _mm_set1_epi16(u'\n');
    while (n - i >= 8) {
        const std::size_t end = i + std::min<std::size_t>((n - i) / 8, 4096) * 8;
        __m128i lanes = _mm_setzero_si128();
        for (; i < end; i += 8)
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf));
        __m128i sums = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
        count += _mm_cvtsi128_si32(sums);
    }
#endif
    for (; i < n; ++i) count += p[i] == u'\n';
    return count;
}

void countChunk(Node& node) {
    const std::u16string_view units = node.units;
    node.length = static_cast<std::int64_t>(units.size());
    for (std::size_t block = 0; block * blockUnits < units.size(); ++block) {
        const std::size_t start = block * blockUnits;
        const auto count = countLineFeeds(units.data() + start, std::min(blockUnits, units.size() - start));
        node.blockLineFeeds[block] = static_cast<std::uint16_t>(count);
        node.lineFeeds += count;
    }
}

NodePointer makeChunk(std::u16string units) {
    auto node = std::make_shared<Node>();
    node->owned = std::move(units);
    node->units = node->owned;
    countChunk(*node);
    return node;
}

NodePointer makeChunk(std::u16string_view units, std::shared_ptr<const TextSnapshot::ChunkMemory::Block> block) {
    auto node = std::make_shared<Node>();
    node->units = units;
    node->block = std::move(block);
    countChunk(*node);
    return node;
}

Child childOf(NodePointer node) {
    const std::int64_t length = node->length, lineFeeds = node->lineFeeds;
    return {std::move(node), length, lineFeeds};
}

NodePointer makeInner(Children children) {
    auto node = std::make_shared<Node>();
    node->height = children.front().node->height + 1;
    for (const auto& child : children) {
        node->length += child.length;
        node->lineFeeds += child.lineFeeds;
    }
    node->children = std::move(children);
    return node;
}

bool isFullEnough(const Node& node) {
    return node.height == 0 ? node.length >= minimumChunk : node.children.size() >= minimumChildren;
}

// Children of one height under one node, or under two when they are too many for one.
NodePointer mergeChildren(Children children) {
    if (children.size() <= maximumChildren) return makeInner(std::move(children));
    const auto half = static_cast<std::ptrdiff_t>(children.size() / 2);
    Children right(std::make_move_iterator(children.begin() + half), std::make_move_iterator(children.end()));
    children.erase(children.begin() + half, children.end());
    return makeInner({childOf(makeInner(std::move(children))), childOf(makeInner(std::move(right)))});
}

Children joined(Children a, const Children& b, std::size_t from = 0) {
    a.insert(a.end(), b.begin() + static_cast<std::ptrdiff_t>(from), b.end());
    return a;
}

NodePointer mergeChunks(const NodePointer& a, const NodePointer& b) {
    if (isFullEnough(*a) && isFullEnough(*b)) return makeInner({childOf(a), childOf(b)});
    std::u16string units;
    units.reserve(a->units.size() + b->units.size());
    units.append(a->units).append(b->units);
    if (units.size() <= TextSnapshot::chunkUnits) return makeChunk(std::move(units));
    const std::size_t half = units.size() / 2;
    return makeInner({childOf(makeChunk(units.substr(0, half))), childOf(makeChunk(units.substr(half)))});
}

// a's text then b's, sharing both trees but for the seam where they meet: O(height difference).
NodePointer concat(const NodePointer& a, const NodePointer& b) {
    if (!a) return b;
    if (!b) return a;
    const std::uint32_t ha = a->height, hb = b->height;
    if (ha < hb) {
        const auto& kids = b->children;
        if (ha + 1 == hb && isFullEnough(*a)) return mergeChildren(joined({childOf(a)}, kids));
        NodePointer front = concat(a, kids.front().node);
        if (front->height + 1 == hb) return mergeChildren(joined({childOf(std::move(front))}, kids, 1));
        return mergeChildren(joined(front->children, kids, 1));
    }
    if (ha > hb) {
        const auto& kids = a->children;
        if (hb + 1 == ha && isFullEnough(*b)) return mergeChildren(joined(kids, {childOf(b)}));
        NodePointer back = concat(kids.back().node, b);
        Children front(kids.begin(), kids.end() - 1);
        if (back->height + 1 == ha) return mergeChildren(joined(std::move(front), {childOf(std::move(back))}));
        return mergeChildren(joined(std::move(front), back->children));
    }
    if (isFullEnough(*a) && isFullEnough(*b)) return makeInner({childOf(a), childOf(b)});
    if (ha == 0) return mergeChunks(a, b);
    return mergeChildren(joined(a->children, b->children));
}

// The tree over chunks of one height: full levels, every node but the root within the limits.
NodePointer buildTree(std::vector<NodePointer> chunks) {
    if (chunks.empty()) return nullptr;
    Children level;
    level.reserve(chunks.size());
    for (auto& chunk : chunks) level.push_back(childOf(std::move(chunk)));
    while (level.size() > 1) {
        const std::size_t groups = (level.size() + maximumChildren - 1) / maximumChildren;
        Children parents;
        parents.reserve(groups);
        std::size_t at = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t size = level.size() / groups + (g < level.size() % groups ? 1 : 0);
            parents.push_back(childOf(makeInner({std::make_move_iterator(level.begin() + static_cast<std::ptrdiff_t>(at)),
                                                 std::make_move_iterator(level.begin() + static_cast<std::ptrdiff_t>(at + size))})));
            at += size;
        }
        level = std::move(parents);
    }
    return std::move(level.front().node);
}

// The text of [start, end) of `node`, sharing every whole subtree in it.
NodePointer slice(const NodePointer& node, std::int64_t start, std::int64_t end) {
    if (start >= end) return nullptr;
    if (start == 0 && end == node->length) return node;
    if (node->height == 0)
        return makeChunk(std::u16string(node->units.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
    NodePointer first, last;
    Children whole;
    std::int64_t offset = 0;
    for (const auto& child : node->children) {
        const std::int64_t childEnd = offset + child.length;
        if (childEnd > start && offset < end) {
            if (start <= offset && childEnd <= end) {
                whole.push_back(child);
            } else if (offset < start) {
                first = slice(child.node, start - offset, std::min(end, childEnd) - offset);
            } else {
                last = slice(child.node, 0, end - offset);
            }
        }
        offset = childEnd;
        if (offset >= end) break;
    }
    NodePointer middle;
    if (whole.size() == 1) middle = std::move(whole.front().node);
    else if (!whole.empty()) middle = makeInner(std::move(whole));
    return concat(concat(first, middle), last);
}

// The edit done inside the one chunk that holds it, copying only that chunk and the path above
// it; null when it does not fit there (the caller then splits and joins instead).
NodePointer replaceInChunk(const Node& node, std::int64_t start, std::int64_t end, std::u16string_view text,
                           bool isRoot) {
    if (node.height == 0) {
        const std::int64_t newLength = node.length - (end - start) + static_cast<std::int64_t>(text.size());
        if (newLength == 0 || newLength > static_cast<std::int64_t>(TextSnapshot::chunkUnits) ||
            (newLength < minimumChunk && !isRoot))
            return nullptr;
        std::u16string units;
        units.reserve(static_cast<std::size_t>(newLength));
        units.append(node.units, 0, static_cast<std::size_t>(start))
            .append(text)
            .append(node.units, static_cast<std::size_t>(end));
        return makeChunk(std::move(units));
    }
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const Child& child = node.children[i];
        if (start >= offset && end <= offset + child.length) {
            NodePointer replaced = replaceInChunk(*child.node, start - offset, end - offset, text, false);
            if (!replaced) return nullptr;
            Children children = node.children;
            children[i] = childOf(std::move(replaced));
            return makeInner(std::move(children));
        }
        offset += child.length;
    }
    return nullptr;
}

void appendUnits(const Node& node, std::int64_t start, std::int64_t end, std::u16string& out) {
    if (node.height == 0) {
        out.append(node.units, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        return;
    }
    std::int64_t offset = 0;
    for (const auto& child : node.children) {
        const std::int64_t childEnd = offset + child.length;
        if (childEnd > start && offset < end)
            appendUnits(*child.node, std::max(start, offset) - offset, std::min(end, childEnd) - offset, out);
        offset = childEnd;
        if (offset >= end) break;
    }
}

// The chunk holding `position` (its end for the text's end), where it starts and the LFs before it.
struct Place {
    const Node* chunk = nullptr;
    std::int64_t start = 0;
    std::int64_t lineFeeds = 0;
};

Place locate(const Node& root, std::int64_t position) {
    Place place;
    const Node* node = &root;
    while (node->height > 0) {
        const Children& children = node->children;
        std::size_t i = 0;
        for (; i + 1 < children.size() && position >= children[i].length; ++i) {
            position -= children[i].length;
            place.start += children[i].length;
            place.lineFeeds += children[i].lineFeeds;
        }
        node = children[i].node.get();
    }
    place.chunk = node;
    return place;
}

} // namespace

TextSnapshot::TextSnapshot(std::u16string_view text) {
    Builder builder;
    builder.append(text);
    *this = std::move(builder).finish();
}

std::int64_t TextSnapshot::length() const { return root_ ? root_->length : 0; }

std::int64_t TextSnapshot::lineCount() const { return root_ ? root_->lineFeeds + 1 : 1; }

std::int64_t TextSnapshot::line(std::int64_t offset) const {
    if (!root_) return 1;
    const std::int64_t position = std::clamp<std::int64_t>(offset, 0, root_->length);
    const Place place = locate(*root_, position);
    const auto at = static_cast<std::size_t>(position - place.start);
    std::int64_t lineFeeds = place.lineFeeds;
    for (std::size_t block = 0; block < at / blockUnits; ++block) lineFeeds += place.chunk->blockLineFeeds[block];
    const std::size_t blockStart = at / blockUnits * blockUnits;
    return lineFeeds + countLineFeeds(place.chunk->units.data() + blockStart, at - blockStart) + 1;
}

std::int64_t TextSnapshot::lineStart(std::int64_t line) const {
    // The k-th LF of the text, counting from 1, ends the line before the one asked for.
    std::int64_t k = std::clamp<std::int64_t>(line, 1, lineCount()) - 1;
    if (k == 0) return 0;
    std::int64_t base = 0;
    const Node* node = root_.get();
    while (node->height > 0) {
        for (const auto& child : node->children) {
            if (k <= child.lineFeeds) {
                node = child.node.get();
                break;
            }
            k -= child.lineFeeds;
            base += child.length;
        }
    }
    std::size_t block = 0;
    while (k > node->blockLineFeeds[block]) k -= node->blockLineFeeds[block++];
    const char16_t* units = node->units.data();
    for (std::size_t i = block * blockUnits;; ++i) {
        if (units[i] == u'\n' && --k == 0) return base + static_cast<std::int64_t>(i) + 1;
    }
}

TextSnapshot::Chunk TextSnapshot::chunkAt(std::int64_t offset) const {
    if (!root_) return {};
    const Place place = locate(*root_, std::clamp<std::int64_t>(offset, 0, root_->length - 1));
    return {place.chunk->units, place.start};
}

char16_t TextSnapshot::at(std::int64_t offset) const {
    const Chunk chunk = chunkAt(offset);
    return chunk.units[static_cast<std::size_t>(offset - chunk.start)];
}

std::u16string TextSnapshot::text(TextRange range) const {
    std::u16string out;
    const TextRange r = clamped(range, length());
    if (r.length == 0) return out;
    out.reserve(static_cast<std::size_t>(r.length));
    appendUnits(*root_, r.location, r.end(), out);
    return out;
}

TextSnapshot TextSnapshot::replacing(TextRange range, std::u16string_view text) const {
    const TextRange r = clamped(range, length());
    if (r.length == 0 && text.empty()) return *this;
    if (!root_) return TextSnapshot(text);
    if (NodePointer edited = replaceInChunk(*root_, r.location, r.end(), text, true))
        return TextSnapshot(std::move(edited));

    // The chunks the edit touches are written anew, with the edit in them, and the trees left and
    // right of them are joined to the new ones. Cutting only at chunk borders leaves no slivers
    // behind; a result too small to be a chunk of its own takes in a neighbour.
    const std::int64_t total = root_->length;
    std::int64_t from = chunkAt(r.location).start;
    const Chunk last = chunkAt(r.length > 0 ? r.end() - 1 : r.location);
    std::int64_t to = last.start + static_cast<std::int64_t>(last.units.size());
    const auto newLength = [&] { return to - from - r.length + static_cast<std::int64_t>(text.size()); };
    if (newLength() < minimumChunk) {
        if (to < total) to += static_cast<std::int64_t>(chunkAt(to).units.size());
        else if (from > 0) from = chunkAt(from - 1).start;
    }
    const std::u16string before = this->text({from, r.location - from});
    const std::u16string after = this->text({r.end(), to - r.end()});

    // Chunks of equal size, so that none of them is a sliver either.
    const std::int64_t units = newLength();
    std::vector<NodePointer> chunks;
    if (units > 0) {
        const std::int64_t count = (units + static_cast<std::int64_t>(chunkUnits) - 1) / static_cast<std::int64_t>(chunkUnits);
        const std::u16string_view pieces[] = {before, text, after};
        std::size_t piece = 0, used = 0;
        for (std::int64_t c = 0; c < count; ++c) {
            std::size_t size = static_cast<std::size_t>(units / count + (c < units % count ? 1 : 0));
            std::u16string chunk;
            chunk.reserve(size);
            while (size > 0) {
                const std::size_t take = std::min(size, pieces[piece].size() - used);
                chunk.append(pieces[piece].substr(used, take));
                size -= take;
                used += take;
                if (used == pieces[piece].size()) {
                    ++piece;
                    used = 0;
                }
            }
            chunks.push_back(makeChunk(std::move(chunk)));
        }
    }
    return TextSnapshot(concat(concat(slice(root_, 0, from), buildTree(std::move(chunks))), slice(root_, to, total)));
}

bool sameText(const TextSnapshot& a, const TextSnapshot& b) {
    using Node = TextSnapshot::Node;
    if (a.root_ == b.root_) return true;
    if (a.length() != b.length() || a.lineCount() != b.lineCount()) return false;
    // Both texts are walked from the left in step. At every step each side's next piece starts at
    // the same offset; one shared by both is skipped, otherwise the larger one is opened up, and
    // two chunks are compared unit by unit as far as they overlap.
    struct Side {
        std::vector<const Node*> pending; // the next piece last
        std::int64_t used = 0;            // units of the next piece already compared (chunks only)

        const Node* next() const { return pending.back(); }
        void open() {
            const Node* node = pending.back();
            pending.pop_back();
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->node.get());
        }
    };
    Side left{{a.root_.get()}}, right{{b.root_.get()}};
    while (!left.pending.empty() && !right.pending.empty()) {
        const Node* x = left.next();
        const Node* y = right.next();
        if (left.used == 0 && right.used == 0) {
            if (x == y) {
                left.pending.pop_back();
                right.pending.pop_back();
                continue;
            }
            if (x->length == y->length && x->lineFeeds != y->lineFeeds) return false;
        }
        if (x->height > 0 && (y->height == 0 || x->length >= y->length)) {
            left.open();
            continue;
        }
        if (y->height > 0) {
            right.open();
            continue;
        }
        const std::int64_t n = std::min(x->length - left.used, y->length - right.used);
        if (std::memcmp(x->units.data() + left.used, y->units.data() + right.used,
                        static_cast<std::size_t>(n) * sizeof(char16_t)) != 0)
            return false;
        left.used += n;
        right.used += n;
        if (left.used == x->length) {
            left.pending.pop_back();
            left.used = 0;
        }
        if (right.used == y->length) {
            right.pending.pop_back();
            right.used = 0;
        }
    }
    return true;
}

// --- Chunks -----------------------------------------------------------------------------------

TextSnapshot::Chunks TextSnapshot::chunks() const {
    Chunks chunks;
    chunks.root_ = root_.get();
    return chunks;
}

TextSnapshot::ChunkIterator TextSnapshot::Chunks::begin() const {
    ChunkIterator it;
    if (root_) it.descend(root_);
    return it;
}

void TextSnapshot::ChunkIterator::descend(const Node* node) {
    while (node->height > 0) {
        path_.emplace_back(node, 0);
        node = node->children.front().node.get();
    }
    leaf_ = node;
}

std::u16string_view TextSnapshot::ChunkIterator::operator*() const { return leaf_->units; }

TextSnapshot::ChunkIterator& TextSnapshot::ChunkIterator::operator++() {
    start_ += leaf_->length;
    while (!path_.empty()) {
        auto& [node, child] = path_.back();
        if (++child < node->children.size()) {
            descend(node->children[child].node.get());
            return *this;
        }
        path_.pop_back();
    }
    leaf_ = nullptr;
    return *this;
}

// --- Builder ----------------------------------------------------------------------------------

TextSnapshot::ChunkMemory::ChunkMemory(std::size_t expectedUnits)
    : nextBlockUnits_(std::clamp(expectedUnits + chunkUnits, 4 * chunkUnits, largestBlockUnits)) {}

TextSnapshot::ChunkMemory::~ChunkMemory() = default;

char16_t* TextSnapshot::ChunkMemory::room() {
    if (!block_ || block_->capacity - used_ < chunkUnits) {
        block_ = std::make_shared<Block>(nextBlockUnits_);
        used_ = 0;
        nextBlockUnits_ = largestBlockUnits;
    }
    return block_->units + used_;
}

std::shared_ptr<const TextSnapshot::ChunkMemory::Block> TextSnapshot::ChunkMemory::take(std::size_t units) {
    used_ += units;
    return block_;
}

void TextSnapshot::Builder::append(std::u16string_view text) {
    length_ += static_cast<std::int64_t>(text.size());
    while (!text.empty()) {
        if (memory_) {
            if (!room_) room_ = memory_->room();
            const std::size_t take = std::min(chunkUnits - roomUsed_, text.size());
            std::memcpy(room_ + roomUsed_, text.data(), take * sizeof(char16_t));
            roomUsed_ += take;
            text.remove_prefix(take);
            if (roomUsed_ == chunkUnits) endChunk();
            continue;
        }
        if (pending_.capacity() < chunkUnits) pending_.reserve(chunkUnits);
        const std::size_t take = std::min(chunkUnits - pending_.size(), text.size());
        pending_.append(text.data(), take);
        text.remove_prefix(take);
        if (pending_.size() == chunkUnits) endChunk();
    }
}

void TextSnapshot::Builder::append(const TextSnapshot& source, TextRange range) {
    const TextRange r = clamped(range, source.length());
    if (r.length == 0) return;
    // Whole chunks are shared, the cut ones at the two ends copied.
    struct Walk {
        Builder& builder;
        void operator()(const NodePointer& node, std::int64_t start, std::int64_t end) {
            if (start == 0 && end == node->length && node->height == 0) {
                builder.endChunk();
                builder.leaves_.push_back(node);
                builder.length_ += node->length;
                return;
            }
            if (node->height == 0) {
                builder.append(std::u16string_view(node->units).substr(static_cast<std::size_t>(start),
                                                                       static_cast<std::size_t>(end - start)));
                return;
            }
            std::int64_t offset = 0;
            for (const auto& child : node->children) {
                const std::int64_t childEnd = offset + child.length;
                if (childEnd > start && offset < end)
                    (*this)(child.node, std::max(start, offset) - offset, std::min(end, childEnd) - offset);
                offset = childEnd;
                if (offset >= end) break;
            }
        }
    };
    Walk{*this}(source.root_, r.location, r.end());
}

void TextSnapshot::Builder::append(Builder&& other) {
    endChunk();
    // A chunk gathered in place stays where it is.
    other.endChunk();
    leaves_.insert(leaves_.end(), std::make_move_iterator(other.leaves_.begin()),
                   std::make_move_iterator(other.leaves_.end()));
    length_ += other.length_;
    other = Builder();
}

void TextSnapshot::Builder::endChunk() {
    if (room_) {
        if (roomUsed_ > 0) leaves_.push_back(makeChunk(std::u16string_view(room_, roomUsed_), memory_->take(roomUsed_)));
        room_ = nullptr;
        roomUsed_ = 0;
        return;
    }
    if (pending_.empty()) return;
    // A chunk ended early gives back the room it was gathered in.
    if (pending_.size() < chunkUnits) pending_.shrink_to_fit();
    leaves_.push_back(makeChunk(std::move(pending_)));
    pending_ = std::u16string();
}

TextSnapshot TextSnapshot::Builder::finish() && {
    endChunk();
    TextSnapshot snapshot(buildTree(std::move(leaves_)));
    *this = Builder();
    return snapshot;
}

} // namespace quorvel
