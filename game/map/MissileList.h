#pragma once

#include "game/world/declarations.h"

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

// The missiles of one map floor in the order they arrived. A missile leaves in constant time
// (amortised): its entry becomes a hole that iteration steps over, and once the holes outnumber the
// missiles they are squeezed out, the order kept, so that a flood of missiles costs work in
// proportion to their number. Owned by the map's floor record; logic thread only (the map passes
// iterate it while the logic thread waits for them).
class MissileList
{
public:
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MissilePtr;
        using difference_type = std::ptrdiff_t;
        using pointer = const MissilePtr*;
        using reference = const MissilePtr&;

        Iterator() = default;
        Iterator(const MissilePtr* at, const MissilePtr* end) : m_at(at), m_end(end) { skipHoles(); }

        reference operator*() const { return *m_at; }
        pointer operator->() const { return m_at; }
        Iterator& operator++()
        {
            ++m_at;
            skipHoles();
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }

    private:
        void skipHoles()
        {
            while (m_at != m_end && !*m_at)
                ++m_at;
        }

        const MissilePtr* m_at = nullptr;
        const MissilePtr* m_end = nullptr;
    };
    using iterator = Iterator;
    using const_iterator = Iterator;
    using value_type = MissilePtr;

    // Appends the missile; one already listed stays where it is.
    void add(const MissilePtr& missile);
    // False when the missile is not listed.
    bool remove(const Missile* missile);
    void clear();

    size_t size() const { return m_places.size(); }
    bool empty() const { return m_places.empty(); }
    Iterator begin() const { return Iterator(m_entries.data(), m_entries.data() + m_entries.size()); }
    Iterator end() const
    {
        const MissilePtr* last = m_entries.data() + m_entries.size();
        return Iterator(last, last);
    }

    // The entries looked at while squeezing out holes since the list was made: the work removals
    // cost beyond their constant part.
    uint64_t getSqueezeWork() const { return m_squeezeWork; }

    // The missiles in order, as a plain list.
    bool operator==(const std::vector<MissilePtr>& missiles) const;

private:
    void squeeze();

    std::vector<MissilePtr> m_entries;
    // Where each listed missile's entry is.
    absl::flat_hash_map<const Missile*, size_t> m_places;
    uint64_t m_squeezeWork = 0;
};
