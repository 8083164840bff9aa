// The level arithmetic the response graph and the fit share: 10 log10 of a
// squared magnitude without a library call, so that loops over many points
// vectorise.
#pragma once
#include <bit>
#include <cstdint>
#include <limits>
#include <numbers>

// 10 log10(x) = 10 log10(2) * log2(x).
constexpr double kTenLog10Of2 = 3.01029995663981195213738894724493026768189881462108541310;

// log2 of a positive finite double without a library call, so that the loop
// over a block's levels vectorises (a scalar log2 per point was half the
// time of a graph). x = 2^e m with m in [sqrt(1/2), sqrt(2)), and
// ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.1716: the series to
// s^17 leaves a truncation error below 1e-16, and the result stays within
// 1.3e-15 (relative) of the library's log2 across all positive doubles, so
// a level moves by 1e-12 dB at most. Subnormals are scaled up first.
// Only shifts, masks, selects and arithmetic that SSE2 has.
inline double Log2Positive(double x) {
    constexpr double kTwoTo64 = 18446744073709551616.0;
    const bool tiny = x < std::numeric_limits<double>::min();
    // Selects between constants only: a select around a multiplication that
    // might trap would keep the loop scalar.
    const double scaled = x * (tiny ? kTwoTo64 : 1.0);
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(scaled);
    // The biased exponent as a double via 2^52 + exponent: no integer
    // conversion needed.
    constexpr std::uint64_t kTwoTo52Bits = 0x4330000000000000ULL;
    double exponent = std::bit_cast<double>((bits >> 52) | kTwoTo52Bits) - (4503599627370496.0 + 1023.0);
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL);
    const bool high = m > std::numbers::sqrt2;
    m *= high ? 0.5 : 1.0;
    exponent += (high ? 1.0 : 0.0) - (tiny ? 64.0 : 0.0);
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double series = 1.0 / 17.0;
    series = series * s2 + 1.0 / 15.0;
    series = series * s2 + 1.0 / 13.0;
    series = series * s2 + 1.0 / 11.0;
    series = series * s2 + 1.0 / 9.0;
    series = series * s2 + 1.0 / 7.0;
    series = series * s2 + 1.0 / 5.0;
    series = series * s2 + 1.0 / 3.0;
    series = series * s2 + 1.0;
    return exponent + 2.0 * std::numbers::log2e * s * series;
}
