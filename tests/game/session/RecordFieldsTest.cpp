// The wire reader that a record's field list drives, fed bytes built by hand: each field read by
// its type in list order, and a record cut short failing like every other read.
#include "game/session/RecordRead.h"

#include "game/session/FeatureRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

// A banner is a u16-length text, u8, u32, u8, u8: a field read at the wrong width would shift every
// later field and leave bytes over.
TEST(RecordRead, ABannerIsReadFieldByFieldInListOrder)
{
    InputMessage msg;
    msg.setBuffer(std::string("\x05\x00" "a.png" "\x02" "\x78\x56\x34\x12" "\x09" "\xFE", 14));
    const HomeBanner banner = readRecord<HomeBanner>(msg);
    EXPECT_EQ(banner.image, "a.png");
    EXPECT_EQ(banner.bannerType, 2);
    EXPECT_EQ(banner.offerId, 0x12345678u);
    EXPECT_EQ(banner.unknownByte1, 9);
    EXPECT_EQ(banner.unknownByte2, 0xFE);
    EXPECT_EQ(msg.getUnreadSize(), 0);
}

TEST(RecordRead, ABossSlotReadsEveryWidthOfItsList)
{
    InputMessage msg;
    msg.setBuffer(std::string("\x07" "\xE8\x03\x00\x00" "\x19\x00" "\x03" "\x01" "\x90\xD0\x03\x00"
                                             "\x01" "\xAA",
                                             15));
    const BosstiarySlot slot = readRecord<BosstiarySlot>(msg);
    EXPECT_EQ(slot.bossRace, 7);
    EXPECT_EQ(slot.killCount, 1000u);
    EXPECT_EQ(slot.lootBonus, 25);
    EXPECT_EQ(slot.killBonus, 3);
    EXPECT_EQ(slot.bossRaceRepeat, 1);
    EXPECT_EQ(slot.removePrice, 250000u);
    EXPECT_EQ(slot.inactive, 1);
    EXPECT_EQ(msg.getUnreadSize(), 1);
}

// One byte short of a forge entry: the last u16 cannot be read.
TEST(RecordRead, ARecordCutShortFailsAtTheEnd)
{
    InputMessage msg;
    msg.setBuffer(std::string("\x01\x00" "\x02" "\x03", 4));
    try {
        (void)readRecord<ForgeEntry>(msg);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), InputMessage::EofReached);
    }
}
