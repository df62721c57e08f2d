// The player's requests about things, containers, the outfit and the mount: the bytes the fake
// server receives for each, under the versions and features that change them.
#include "game/session/Game.h"

#include "game/assets/Outfit.h"
#include "game/session/ProtocolGame.h"
#include "game/world/Container.h"
#include "tests/game/session/GameActionsFixture.h"
#include "tools/assets/AssetFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using gameserver::MsgBuilder;
using Bytes = gameserver::Bytes;
using Feature = Qmr::GameFeature;

// A ground at (100, 100, 7) with a plain item on it (stack position 1) and a ground at
// (101, 100, 7) with a monster on it (stack position 1); a stackable item of 5 lies nowhere.
class GameThingActions : public GameActionsFixture
{
protected:
    void startWith(uint16_t version, const std::vector<Feature>& features = {})
    {
        start(version, features);
        loadThings();
        itemAt(m_ground, Position(100, 100, 7));
        itemAt(m_ground, Position(101, 100, 7));
        m_item = itemAt(PlainItem, Position(100, 100, 7));
        m_creature = creatureAt(CreatureId, Position(101, 100, 7));
        m_loose = Item::create(m_stackable);
        m_loose->setCount(5);
        g_dispatcher.poll();
        events();
    }

    static MsgBuilder message(uint8_t opcode) { return MsgBuilder().u8(opcode); }

    static constexpr uint32_t CreatureId = 0x40012345;
    ItemPtr m_item;
    ItemPtr m_loose;
    CreaturePtr m_creature;
};

struct Case
{
    std::string call;
    std::function<void()> act;
    std::vector<gameserver::Bytes> sent;
    std::vector<std::string> events = {};
};

TEST_F(GameThingActions, LookMoveRotateAndWrap)
{
    startWith(1098);
    const auto item = m_item;
    const auto creature = m_creature;
    const std::vector<Case> cases = {
        {"look at an item", [&] { g_game.look(item); },
         {message(0x8C).position(100, 100, 7).u16(PlainItem).u8(1).build()}},
        {"look at a creature on the map", [&] { g_game.look(creature); },
         {message(0x8C).position(101, 100, 7).u16(99).u8(1).build()}},
        {"move onto its own place", [&] { g_game.move(item, Position(100, 100, 7), 1); }, {}},
        {"move with count 0", [&] { g_game.move(item, Position(101, 100, 7), 0); },
         {message(0x78).position(100, 100, 7).u16(PlainItem).u8(1).position(101, 100, 7).u8(1).build()}},
        {"move with count -5", [&] { g_game.move(item, Position(101, 100, 7), -5); },
         {message(0x78).position(100, 100, 7).u16(PlainItem).u8(1).position(101, 100, 7).u8(1).build()}},
        {"move a creature", [&] { g_game.move(creature, Position(100, 100, 7), 1); },
         {message(0x78).position(101, 100, 7).u16(99).u8(1).position(100, 100, 7).u8(1).build()}},
        {"move to the parent container with count 0", [&] { g_game.moveToParentContainer(item, 0); }, {}},
        {"move to the parent container", [&] { g_game.moveToParentContainer(item, 3); },
         {message(0x78).position(100, 100, 7).u16(PlainItem).u8(1).position(100, 100, 254).u8(3).build()}},
        // Rotate and wrap send the thing's own id, a creature's cut to 16 bits.
        {"rotate", [&] { g_game.rotate(item); }, {message(0x85).position(100, 100, 7).u16(PlainItem).u8(1).build()}},
        {"wrap a creature", [&] { g_game.wrap(creature); },
         {message(0x8B).position(101, 100, 7).u16(CreatureId & 0xFFFF).u8(1).build()}},
        {"look at nothing", [] { g_game.look(nullptr); }, {}},
        {"move nothing", [] { g_game.move(nullptr, Position(1, 1, 7), 1); }, {}},
        {"rotate nothing", [] { g_game.rotate(nullptr); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        c.act();
        EXPECT_EQ(takeSent(), c.sent);
    }

    // Counts go out as u16 with ItemCountU16.
    g_game.enableFeature(Feature::ItemCountU16);
    g_game.move(item, Position(101, 100, 7), 300);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{
                              message(0x78).position(100, 100, 7).u16(PlainItem).u8(1).position(101, 100, 7).u16(300).build()}));
}

// A creature looked at from the battle list is named by its id above protocol 960 only.
class GameThingActionsByVersion : public GameThingActions, public testing::WithParamInterface<uint16_t>
{
};

TEST_P(GameThingActionsByVersion, LookFromTheBattleList)
{
    const uint16_t version = GetParam();
    startWith(version);
    g_game.look(m_creature, true);
    // An item is looked at by its place whatever the flag.
    g_game.look(m_item, true);
    const Bytes byPlace = message(0x8C).position(101, 100, 7).u16(99).u8(1).build();
    const Bytes byId = message(0x8D).u32(CreatureId).build();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{version == 960 ? byPlace : byId,
                                              message(0x8C).position(100, 100, 7).u16(PlainItem).u8(1).build()}));
}

INSTANTIATE_TEST_SUITE_P(AroundProtocol960, GameThingActionsByVersion, testing::Values(uint16_t(960), uint16_t(961)),
                         [](const testing::TestParamInfo<uint16_t>& info) { return std::to_string(info.param); });

TEST_F(GameThingActions, UseAndUseWith)
{
    startWith(1098);
    const auto item = m_item;
    const auto loose = m_loose;
    const auto creature = m_creature;
    const uint16_t stackable = m_stackable;
    const std::vector<Case> cases = {
        // An item without a place is used at the first equipment position; off the map its stack
        // position is its z.
        {"use at the invalid position", [&] { g_game.use(loose); },
         {message(0x82).u16(65535).u16(0).u8(0).u16(stackable).u8(255).u8(0).build()},
         {fmt::format("onUse(65535,0,0, {}, 255, 0)", stackable)}},
        {"use on the map", [&] { g_game.use(item); },
         {message(0x82).position(100, 100, 7).u16(PlainItem).u8(1).u8(0).build()},
         {fmt::format("onUse(100,100,7, {}, 1, 0)", PlainItem)}},
        {"use an inventory item", [] { g_game.useInventoryItem(PlainItem); },
         {message(0x82).u16(65535).u16(0).u8(0).u16(PlainItem).u8(0).u8(0).build()},
         {fmt::format("onUse(65535,0,0, {}, 0, 0)", PlainItem)}},
        {"use inventory item 0", [] { g_game.useInventoryItem(0); }, {}},
        {"use an inventory item beyond the catalogue",
         [] { g_game.useInventoryItem(gameserver::ThingFixture::FirstItemId + gameserver::ThingFixture::ItemCount); },
         {}},
        {"use with a creature", [&] { g_game.useWith(item, creature); },
         {message(0x84).position(100, 100, 7).u16(PlainItem).u8(1).u32(CreatureId).build()},
         {fmt::format("onUseWith(100,100,7, {}, {}, 1)", PlainItem, CreatureId)}},
        {"use with an item", [&] { g_game.useWith(loose, item); },
         {message(0x83).u16(65535).u16(0).u8(0).u16(stackable).u8(255).position(100, 100, 7).u16(PlainItem).u8(1).build()},
         {fmt::format("onUseWith(65535,0,0, {}, {}, 255)", stackable, PlainItem)}},
        {"use an inventory item with an item", [&] { g_game.useInventoryItemWith(stackable, item); },
         {message(0x83).u16(65535).u16(0).u8(0).u16(stackable).u8(0).position(100, 100, 7).u16(PlainItem).u8(1).build()},
         {fmt::format("onUseWith(65535,0,0, {}, {}, 0)", stackable, PlainItem)}},
        {"use with nothing", [&] { g_game.useWith(item, nullptr); }, {}},
        {"use an inventory item with nothing", [] { g_game.useInventoryItemWith(PlainItem, nullptr); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        c.act();
        EXPECT_EQ(takeSent(), c.sent);
        EXPECT_EQ(events(), c.events);
    }
}

// The count form carries the count as u8, or u16 with ItemCountU16; equipItemId sends its value.
TEST_F(GameThingActions, EquipInTheCountForm)
{
    startWith(1098, {Feature::ItemTierByte});
    g_game.equipItem(m_loose);
    g_game.equipItemId(PlainItem, 7);
    g_game.equipItem(nullptr);
    g_game.enableFeature(Feature::ItemCountU16);
    g_game.equipItem(m_loose);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{message(0x77).u16(m_stackable).u8(5).build(),
                                              message(0x77).u16(PlainItem).u8(7).build(),
                                              message(0x77).u16(m_stackable).u16(5).build()}));
}

// With ItemTierByte a classified item type is equipped by its tier.
TEST_F(GameThingActions, EquipInTheTierFormForAClassifiedType)
{
    startWith(1098, {Feature::ItemTierByte, Feature::HybridAssets, Feature::ItemCountU16});
    // The hybrid catalogue merges the classification into the loaded type.
    m_dir.write("things/hybrid.dat",
                assetfixtures::appearancesFromText(fmt::format(
                    "object {{ id: {} flags {{ upgradeclassification {{ upgrade_classification: 2 }} }} }}", PlainItem)));
    ASSERT_TRUE(g_things.loadAppearances("/things/hybrid"));
    m_item->setTier(3);
    g_game.equipItem(m_item);
    g_game.equipItemId(PlainItem, 4);
    // Without the feature the same type goes in the count form.
    g_game.disableFeature(Feature::ItemTierByte);
    g_game.equipItemId(PlainItem, 4);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{message(0x77).u16(PlainItem).u8(3).build(),
                                              message(0x77).u16(PlainItem).u8(4).build(),
                                              message(0x77).u16(PlainItem).u16(4).build()}));
}

TEST_F(GameThingActions, ContainerRequests)
{
    startWith(1098, {Feature::BrowseFieldRequest});
    const auto window = std::make_shared<Container>(5, 20, "bag", m_loose, true, true, false, 0, 0);
    // Without containers open the first free id is 0; a previous window gives its id.
    EXPECT_EQ(g_game.findEmptyContainerId(), 0);
    EXPECT_EQ(g_game.open(m_item, nullptr), 0);
    EXPECT_EQ(g_game.open(m_item, window), 5);
    EXPECT_EQ(g_game.open(nullptr, window), -1);
    g_game.openParent(window);
    g_game.close(window);
    g_game.refreshContainer(window);
    g_game.close(nullptr);
    g_game.browseField(Position(100, 100, 7));
    // Seeking needs ContainerPages; ContainerCategories adds a byte.
    g_game.seekInContainer(5, 40);
    g_game.enableFeature(Feature::ContainerPages);
    g_game.seekInContainer(5, 40);
    g_game.enableFeature(Feature::ContainerCategories);
    g_game.seekInContainer(5, 40);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{message(0x82).position(100, 100, 7).u16(PlainItem).u8(1).u8(0).build(),
                                              message(0x82).position(100, 100, 7).u16(PlainItem).u8(1).u8(5).build(),
                                              {0x88, 5},
                                              {0x87, 5},
                                              {0xCA, 5},
                                              message(0xCB).position(100, 100, 7).build(),
                                              {0xCC, 5, 40, 0},
                                              {0xCC, 5, 40, 0, 0}}));
    g_game.disableFeature(Feature::BrowseFieldRequest);
    g_game.browseField(Position(100, 100, 7));
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
}

// Windows the server opened and closed: open and use take the lowest id without a window, and the
// search visits the windows' items in slot order, comparing the tier also when the sub type is -1.
TEST_F(GameThingActions, ContainerIdsAndSearchesFollowTheServersWindows)
{
    startWith(1098, {Feature::ItemTierByte, Feature::HybridAssets});
    // A classified plain item carries its tier in the server's messages.
    m_dir.write("things/hybrid.dat",
                assetfixtures::appearancesFromText(fmt::format(
                    "object {{ id: {} flags {{ upgradeclassification {{ upgrade_classification: 2 }} }} }}", PlainItem)));
    ASSERT_TRUE(g_things.loadAppearances("/things/hybrid"));
    g_lua.pushObject(m_item);
    g_lua.setGlobal("item");
    const auto plain = [](uint8_t tier) { return MsgBuilder().u16(PlainItem).u8(tier).build(); };
    const auto fluid = [this](uint8_t subType) { return MsgBuilder().u16(m_fluid).u8(subType).build(); };
    // 0x6E: id, the window's item, name, capacity, has parent, the items.
    const auto openWindow = [this](uint8_t id, const std::string& name, const std::vector<Bytes>& items) {
        MsgBuilder b;
        b.u8(0x6E).u8(id).u16(m_ground).string(name).u8(8).u8(0).u8(static_cast<uint8_t>(items.size()));
        for (const Bytes& item : items)
            b.bytes(item);
        return b.build();
    };
    const auto serverSends = [this](const Bytes& message, const std::function<bool()>& done) {
        m_server->send(message);
        ASSERT_TRUE(nettest::runUntil(done));
    };
    // Where an item stands: "<container id>:<slot>", or "none".
    const auto located = [](const ItemPtr& item) -> std::string {
        if (!item)
            return "none";
        for (const auto& [id, container] : g_game.getContainers()) {
            const auto& items = container->getItems();
            for (size_t slot = 0; slot < items.size(); ++slot) {
                if (items[slot] == item)
                    return fmt::format("{}:{}", id, slot);
            }
        }
        return "elsewhere";
    };
    struct Search
    {
        uint16_t id;
        int subType;
        uint8_t tier;
        std::string found;
    };
    const auto search = [&](const std::vector<Search>& searches) {
        for (const Search& s : searches) {
            SCOPED_TRACE(fmt::format("{} {} {}", s.id, s.subType, s.tier));
            EXPECT_EQ(located(g_game.findItemInContainers(s.id, s.subType, s.tier)), s.found);
        }
    };

    serverSends(openWindow(0, "bag", {plain(1), fluid(4)}), [] { return g_game.getContainer(0) != nullptr; });
    serverSends(openWindow(1, "pack", {fluid(7), plain(2), fluid(3), plain(2)}),
                [] { return g_game.getContainer(1) != nullptr; });
    EXPECT_EQ(g_game.findEmptyContainerId(), 2);
    EXPECT_EQ(g_game.open(m_item, nullptr), 2);
    EXPECT_EQ(eval("tostring(g_game.open(item, nil))"), "2");
    g_game.use(m_item);
    const Bytes useOnItem = message(0x82).position(100, 100, 7).u16(PlainItem).u8(1).build();
    const auto withIndex = [&](uint8_t index) {
        Bytes bytes = useOnItem;
        bytes.push_back(index);
        return bytes;
    };
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{withIndex(2), withIndex(2), withIndex(2)}));
    search({{PlainItem, -1, 2, "1:1"},
            {PlainItem, -1, 1, "0:0"},
            {PlainItem, -1, 0, "none"},
            {PlainItem, 0, 2, "1:1"},
            {PlainItem, 1, 2, "none"},
            {m_fluid, 3, 0, "1:2"},
            {m_fluid, 4, 0, "0:1"},
            {m_fluid, 5, 0, "none"},
            {m_fluid, 7, 1, "none"},
            {m_ground, -1, 0, "none"}});
    EXPECT_EQ(eval("tostring(g_game.findItemInContainers(" + std::to_string(m_fluid) + ", 3, 0):getSubType())"), "3");

    // The server closes window 0: its id is free again and its items are no longer found.
    serverSends({0x6F, 0}, [] { return g_game.getContainer(0) == nullptr; });
    EXPECT_EQ(g_game.findEmptyContainerId(), 0);
    EXPECT_EQ(g_game.open(m_item, nullptr), 0);
    // Reopening with a window as the previous one asks for that window's id.
    const ContainerPtr pack = g_game.getContainer(1);
    EXPECT_EQ(g_game.open(m_item, pack), 1);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{withIndex(0), withIndex(1)}));
    search({{PlainItem, -1, 1, "none"}, {PlainItem, -1, 2, "1:1"}});

    // The server replaces window 1 with an empty one: the old window's items are gone with it.
    serverSends(openWindow(1, "empty", {}), [] {
        const ContainerPtr window = g_game.getContainer(1);
        return window && window->getName() == "empty";
    });
    search({{PlainItem, -1, 2, "none"}, {m_fluid, 3, 0, "none"}});
    EXPECT_EQ(g_game.findEmptyContainerId(), 0);

    // Offline: open answers -1 and sends nothing; the game's end closed every window.
    g_game.forceLogout();
    EXPECT_EQ(g_game.open(m_item, nullptr), -1);
    EXPECT_EQ(eval("tostring(g_game.open(item, nil))"), "-1");
    EXPECT_EQ(g_game.findEmptyContainerId(), 0);
    search({{PlainItem, -1, 2, "none"}});
    EXPECT_EQ(takeSentUntilEnd(), (std::vector<Bytes>{{0x14}}));
}

TEST_F(GameThingActions, ItemInformationTeleportAndOutfitRequest)
{
    startWith(1098);
    g_game.requestItemInfo(m_item, 2);
    g_game.requestItemInfo(nullptr, 2);
    g_game.sendGmTeleport(Position(300, 400, 8));
    g_game.requestOutfit();
    // The sub type of a plain item is 0 from 863 on.
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{message(0xF3).u8(0).u16(PlainItem).u8(2).build(),
                                              message(0x73).position(300, 400, 8).build(),
                                              {0xD2}}));
}

Outfit sampleOutfit()
{
    Outfit outfit;
    outfit.setType(0x0123);
    outfit.setHead(1);
    outfit.setBody(2);
    outfit.setLegs(3);
    outfit.setFeet(4);
    outfit.setAddons(3);
    outfit.setMount(0x0456);
    outfit.setFamiliar(0x0789);
    outfit.setWings(11);
    outfit.setAura(12);
    outfit.setEffect(13);
    outfit.setShader("glow");
    return outfit;
}

// The outfit layout of each band, with mount and familiars on; and without OutfitMount above 1333:
// the mounted flag, the familiar and its padding byte.
struct OutfitCase
{
    const char* name;
    uint16_t version;
    std::vector<Feature> features;
    Bytes sent;
};

class GameThingActionsOutfit : public GameThingActions, public testing::WithParamInterface<OutfitCase>
{
};

TEST_P(GameThingActionsOutfit, ChangeOutfitByVersion)
{
    start(GetParam().version, GetParam().features);
    g_game.changeOutfit(sampleOutfit());
    EXPECT_EQ(takeSent(), std::vector<Bytes>{GetParam().sent});
}

MsgBuilder outfitMessage()
{
    return MsgBuilder().u8(0xD3);
}

const std::vector<Feature> MountAndFamiliars = {Feature::OutfitLookTypeU16, Feature::OutfitAddonsByte,
                                                Feature::OutfitMount, Feature::Familiars};

std::vector<Feature> mountAndFamiliarsWith(Feature more)
{
    std::vector<Feature> all = MountAndFamiliars;
    all.push_back(more);
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Bands, GameThingActionsOutfit,
    testing::Values(
        OutfitCase{"v1334", 1334, MountAndFamiliars,
                   outfitMessage().u8(0).u16(0x0123).u8(1).u8(2).u8(3).u8(4).u8(3).u16(0x0456).u32(0).u8(1)
                       .u16(0x0789).u8(0).build()},
        OutfitCase{"v1098", 1098, MountAndFamiliars,
                   outfitMessage().u16(0x0123).u8(1).u8(2).u8(3).u8(4).u8(3).u16(0x0456).u16(0x0789).build()},
        OutfitCase{"v1098Extras", 1098, mountAndFamiliarsWith(Feature::OutfitExtras),
                   outfitMessage().u16(0x0123).u8(1).u8(2).u8(3).u8(4).u8(3).u16(0x0456).u16(0x0789).u16(11).u16(12)
                       .u16(13).string("glow").build()},
        OutfitCase{"v1334WithoutMount", 1334, {Feature::Familiars},
                   outfitMessage().u8(0).u8(0x23).u8(1).u8(2).u8(3).u8(4).u8(1).u16(0x0789).u8(0).build()}),
    [](const testing::TestParamInfo<OutfitCase>& info) { return std::string(info.param.name); });

TEST_F(GameThingActions, MountNeedsOutfitMount)
{
    start(1098);
    {
        nettest::LogLines log;
        g_game.mount(true);
        const auto lines = log.take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("ERROR: ProtocolGame::sendMountStatus does not support the current protocol."),
                  std::string::npos)
            << lines[0];
    }
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
    g_game.enableFeature(Feature::OutfitMount);
    g_game.mount(true);
    g_game.mount(false);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xD4, 1}, {0xD4, 0}}));
}

// The scripts' shapes: a list of directions and a position table, an item and nil, an outfit table.
TEST_F(GameThingActions, ScriptCallsTakeTheirShapes)
{
    startWith(1098, {Feature::OutfitLookTypeU16});
    g_lua.pushObject(m_item);
    g_lua.setGlobal("item");
    EXPECT_EQ(eval("tostring(g_game.open(item, nil))"), "0");
    EXPECT_EQ(eval("tostring(g_game.findItemInContainers(item:getId(), -1, 0))"), "nil");
    ASSERT_EQ(run("g_game.autoWalk({1, 2}, {x = 100, y = 100, z = 7}) "
                  "g_game.changeOutfit({type = 300, head = 1, body = 2, legs = 3, feet = 4}) "
                  "g_game.look(item)",
                  0),
              0);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{message(0x82).position(100, 100, 7).u16(PlainItem).u8(1).u8(0).build(),
                                              {0x64, 2, 1, 7},
                                              message(0xD3).u16(300).u8(1).u8(2).u8(3).u8(4).build(),
                                              message(0x8C).position(100, 100, 7).u16(PlainItem).u8(1).build()}));
}

} // namespace
