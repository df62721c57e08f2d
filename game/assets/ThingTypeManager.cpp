/*
 * Stores the thing types in one list per category and answers lookups that miss with a shared null
 * record. init() has to run first, because it creates that record and puts it at index 0 of each
 * list; terminate() releases it again. Loaders obtain a list through thingTypes(), which raises
 * the revision counter so that others can notice a possible change.
 */
#include "game/assets/ThingTypeManager.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "game/assets/ThingType.h"

#include <fmt/core.h>

#include <utility>

ThingTypeManager g_things;

namespace {

size_t indexOf(ThingCategory category)
{
    return static_cast<size_t>(category);
}

} // namespace

void ThingTypeManager::init()
{
    m_nullThingType = std::make_shared<ThingType>();
    for (auto& list : m_thingTypes)
        list.assign(1, m_nullThingType);
    ++m_listsRevision;
}

void ThingTypeManager::terminate()
{
    for (auto& list : m_thingTypes)
        list.clear();
    ++m_listsRevision;
    m_races.clear();
    m_nullThingType.reset();
}

const ThingTypePtr& ThingTypeManager::missing(uint16_t id, ThingCategory category) const
{
    g_logger.error(fmt::runtime(InvalidThingType), id, static_cast<int>(category));
    return m_nullThingType;
}

const std::vector<ThingTypePtr>& ThingTypeManager::getThingTypes(ThingCategory category) const
{
    if (category >= ThingCategory::Invalid)
        throw stdext::exception(fmt::format(fmt::runtime(InvalidCategory), static_cast<int>(category)));
    return m_thingTypes[indexOf(category)];
}

std::vector<ThingTypePtr>& ThingTypeManager::thingTypes(ThingCategory category)
{
    // Raised when the list is handed out, before the caller changes anything, so the returned
    // reference should not be kept for later edits.
    ++m_listsRevision;
    return const_cast<std::vector<ThingTypePtr>&>(std::as_const(*this).getThingTypes(category));
}

std::vector<ThingTypePtr> ThingTypeManager::findThingTypeByAttr(ThingAttr attr, ThingCategory category) const
{
    const uint64_t flag = thingAttrFlag(attr);
    std::vector<ThingTypePtr> found;
    for (const ThingTypePtr& type : getThingTypes(category))
        if (type && (type->getFlags() & flag) != 0)
            found.push_back(type);
    return found;
}
