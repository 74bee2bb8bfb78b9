#pragma once
// The boot loader's commands, as data: one exchange each, used unchanged by
// every attempt.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "isp/exchange.h"
#include "serial/serial_port.h"

namespace romsend::command {

// The autobaud ping: a bare "U", answered by "U" once the loader has
// measured our bit time.
inline const IspExchange autobaudPing{.message = "Sending autobaud ping...",
                                      .record = "U",
                                      .recordLineEnd = false,
                                      .acceptedReply = 'U',
                                      .retryLimitAdvice = LimitAdvice::unansweredPing};

// The chip's answer to a full erase may take several seconds (the
// T89C51RD2 needs about 6 s): 30 s of ticks. Every erase is given as long.
inline constexpr std::int64_t fullEraseWaitTicks = 546;
// That wait as the messages give it, in whole seconds.
inline constexpr long fullEraseWaitSeconds =
    static_cast<long>(static_cast<double>(fullEraseWaitTicks) / ticksPerSecond + 0.5);

// An erase that may outlast the usual wait (a block's, the boot vector's and
// status byte's): given the full erase's time, and sent at most twice, since
// each sending starts the erase over. `what` names it in the report when
// neither sending is answered.
inline IspExchange slowErase(IspExchange erase, std::string_view what) {
  erase.replyWaitTicks = fullEraseWaitTicks;
  erase.sendingsWithoutAnswer = 2;
  erase.noAnswerReport = {"The erase of " + std::string(what) +
                          " never finished: no answer within " +
                          std::to_string(fullEraseWaitSeconds) + " seconds, twice."};
  erase.noAnswerIsRetryLimit = true;
  return erase;
}

// The read records (type 05): sub-function and selection.
inline constexpr std::string_view readManufacturerIdRecord = ":020000050000F9";  // 00 00
inline constexpr std::string_view readDeviceIdRecord = ":020000050001F8";        // 00 01
inline constexpr std::string_view readBootVectorRecord = ":020000050702F0";      // 07 02
inline constexpr std::string_view readStatusByteRecord = ":020000050701F1";      // 07 01
inline constexpr std::string_view readSecurityBitsRecord = ":020000050700F2";    // 07 00

// After the programming pass's dots, on a line of its own.
inline const IspExchange readBootVector{.lineEndBefore = true,
                                        .message = "Reading Boot...",
                                        .record = std::string(readBootVectorRecord)};
inline const IspExchange readBootVectorValue{.message = "Reading Boot...",
                                             .record = std::string(readBootVectorRecord)};
inline const IspExchange readStatusByte{.message = "Reading Status...",
                                        .record = std::string(readStatusByteRecord)};
inline const IspExchange readManufacturerId{.message = "Reading Ids...",
                                            .record = std::string(readManufacturerIdRecord)};
inline const IspExchange readDeviceId{.record = std::string(readDeviceIdRecord)};
inline const IspExchange readSecurityBits{.message = "Reading Security...",
                                          .record = std::string(readSecurityBitsRecord)};
inline const IspExchange eraseBootAndStatus = slowErase(
    {.lineEndBefore = true, .message = "Erasing Boot/Status...", .record = ":020000030400F7"},
    "the boot vector and status byte");
// FC: the boot loader's own address (FC00), the factory value.
inline const IspExchange programBootVector{.message = "Program Boot...",
                                           .record = ":030000030601FCF7"};
// 00: after reset the chip runs the user's program, not the boot loader.
inline const IspExchange programStatusByte{
    .message = "Program Status...", .messageEndsLine = true, .record = ":03000003060000F4"};
// Lock bit 2: inhibits reading the flash back (verify).
inline const IspExchange secureLockBit2{
    .message = "Secure LockBit2...", .messageEndsLine = true, .record = ":020000030501F5"};

// Every flash byte to FF, the security bits cleared, boot vector FC and
// status byte back to their defaults.
// Sent again, it would only start the erase over: silence ends the run.
inline const IspExchange eraseWholeChip{
    .message = "Erasing whole chip...",
    .messageEndsLine = true,
    .record = ":0100000307F5",
    .replyWaitTicks = fullEraseWaitTicks,
    .sendingsWithoutAnswer = 1,
    .noAnswerReport = {"No answer to the full erase within " +
                       std::to_string(fullEraseWaitSeconds) +
                       " seconds: the chip may still be erasing."}};

// A data or end record of the programming pass. An "R" names the HEX
// file's line, and `after` it, for a packed record, the flash it writes; a
// record of no line of the file holds a board's serial number alone.
inline IspExchange programmingRecord(std::string record, float lineNumber, std::string after = {}) {
  return {.record = std::move(record),
          .rejectReply = 'R',
          .rejectReport = lineNumber == 0 ? "Byte would not program in the serial number "
                                          : "Byte would not program on .HEX file line ",
          .rejectReportNumber = lineNumber,
          .rejectReportAfter = std::move(after)};
}

// Security bit 2 in the value the security-bit read gives.
inline constexpr int securityBit2 = 0x02;

// What the two reads must find for the chip to start the new program.
inline constexpr std::string_view bootVectorReady = "FC.";
inline constexpr std::string_view statusByteReady = "00.";

}  // namespace romsend::command

namespace romsend {

// The chip's five flash blocks, with the record that erases each.
struct FlashBlock {
  int number;
  int firstPage;  // 256-byte pages, both ends included
  int lastPage;
  std::string_view message;
  std::string_view eraseRecord;
};

inline constexpr std::array<FlashBlock, 5> BlockTable{{
    {0, 0x00, 0x1F, "Erasing Block 0...", ":020000030100FA"},
    {1, 0x20, 0x3F, "Erasing Block 1...", ":020000030120DA"},
    {2, 0x40, 0x7F, "Erasing Block 2...", ":020000030140BA"},
    {3, 0x80, 0xBF, "Erasing Block 3...", ":0200000301807A"},
    {4, 0xC0, 0xFF, "Erasing Block 4...", ":0200000301C03A"},
}};

}  // namespace romsend
