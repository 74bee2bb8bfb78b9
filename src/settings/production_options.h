#pragma once
// The values of the options of a production line: the ports of several
// boards at once, where a serial number goes and how, and the number a new
// serial number file starts with. Each is kept in Settings as typed and
// read through these, by the option's row and by whoever uses it alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace romsend {

// Between the ports of --ports.
inline constexpr char portListSeparator = ',';

// What is wrong with the list of --ports, or nullopt: an empty entry, an
// entry that names no port (com1 to com4 or a device path as the words
// take it), one written twice.
std::optional<std::string> portListFault(std::string_view list);
// Whether an entry names one port: com1 to com4 in any letter case, or a
// device the system names outright.
bool namesOnePort(std::string_view entry);
// The ports of a list without fault, in order; none for an empty list.
std::vector<std::string> portsOf(std::string_view list);

// How a serial number is written into the flash: the byte order of the
// 8051 compilers (Keil C51 big-endian, SDCC little-endian), or decimal
// digits.
enum class SerialForm { big, little, ascii };

// Where and how each board's number is written: --serial=ADDR:BYTES:FORM.
struct SerialField {
  long address = 0;  // of its first byte
  int bytes = 0;     // how many it takes
  SerialForm form = SerialForm::big;
};

// The most bytes a serial number takes: 64 bits, or the decimal digits that
// 64 bits always hold.
inline constexpr int mostBinarySerialBytes = 8;
inline constexpr int mostSerialDigits = 19;

// What is wrong with ADDR:BYTES:FORM (four hexadecimal digits at most, BYTES
// from 1 to 8, or to 19 in ascii), or nullopt.
std::optional<std::string> serialFieldFault(std::string_view text);
// The field that a text without fault names.
SerialField serialFieldOf(std::string_view text);

// A serial number as typed or as its file holds it: decimal digits alone
// (one line end may follow in a file), at most mostSerialDigits of them.
std::optional<std::uint64_t> parseSerialNumber(std::string_view text);
// What is wrong with the N of --serial-start=N, or nullopt.
std::optional<std::string> serialStartFault(std::string_view text);

// The number's bytes in the field's form; nullopt when they do not fit in
// field.bytes.
std::optional<std::vector<std::uint8_t>> serialBytes(const SerialField& field, std::uint64_t number);

}  // namespace romsend
