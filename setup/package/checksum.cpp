// Checksums of the package format. Both are linear over GF(2): the package
// checksum's step is v' = M(v) ^ b with M(v) = ror(v, 5) ^ (bit 4 of v ?
// 0x10211201 : 0), because bit 31 after the rotation is bit 4 before it. Over
// 16 bytes, v16 = M^16(v) ^ sum of M^(15-i)(b_i), so four lookups fold the old
// value and sixteen independent lookups fold the data; the data part does not
// wait for the value, which keeps the table loads off the dependency chain.
#include "package/checksum.h"
#include <string.h>

namespace {
const uint32_t kChecksumPoly = 0x10211201u;

inline uint32_t stepM(uint32_t v) { return ((v >> 5) | (v << 27)) ^ (-((v >> 4) & 1) & kChecksumPoly); }

struct ChecksumTables {
    uint32_t data[16][256];  // data[k][b] = M^k(b)
    uint32_t value[4][256];  // value[j][x] = M^16(x << 8j)
    ChecksumTables()
    {
        for (uint32_t b = 0; b < 256; b++) {
            uint32_t v = b;
            for (int k = 0; k < 16; k++) {
                data[k][b] = v;
                v = stepM(v);
            }
            for (int j = 0; j < 4; j++) {
                uint32_t x = b << (8 * j);
                for (int k = 0; k < 16; k++)
                    x = stepM(x);
                value[j][b] = x;
            }
        }
    }
};

struct CrcTables {
    uint32_t t[16][256];
    CrcTables()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; bit++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; i++)
            for (int k = 1; k < 16; k++)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const ChecksumTables& checksumTables()
{
    static const ChecksumTables tables;
    return tables;
}

const CrcTables& crcTables()
{
    static const CrcTables tables;
    return tables;
}

inline uint32_t load32(const unsigned char* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// 32 x 32 matrices over GF(2), one column per input bit, for the combine step.
struct Matrix {
    uint32_t column[32];
};

uint32_t apply(const Matrix& m, uint32_t v)
{
    uint32_t out = 0;
    for (int i = 0; v; i++, v >>= 1)
        if (v & 1)
            out ^= m.column[i];
    return out;
}

Matrix multiply(const Matrix& a, const Matrix& b) // a after b
{
    Matrix out;
    for (int i = 0; i < 32; i++)
        out.column[i] = apply(a, b.column[i]);
    return out;
}
} // namespace

uint32_t lzChecksumBytewise(uint32_t value, const void* data, size_t length)
{
    const unsigned char* p = (const unsigned char*)data;
    for (size_t i = 0; i < length; i++) {
        value = (value >> 5) | (value << 27);
        value ^= p[i];
        if (value & 0x80000000u)
            value ^= kChecksumPoly;
    }
    return value;
}

// The data part of one 16-byte group: sum of M^(15-i)(b_i).
inline uint32_t dataPart(const ChecksumTables& t, const unsigned char* p)
{
    uint32_t w0 = load32(p), w1 = load32(p + 4), w2 = load32(p + 8), w3 = load32(p + 12);
    uint32_t d0 = t.data[15][w0 & 0xFF] ^ t.data[14][(w0 >> 8) & 0xFF] ^ t.data[13][(w0 >> 16) & 0xFF] ^
                  t.data[12][w0 >> 24];
    uint32_t d1 = t.data[11][w1 & 0xFF] ^ t.data[10][(w1 >> 8) & 0xFF] ^ t.data[9][(w1 >> 16) & 0xFF] ^
                  t.data[8][w1 >> 24];
    uint32_t d2 = t.data[7][w2 & 0xFF] ^ t.data[6][(w2 >> 8) & 0xFF] ^ t.data[5][(w2 >> 16) & 0xFF] ^
                  t.data[4][w2 >> 24];
    uint32_t d3 = t.data[3][w3 & 0xFF] ^ t.data[2][(w3 >> 8) & 0xFF] ^ t.data[1][(w3 >> 16) & 0xFF] ^ (w3 >> 24);
    return (d0 ^ d1) ^ (d2 ^ d3);
}

// M^16 of the running value.
inline uint32_t valuePart(const ChecksumTables& t, uint32_t v)
{
    return (t.value[0][v & 0xFF] ^ t.value[1][(v >> 8) & 0xFF]) ^
           (t.value[2][(v >> 16) & 0xFF] ^ t.value[3][v >> 24]);
}

uint32_t lzChecksum(uint32_t value, const void* data, size_t length)
{
    // The data part of the next group is computed one step ahead, so that the
    // compiler cannot chain its XORs behind the running value's lookups.
    const ChecksumTables& t = checksumTables();
    const unsigned char* p = (const unsigned char*)data;
    if (length >= 16) {
        uint32_t d = dataPart(t, p);
        p += 16;
        length -= 16;
        for (; length >= 16; p += 16, length -= 16) {
            uint32_t next = dataPart(t, p);
            value = valuePart(t, value) ^ d;
            d = next;
        }
        value = valuePart(t, value) ^ d;
    }
    return lzChecksumBytewise(value, p, length);
}

namespace {
// M^(2^k) for k = 0..31, looked up a byte at a time: shifting a value over
// any length below 4 GiB costs four lookups per set bit of the length, so a
// writer can join the checksums of parts made on other threads for little.
struct PowerTables {
    uint32_t byte[32][4][256]; // byte[k][j][b] = M^(2^k)(b << 8j)
    PowerTables()
    {
        Matrix power;
        for (int i = 0; i < 32; i++)
            power.column[i] = stepM(1u << i);
        for (int k = 0; k < 32; k++) {
            for (int j = 0; j < 4; j++)
                for (uint32_t b = 0; b < 256; b++)
                    byte[k][j][b] = apply(power, b << (8 * j));
            power = multiply(power, power);
        }
    }
};

const PowerTables& powerTables()
{
    static const PowerTables tables;
    return tables;
}
} // namespace

uint32_t lzChecksumCombine(uint32_t valueA, uint32_t valueB, uint64_t lengthB)
{
    if (!valueA) // M^L(0) is 0
        return valueB;
    uint32_t v = valueA;
    if (lengthB >> 32 == 0) {
        const PowerTables& t = powerTables();
        for (int k = 0; lengthB; k++, lengthB >>= 1)
            if (lengthB & 1)
                v = t.byte[k][0][v & 0xFF] ^ t.byte[k][1][(v >> 8) & 0xFF] ^ t.byte[k][2][(v >> 16) & 0xFF] ^
                    t.byte[k][3][v >> 24];
        return v ^ valueB;
    }
    Matrix power; // M^1, squared as the bits of lengthB are walked
    for (int i = 0; i < 32; i++)
        power.column[i] = stepM(1u << i);
    for (; lengthB; lengthB >>= 1) {
        if (lengthB & 1)
            v = apply(power, v);
        power = multiply(power, power);
    }
    return v ^ valueB;
}

uint32_t crc32UpdateBytewise(uint32_t crc, const void* data, size_t length)
{
    const uint32_t* table = crcTables().t[0];
    const unsigned char* p = (const unsigned char*)data;
    while (length--)
        crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t crc32Update(uint32_t crc, const void* data, size_t length)
{
    const CrcTables& c = crcTables();
    const unsigned char* p = (const unsigned char*)data;
    while (length >= 16) {
        uint32_t w0 = load32(p) ^ crc, w1 = load32(p + 4), w2 = load32(p + 8), w3 = load32(p + 12);
        uint32_t hi = c.t[11][w1 & 0xFF] ^ c.t[10][(w1 >> 8) & 0xFF] ^ c.t[9][(w1 >> 16) & 0xFF] ^ c.t[8][w1 >> 24];
        hi ^= c.t[7][w2 & 0xFF] ^ c.t[6][(w2 >> 8) & 0xFF] ^ c.t[5][(w2 >> 16) & 0xFF] ^ c.t[4][w2 >> 24];
        uint32_t lo = c.t[3][w3 & 0xFF] ^ c.t[2][(w3 >> 8) & 0xFF] ^ c.t[1][(w3 >> 16) & 0xFF] ^ c.t[0][w3 >> 24];
        crc = (c.t[15][w0 & 0xFF] ^ c.t[14][(w0 >> 8) & 0xFF] ^ c.t[13][(w0 >> 16) & 0xFF] ^ c.t[12][w0 >> 24]) ^
              (hi ^ lo);
        p += 16;
        length -= 16;
    }
    return crc32UpdateBytewise(crc, p, length);
}

const uint32_t* crc32Table() { return crcTables().t[0]; }
