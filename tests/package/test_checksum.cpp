// Both checksums: the fast forms equal the byte-by-byte definitions.
#include "package/checksum.h"
#include <gtest/gtest.h>
#include <random>
#include <vector>

TEST(Checksum, KnownValues)
{
    EXPECT_EQ(lzChecksumBytewise(0, "abc", 3), 0x08400060u);
    EXPECT_EQ(lzChecksumBytewise(0, "pqr", 3), 0x8CA01AE0u);
    EXPECT_EQ(lzChecksum(0, "abc", 3), 0x08400060u);
    EXPECT_EQ(lzChecksum(0, "pqr", 3), 0x8CA01AE0u);
    EXPECT_EQ(~crc32Update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(~crc32UpdateBytewise(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
}

TEST(Checksum, FastFormsEqualByteByByte)
{
    std::mt19937 random(12345);
    std::vector<unsigned char> data(1 << 16);
    for (auto& b : data)
        b = (unsigned char)random();
    for (int round = 0; round < 2000; round++) {
        size_t offset = random() % 64, length = random() % (round < 1000 ? 200 : data.size() - 64);
        uint32_t start = round % 3 ? (uint32_t)random() : 0;
        const unsigned char* p = data.data() + offset;
        ASSERT_EQ(lzChecksum(start, p, length), lzChecksumBytewise(start, p, length)) << offset << " " << length;
        ASSERT_EQ(crc32Update(start, p, length), crc32UpdateBytewise(start, p, length)) << offset << " " << length;
    }
}

TEST(Checksum, CombineJoinsTwoParts)
{
    std::mt19937 random(777);
    std::vector<unsigned char> data(100000);
    for (auto& b : data)
        b = (unsigned char)random();
    for (size_t split : {0u, 1u, 15u, 16u, 17u, 4096u, 99999u, 100000u}) {
        uint32_t a = lzChecksum(0, data.data(), split);
        uint32_t b = lzChecksum(0, data.data() + split, data.size() - split);
        EXPECT_EQ(lzChecksumCombine(a, b, data.size() - split), lzChecksum(0, data.data(), data.size())) << split;
    }
}

// Joining shifts the first value over the length of the second part: over
// zero bytes the checksum does nothing else, which gives the short lengths
// by definition; lengths of 4 GiB and more take another way, which must agree
// with the short one applied in steps.
TEST(Checksum, CombineShiftsOverAnyLength)
{
    const uint32_t a = 0x9E3779B9u;
    std::vector<unsigned char> zeros(1 << 20);
    for (uint64_t length : {0ull, 1ull, 15ull, 16ull, 16384ull, 16386ull, 262145ull, 1048576ull})
        EXPECT_EQ(lzChecksumCombine(a, 0x1234u, length),
                  lzChecksumBytewise(a, zeros.data(), (size_t)length) ^ 0x1234u)
            << length;
    const uint64_t step = 0x80000000ull; // below 4 GiB
    for (uint64_t length : {0xFFFFFFFFull, 0x100000000ull, 0x100000005ull, 0x2FFFFFFFFull, (1ull << 40) + 3}) {
        uint32_t stepped = a;
        uint64_t left = length;
        for (; left > step; left -= step)
            stepped = lzChecksumCombine(stepped, 0, step);
        stepped = lzChecksumCombine(stepped, 0, left);
        EXPECT_EQ(lzChecksumCombine(a, 0, length), stepped) << length;
    }
}
