// The package format's running checksum (NC over decoded bytes, CC over the
// stored block stream) and the standard CRC-32, each in a byte-by-byte form
// that defines it and a table-driven form that folds 16 bytes per step.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Package checksum: starts at 0; per byte b: rotate right by 5, XOR b into
// the low byte, and XOR 0x10211201 when bit 31 is then set.
uint32_t lzChecksumBytewise(uint32_t value, const void* data, size_t length);
uint32_t lzChecksum(uint32_t value, const void* data, size_t length);
// The value over A then B, from the value over A and the value over B
// (started at 0) and the length of B.
uint32_t lzChecksumCombine(uint32_t valueA, uint32_t valueB, uint64_t lengthB);

// CRC-32 register update (reflected polynomial 0xEDB88320); the standard
// value is ~crc32Update(0xFFFFFFFF, ...).
uint32_t crc32UpdateBytewise(uint32_t crc, const void* data, size_t length);
uint32_t crc32Update(uint32_t crc, const void* data, size_t length);
// The lookup table of the byte-by-byte form (table 0 of the fast form).
const uint32_t* crc32Table();
