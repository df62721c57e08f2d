/*
 * Keeps a list behind the single pointer m_block, which stays null until room is first needed.
 * Slots below size hold constructed items, and those from size up to capacity are raw memory.
 * Every change of capacity to a new block goes through moveTo, which moves the items over and
 * frees the old block, so iterators and references do not survive it. Insertions append through
 * emplace_back and then rotate the new items into place, which leaves construction and growth in
 * one spot.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

// A vector for the lists of an HTML node (children, class tokens, attributes): one pointer wide, its
// size and capacity lying in the same allocation as the items, so that a node whose list is empty
// (a text never has children, most elements have no class) pays eight bytes for it. Small lists grow
// one item at a time, since most nodes keep one to three items. Same thread rules as the node.
template<typename T> class CompactVector
{
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    CompactVector() = default;
    CompactVector(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    CompactVector(const CompactVector& other) { assign(other.begin(), other.end()); }
    // Takes the block over without allocating; the source is left empty and can be used again.
    CompactVector(CompactVector&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    CompactVector& operator=(const CompactVector& other)
    {
        // assign destroys the present items before it reads the range, so assigning a list to
        // itself would lose them.
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    CompactVector& operator=(CompactVector&& other) noexcept
    {
        // The source receives this list's former items, which live until it is destroyed or
        // changed.
        std::swap(m_block, other.m_block);
        return *this;
    }
    CompactVector& operator=(std::initializer_list<T> items)
    {
        assign(items.begin(), items.end());
        return *this;
    }
    ~CompactVector() { release(); }

    // A copy as a standard vector, for code that keeps a snapshot of the list.
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    // The range must not lie in this list, because clear destroys the items first. It is also
    // walked twice, by distance and by the loop, so single-pass iterators do not fit. A block that
    // is large enough is reused.
    template<typename Iterator> void assign(Iterator first, Iterator last)
    {
        clear();
        reserveExact(static_cast<size_type>(std::distance(first, last)));
        for (; first != last; ++first)
            emplace_back(*first);
    }

    // Without a block, begin and end are both null, so loops over an empty list run zero times.
    iterator begin() { return m_block ? m_block->items() : nullptr; }
    iterator end() { return m_block ? m_block->items() + m_block->size : nullptr; }
    const_iterator begin() const { return const_cast<CompactVector*>(this)->begin(); }
    const_iterator end() const { return const_cast<CompactVector*>(this)->end(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    size_type size() const { return m_block ? m_block->size : 0; }
    size_type capacity() const { return m_block ? m_block->capacity : 0; }
    bool empty() const { return size() == 0; }
    T* data() { return begin(); }
    const T* data() const { return begin(); }
    // Unchecked, like front, back and pop_back: the caller must know that the item exists. Only at
    // tests the index.
    T& operator[](size_type index) { return begin()[index]; }
    const T& operator[](size_type index) const { return begin()[index]; }
    T& at(size_type index)
    {
        if (index >= size())
            throw std::out_of_range("CompactVector::at");
        return begin()[index];
    }
    const T& at(size_type index) const { return const_cast<CompactVector*>(this)->at(index); }
    T& front() { return *begin(); }
    const T& front() const { return *begin(); }
    T& back() { return *(end() - 1); }
    const T& back() const { return *(end() - 1); }

    void reserve(size_type capacity) { reserveExact(capacity); }

    template<typename... Args> T& emplace_back(Args&&... args)
    {
        if (size() == capacity()) {
            // Built before the move: an argument may be an item of this list.
            T item(std::forward<Args>(args)...);
            grow(size() + 1);
            new (end()) T(std::move(item));
            ++m_block->size;
            return back();
        }
        new (end()) T(std::forward<Args>(args)...);
        // Counted only after its construction, so an item whose constructor throws never becomes
        // part of the list.
        ++m_block->size;
        return back();
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    void pop_back()
    {
        std::destroy_at(end() - 1);
        --m_block->size;
    }

    iterator insert(const_iterator position, T item)
    {
        // Kept as an index because emplace_back may replace the block and leave position dangling.
        // Inserting x at 1 into [a, b, c] first gives [a, b, c, x], then the rotation gives [a, x,
        // b, c].
        const size_type at = static_cast<size_type>(position - begin());
        emplace_back(std::move(item));
        std::rotate(begin() + at, end() - 1, end());
        return begin() + at;
    }
    template<typename Iterator> iterator insert(const_iterator position, Iterator first, Iterator last)
    {
        const size_type at = static_cast<size_type>(position - begin());
        const size_type before = size();
        // Room for the whole range is made once. This may free the old block, so the range must
        // come from outside this list.
        reserveExact(before + static_cast<size_type>(std::distance(first, last)));
        for (; first != last; ++first)
            emplace_back(*first);
        std::rotate(begin() + at, begin() + before, end());
        return begin() + at;
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last)
    {
        const size_type from = static_cast<size_type>(first - begin());
        const size_type count = static_cast<size_type>(last - first);
        // Also covers a list without a block, for which the size update below would go through a
        // null pointer.
        if (count == 0)
            return begin() + from;
        // Erasing 1 to 3 from [a, b, c, d] moves d into slot 1, destroys the last two slots and
        // leaves [a, d]. The capacity stays.
        std::move(begin() + from + count, end(), begin() + from);
        std::destroy(end() - count, end());
        m_block->size -= static_cast<uint32_t>(count);
        return begin() + from;
    }
    void resize(size_type count)
    {
        if (count < size()) {
            erase(begin() + count, end());
            return;
        }
        reserveExact(count);
        // New items are value-initialized, so numbers start at 0.
        while (size() < count)
            emplace_back();
    }
    void clear()
    {
        if (m_block) {
            std::destroy(begin(), end());
            m_block->size = 0;
        }
    }
    void shrink_to_fit()
    {
        // An empty list gives its block back entirely and returns to the null state; otherwise the
        // new block holds exactly the items present.
        if (empty())
            release();
        else if (size() < capacity())
            moveTo(size());
    }

    template<typename Range> friend bool operator==(const CompactVector& left, const Range& right)
    {
        return std::equal(left.begin(), left.end(), std::begin(right), std::end(right));
    }
    // Not a template, so it is preferred over the Range form when both sides are of this type.
    friend bool operator==(const CompactVector& left, const CompactVector& right)
    {
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }

private:
    // The items follow the header in the same allocation.
    struct Block
    {
        uint32_t size;
        uint32_t capacity;
        T* items() { return reinterpret_cast<T*>(this + 1); }
    };
    // Items start right behind the 8-byte header, so a type that needs a stricter alignment must
    // not compile.
    static_assert(alignof(T) <= sizeof(Block));

    void grow(size_type needed)
    {
        const size_type now = capacity();
        // Capacities run 0, 1, 2, 3, 4, 8, 16: one more below four, doubled from there on.
        moveTo(std::max(needed, now < 4 ? now + 1 : now * 2));
    }

    void reserveExact(size_type wanted)
    {
        if (wanted > capacity())
            moveTo(wanted);
    }

    // The capacity must be at least size(), since every present item is moved. The old block is
    // released last because the loop still reads from it.
    void moveTo(size_type capacity)
    {
        auto* moved = static_cast<Block*>(::operator new(sizeof(Block) + capacity * sizeof(T)));
        moved->size = 0;
        moved->capacity = static_cast<uint32_t>(capacity);
        for (T& item : *this)
            new (moved->items() + moved->size++) T(std::move(item));
        release();
        m_block = moved;
    }

    void release()
    {
        if (!m_block)
            return;
        std::destroy(begin(), end());
        ::operator delete(m_block);
        // Back to null, so that a repeated release does nothing and size and capacity report 0.
        m_block = nullptr;
    }

    Block* m_block = nullptr;
};
