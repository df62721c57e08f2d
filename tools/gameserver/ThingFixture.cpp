/*
 * Builds a dat file in memory in which an attribute's place in one list decides the id of its
 * item. The constructor walks that list to write one record per attribute, fills up with plain
 * items and hands the result to the dat writer; itemWith later searches the same list to turn an
 * attribute back into an id. The order of the list and the order of the records must therefore
 * stay the same.
 */
#include "tools/gameserver/ThingFixture.h"

#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <algorithm>
#include <stdexcept>

namespace gameserver {

namespace {

using datfixtures::u16;

// The raw byte that stands for the attribute in the file of the version's band.
uint8_t rawAttribute(ThingAttr attribute, uint16_t version)
{
    const auto attr = static_cast<uint8_t>(attribute);
    if (version < 860)
        throw std::invalid_argument("ThingFixture writes files of client version 860 and later");
    if (version < 1000)
        return attr;
    // From 1000 the bytes above 16 stand one lower; 254 is "usable" and 35 the default action.
    if (attribute == ThingAttr::Usable)
        return 254;
    // The two fixed bytes are chosen before the general rule, which would otherwise shift them
    // like the rest.
    if (attribute == ThingAttr::DefaultAction)
        return 35;
    // Values below 16 are written as they are and the others one higher: 15 stays 15, 16 becomes
    // 17.
    return attr >= 16 ? static_cast<uint8_t>(attr + 1) : attr;
}

std::string payloadOf(ThingAttr attribute)
{
    // The payload's length must be what a reader takes for the attribute, or it would read the
    // following bytes out of step. Attributes without a case are bare flags here.
    switch (attribute) {
    case ThingAttr::Ground:
        return u16(150);
    case ThingAttr::Writable:
    case ThingAttr::WritableOnce:
        return u16(255);
    case ThingAttr::Light:
        return u16(3) + u16(215);
    case ThingAttr::Displacement:
        return u16(8) + u16(8);
    case ThingAttr::Elevation:
        return u16(8);
    case ThingAttr::MinimapColor:
    case ThingAttr::LensHelp:
    case ThingAttr::Cloth:
    case ThingAttr::DefaultAction:
        return u16(1);
    case ThingAttr::Market:
        return u16(1) + u16(0) + u16(0) + datfixtures::text("market item") + u16(0) + u16(0);
    default:
        return {};
    }
}

} // namespace

const std::vector<ThingAttr>& ThingFixture::attributes()
{
    // Built once, on the first call, and shared by all fixtures.
    static const std::vector<ThingAttr> all = [] {
        std::vector<ThingAttr> list;
        for (int attr = 0; attr <= static_cast<int>(ThingAttr::ItemExtraValue); ++attr)
            if (attr != 38)
                list.push_back(static_cast<ThingAttr>(attr));
        // These two are added by hand after the range, so their items come last.
        list.push_back(ThingAttr::DefaultAction);
        list.push_back(ThingAttr::Chargeable);
        return list;
    }();
    return all;
}

ThingFixture::ThingFixture(uint16_t clientVersion) : m_clientVersion(clientVersion)
{
    datfixtures::Dat dat;
    for (const ThingAttr attribute : attributes()) {
        // A file of the 1000 band has no byte for "chargeable": that item stays plain there.
        if (attribute == ThingAttr::Chargeable && clientVersion >= 1000) {
            // The empty record still takes up an id, so itemWith stays right for this attribute
            // too.
            dat.records[0].push_back({});
            continue;
        }
        datfixtures::Record record;
        record.attributes.push_back({rawAttribute(attribute, clientVersion), payloadOf(attribute)});
        record.groups[0].sprites = {1};
        dat.records[0].push_back(record);
    }
    while (dat.records[0].size() < static_cast<size_t>(ItemCount)) {
        datfixtures::Record record;
        record.groups[0].sprites = {1};
        // The id of the record about to be added: with 3000 records before it, it is 3100.
        const auto id = static_cast<uint16_t>(FirstItemId + dat.records[0].size());
        // An item may get both attributes; wear-out is then written before clock-expire.
        if (id == BothExpiryItem)
            record.attributes.push_back({rawAttribute(ThingAttr::WearOut, clientVersion), {}});
        if (id == BothExpiryItem || id == ItemWithoutDuration)
            record.attributes.push_back({rawAttribute(ThingAttr::ClockExpire, clientVersion), {}});
        dat.records[0].push_back(record);
    }
    dat.records[1].resize(OutfitCount);
    dat.records[2].resize(EffectCount);
    dat.records[3].resize(MissileCount);
    m_dat = datfixtures::write(dat, {.clientVersion = clientVersion});
}

uint16_t ThingFixture::itemWith(ThingAttr attribute) const
{
    const std::vector<ThingAttr>& all = attributes();
    const auto at = std::find(all.begin(), all.end(), attribute);
    if (at == all.end())
        throw std::invalid_argument("ThingFixture has no item of that attribute");
    // The index in the list is the distance from the first id, so the first attribute is item 100.
    return static_cast<uint16_t>(FirstItemId + (at - all.begin()));
}

std::string ThingFixture::spr() const
{
    return sprfixtures::spr(1, {sprfixtures::opaqueSprite(32)});
}

} // namespace gameserver
