#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// Where each entry of an arrival list is, by the listed object's address. The hash table behind it
// is made at the first insertion and lives in the source file, so that the users of a list do not
// read the table's header.
class ArrivalPlaces
{
public:
    ArrivalPlaces();
    ~ArrivalPlaces();
    ArrivalPlaces(ArrivalPlaces&& other) noexcept;
    ArrivalPlaces& operator=(ArrivalPlaces&& other) noexcept;

    // Lists the object at the place; false, and nothing changed, when it is listed already.
    bool insert(const void* object, size_t place);
    // Unlists the object and gives its place; false when it was not listed.
    bool take(const void* object, size_t& place);
    // The new place of a listed object.
    void setPlace(const void* object, size_t place);
    void clear();
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    struct Table;
    std::unique_ptr<Table> m_table;
    size_t m_size = 0;
};

// Shared objects in the order they arrived, each listed once. Any entry leaves in constant time
// (amortised): it becomes a hole that iteration steps over, and once the holes outnumber the live
// entries they are squeezed out, the order kept, so that a flood costs work in proportion to its
// size. The oldest entry is found in constant time too. Owned by the map (its floors' missiles, its
// speech bubbles and rising texts); used by one thread at a time.
template<typename T> class ArrivalList
{
public:
    using Pointer = std::shared_ptr<T>;

    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Pointer;
        using difference_type = std::ptrdiff_t;
        using pointer = const Pointer*;
        using reference = const Pointer&;

        Iterator() = default;
        Iterator(const Pointer* at, const Pointer* end) : m_at(at), m_end(end) { skipHoles(); }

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

        const Pointer* m_at = nullptr;
        const Pointer* m_end = nullptr;
    };
    using iterator = Iterator;
    using const_iterator = Iterator;
    using value_type = Pointer;

    // Appends the object; one already listed stays where it is, a null one is ignored.
    void add(const Pointer& object)
    {
        if (!object || !m_places.insert(object.get(), m_entries.size()))
            return;
        m_entries.push_back(object);
    }

    // False when the object is not listed.
    bool remove(const T* object)
    {
        size_t place = 0;
        if (!m_places.take(object, place))
            return false;
        m_entries[place].reset();
        // Holes at either end cost nothing to drop.
        while (!m_entries.empty() && !m_entries.back())
            m_entries.pop_back();
        while (m_first < m_entries.size() && !m_entries[m_first])
            ++m_first;
        if (m_first >= m_entries.size()) {
            m_entries.clear();
            m_first = 0;
        } else if (m_entries.size() > 2 * m_places.size()) {
            squeeze();
        }
        return true;
    }

    void clear()
    {
        m_entries.clear();
        m_places.clear();
        m_first = 0;
    }

    size_t size() const { return m_places.size(); }
    bool empty() const { return m_places.empty(); }
    // The oldest and the newest entry; the list must not be empty.
    const Pointer& front() const { return m_entries[m_first]; }
    const Pointer& back() const { return m_entries.back(); }

    Iterator begin() const { return Iterator(m_entries.data() + m_first, m_entries.data() + m_entries.size()); }
    Iterator end() const
    {
        const Pointer* last = m_entries.data() + m_entries.size();
        return Iterator(last, last);
    }

    // The entries looked at while squeezing out holes since the list was made: the work removals
    // cost beyond their constant part.
    uint64_t getSqueezeWork() const { return m_squeezeWork; }

    // The objects in order, as a plain list.
    bool operator==(const std::vector<Pointer>& objects) const
    {
        return size() == objects.size() && std::equal(begin(), end(), objects.begin());
    }

private:
    void squeeze()
    {
        m_squeezeWork += m_entries.size() - m_first;
        size_t kept = 0;
        for (size_t at = m_first; at < m_entries.size(); ++at) {
            if (!m_entries[at])
                continue;
            if (at != kept) {
                m_places.setPlace(m_entries[at].get(), kept);
                m_entries[kept] = std::move(m_entries[at]);
            }
            ++kept;
        }
        m_entries.resize(kept);
        m_first = 0;
    }

    std::vector<Pointer> m_entries;
    // Where each listed object's entry is.
    ArrivalPlaces m_places;
    // No live entry stands before this one.
    size_t m_first = 0;
    uint64_t m_squeezeWork = 0;
};
