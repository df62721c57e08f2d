#pragma once

#include <cstdint>

// The game's enumerations, shared by every game folder. They cross into scripts as plain integers,
// so the numbers below are part of the script interface and never change.
namespace Qmr {

// The eight compass directions; north is smaller y, east larger x.
enum class Direction : uint8_t
{
    North = 0,
    East = 1,
    South = 2,
    West = 3,
    NorthEast = 4,
    SouthEast = 5,
    SouthWest = 6,
    NorthWest = 7,
    Invalid = 8
};

// The switches of the game session's 128-bit feature set: each value is the number of its bit, which
// scripts pass to enableFeature. Three switches keep the numbers start scripts know them by
// (StoreExtendedLayout 74, ExtraCoinBalance 92, MarketDetailField16 110); the others follow in
// alphabetical order around them.
enum class GameFeature : uint8_t
{
    AccountNameLogin = 0,
    AddThingStackpos = 1,
    AllSpecialSkills = 2,
    AttackSequenceNumber = 3,
    AutomapFlagRemove = 4,
    AwareRangeRequest = 5,
    BaseSkillValues = 6,
    BrowseFieldRequest = 7,
    CapitalizeCreatureNames = 8,
    ChannelMemberLists = 9,
    CombatStatsInSkills = 10,
    ContainerCategories = 11,
    ContainerInfoFirst = 12,
    ContainerInfoSecond = 13,
    ContainerInfoTyped = 14,
    ContainerPages = 15,
    CreatureAttachedEffects = 16,
    CreatureEmblemByte = 17,
    CreatureIconByte = 18,
    CreatureShader = 19,
    CreatureTypeAndMark = 20,
    CurvedAnimatedText = 21,
    DatSpriteIdU32 = 22,
    DeathPenaltyByte = 23,
    DeathTypeByte = 24,
    EditTextExtraString = 25,
    EffectIdU16 = 26,
    EffectListIdsU16 = 27,
    EffectPatternForward = 28,
    ExperienceRatesInStats = 29,
    ExperienceU64 = 30,
    ExtraSkills = 31,
    Familiars = 32,
    FirstMessageSize = 33,
    FluidColorTable = 34,
    FreeCapacityU32 = 35,
    HealthManaU32 = 36,
    HybridAssets = 37,
    ItemCharges = 38,
    ItemCountU16 = 39,
    ItemDuration = 40,
    ItemExtraU16 = 41,
    ItemPhaseByte = 42,
    ItemShader = 43,
    ItemText = 44,
    ItemTierByte = 45,
    KeepTilesOutsideAwareRange = 46,
    LatencyPing = 47,
    LevelU16 = 48,
    LoginAuthenticatorToken = 49,
    LoginChallenge = 50,
    LoginClientVersion = 51,
    LoginContentRevision = 52,
    LoginPadByte = 53,
    LoginSessionKey = 54,
    LyingCorpseNoTileFlag = 55,
    MapSlicePosition = 56,
    MissileIdU16 = 57,
    NoBugReportFlag = 58,
    NpcNameColor = 59,
    NpcTradeName = 60,
    OfflineTrainingInStats = 61,
    Opcode133Dropped = 62,
    Opcode134Extra = 63,
    Opcode134NewLayout = 64,
    OutfitAddonsByte = 65,
    OutfitExtras = 66,
    OutfitFrameGroups = 67,
    OutfitLookTypeU16 = 68,
    OutfitMount = 69,
    OutfitWindowList = 70,
    PacketChecksum = 71,
    PacketSequencing = 72,
    PendingGameEntry = 73,
    StoreExtendedLayout = 74,
    PingAsExtendedOpcode = 75,
    PlayerInfoExtraByte = 76,
    PlayerStatesExtraByte = 77,
    PodiumDisplay = 78,
    PodiumLookTypeEx = 79,
    PremiumExpiryField = 80,
    PreyRerollsU32 = 81,
    PvpModeByte = 82,
    RegenerationInStats = 83,
    RsaXteaLogin = 84,
    ServerSpeedFormula = 85,
    SignedDisplacement = 86,
    SkillBaseU16 = 87,
    SkillLevelU16 = 88,
    SkillsExtraByte = 89,
    SoulInStats = 90,
    SpecialSkills = 91,
    ExtraCoinBalance = 92,
    SpellIdU16 = 93,
    SpritePixelsRgba = 94,
    StaminaInStats = 95,
    StatesMessageU16 = 96,
    StoreInit = 97,
    StoreOpenArguments = 98,
    TalkSpeakerLevel = 99,
    TalkStatementId = 100,
    TileEnvironmentValue = 101,
    TimedAnimationPhases = 102,
    TotalCapacityInStats = 103,
    TradeAmountU16 = 104,
    UnjustifiedStatsApplied = 105,
    VipDetails = 106,
    VipGroups = 107,
    WalkElevationBlend = 108,
    WideTileCleanup = 109,
    MarketDetailField16 = 110,
    LastGameFeature = 111
};

// The creature type byte of the creature blocks; 5 has no name and makes a monster, 6 and above are
// invalid.
enum class CreatureType : uint8_t
{
    Player = 0,
    Monster = 1,
    Npc = 2,
    SummonOwn = 3,
    SummonOther = 4
};

// The fight modes the session tells the server; the game starts in the second one.
enum class FightModes : uint8_t
{
    Offensive = 1,
    Balanced = 2,
    Defensive = 3
};

// Whether the player follows the attacked creature.
enum class ChaseModes : uint8_t
{
    Stand = 0,
    Chase = 1
};

// The player-versus-player modes of the servers that carry them; their meaning is the server's.
enum class PVPModes : uint8_t
{
    Pvp0 = 0,
    Pvp1 = 1,
    Pvp2 = 2,
    Pvp3 = 3
};

// The operating-system codes the login reports (u16 on the wire).
enum class OperatingSystem_t : uint16_t
{
    Linux = 10,
    Windows = 11,
    Mac = 12
};

// The client's message modes of chat lines and server notices; the protocol maps them to the server
// bytes of each version band. Invalid stands for no mode.
enum class MessageMode : uint8_t
{
    None = 0,
    Say = 1,
    Whisper = 2,
    Yell = 3,
    PrivateFrom = 4,
    PrivateTo = 5,
    ChannelText6 = 6,
    Channel7 = 7,
    Channel8 = 8,
    OrangeSpeech9 = 9,
    NpcSpeech10 = 10,
    PositionedSpeech11 = 11,
    PlainSpeech12 = 12,
    Channel13 = 13,
    PrivateFrom14 = 14,
    PrivateTo15 = 15,
    Text16 = 16,
    Text17 = 17,
    Text18 = 18,
    Text19 = 19,
    Text20 = 20,
    TwoValueText21 = 21,
    TwoValueText22 = 22,
    OneValueText23 = 23,
    ExperienceText24 = 24,
    TwoValueText25 = 25,
    OneValueText26 = 26,
    ExperienceText27 = 27,
    Text28 = 28,
    Text29 = 29,
    Text30 = 30,
    ChannelText31 = 31,
    ChannelText32 = 32,
    ChannelText33 = 33,
    OrangeSpeech34 = 34,
    OrangeSpeech35 = 35,
    Text36 = 36,
    Text37 = 37,
    Text38 = 38,
    Text39 = 39,
    Text40 = 40,
    OneValueText41 = 41,
    Text42 = 42,
    OrangeSpeech43 = 43,
    OrangeSpeech44 = 44,
    Text45 = 45,
    Text46 = 46,
    PlainSpeech47 = 47,
    PrivateTo48 = 48,
    PlainSpeech49 = 49,
    Text50 = 50,
    NpcSpeech51 = 51,
    Text52 = 52,
    Text53 = 53,
    Text54 = 54,
    Text55 = 55,
    PositionedSpeech56 = 56,
    Invalid = 255
};

// The changes of the VIP groups the player may ask for.
enum class GroupsEditInfoType_t : uint8_t
{
    None = 0,
    AddGroup = 1,
    RenameGroup = 2,
    RemoveGroup = 3
};

// The skills the server reports for the local player, 17 in all.
enum class Skill : uint8_t
{
    Basic0 = 0,
    Basic1 = 1,
    Basic2 = 2,
    Basic3 = 3,
    Basic4 = 4,
    Basic5 = 5,
    Basic6 = 6,
    Special7 = 7,
    Special8 = 8,
    Special9 = 9,
    Special10 = 10,
    Special11 = 11,
    Special12 = 12,
    Extra13 = 13,
    Extra14 = 14,
    Extra15 = 15,
    Extra16 = 16,
    LastSkill = 17
};

// The local player's inventory slots; the server numbers them 0 to 15.
enum class InventorySlot : uint8_t
{
    Slot0 = 0,
    Slot1 = 1,
    Slot2 = 2,
    Slot3 = 3,
    Slot4 = 4,
    Slot5 = 5,
    Slot6 = 6,
    Slot7 = 7,
    Slot8 = 8,
    Slot9 = 9,
    Slot10 = 10,
    Slot11 = 11,
    Slot12 = 12,
    Slot13 = 13,
    Slot14 = 14,
    Slot15 = 15,
    LastSlot = 16
};

// The kinds of the local player's resource balances. Their meaning is the server's; types 0 and 1
// together are the player's money, 90 to 93 the coin balances.
enum class ResourceTypes_t : uint8_t
{
    Resource0 = 0,
    Resource1 = 1,
    CoinBalance90 = 90,
    CoinBalance91 = 91,
    CoinBalance92 = 92,
    CoinBalance93 = 93
};

// The kinds of experience rate the server reports.
enum class ExperienceRate_t : uint8_t
{
    Rate0 = 0,
    Rate1 = 1,
    Rate2 = 2,
    Rate3 = 3,
    Rate4 = 4
};

// The tabs of the character information window, shared by the request and the server's answer.
enum class CyclopediaCharacterInfoType_t : uint8_t
{
    BaseInformation = 0,
    GeneralStats = 1,
    CombatStats = 2,
    RecentDeaths = 3,
    RecentPvpKills = 4,
    ItemSummary = 6,
    Appearances = 7,
    StoreSummary = 8,
    Badges = 10,
    StringPairList11 = 11,
    OffenceStats = 13,
    DefenceStats = 14,
    MiscStats = 15
};

// The kinds of the house-auction requests; their meaning is the server's.
enum class CyclopediaHouseAuctionType_t : uint8_t
{
    HouseAuction0 = 0,
    HouseAuction1 = 1,
    HouseAuction2 = 2,
    HouseAuction3 = 3,
    HouseAuction4 = 4,
    HouseAuction5 = 5,
    HouseAuction6 = 6,
    HouseAuction7 = 7
};

// What an inspection request names: a thing on the map, or an object by id.
enum class InspectObjectTypes : uint8_t
{
    NormalObject = 0,
    InspectType1 = 1,
    InspectType2 = 2,
    InspectType3 = 3
};

} // namespace Qmr
