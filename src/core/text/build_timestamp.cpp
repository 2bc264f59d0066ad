// The build stamp. Computed from the texts by calendar arithmetic, not by
// mktime: the local time zone of the machine that runs the program must not
// move it.
#include "core/text/build_timestamp.h"

#include <cstdio>
#include <cstring>

namespace kel {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

uint64_t BuildTimestampFromTexts(const char* date, const char* time) {
    if (date == nullptr || time == nullptr) return 0;
    char monthName[4] = {};
    int day = 0;
    int year = 0;
    if (std::sscanf(date, "%3s %d %d", monthName, &day, &year) != 3) return 0;
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* found = std::strlen(monthName) == 3 ? std::strstr(kMonths, monthName) : nullptr;
    // Only a match on a month boundary names a month ("anF" is no month).
    if (found == nullptr || (found - kMonths) % 3 != 0) return 0;
    int month = static_cast<int>(found - kMonths) / 3 + 1;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (std::sscanf(time, "%d:%d:%d", &hours, &minutes, &seconds) != 3) return 0;
    if (day < 1 || day > 31 || year < 1970 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 ||
        seconds < 0 || seconds > 60)
        return 0;
    int64_t days = DaysFromCivil(year, month, day);
    return static_cast<uint64_t>(days * 86400 + hours * 3600 + minutes * 60 + seconds);
}

uint64_t GetBuildTimestamp() {
#ifdef MYR_BUILD_TIMESTAMP
    return static_cast<uint64_t>(MYR_BUILD_TIMESTAMP);
#else
    static const uint64_t stamp = BuildTimestampFromTexts(__DATE__, __TIME__);
    return stamp;
#endif
}

}  // namespace kel
