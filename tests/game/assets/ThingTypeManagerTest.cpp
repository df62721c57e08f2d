/*
 * Checks how ThingTypeManager finds types by id, category and attribute, and what remains after it
 * is terminated. The tests use a manager of their own and fill its item list directly, without
 * loading a file. Look-ups of a single type log an unknown id or category and still return, while
 * requests for a whole list throw on an invalid category.
 */
#include "game/assets/ThingTypeManager.h"

#include "engine/core/Exception.h"
#include "game/assets/ThingType.h"
#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ThingTypeManagerTest : public testing::Test
{
protected:
    void SetUp() override { m_things.init(); }
    void TearDown() override { m_things.terminate(); }

    // Items 0..n-1 of the item list, item i with the flags of `flags[i]`.
    void fillItems(const std::vector<uint64_t>& flags)
    {
        // This is a reference to the manager's own list, so the changes take effect at once.
        // Clearing it also removes the null type that init put at index 0.
        auto& items = m_things.thingTypes(ThingCategory::Item);
        items.clear();
        for (size_t id = 0; id < flags.size(); ++id) {
            auto type = std::make_shared<ThingType>();
            // The id has to equal the index in the list, because look-ups use the id as the
            // position.
            type->setId(static_cast<uint16_t>(id));
            type->setCategory(ThingCategory::Item);
            // A new record counts as null until this is called.
            type->setNull(false);
            type->setFlags(flags[id]);
            items.push_back(type);
        }
    }

    ThingTypeManager m_things;
};

// After init each of the four real categories holds one entry, the shared null type at id 0.
// Asking for that id is therefore valid and logs nothing.
TEST_F(ThingTypeManagerTest, BeforeAnyLoadOnlyIdZeroIsKnown)
{
    for (int category = 0; category < 4; ++category) {
        SCOPED_TRACE(category);
        EXPECT_EQ(m_things.getThingTypes(static_cast<ThingCategory>(category)).size(), 1u);
    }
    LogCapture log;
    const ThingTypePtr& null = m_things.getThingType(0, ThingCategory::Item);
    ASSERT_NE(null, nullptr);
    EXPECT_TRUE(null->isNull());
    EXPECT_EQ(null, m_things.getNullThingType());
    EXPECT_EQ(log.take(), "");
}

TEST_F(ThingTypeManagerTest, UnknownIdsAndCategoriesAreLoggedAndAnsweredWithTheNullType)
{
    // Ids 0 to 2 exist, so 3 is the first one past the end. The creature list still has its single
    // entry from init, which makes id 1 unknown there.
    fillItems({0, 0, 0});
    struct Case
    {
        uint16_t id;
        ThingCategory category;
        const char* line;
    };
    const Case cases[] = {
        {3, ThingCategory::Item, "ERROR: invalid thing type client id 3 in category 0\n"},
        {1, ThingCategory::Creature, "ERROR: invalid thing type client id 1 in category 1\n"},
        {5, ThingCategory::Invalid, "ERROR: invalid thing type client id 5 in category 4\n"},
        {0, static_cast<ThingCategory>(200), "ERROR: invalid thing type client id 0 in category 200\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        {
            // The inner block ends this capture before the next one starts, so each look-up is
            // checked against its own log line.
            LogCapture log;
            EXPECT_EQ(m_things.getThingType(c.id, c.category), m_things.getNullThingType());
            EXPECT_EQ(log.take(), c.line);
        }
        LogCapture log;
        // The raw look-up logs the same line but answers with a null pointer, so its callers have
        // to check the result.
        EXPECT_EQ(m_things.getRawThingType(c.id, c.category), nullptr);
        EXPECT_EQ(log.take(), c.line);
    }

    LogCapture log;
    EXPECT_EQ(m_things.getThingType(2, ThingCategory::Item)->getId(), 2);
    EXPECT_EQ(m_things.getRawThingType(2, ThingCategory::Item), m_things.getThingTypes(ThingCategory::Item)[2].get());
    EXPECT_EQ(log.take(), "");
}

TEST_F(ThingTypeManagerTest, ListsOfInvalidCategoriesThrow)
{
    // 4 is ThingCategory::Invalid itself; 5 and 255 lie beyond it.
    for (int category : {4, 5, 255}) {
        SCOPED_TRACE(category);
        const auto invalid = static_cast<ThingCategory>(category);
        const std::string message = "invalid thing type category " + std::to_string(category);
        try {
            m_things.getThingTypes(invalid);
            // Reached when the call returns normally, which would otherwise let the test pass
            // without an exception.
            ADD_FAILURE() << "no exception";
        } catch (const stdext::exception& e) {
            EXPECT_EQ(e.what(), message);
        }
        // There is no list to search either.
        try {
            m_things.findThingTypeByAttr(ThingAttr::Ground, invalid);
            ADD_FAILURE() << "no exception";
        } catch (const stdext::exception& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST_F(ThingTypeManagerTest, FindByAttributeListsTheMatchingTypesInIdOrder)
{
    const uint64_t ground = uint64_t(1) << 0;
    const uint64_t chargeable = uint64_t(1) << 9;
    const uint64_t writableOnce = uint64_t(1) << 10;
    // Item 0 has no flag and must never be found. Item 4 has all 64 bits and must be found for
    // each attribute that has a bit.
    fillItems({0, ground, chargeable | ground, writableOnce, ~uint64_t(0)});

    // Collects the ids in the order of the answer, so the comparisons below check the order too.
    auto ids = [this](ThingAttr attr, ThingCategory category = ThingCategory::Item) {
        std::vector<int> found;
        for (const ThingTypePtr& type : m_things.findThingTypeByAttr(attr, category))
            found.push_back(type->getId());
        return found;
    };
    EXPECT_EQ(ids(ThingAttr::Ground), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(ids(ThingAttr::Chargeable), (std::vector<int>{2, 4}));
    EXPECT_EQ(ids(ThingAttr::WritableOnce), (std::vector<int>{3, 4}));
    // Value 38 and LastAttr stand for no bit, so not even item 4 matches them.
    EXPECT_EQ(ids(static_cast<ThingAttr>(38)), std::vector<int>{});
    for (int category = 0; category < 4; ++category)
        EXPECT_EQ(ids(ThingAttr::LastAttr, static_cast<ThingCategory>(category)), std::vector<int>{});
}

TEST_F(ThingTypeManagerTest, TerminateEmptiesTheListsAndDropsTheNullType)
{
    // A weak pointer does not keep the type alive, so it expires only if terminate drops the
    // manager's own pointer and those in the lists.
    const std::weak_ptr<ThingType> null = m_things.getNullThingType();
    // TearDown calls terminate once more, so a second call has to be harmless.
    m_things.terminate();
    EXPECT_TRUE(null.expired());
    EXPECT_TRUE(m_things.getThingTypes(ThingCategory::Item).empty());
    LogCapture log;
    // With the null type gone, even id 0 is unknown and the answer is a null pointer. Code that
    // runs after terminate cannot rely on getting an object.
    EXPECT_EQ(m_things.getThingType(0, ThingCategory::Item), nullptr);
    EXPECT_EQ(log.take(), "ERROR: invalid thing type client id 0 in category 0\n");
}

} // namespace
