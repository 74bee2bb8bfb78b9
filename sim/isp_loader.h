#pragma once
// A model of the chip's ISP boot loader: autobaud, echo, the records it acts
// on and the answers it gives. It knows nothing of time; the in-process
// device and the pseudo-terminal server decide when its output leaves.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace romsend::sim {

enum class ChipKind { p89c51rdPlus, t89c51rd2 };

std::string_view chipName(ChipKind chip);
// The chip a --chip option names ("p89c51rd+", "T89C51RD2"), in either
// case; none for another name.
std::optional<ChipKind> chipKindNamed(std::string_view name);

inline constexpr std::size_t kFlashSize = 0x10000;  // 64 KB of code flash
inline constexpr std::uint8_t kErased = 0xFF;       // an erased flash byte reads FF
using Flash = std::vector<std::uint8_t>;            // always kFlashSize bytes

struct FlashBlock {
  unsigned first;         // first address
  unsigned last;          // last address, included
  std::uint8_t selector;  // selection byte of the erase record
};

inline constexpr std::array<FlashBlock, 5> kFlashBlocks{{
    {0x0000, 0x1FFF, 0x00},
    {0x2000, 0x3FFF, 0x20},
    {0x4000, 0x7FFF, 0x40},
    {0x8000, 0xBFFF, 0x80},
    {0xC000, 0xFFFF, 0xC0},
}};

inline constexpr std::uint8_t kFactoryBootVector = 0xFC;  // boot loader at FC00
// Not 00, so that the chip enters its loader by itself after reset; also the
// value an erase leaves.
inline constexpr std::uint8_t kDefaultStatus = 0xFF;

// Security bits as one byte, as the read of the security bits answers them.
inline constexpr std::uint8_t kSecurityWriteInhibit = 0x01;   // bit 1
inline constexpr std::uint8_t kSecurityVerifyInhibit = 0x02;  // bit 2
inline constexpr std::uint8_t kSecurityExternalOff = 0x04;    // bit 3

// How the display (record type 04) writes a line: "AAAA=HHHH..." CR LF (the
// T89C51RD2's data sheet), "AAAA HH HH ..." CR LF (the model's P89C51RD+),
// or "AAAAHHHH..." with a CR alone.
enum class DisplayForm { equals, blanks, tight };

std::string_view displayFormName(DisplayForm form);

// Faults the loader can be told to show. Record numbers count from 1 every
// record (a line begun with ":" and ended by CR) received after the autobaud.
struct LoaderFaults {
  bool silent = false;            // never answers, never echoes
  unsigned answerNthU = 1;        // the first answerNthU-1 "U" go unanswered
  unsigned muteFirstRecords = 0;  // echoed, but neither acted on nor answered
  std::set<unsigned> replyX;      // answered "X" without being acted on
  std::set<unsigned> replyR;      // answered "R" without being acted on
  // Acted on, but the answer is lost on the way back; or it comes twice.
  std::set<unsigned> dropAnswer;
  std::set<unsigned> duplicateAnswer;
  bool noiseAfterEveryReply = false;
  std::set<unsigned> noiseAfterRecords;
  std::uint8_t noiseChar = '#';
  // Every read record then yields this many characters in all, echo
  // included (a full one yields 18 before its CR LF).
  std::optional<std::size_t> shortReadLength;
  // The host's rate must be this one, or nothing at all is answered.
  std::optional<unsigned> expectedBaud;
  // Data records are answered "." but nothing is programmed.
  bool programNothing = false;
  // Programming the status byte is answered "." and leaves it as it was.
  bool statusStuck = false;
  // Programming a security bit is answered "." and sets nothing.
  bool securityStuck = false;
  // The display's lines that come wrong or not at all, counted from 1 over
  // every display line the loader writes: a wrong one has its address
  // off by 16.
  std::set<unsigned> displayLinesWrong;
  std::set<unsigned> displayLinesMissing;
};

struct LoaderConfig {
  ChipKind chip = ChipKind::p89c51rdPlus;
  Flash flash;  // empty: all erased
  std::uint8_t bootVector = kFactoryBootVector;
  std::uint8_t status = kDefaultStatus;
  std::uint8_t securityBits = 0;
  std::optional<std::uint8_t> manufacturerId;  // empty: the chip's own
  std::optional<std::uint8_t> deviceId;
  std::optional<DisplayForm> displayForm;  // empty: the chip's own
  // The display is started by the next character received, which is not
  // echoed, and stopped by any character received while it runs.
  bool displayAwaitsCharacter = false;
  LoaderFaults faults;
};

// What one answer was, for the log and the summary.
enum class AnswerKind {
  done,           // "."
  value,          // a read: two hex digits and "."
  checksum,       // "X": the bytes do not sum to 0
  malformed,      // "X": not a record, or a command the loader does not know
  notProgrammed,  // "R"
  refusedWrite,   // "P"
  refusedRead,    // "L"
  display,        // the display's lines
  withheld,       // nothing: a display that security bit 2 forbids (P89C51RD+)
  forcedX,        // "X" injected
  forcedR,        // "R" injected
  none,           // muted
};

std::string_view answerKindName(AnswerKind kind);

// The work the loader did for one record, which the timing layers turn
// into a delay before its answer.
struct LoaderWork {
  unsigned bytesProgrammed = 0;
  unsigned blocksErased = 0;
  bool fullChipErased = false;
};

struct RecordLogEntry {
  unsigned number = 0;  // from 1
  std::string text;     // as received, from ":" to before CR
  AnswerKind kind = AnswerKind::none;
  std::string answer;  // what followed the echo, CR LF and noise excluded
  LoaderWork work;
};

// The loader's output for one received character, and the work it did.
struct LoaderOutput : LoaderWork {
  std::string echo;    // leaves as soon as the character has arrived
  std::string answer;  // leaves after the work
  // A display that a character received while it runs stops.
  bool stoppable = false;
};

class IspLoader {
 public:
  explicit IspLoader(LoaderConfig config = {});

  // The rate the host's line runs at; only compared with expectedBaud.
  void setHostRate(unsigned baud) { hostRate_ = baud; }
  LoaderOutput receive(std::uint8_t c);
  // The chip was reset: the loader starts over and waits for the autobaud
  // again, the half-received line and the crystal setting forgotten. What
  // the flash holds stays.
  void restart();

  ChipKind chip() const { return config_.chip; }
  DisplayForm displayForm() const;
  const Flash& flash() const { return flash_; }
  std::uint8_t bootVector() const { return bootVector_; }
  std::uint8_t status() const { return status_; }
  std::uint8_t securityBits() const { return securityBits_; }
  std::optional<std::uint8_t> oscillatorMhz() const { return oscillatorMhz_; }
  bool autobauded() const { return autobauded_; }
  unsigned uReceived() const { return uReceived_; }
  // How many times each block was erased (a full chip erase counts for all).
  const std::array<unsigned, kFlashBlocks.size()>& blockErasures() const { return erasures_; }
  bool blockErased(std::size_t block) const { return erasures_.at(block) > 0; }
  unsigned fullChipErasures() const { return fullChipErasures_; }
  const std::vector<RecordLogEntry>& records() const { return records_; }
  // Whether the status byte has been programmed to 00 since the chip was
  // fitted: a download has completed.
  bool statusSetToRun() const { return statusSetToRun_; }

  // The flash as Intel HEX: only bytes other than FF, at most 16 per record,
  // no record crossing a 16-byte boundary, then the end record.
  std::string flashHex() const;
  // A few lines for people: chip, boot vector, status, security bits,
  // blocks erased, records by answer.
  std::string summary() const;

 private:
  struct Outcome {
    AnswerKind kind;
    std::string answer;  // without its last line end
    unsigned bytesProgrammed = 0;
    unsigned blocksErased = 0;
    bool fullChipErased = false;
    std::string_view lineEnd = "\r\n";
  };

  LoaderOutput receiveBeforeAutobaud(std::uint8_t c);
  LoaderOutput endOfLine();
  Outcome act(const std::vector<std::uint8_t>& bytes);
  Outcome programData(unsigned address, const std::uint8_t* data, std::size_t count);
  Outcome miscWrite(const std::uint8_t* data, std::size_t count);
  Outcome miscRead(const std::uint8_t* data, std::size_t count) const;
  Outcome display(const std::uint8_t* data, std::size_t count);
  bool writeProtected() const;
  bool readProtected() const;
  void eraseBlock(std::size_t block);
  bool noiseAfter(unsigned record) const;

  LoaderConfig config_;
  Flash flash_;
  std::uint8_t bootVector_;
  std::uint8_t status_;
  std::uint8_t securityBits_;
  std::optional<std::uint8_t> oscillatorMhz_;
  std::optional<unsigned> hostRate_;
  bool autobauded_ = false;
  unsigned uReceived_ = 0;
  bool inRecord_ = false;
  bool recordTooLong_ = false;
  std::string line_;
  std::optional<std::string> pendingDisplay_;  // waiting for its start character
  unsigned displayLines_ = 0;                  // written so far, for the faults
  std::array<unsigned, kFlashBlocks.size()> erasures_{};
  unsigned fullChipErasures_ = 0;
  std::vector<RecordLogEntry> records_;
  bool statusSetToRun_ = false;
};

// A flash image as flashHex() writes it.
std::string flashHex(const Flash& flash);

// Reads Intel HEX text into a 64 KB flash image (erased where the text puts
// nothing). Types 00, 01, 02 and 04 are followed, 03 and 05 skipped. Throws
// std::invalid_argument, naming the line, on anything else.
Flash flashFromHex(std::string_view text);

}  // namespace romsend::sim
