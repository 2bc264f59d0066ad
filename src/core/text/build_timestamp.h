// The build's date and time as seconds since 1970, the stamp that marks data
// this build wrote for itself (the shader preload list). It is one value fixed
// when the build compiles build_timestamp.cpp: a stored copy written under one
// time zone must still be recognised under another.
#pragma once

#include <cstdint>

namespace kel {

// Seconds since 1970-01-01 00:00:00 of the compiler's date and time texts, read
// as a calendar time without any zone ("Mmm dd yyyy" read with "%s %d %d" and
// the month found in "JanFebMar...", "hh:mm:ss" with "%d:%d:%d"). 0 when either
// text does not parse. The compiler writes the texts in UTC when the build sets
// SOURCE_DATE_EPOCH.
uint64_t BuildTimestampFromTexts(const char* date, const char* time);

// This build's stamp: MYR_BUILD_TIMESTAMP when the build defines it, else the
// compiler's texts through BuildTimestampFromTexts.
uint64_t GetBuildTimestamp();

}  // namespace kel
