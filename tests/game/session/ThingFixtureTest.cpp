// The readers' thing catalogue: it loads in both attribute bands, each attribute's item carries its
// attribute where a plain item does not, one item has both expiry attributes, and the item ids
// reach past 23398, which expires by the clock.
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/session/ProtocolGame.h"
#include "tests/game/session/GameFixture.h"
#include "tools/gameserver/ThingFixture.h"

using gameserver::ThingFixture;

class ThingFixtureCatalogue : public GameFixture
{
};

TEST_F(ThingFixtureCatalogue, EachAttributeHasAnItemOfItsOwn)
{
    for (const uint16_t version : {uint16_t(860), uint16_t(1098)}) {
        SCOPED_TRACE(version);
        g_game.setClientVersion(version);
        const ThingFixture fixture(version);
        m_dir.write("things/fixture.dat", fixture.dat());
        LogCapture log;
        ASSERT_TRUE(g_things.loadDat("/things/fixture"));
        EXPECT_EQ(log.take(), "");
        const auto& items = g_things.getThingTypes(ThingCategory::Item);
        ASSERT_EQ(items.size(), size_t(ThingFixture::FirstItemId + ThingFixture::ItemCount));
        EXPECT_GT(items.size(), 23398u);
        for (const ThingAttr attribute : ThingFixture::attributes()) {
            // The 1000 band has no byte for it: that item is plain there.
            if (attribute == ThingAttr::Chargeable && version >= 1000)
                continue;
            SCOPED_TRACE(static_cast<int>(attribute));
            const ThingTypePtr& type = items[fixture.itemWith(attribute)];
            EXPECT_TRUE(type->hasAttr(attribute));
            EXPECT_FALSE(items[ThingFixture::FirstItemId + ThingFixture::attributes().size()]->hasAttr(attribute));
        }
        const ThingTypePtr& both = items[ThingFixture::BothExpiryItem];
        EXPECT_TRUE(both->hasClockExpire());
        EXPECT_TRUE(both->hasWearOut());
        const ThingTypePtr& withoutDuration = items[ThingFixture::ItemWithoutDuration];
        EXPECT_TRUE(withoutDuration->hasClockExpire());
        EXPECT_FALSE(withoutDuration->hasWearOut());
    }
}
