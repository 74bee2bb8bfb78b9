#pragma once
// Reading the flash back: the loader's display command (record type 04),
// one operation that comparing, reading out and verifying share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hexfile/file_image.h"
#include "run/run_error.h"

namespace romsend {

struct Run;

// The most one display request reads.
inline constexpr long displayLimit = 0x400;
// The bytes of one line of the display's answer; the last holds what is left.
inline constexpr long displayLineBytes = 16;

// ":05000004", the first and last address, function 00 (display) and the
// checksum: ":050000040000001F00D8" for 0000-001F.
std::string displayRecord(const FlashRange& range);

// Reads the security bits (the command at `at`): whether they read back
// with bit 2 set. An answer that is no value counts as not set.
bool securityBit2Set(Run& run, Place at);

// "0400-07FF".
std::string rangeText(const FlashRange& range);
// "07FF": an address as the messages write it, four hexadecimal digits.
std::string hexAddress(long address);
// "3C": a byte, two hexadecimal digits.
std::string hexByte(int value);

// "SSSS-EEEE", four hexadecimal digits each, the first address not above
// the last and the last inside a chip of `capacity` bytes; nullopt otherwise.
std::optional<FlashRange> parseFlashRange(std::string_view text, long capacity);

// One line of the display's answer, read tolerantly: the address is the
// line's first four hexadecimal digits, the bytes are the pairs of digits
// after it, whatever stands between the pairs ("=", blanks), so that
// "0000=FF00" and "0000 FF 00" read alike. Digits of either case. nullopt
// when the line holds fewer than four digits or a digit left over from a
// pair.
struct DisplayLine {
  long address = 0;
  std::vector<std::uint8_t> bytes;
};
std::optional<DisplayLine> parseDisplayLine(std::string_view line);

// The flash from range.first to range.last, read with display requests of
// at most displayLimit bytes, each answered whole before the next is sent;
// a dot on the console for each. A request answered wrongly or not at all
// is asked again, paid from the run's RetryBudget; when that is used up the
// run ends with a message that names the range. A chip whose security bit 2
// forbids reading (it answers "L", or nothing while its security bits say
// so) ends the run with a message that says so: `whenForbidden`, or when
// that is empty the display's own.
std::vector<std::uint8_t> displayFlash(Run& run, const FlashRange& range,
                                       const std::vector<std::string>& whenForbidden = {});

}  // namespace romsend
