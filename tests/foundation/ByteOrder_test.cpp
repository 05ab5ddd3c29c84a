/*
 * Tests the little-endian helpers. Loads build values least significant byte first from an offset,
 * and stores write the low bytes of a value. Any field reaching past the buffer is refused: loads
 * give 0, and stores return false with the buffer unchanged.
 */
#include "foundation/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

TEST(ByteOrder, LoadsLeastSignificantFirst) {
    const std::array<std::uint8_t, 9> b{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
    EXPECT_EQ(LoadLe8(b, 8), 0xFFu);
    EXPECT_EQ(LoadLe16(b), 0x0201u);
    EXPECT_EQ(LoadLe32(b, 1), 0x05040302u);
    EXPECT_EQ(LoadLe64(b), 0x0807060504030201ull);
    EXPECT_EQ(LoadLeN(b, 0, 3), 0x030201u);
    const std::array<std::uint8_t, 4> neg{0xF1, 0xFF, 0xFF, 0xFF};
    // 0xFFFFFFF1 read as signed 32-bit is -15.
    EXPECT_EQ(LoadLeI32(neg), -15);
}

TEST(ByteOrder, StoresLeastSignificantFirst) {
    std::array<std::uint8_t, 8> b{};
    EXPECT_TRUE(StoreLe32(b, 2, 0x0E040A02u));
    EXPECT_EQ(b, (std::array<std::uint8_t, 8>{0, 0, 0x02, 0x0A, 0x04, 0x0E, 0, 0}));
    // Width 2 writes 0x56 and 0x34 only, so b[2] keeps 0x02 from the earlier store.
    EXPECT_TRUE(StoreLeN(b, 0, 2, 0x123456u));  // only the low bytes
    EXPECT_EQ(b[0], 0x56);
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(b[2], 0x02);
    EXPECT_TRUE(StoreLe64(b, 0, 0x8877665544332211ull));
    EXPECT_EQ(LoadLe64(b), 0x8877665544332211ull);
}

TEST(ByteOrder, FieldsOutsideTheRecordAreRefused) {
    std::array<std::uint8_t, 4> b{1, 2, 3, 4};
    EXPECT_EQ(LoadLe32(b, 1), 0u);
    // An offset of SIZE_MAX plus a width of 2 would wrap to 1, which fits, but it is still
    // refused.
    EXPECT_EQ(LoadLe16(b, static_cast<std::size_t>(-1)), 0u);  // no wrap-around
    EXPECT_FALSE(StoreLe16(b, 3, 0xFFFF));
    EXPECT_FALSE(StoreLeN(b, 0, 9, 0));
    EXPECT_EQ(b, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    // 4092 + 4 = 4096 fits, while 4093 + 4 = 4097 does not.
    EXPECT_TRUE(FitsLe(4096, 4092, 4));
    EXPECT_FALSE(FitsLe(4096, 4093, 4));
    EXPECT_FALSE(FitsLe(4, 0, 5));
}
