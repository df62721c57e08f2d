/*
 * Keeps missiles in arrival order, where a removal leaves an empty slot and a table gives each
 * missile's slot, so nothing is searched or shifted.
 */
#include "game/map/MissileList.h"

#include "game/world/Missile.h"

#include <algorithm>

void MissileList::add(const MissilePtr& missile)
{
    // Null and already listed missiles are ignored; the index stored is the slot the push below
    // fills.
    if (!missile || !m_places.try_emplace(missile.get(), m_entries.size()).second)
        return;
    m_entries.push_back(missile);
}

bool MissileList::remove(const Missile* missile)
{
    const auto place = m_places.find(missile);
    if (place == m_places.end())
        return false;
    m_entries[place->second].reset();
    m_places.erase(place);
    // Holes at the end cost nothing to drop.
    while (!m_entries.empty() && !m_entries.back())
        m_entries.pop_back();
    // Waits until holes outnumber missiles, spreading the cost over many removals: 3 missiles in 7
    // slots squeeze, in 6 not.
    if (m_entries.size() > 2 * m_places.size())
        squeeze();
    return true;
}

void MissileList::clear()
{
    m_entries.clear();
    m_places.clear();
}

void MissileList::squeeze()
{
    m_squeezeWork += m_entries.size();
    size_t kept = 0;
    for (size_t at = 0; at < m_entries.size(); ++at) {
        if (!m_entries[at])
            continue;
        if (at != kept) {
            // Must precede the move, which empties the pointer used as key.
            m_places[m_entries[at].get()] = kept;
            m_entries[kept] = std::move(m_entries[at]);
        }
        ++kept;
    }
    m_entries.resize(kept);
}

bool MissileList::operator==(const std::vector<MissilePtr>& missiles) const
{
    // Comparing sizes first keeps std::equal from reading past the end of `missiles`.
    return size() == missiles.size() && std::equal(begin(), end(), missiles.begin());
}
