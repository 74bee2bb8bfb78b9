#pragma once
// How a file search matches a name against the last component of what the
// user typed, on the systems whose search is ours (POSIX, the browser).

#include <string_view>

namespace romsend {

// "*" matches any run of characters, "?" any one; letters match regardless
// of case, as on the file system the tool was made for.
bool matchesNamePattern(std::string_view pattern, std::string_view name);

}  // namespace romsend
