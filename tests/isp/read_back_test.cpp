// Reading the chip back: comparing it with a file, reading it out into a
// file, and the download that verifies; against the simulated chip on the
// virtual clock.

#include <gtest/gtest.h>

#include <functional>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "hex_image.h"
#include "isp/display.h"
#include "run/run_error.h"
#include "serial/serial_port.h"

namespace romsend {
namespace {

using testing::Download;
using testing::smallHex;

const std::string words = "com2 at 57600 baud at 11.0592Mhz";

// The display of 0000-0023, the range smallHex covers, as the chip gets it.
const std::string displaySmallHex = ":050000040000002300D4\r";

const std::string compareOpening =
    "\nRomsend MYFILE.HEX compare on com2 at 57600 baud for P89C51RD+ at 11.0592 Mhz\n"
    "Opening file...Opening com2: 57600,N,8,1...Integrity checking .HEX file...\n"
    "Sending autobaud ping...Sending Crystal freq...\n";

const std::string readOpening =
    "\nRomsend read into OUT.HEX on com2 at 57600 baud for P89C51RD+ at 11.0592 Mhz\n"
    "Opening com2: 57600,N,8,1...Sending autobaud ping...Sending Crystal freq...\n";

// A chip that holds `hex` and is ready to run it.
sim::LoaderConfig holding(const std::string& hex,
                          sim::ChipKind chip = sim::ChipKind::p89c51rdPlus) {
  sim::LoaderConfig config = Download::ready();
  config.chip = chip;
  config.flash = sim::flashFromHex(hex);
  return config;
}

// One data record, with its checksum.
std::string dataRecord(unsigned address, const std::vector<unsigned>& bytes) {
  char text[8];
  unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF);
  std::snprintf(text, sizeof text, "%02X%04X", static_cast<unsigned>(bytes.size()), address);
  std::string line = ":" + std::string(text) + "00";
  for (const unsigned byte : bytes) {
    std::snprintf(text, sizeof text, "%02X", byte);
    line += text;
    sum += byte;
  }
  std::snprintf(text, sizeof text, "%02X", (256 - sum % 256) % 256);
  return line + text + "\n";
}

// The first and last address of every display record the chip received.
std::vector<FlashRange> displayedRanges(const sim::SimulatedTarget& target) {
  std::vector<FlashRange> ranges;
  for (const auto& record : target.loader().records()) {
    if (record.text.size() != 21 || record.text.substr(7, 2) != "04") continue;
    ranges.push_back({std::stol(record.text.substr(9, 4), nullptr, 16),
                      std::stol(record.text.substr(13, 4), nullptr, 16)});
  }
  return ranges;
}

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// --- the tolerant reader of a display line --------------------------------------

struct LineCase {
  const char* name;
  std::string line;
  std::optional<DisplayLine> expected;
};

class DisplayLineForms : public ::testing::TestWithParam<LineCase> {};

TEST_P(DisplayLineForms, ReadAlikeWhateverStandsBetweenThePairs) {
  const auto& c = GetParam();
  const auto parsed = parseDisplayLine(c.line);
  ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.line;
  if (!parsed) return;
  EXPECT_EQ(parsed->address, c.expected->address);
  EXPECT_EQ(parsed->bytes, c.expected->bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DisplayLineForms,
    ::testing::Values(LineCase{"Equals", "1A30=FF007F", DisplayLine{0x1A30, {0xFF, 0x00, 0x7F}}},
                      LineCase{"Blanks", "1A30 FF 00 7F", DisplayLine{0x1A30, {0xFF, 0x00, 0x7F}}},
                      LineCase{"Tight", "1A30FF007F", DisplayLine{0x1A30, {0xFF, 0x00, 0x7F}}},
                      LineCase{"ColonAndTabs", "1a30:\tff\t00 7f ",
                               DisplayLine{0x1A30, {0xFF, 0x00, 0x7F}}},
                      LineCase{"AddressAlone", "0000=", DisplayLine{0x0000, {}}},
                      LineCase{"DigitLeftOverAtTheEnd", "0000=FF0", std::nullopt},
                      LineCase{"BlankInsideAPair", "0000 F F", std::nullopt},
                      LineCase{"ShortAddress", "000", std::nullopt},
                      LineCase{"Refusal", "L", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayRecord, IsTheRecordOfTypeFourWithBothAddressesAndItsChecksum) {
  EXPECT_EQ(displayRecord({0x0000, 0x001F}), ":050000040000001F00D8");
  EXPECT_EQ(displayRecord({0x0400, 0x07FF}), ":05000004040007FF00ED");
}

// --- --compare --------------------------------------------------------------------

TEST(Compare, AChipThatHoldsTheFileAgreesAndNothingIsWritten) {
  Download d(holding(smallHex));
  const auto result = d.command("--compare MYFILE.HEX " + words);
  EXPECT_EQ(result.transcript,
            compareOpening + "Comparing....\nChip and file agree: 36 data bytes compared\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
  // The ping, the crystal and one display of exactly the file's data.
  EXPECT_EQ(d.linesSent(), "U:010000020BF2\r" + displaySmallHex);
  testing::expectFlashHolds(d.target, smallHex);
  EXPECT_FALSE(d.target.isOpen());
}

TEST(Compare, DifferencesAreCountedAndTheFirstFewListed) {
  // An erased chip: every data byte differs but the one FF of the file.
  Download d;
  const auto result = d.command("--compare MYFILE.HEX " + words);
  EXPECT_EQ(result.transcript, compareOpening +
                                   "Comparing....\n"
                                   "Chip and file differ in 35 of 36 data bytes:\n"
                                   "0000: chip FF, file 02\n"
                                   "0001: chip FF, file 01\n"
                                   "0002: chip FF, file 00\n"
                                   "0003: chip FF, file E4\n"
                                   "0004: chip FF, file F5\n"
                                   "0005: chip FF, file A0\n"
                                   "0006: chip FF, file F5\n"
                                   "0007: chip FF, file B0\n");
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_EQ(d.target.loader().flash(), sim::Flash(sim::kFlashSize, sim::kErased));
}

TEST(Compare, DataInAllFiveBlocksIsReadExactlyWhereTheFileHasIt) {
  // One record in each block, and 0x500 bytes from 8000 on, more than one
  // display may read; a file's byte that differs in block 4.
  std::string hex =
      dataRecord(0x0100, {1, 2, 3}) + dataRecord(0x2345, {4}) + dataRecord(0x7FFA, {5, 6}) +
      dataRecord(0xFFF0, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22});
  for (unsigned address = 0x8000; address < 0x8500; address += 16) {
    hex += dataRecord(address, std::vector<unsigned>(16, address >> 4 & 0xFF));
  }
  hex += ":00000001FF\n";
  sim::LoaderConfig config = holding(hex);
  config.flash[0xFFFF] = 0x00;
  Download d(config, hex);
  const auto result = d.command("--compare MYFILE.HEX " + words);
  EXPECT_EQ(result.transcript, compareOpening +
                                   "Comparing.........\n"
                                   "Chip and file differ in 1 of 1302 data bytes:\n"
                                   "FFFF: chip 00, file 16\n");
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_EQ(displayedRanges(d.target), (std::vector<FlashRange>{{0x0100, 0x0102},
                                                                {0x2345, 0x2345},
                                                                {0x7FFA, 0x7FFB},
                                                                {0x8000, 0x83FF},
                                                                {0x8400, 0x84FF},
                                                                {0xFFF0, 0xFFFF}}));
}

TEST(Compare, NoiseAfterEveryAnswerIsNeverTakenForTheNextOne) {
  sim::LoaderConfig config = holding(sim::filledHexImage(16, 0x800));
  // "#" behind the crystal's answer and behind each display.
  config.faults.noiseAfterRecords = {1, 2, 3};
  Download noisy(config, sim::filledHexImage(16, 0x800));
  const auto result = noisy.command("--compare MYFILE.HEX " + words);
  EXPECT_EQ(result.transcript,
            compareOpening + "Comparing.....\nChip and file agree: 2048 data bytes compared\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
}

// --- a chip that forbids reading --------------------------------------------------

struct SecuredCase {
  const char* name;
  sim::ChipKind chip;
  const char* chipWord;
  // What follows the display record on the line.
  std::string afterDisplay;
};

class SecuredChip : public ::testing::TestWithParam<SecuredCase> {};

const std::string forbidden =
    "Reading the flash is forbidden: security bit 2 (inhibit verify) is set.\n"
    "Only romsend --erase-all clears it, and that erases the whole chip.\n";

TEST_P(SecuredChip, ReadingIsForbiddenBySecurityBitTwoAndTheRunFails) {
  const auto& c = GetParam();
  sim::LoaderConfig config = holding(smallHex, c.chip);
  config.securityBits = 0x02;
  Download d(config);
  const auto result = d.command("--compare MYFILE.HEX " + words + " " + c.chipWord);
  EXPECT_NE(result.transcript.find("Sending autobaud ping...Sending Crystal freq...\n"
                                   "Comparing...\n" +
                                   forbidden),
            std::string::npos)
      << result.transcript;
  EXPECT_TRUE(result.transcript.ends_with(forbidden)) << result.transcript;
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_EQ(d.linesSent(), "U:010000020BF2\r" + displaySmallHex + c.afterDisplay);
  EXPECT_FALSE(d.target.isOpen());

  // --read says the same and leaves no file.
  Download r(config);
  const auto read = r.command("--read OUT.HEX " + words + " " + c.chipWord);
  EXPECT_TRUE(read.transcript.ends_with("Reading flash...\n" + forbidden)) << read.transcript;
  EXPECT_EQ(read.exitStatus, exitFailure);
  EXPECT_EQ(filesIn(r.dir.path()), std::vector<std::string>{"MYFILE.HEX"});
}

INSTANTIATE_TEST_SUITE_P(
    Chips, SecuredChip,
    ::testing::Values(
        // "L" at once.
        SecuredCase{"T89C51RD2", sim::ChipKind::t89c51rd2, "for T89C51RD2", ""},
        // Nothing at all, not even after a blank that would start a waiting
        // display: the security bits are asked.
        SecuredCase{"P89C51RDPlus", sim::ChipKind::p89c51rdPlus, "", " :020000050700F2\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- answers that come wrong ------------------------------------------------------

struct SpoiltCase {
  const char* name;
  std::set<unsigned> wrong;
  std::set<unsigned> missing;
};

class SpoiltDisplay : public ::testing::TestWithParam<SpoiltCase> {};

TEST_P(SpoiltDisplay, TheRangeIsAskedAgainAndReadWhole) {
  const auto& c = GetParam();
  const std::string hex = sim::filledHexImage(16, 0x800);
  sim::LoaderConfig config = holding(hex);
  config.faults.displayLinesWrong = c.wrong;
  config.faults.displayLinesMissing = c.missing;
  Download d(config, hex);
  const auto result = d.command("--compare MYFILE.HEX " + words);
  EXPECT_EQ(result.transcript, compareOpening +
                                   "Comparing...Bad response..\n"
                                   "..\n"
                                   "Chip and file agree: 2048 data bytes compared\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(displayedRanges(d.target),
            (std::vector<FlashRange>{{0x0000, 0x03FF}, {0x0000, 0x03FF}, {0x0400, 0x07FF}}));
}

INSTANTIATE_TEST_SUITE_P(Lines, SpoiltDisplay,
                         ::testing::Values(SpoiltCase{"AWrongAddress", {2}, {}},
                                           SpoiltCase{"AMissingLine", {}, {3}},
                                           SpoiltCase{"TheLastLineMissing", {}, {64}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpoiltDisplay, TenWrongAnswersInAllEndTheRunWithTheDisplaysOwnMessage) {
  sim::LoaderConfig config = holding(smallHex);
  for (unsigned line = 1; line <= 30; ++line) config.faults.displayLinesWrong.insert(line);
  Download d(config);
  const auto result = d.command("--compare MYFILE.HEX " + words);
  std::string expected = compareOpening + "Comparing...Bad response..\n";
  for (int i = 1; i < 10; ++i) expected += "Bad response..\n";
  expected += "\nThe chip's display of 0000-0023 did not come whole, exiting\n";
  EXPECT_EQ(result.transcript, expected);
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_EQ(displayedRanges(d.target).size(), 10u);
  EXPECT_FALSE(d.target.isOpen());
}

TEST(SpoiltDisplay, ADamagedCharacterIsMarkedAndTheRangeAskedAgain) {
  Download d(holding(smallHex));
  // The ping's "U", the crystal's echo and answer (16), the display's echo
  // (21): the 50th character the chip sends is in the first line.
  d.target.setReceiveError(50, ReceiveFlag::framing);
  const auto result = d.command("--compare MYFILE.HEX " + words);
  EXPECT_EQ(result.transcript, compareOpening +
                                   "Comparing..._Bad response..\n"
                                   ".\n"
                                   "Chip and file agree: 36 data bytes compared\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(displayedRanges(d.target).size(), 2u);
}

// Turns what the chip sends into something else on its way: each character
// after the n-th display line began, until `change` says it is done.
class DisplayTap {
 public:
  explicit DisplayTap(testing::DeviceTap& tap) {
    tap.onReceived = [this](std::vector<ReceivedByte>& bytes, std::size_t first) {
      std::vector<ReceivedByte> out(bytes.begin(), bytes.begin() + static_cast<long>(first));
      for (std::size_t i = first; i < bytes.size(); ++i) {
        seen_.push_back(static_cast<char>(bytes[i].value));
        if (!change || !change(seen_, bytes[i], out)) out.push_back(bytes[i]);
      }
      bytes = std::move(out);
    };
  }
  // Returns true when it has put what stands for `byte` into `out` itself.
  std::function<bool(const std::string& seen, const ReceivedByte& byte,
                     std::vector<ReceivedByte>& out)>
      change;

 private:
  std::string seen_;
};

// The compare of a 64-byte file after a tap spoilt its first answer: one
// retry, then agreement.
void expectOneRetryThenAgreement(Download& d) {
  const auto result = d.command("--compare MYFILE.HEX " + words);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(result.transcript, compareOpening +
                                   "Comparing...Bad response..\n"
                                   ".\n"
                                   "Chip and file agree: 64 data bytes compared\n");
}

// A line "L" stands for the refusal only as the first line of an answer:
// later in a display it is a line that came wrong.
TEST(SpoiltDisplay, AnLLineAfterTheFirstLineIsABadAnswerNotTheRefusal) {
  const std::string hex = sim::filledHexImage(16, 0x40);
  Download d(holding(hex), hex);
  testing::DeviceTap tap(d.target);
  DisplayTap display(tap);
  bool done = false;
  display.change = [&](const std::string& seen, const ReceivedByte& byte,
                       std::vector<ReceivedByte>& out) {
    // The second line of the first display, "0010 ...", becomes "L".
    if (done || !seen.ends_with("\r\n0")) return false;
    static_cast<void>(byte);
    out.push_back({'L', ReceiveFlag::ok});
    out.push_back({'\r', ReceiveFlag::ok});
    out.push_back({'\n', ReceiveFlag::ok});
    done = true;
    return true;
  };
  d.device = &tap;
  expectOneRetryThenAgreement(d);
}

// A line that never ends is no line: after 200 characters without a line
// end the display is given up at once, not at the end of its wait, and the
// range asked again.
TEST(SpoiltDisplay, TwoHundredCharactersWithoutALineEndAreGivenUp) {
  const std::string hex = sim::filledHexImage(16, 0x40);
  Download d(holding(hex), hex);
  testing::DeviceTap tap(d.target);
  DisplayTap display(tap);
  const std::string echo = ":050000040000003F00B8";
  enum { before, swallowing, after } state = before;
  Clock::Duration floodedAt{};
  display.change = [&](const std::string& seen, const ReceivedByte& byte,
                       std::vector<ReceivedByte>& out) {
    // Behind the first display's echo, 200 digits and then nothing of that
    // answer: only the echo of the request sent again gets through.
    if (state == before && seen.ends_with(echo)) {
      out.push_back(byte);
      for (int i = 0; i < 200; ++i) out.push_back({'0', ReceiveFlag::ok});
      floodedAt = d.clock.now();
      state = swallowing;
      return true;
    }
    if (state != swallowing) return false;
    if (seen.ends_with(echo)) {
      state = after;
      for (const char c : echo) out.push_back({static_cast<std::uint8_t>(c), ReceiveFlag::ok});
    }
    return true;
  };
  d.device = &tap;
  expectOneRetryThenAgreement(d);
  EXPECT_EQ(displayedRanges(d.target).size(), 2u);
  // Given up well before the three seconds of the wait.
  EXPECT_LT(d.clock.now() - floodedAt, std::chrono::seconds(1));
}

// --- the forms of the display, and the display that waits for a character ----------

struct FormCase {
  const char* name;
  sim::ChipKind chip;
  sim::DisplayForm form;
  bool awaitsCharacter;
};

class DisplayForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(DisplayForms, EveryFormReadsIntoTheSameFile) {
  const auto& c = GetParam();
  sim::LoaderConfig config = holding(smallHex, c.chip);
  config.displayForm = c.form;
  config.displayAwaitsCharacter = c.awaitsCharacter;
  Download d(config);
  const auto result =
      d.command("--read OUT.HEX com2 at 57600 baud at 11.0592Mhz T89C51RD2 --range=0000-002F");
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_TRUE(result.transcript.ends_with(
      "Reading flash....\nFlash 0000-002F (48 bytes) written to OUT.HEX\n"))
      << result.transcript;
  EXPECT_EQ(testing::readFile(d.dir.path() / "OUT.HEX"),
            ":10000000020100E4F5A0F5B07590FF80FE0000004D\n"
            ":100010000102030405060708090A0B0C0D0E0F1058\n"
            ":10002000DEADBEEFFFFFFFFFFFFFFFFFFFFFFFFFA4\n"
            ":00000001FF\n");
  // A blank after the record only where the display waits for one.
  EXPECT_TRUE(d.linesSent().ends_with(c.awaitsCharacter ? ":050000040000002F00C8\r "
                                                        : ":050000040000002F00C8\r"))
      << d.linesSent();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DisplayForms,
    ::testing::Values(FormCase{"T89C51RD2Equals", sim::ChipKind::t89c51rd2,
                               sim::DisplayForm::equals, false},
                      FormCase{"P89C51RDPlusBlanks", sim::ChipKind::p89c51rdPlus,
                               sim::DisplayForm::blanks, false},
                      FormCase{"TightWithCarriageReturnsAlone", sim::ChipKind::p89c51rdPlus,
                               sim::DisplayForm::tight, false},
                      FormCase{"BlanksStartedByACharacter", sim::ChipKind::p89c51rdPlus,
                               sim::DisplayForm::blanks, true},
                      FormCase{"EqualsStartedByACharacter", sim::ChipKind::t89c51rd2,
                               sim::DisplayForm::equals, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayStartedByACharacter, NothingIsSentWhileADisplayRunsSoNoneIsCutShort) {
  // A character that reaches this chip while it displays stops the display:
  // 8 KB in eight requests, each started by one blank and read whole.
  const std::string hex = sim::filledHexImage(16, 0x2000);
  sim::LoaderConfig config = holding(hex);
  config.displayAwaitsCharacter = true;
  Download d(config, hex);
  const auto result = d.command("--compare MYFILE.HEX " + words);
  EXPECT_EQ(
      result.transcript,
      compareOpening + "Comparing...........\nChip and file agree: 8192 data bytes compared\n");
  EXPECT_EQ(displayedRanges(d.target).size(), 8u);
  std::size_t blanks = 0;
  for (const char c : d.linesSent()) blanks += c == ' ';
  EXPECT_EQ(blanks, 8u);
}

// --- --read -----------------------------------------------------------------------

TEST(Read, AChipReadOutAndDownloadedIntoAnErasedOneGivesTheSameFlash) {
  // Data here and there, the rest erased; the boot vector and status as a
  // chip that runs its program.
  const std::string hex = sim::filledHexImage(16, 0x1234) + dataRecord(0xC000, {0x12, 0x34}) +
                          dataRecord(0xFFFF, {0x00});
  Download source(holding(hex));
  const auto read = source.command("--read OUT.HEX " + words);
  EXPECT_EQ(read.transcript, readOpening + "Reading flash" + std::string(64 + 3, '.') +
                                 "\nFlash 0000-FFFF (65536 bytes) written to OUT.HEX\n");
  EXPECT_EQ(read.exitStatus, exitSuccess);
  EXPECT_EQ(filesIn(source.dir.path()), (std::vector<std::string>{"MYFILE.HEX", "OUT.HEX"}));
  const std::string out = testing::readFile(source.dir.path() / "OUT.HEX");
  EXPECT_EQ(out.size(), 4096u * 44 + 12);  // 4096 records of 16 bytes, the end record
  EXPECT_EQ(out.substr(0, 44), ":1000000000070E151C232A31383F464D545B6269A8\n");
  EXPECT_EQ(out.substr(0x1230 / 16 * 44, 44), ":10123000D5DCE3EAFFFFFFFFFFFFFFFFFFFFFFFF3C\n");
  // Only reads went to the chip.
  EXPECT_EQ(displayedRanges(source.target).size(), 64u);
  EXPECT_EQ(source.target.loader().records().size(), 65u);

  Download target(Download::ready(), out);
  const auto download = target.run();
  EXPECT_EQ(download.exitStatus, exitSuccess) << download.transcript;
  testing::expectFlashEquals(target.target, source.target.loader().flash());
}

TEST(Read, AnExistingFileIsRefusedBeforeThePortOpens) {
  Download d(holding(smallHex));
  d.dir.write("OUT.HEX", "keep me\n");
  const auto result = d.command("--read OUT.HEX " + words);
  EXPECT_EQ(result.transcript, "OUT.HEX exists already: --read writes only a new file\n");
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_EQ(testing::readFile(d.dir.path() / "OUT.HEX"), "keep me\n");
  EXPECT_TRUE(d.target.written().empty());
  EXPECT_EQ(filesIn(d.dir.path()), (std::vector<std::string>{"MYFILE.HEX", "OUT.HEX"}));
}

TEST(Read, APortThatGoesAwayMidReadLeavesNoFile) {
  Download d(holding(sim::filledHexImage(16, 0x10000)));
  // Gone once the crystal and two displays have arrived.
  d.target.unplugAfterRecord(3);
  const auto result = d.command("--read OUT.HEX " + words);
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_NE(result.transcript.find(readOpening + "Reading flash....\nError 57 at pgm-ctr: 4"),
            std::string::npos)
      << result.transcript;
  EXPECT_EQ(filesIn(d.dir.path()), std::vector<std::string>{"MYFILE.HEX"});
}

TEST(Read, TheNameIsTakenAsItStands) {
  Download d(holding(smallHex));
  const auto result = d.command("--read backup --range=0000-000F " + words);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(testing::readFile(d.dir.path() / "backup"),
            ":10000000020100E4F5A0F5B07590FF80FE0000004D\n:00000001FF\n");
}

TEST(Read, NoNameIsRefused) {
  Download d;
  const auto result = d.command("--read");
  EXPECT_EQ(result.transcript, "Give --read the name of a new file to write the flash into\n");
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_TRUE(d.target.written().empty());
}

class BadRange : public ::testing::TestWithParam<const char*> {};

TEST_P(BadRange, IsRefusedBeforeThePortOpens) {
  Download d;
  const auto result = d.command(std::string("--read OUT.HEX ") + words + " --range=" + GetParam());
  EXPECT_EQ(result.transcript,
            std::string("Bad range: --range=") + GetParam() +
                "\nGive --range=SSSS-EEEE: the first and the last address, from 0000 to FFFF.\n");
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_TRUE(d.target.written().empty());
  EXPECT_EQ(filesIn(d.dir.path()), std::vector<std::string>{"MYFILE.HEX"});
}

INSTANTIATE_TEST_SUITE_P(Texts, BadRange,
                         ::testing::Values("0100-00FF", "10000-FFFF", "0000-1FFFF", "00G0-0100",
                                           "0000_FFFF", "0-FF", "FFFF"));

TEST(Read, ARangeInLowerCaseIsTaken) {
  Download d(holding(smallHex));
  const auto result = d.command("--read OUT.HEX --range=0020-0023 " + words);
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(testing::readFile(d.dir.path() / "OUT.HEX"), ":04002000DEADBEEFA4\n:00000001FF\n");
  EXPECT_EQ(displayedRanges(d.target), (std::vector<FlashRange>{{0x20, 0x23}}));
}

// --- the waits ----------------------------------------------------------------------

TEST(DisplayWaits, AKilobyteAtTwelveHundredBaudTakesItsTimeOnTheLineWithoutARetry) {
  // About 3500 characters: 29 s on the line, far more than the 3 s of ticks.
  const std::string hex = sim::filledHexImage(16, 0x400);
  Download d(holding(hex), hex);
  const auto result = d.command("--compare MYFILE.HEX com2 at 1200 baud at 11.0592Mhz");
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(result.transcript.find("Bad response"), std::string::npos) << result.transcript;
  EXPECT_GT(d.clock.now(), std::chrono::seconds(29));
}

// The rest of a spoilt display is let run out before the range is asked
// again: else it spoils the next answer too, and the next.
TEST(DisplayWaits, OneWrongLineAtTwelveHundredBaudCostsOneRetry) {
  const std::string hex = sim::filledHexImage(16, 0x400);
  sim::LoaderConfig config = holding(hex);
  config.faults.displayLinesWrong = {3};
  Download d(config, hex);
  const auto result = d.command("--compare MYFILE.HEX com2 at 1200 baud at 11.0592Mhz");
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_TRUE(result.transcript.ends_with("Comparing...Bad response..\n"
                                          ".\n"
                                          "Chip and file agree: 1024 data bytes compared\n"))
      << result.transcript;
}

TEST(DisplayWaits, ANeverAnsweredDisplayIsGivenUpAfterItsTicksAndTheLineTime) {
  sim::LoaderConfig config = holding(smallHex, sim::ChipKind::p89c51rdPlus);
  config.securityBits = 0x02;
  Download d(config);
  testing::DeviceTap tap(d.target);
  Clock::Duration displayAt{}, securityAt{};
  tap.onWrite = [&](std::string_view bytes) {
    if (bytes == displaySmallHex) displayAt = d.clock.now();
    if (bytes == ":020000050700F2\r") securityAt = d.clock.now();
  };
  d.device = &tap;
  d.command("--compare MYFILE.HEX " + words);
  // 54 ticks and the record, its echo and the start blank at 57600 baud.
  const Clock::Duration c = std::chrono::nanoseconds(173612);
  EXPECT_EQ(securityAt, tickStart(tickAt(displayAt) + 54) + 44 * c);
}

// --- the download that verifies -------------------------------------------------

TEST(Verify, ADownloadThatVerifiesReadsTheFileBackBeforeTheBootVector) {
  Download d;
  const auto result = d.run(words + " --verify");
  EXPECT_EQ(result.transcript,
            testing::openingLines +
                "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                "Programming.......\n"
                "Verifying....\n"
                "Reading Boot...Reading Status...Download successfully completed\n");
  EXPECT_EQ(result.exitStatus, exitSuccess);
  std::string expected = testing::smallHexOnTheLine;
  expected.insert(expected.find(":020000050702F0"), displaySmallHex);
  EXPECT_EQ(d.linesSent(), expected);
  testing::expectFlashHolds(d.target, smallHex);
}

TEST(Verify, AChipThatAcceptsEveryRecordButProgramsNothingFailsTheDownload) {
  sim::LoaderConfig config = Download::ready();
  config.faults.programNothing = true;
  Download d(config);
  const auto result = d.run("--verify " + words + " secure");
  EXPECT_EQ(result.transcript,
            "\nRomsend MYFILE.HEX to com2 at 57600 baud for P89C51RD+ at 11.0592 Mhz\n"
            " with inhibit Flash Verify security\n\n"
            "Opening file...Opening com2: 57600,N,8,1...Integrity checking .HEX file...\n"
            "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
            "Programming.......\n"
            "Verifying....\n"
            "Verify failed: chip and file differ in 35 of 36 data bytes:\n"
            "0000: chip FF, file 02\n"
            "0001: chip FF, file 01\n"
            "0002: chip FF, file 00\n"
            "0003: chip FF, file E4\n"
            "0004: chip FF, file F5\n"
            "0005: chip FF, file A0\n"
            "0006: chip FF, file F5\n"
            "0007: chip FF, file B0\n"
            "Boot vector, status byte and security bits were left as they were.\n");
  EXPECT_EQ(result.exitStatus, exitFailure);
  // Nothing after the display: no boot vector, status or security record.
  EXPECT_TRUE(d.linesSent().ends_with(":00000001FF\r" + displaySmallHex)) << d.linesSent();
  EXPECT_EQ(d.target.loader().securityBits(), 0);
  EXPECT_FALSE(d.target.isOpen());
}

TEST(Verify, WithoutTheOptionTheChipThatProgramsNothingStillPassesForProgrammed) {
  // What the option is for: the loader's "." alone cannot tell.
  sim::LoaderConfig config = Download::ready();
  config.faults.programNothing = true;
  Download d(config);
  const auto result = d.run(words);
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(d.linesSent(), testing::smallHexOnTheLine);
}

}  // namespace
}  // namespace romsend
