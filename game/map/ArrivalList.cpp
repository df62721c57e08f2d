/*
 * Maps object addresses to places in a hash table and keeps the count beside it, so size queries
 * never need the table. A missing table counts as empty: lookups fail and clearing skips it.
 */
#include "game/map/ArrivalList.h"

#include <absl/container/flat_hash_map.h>

#include <utility>

struct ArrivalPlaces::Table
{
    absl::flat_hash_map<const void*, size_t> places;
};

ArrivalPlaces::ArrivalPlaces() = default;
// Defined here because unique_ptr can only delete a complete Table.
ArrivalPlaces::~ArrivalPlaces() = default;

// The source loses its table, so its count must become zero too.
ArrivalPlaces::ArrivalPlaces(ArrivalPlaces&& other) noexcept :
    m_table(std::move(other.m_table)), m_size(std::exchange(other.m_size, 0))
{}

ArrivalPlaces& ArrivalPlaces::operator=(ArrivalPlaces&& other) noexcept
{
    m_table = std::move(other.m_table);
    m_size = std::exchange(other.m_size, 0);
    return *this;
}

bool ArrivalPlaces::insert(const void* object, size_t place)
{
    if (!m_table)
        m_table = std::make_unique<Table>();
    if (!m_table->places.try_emplace(object, place).second)
        return false;
    ++m_size;
    return true;
}

bool ArrivalPlaces::take(const void* object, size_t& place)
{
    if (!m_table)
        return false;
    const auto found = m_table->places.find(object);
    if (found == m_table->places.end())
        return false;
    place = found->second;
    m_table->places.erase(found);
    --m_size;
    return true;
}

void ArrivalPlaces::setPlace(const void* object, size_t place)
{
    // The object must be listed already: operator[] would add an unlisted one without raising
    // m_size.
    if (m_table)
        m_table->places[object] = place;
}

void ArrivalPlaces::clear()
{
    if (m_table)
        m_table->places.clear();
    m_size = 0;
}
