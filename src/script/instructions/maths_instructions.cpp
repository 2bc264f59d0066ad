// Maths functions on the int stack: trigonometry in 16,384ths of a turn scaled
// by 16,384, roots and powers, the C library's random numbers (seeded once at
// start-up) and the conversion between calendar dates and day numbers, day 0
// being 27 February 2002. Float conversions that overflow or meet a NaN give
// INT_MIN, the value the processor's conversion gives.
#include <cmath>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "script/instructions/instruction_families.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using namespace instructions;

constexpr double kRadiansPerUnit = 0.0003834951969714103;
constexpr float kRandScale = 4.656613e-10f;  // 2^-31
constexpr int64_t kSecondsPerDay = 86400;
// Day 0 is this many days after 1 January 1970.
constexpr int64_t kEpochDay = 11745;

int32_t Truncate(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN;
    return static_cast<int32_t>(v);
}

template <int32_t (*Op)(int32_t a)>
ScriptStatus* Unary(ScriptClient&, ScriptState& state) {
    int32_t* top = TopInt(state);
    if (!top) return Fail();
    *top = Op(*top);
    return ScriptStatus::Next;
}

int32_t Cosine(int32_t angle) { return Truncate(std::cos((angle & 0x3fff) * kRadiansPerUnit) * 16384.0); }
int32_t Sine(int32_t angle) { return Truncate(std::sin((angle & 0x3fff) * kRadiansPerUnit) * 16384.0); }
int32_t SquareRoot(int32_t a) { return Truncate(std::sqrt(static_cast<double>(a))); }

int32_t Random(int32_t n) {
    // In float32 on purpose: a rand() near 2^31 rounds up and gives n itself.
    return Truncate(static_cast<float>(n) * kRandScale * static_cast<float>(std::rand()));
}
int32_t RandomInclusive(int32_t n) {
    return Truncate(static_cast<float>(static_cast<int64_t>(n) + 1) * kRandScale * static_cast<float>(std::rand()));
}

bool LeapYear(int32_t year) {
    if (year < 0) return (static_cast<int64_t>(year) + 1) % 4 == 0;
    if (year <= 1581) return year % 4 == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
int32_t IsLeapYear(int32_t year) { return LeapYear(year) ? 1 : 0; }

int32_t DayNumberToMinutes(int32_t day) {
    return static_cast<int32_t>(static_cast<uint32_t>(day) * 1440u + 16912800u);
}

ScriptStatus* AngleOfVector(ScriptClient&, ScriptState& state) {
    int32_t y, x;
    if (!PopInts(state, y, x)) return Fail();
    const double scaled = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 2607.594482421875;
    return PushInt(state, static_cast<int32_t>(std::round(scaled)) & 0x3fff);
}

ScriptStatus* Power(ScriptClient&, ScriptState& state) {
    int32_t base, e;
    if (!PopInts(state, base, e)) return Fail();
    if (base == 0) return PushInt(state, 0);
    return PushInt(state, Truncate(std::pow(static_cast<double>(base), static_cast<double>(e))));
}

ScriptStatus* Root(ScriptClient&, ScriptState& state) {
    int32_t base, n;
    if (!PopInts(state, base, n)) return Fail();
    if (base == 0) return PushInt(state, 0);
    const double b = base;
    switch (n) {
        case 0: return PushInt(state, INT_MAX);
        case 1: return PushInt(state, base);
        case 2: return PushInt(state, Truncate(std::sqrt(b)));
        case 3: return PushInt(state, Truncate(std::cbrt(b)));
        case 4: return PushInt(state, Truncate(std::sqrt(std::sqrt(b))));
        default: return PushInt(state, Truncate(std::pow(b, static_cast<double>(1.0f / static_cast<float>(n)))));
    }
}

ScriptStatus* RandomExponential(ScriptClient&, ScriptState& state) {
    int32_t a, b;
    if (!PopInts(state, a, b)) return Fail();
    if (a > 700 || b > 700) return PushInt(state, 256);
    const float s = (static_cast<float>(static_cast<int64_t>(a) + b) * kRandScale * static_cast<float>(std::rand()) +
                     static_cast<float>(800 - static_cast<int64_t>(a))) *
                    0.01f;
    return PushInt(state, Truncate(std::pow(2.0, static_cast<double>(s)) + 0.5));
}

ScriptStatus* GetCurrentMinute(ScriptClient&, ScriptState& state) {
    return PushInt(state, static_cast<int32_t>(std::time(nullptr) / 60));
}

ScriptStatus* DayNumberToDate(ScriptClient&, ScriptState& state) {
    int32_t day;
    if (!PopInts(state, day)) return Fail();
    const std::time_t seconds = static_cast<std::time_t>((static_cast<int64_t>(day) + kEpochDay) * kSecondsPerDay);
    std::tm utc{};
    int32_t dayOfMonth = 0, month = 0, year = 0;
    if (gmtime_r(&seconds, &utc)) {
        dayOfMonth = utc.tm_mday;
        month = utc.tm_mon;
        year = utc.tm_year + 1900;
    }
    if (!state.intStack.Push(dayOfMonth) || !state.intStack.Push(month)) return Fail();
    return PushInt(state, year);
}

ScriptStatus* DateToDayNumber(ScriptClient&, ScriptState& state) {
    int32_t dayOfMonth, month, year;
    if (!PopInts(state, dayOfMonth, month, year)) return Fail();
    std::tm local{};
    local.tm_hour = 12;
    local.tm_mday = dayOfMonth;
    local.tm_mon = month;
    local.tm_year = static_cast<int32_t>(static_cast<int64_t>(year) - 1900);
    local.tm_isdst = -1;
    // Noon local time, so a zone within 12 hours of UTC stays on the same day;
    // the check below catches the rest.
    int64_t seconds = static_cast<int64_t>(std::mktime(&local));
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&t, &utc) && utc.tm_mday != local.tm_mday) {
        // Widened: a date mktime could not place keeps the script's fields, which
        // may lie at the ends of the int range.
        const auto gap = [](int a, int b) { return static_cast<int64_t>(a) - b; };
        if (gap(local.tm_mon, utc.tm_mon) == 1 || gap(local.tm_mday, utc.tm_mday) == 1 ||
            gap(local.tm_year, utc.tm_year) == 1)
            seconds += kSecondsPerDay;
        else
            seconds -= kSecondsPerDay;
    }
    int64_t result = seconds / kSecondsPerDay - (kEpochDay + 1);
    if (year >= 1970) ++result;
    return PushInt(state, static_cast<int32_t>(result));
}

}  // namespace

void InstallMathsInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(442, AngleOfVector);
    installer.Install(977, Unary<Cosine>);
    installer.Install(1178, Unary<Sine>);
    installer.Install(583, Unary<SquareRoot>);
    installer.Install(296, Power);
    installer.Install(587, Root);
    installer.Install(865, Unary<Random>);
    installer.Install(612, Unary<RandomInclusive>);
    installer.Install(492, RandomExponential);
    installer.Install(825, Unary<IsLeapYear>);
    installer.Install(840, Unary<DayNumberToMinutes>);
    installer.Install(628, GetCurrentMinute);
    installer.Install(1064, DayNumberToDate);
    installer.Install(1293, DateToDayNumber);
}

}  // namespace kel
