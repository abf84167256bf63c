// The addresses of the last executed instructions, in a ring whose cursor
// the run loop keeps in registers while it runs (take/putBack).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillm {

class InstructionLog {
public:
    explicit InstructionLog(size_t capacity) { resize(capacity); }

    // A new capacity keeps the newest entries.
    void resize(size_t capacity) {
        std::vector<uint32_t> kept(ring_.size());
        copyOldestFirst(kept.data());
        capacity = std::max<size_t>(capacity, 1);
        ring_.assign(capacity, 0);
        const size_t n = std::min(capacity, kept.size());
        std::copy(kept.end() - std::ptrdiff_t(n), kept.end(), ring_.end() - std::ptrdiff_t(n));
        next_ = 0;
    }
    size_t capacity() const { return ring_.size(); }
    void push(uint32_t address) {
        ring_[next_] = address;
        if (++next_ == ring_.size())
            next_ = 0;
    }
    // All capacity() entries, oldest first (0 before anything ran).
    void copyOldestFirst(uint32_t* out) const {
        const size_t n = ring_.size();
        for (size_t i = 0; i < n; ++i)
            out[i] = ring_[(next_ + i) % n];
    }

    struct Cursor {
        uint32_t* ring;
        size_t capacity;
        size_t next;
        void push(uint32_t address) {
            ring[next] = address;
            if (++next == capacity)
                next = 0;
        }
    };
    // The ring for a run loop; nothing else touches the log until putBack.
    Cursor take() { return {ring_.data(), ring_.size(), next_}; }
    void putBack(const Cursor& cursor) { next_ = cursor.next; }

private:
    std::vector<uint32_t> ring_;
    size_t next_ = 0;
};

} // namespace quillm
