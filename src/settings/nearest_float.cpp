#include "settings/nearest_float.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace romsend {

namespace {

// A float: a 24-bit significand m (2^23 <= m < 2^24 when normal) times 2^e.
constexpr int significandBits = 24;
constexpr int smallestExponent = -149;  // of the smallest subnormal, 2^-149
constexpr int largestExponent = 104;    // of the largest float, (2^24 - 1) * 2^104
// 10^39 is beyond the largest float (3.4e38); below 10^-46 a value is less
// than half the smallest subnormal (7.0e-46) and rounds to 0.
constexpr int tooLargeDecimalExponent = 39;
constexpr int tooSmallDecimalExponent = -46;
// A value halfway between two floats has at most 113 significant decimal
// digits; further digits only tell on which side of such a point the value
// lies, which any nonzero digit after the kept ones tells as well.
constexpr std::size_t keptDigits = 120;

// A natural number in base 2^32, lowest limb first, without leading zero limbs.
using Natural = std::vector<std::uint32_t>;

void multiplyAdd(Natural& n, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (auto& limb : n) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) n.push_back(static_cast<std::uint32_t>(carry));
}

Natural shiftedLeft(const Natural& n, int bits) {
  if (n.empty()) return n;
  const auto limbs = static_cast<std::size_t>(bits / 32);
  const int rest = bits % 32;
  Natural shifted(limbs, 0);
  std::uint32_t carry = 0;
  for (const auto limb : n) {
    shifted.push_back(rest == 0 ? limb : (limb << rest) | carry);
    carry = rest == 0 ? 0 : limb >> (32 - rest);
  }
  if (carry != 0) shifted.push_back(carry);
  return shifted;
}

int bitLength(const Natural& n) {
  if (n.empty()) return 0;
  int bits = static_cast<int>(n.size() - 1) * 32;
  for (auto top = n.back(); top != 0; top >>= 1) ++bits;
  return bits;
}

bool lessThan(const Natural& a, const Natural& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// a -= b, for a >= b.
void subtract(Natural& a, const Natural& b) {
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t difference = std::int64_t{a[i]} - borrow - (i < b.size() ? std::int64_t{b[i]} : 0);
    borrow = difference < 0 ? 1 : 0;
    if (difference < 0) difference += std::int64_t{1} << 32;
    a[i] = static_cast<std::uint32_t>(difference);
  }
  while (!a.empty() && a.back() == 0) a.pop_back();
}

struct Quotient {
  std::uint32_t whole;  // below 2^26
  bool inexact;         // a remainder was left
};

// numerator * 2^scale / denominator, when that is below 2^26.
Quotient scaledQuotient(const Natural& numerator, const Natural& denominator, int scale) {
  Natural rest = shiftedLeft(numerator, scale > 0 ? scale : 0);
  const Natural divisor = shiftedLeft(denominator, scale < 0 ? -scale : 0);
  std::uint32_t whole = 0;
  for (int bit = 25; bit >= 0; --bit) {
    const Natural part = shiftedLeft(divisor, bit);
    if (!lessThan(rest, part)) {
      subtract(rest, part);
      whole |= std::uint32_t{1} << bit;
    }
  }
  return {whole, !rest.empty()};
}

}  // namespace

std::optional<float> nearestFloat(std::string_view decimal) {
  const auto point = decimal.find('.');
  std::string digits(decimal.substr(0, point));
  int exponent10 = 0;
  if (point != std::string_view::npos) {
    const auto fraction = decimal.substr(point + 1);
    digits += fraction;
    exponent10 = -static_cast<int>(fraction.size());
  }
  // The value is digits * 10^exponent10, with digits' first and last nonzero.
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.empty()) return 0.0f;
  const auto lastNonzero = digits.find_last_not_of('0');
  exponent10 += static_cast<int>(digits.size() - lastNonzero - 1);
  digits.erase(lastNonzero + 1);

  const int count = static_cast<int>(digits.size());
  if (count - 1 + exponent10 >= tooLargeDecimalExponent) return std::nullopt;
  if (count + exponent10 <= tooSmallDecimalExponent) return 0.0f;
  if (digits.size() > keptDigits) {
    exponent10 += count - static_cast<int>(keptDigits) - 1;
    digits.erase(keptDigits);
    digits += '1';  // the last digit was nonzero: something was dropped
  }

  Natural numerator;
  for (const char digit : digits)
    multiplyAdd(numerator, 10, static_cast<std::uint32_t>(digit - '0'));
  Natural denominator{1};
  for (int i = 0; i < exponent10; ++i) multiplyAdd(numerator, 10, 0);
  for (int i = 0; i > exponent10; --i) multiplyAdd(denominator, 10, 0);

  // Scaled so that the quotient holds the significand and one rounding bit.
  int scale = significandBits + 1 - (bitLength(numerator) - bitLength(denominator));
  Quotient q = scaledQuotient(numerator, denominator, scale);
  if (q.whole >= std::uint32_t{1} << (significandBits + 1)) {
    q.inexact = q.inexact || (q.whole & 1) != 0;
    q.whole >>= 1;
    --scale;
  }
  int exponent = 1 - scale;
  if (exponent < smallestExponent) {
    // Subnormal: fewer significand bits.
    scale = 1 - smallestExponent;
    q = scaledQuotient(numerator, denominator, scale);
    exponent = smallestExponent;
  }
  std::uint32_t significand = q.whole >> 1;
  const bool roundBit = (q.whole & 1) != 0;
  if (roundBit && (q.inexact || (significand & 1) != 0)) ++significand;
  if (significand == std::uint32_t{1} << significandBits) {
    significand >>= 1;
    ++exponent;
  }
  if (exponent > largestExponent) return std::nullopt;
  // Exact: the significand fits a float's and the result is representable.
  return std::ldexp(static_cast<float>(significand), exponent);
}

}  // namespace romsend
