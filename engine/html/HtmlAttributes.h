#pragma once

#include "engine/html/CompactVector.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// The attributes of an element: name to value, one value per name, in the order the names first came.
// Elements carry a handful at most, so the entries lie in one small array searched in order, which
// takes less memory and time than a hash table for so few.
class HtmlAttributes
{
public:
    using Entry = std::pair<std::string, std::string>;
    using iterator = CompactVector<Entry>::iterator;
    using const_iterator = CompactVector<Entry>::const_iterator;

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    iterator find(std::string_view name)
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == name)
                return it;
        }
        return m_entries.end();
    }
    const_iterator find(std::string_view name) const { return const_cast<HtmlAttributes*>(this)->find(name); }
    bool contains(std::string_view name) const { return find(name) != end(); }
    std::size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }

    // The value of `name`, added empty when absent.
    std::string& operator[](std::string_view name)
    {
        if (const auto it = find(name); it != end())
            return it->second;
        return m_entries.emplace_back(std::string(name), std::string()).second;
    }
    void insert_or_assign(std::string name, std::string value)
    {
        if (const auto it = find(name); it != end())
            it->second = std::move(value);
        else
            m_entries.emplace_back(std::move(name), std::move(value));
    }
    // Whether there was such an attribute.
    bool erase(std::string_view name)
    {
        const auto it = find(name);
        if (it == end())
            return false;
        m_entries.erase(it);
        return true;
    }

private:
    CompactVector<Entry> m_entries;
};
