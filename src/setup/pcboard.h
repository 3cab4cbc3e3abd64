// The binary PCBOARD.SYS drop file of one 128-byte record, in its version-12
// and version-14 layouts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrel::setup {

constexpr std::size_t pcboardRecordSize = 128;
using PcboardRecord = std::array<std::uint8_t, pcboardRecordSize>;

// BbsType 4 and 10. Neither returns when the file cannot be opened.
void readPcboard12();
void readPcboard14();

// A Microsoft Binary Format single (mantissa low byte first, sign in the top
// bit of byte 2, exponent with bias 128 in byte 3), fraction dropped.
double mbfToReal(const std::array<std::uint8_t, 4>& bytes);
// Minutes left from the three version-12 time values: C - (B - A) seconds,
// rounded to whole minutes, kept within 0..255.
std::uint8_t pcboard12Minutes(const PcboardRecord& record);

// The first 128 bytes of PCBOARD.SYS in the drop path; bytes a short file
// lacks read as spaces. Shows `errorMessage` and ends the run when the file
// cannot be opened.
PcboardRecord readPcboardRecord(const char* fileName, const char* errorMessage);

} // namespace kestrel::setup
