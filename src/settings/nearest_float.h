#pragma once
// Decimal text to float, rounded once and exactly (to nearest, ties to even),
// as a float literal of the same digits is. Done here rather than by the
// C++ library: not every library has a floating-point std::from_chars, and
// strtod would round twice (to double, then to float) and follows the
// locale's decimal point.

#include <optional>
#include <string_view>

namespace romsend {

// The float nearest to `decimal`: digits with at most one "." among them
// ("57600", "11.0592", ".5", "5."); text without any digit is 0. nullopt
// when the value rounds beyond the largest float.
std::optional<float> nearestFloat(std::string_view decimal);

}  // namespace romsend
