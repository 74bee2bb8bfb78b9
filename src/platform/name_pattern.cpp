#include "platform/name_pattern.h"

#include <cstddef>
#include <optional>

#include "platform/ascii_case.h"

namespace romsend {

// The last "*" is the only one ever resumed, which keeps this linear in
// practice and never exponential.
bool matchesNamePattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::optional<std::size_t> starAt;
  std::size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || lowerLetter(pattern[p]) == lowerLetter(name[n]))) {
      ++p;
      ++n;
    } else if (starAt) {
      p = *starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace romsend
