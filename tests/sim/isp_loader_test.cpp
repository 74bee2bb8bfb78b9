#include "isp_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace romsend::sim {
namespace {

// Everything the loader sends for `text`, echo and answers in order.
std::string talk(IspLoader& loader, std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto reply = loader.receive(static_cast<std::uint8_t>(c));
    out += reply.echo + reply.answer;
  }
  return out;
}

// A loader past its autobaud.
IspLoader ready(LoaderConfig config = {}) {
  IspLoader loader(std::move(config));
  EXPECT_EQ(talk(loader, "U"), "U");
  return loader;
}

Flash filled(std::uint8_t value) { return Flash(kFlashSize, value); }

constexpr std::string_view kReadBootVector = ":020000050702F0";
constexpr std::string_view kReadStatus = ":020000050701F1";

TEST(IspLoaderTest, IgnoresEverythingBeforeTheAutobaudU) {
  IspLoader loader;
  EXPECT_EQ(talk(loader, "u:020000050702F0\rX\n"), "");
  EXPECT_FALSE(loader.autobauded());
  EXPECT_TRUE(loader.records().empty());
  EXPECT_EQ(talk(loader, "U"), "U");
  EXPECT_TRUE(loader.autobauded());
}

TEST(IspLoaderTest, AnswersOnlyTheNthU) {
  LoaderConfig config;
  config.faults.answerNthU = 3;
  IspLoader loader(config);
  EXPECT_EQ(talk(loader, "UU"), "");
  EXPECT_EQ(talk(loader, "U"), "U");
  // From now on a "U" is just a character, echoed.
  EXPECT_EQ(talk(loader, "U"), "U");
}

TEST(IspLoaderTest, BootVectorReadAnswersEighteenCharactersEndingInFC) {
  IspLoader loader = ready();
  const std::string out = talk(loader, std::string(kReadBootVector) + "\r");
  EXPECT_EQ(out, ":020000050702F0FC.\r\n");
  ASSERT_GE(out.size(), 18u);
  EXPECT_EQ(out.substr(15, 3), "FC.");
  EXPECT_EQ(out.find('\r'), 18u);
}

struct ReadCase {
  std::string_view record;
  ChipKind chip;
  std::uint8_t status;
  std::uint8_t security;
  std::string_view value;
};

class IspLoaderReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IspLoaderReadTest, AnswersTheValueInUpperCaseHex) {
  const auto& c = GetParam();
  LoaderConfig config;
  config.chip = c.chip;
  config.status = c.status;
  config.securityBits = c.security;
  IspLoader loader = ready(config);
  EXPECT_EQ(talk(loader, std::string(c.record) + "\r"),
            std::string(c.record) + std::string(c.value) + ".\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Reads, IspLoaderReadTest,
    ::testing::Values(ReadCase{kReadStatus, ChipKind::p89c51rdPlus, 0xFF, 0, "FF"},
                      ReadCase{kReadStatus, ChipKind::p89c51rdPlus, 0x00, 0, "00"},
                      ReadCase{kReadStatus, ChipKind::t89c51rd2, 0x5A, 0, "5A"},
                      ReadCase{":020000050700F2", ChipKind::p89c51rdPlus, 0xFF, 0x06, "06"},
                      ReadCase{":020000050000F9", ChipKind::p89c51rdPlus, 0xFF, 0, "15"},
                      ReadCase{":020000050000F9", ChipKind::t89c51rd2, 0xFF, 0, "58"}));

TEST(IspLoaderTest, EchoesRecordButNotItsLineEnd) {
  IspLoader loader = ready();
  EXPECT_EQ(talk(loader, ":00000001FF\r\n"), ":00000001FF.\r\n");
  EXPECT_EQ(talk(loader, "\r\n"), "");  // no record, no answer
}

TEST(IspLoaderTest, ChecksumErrorAnswersXAndChangesNothing) {
  IspLoader loader = ready();
  const Flash before = loader.flash();
  EXPECT_EQ(talk(loader, ":03000000020003F9\r"), ":03000000020003F9X\r\n");
  EXPECT_EQ(talk(loader, ":020000030100FB\r"), ":020000030100FBX\r\n");  // an erase
  EXPECT_EQ(talk(loader, ":03000003060100F5\r"), ":03000003060100F5X\r\n");
  EXPECT_EQ(loader.flash(), before);
  EXPECT_EQ(loader.bootVector(), kFactoryBootVector);
  EXPECT_FALSE(loader.blockErased(0));
  ASSERT_EQ(loader.records().size(), 3u);
  EXPECT_EQ(loader.records()[0].kind, AnswerKind::checksum);
  EXPECT_EQ(loader.records()[0].answer, "X");
}

TEST(IspLoaderTest, MalformedAndUnknownRecordsAnswerX) {
  for (const std::string_view record : {
           ":0300000002000F8",       // odd number of digits
           ":03000000020003G8",      // not a digit
           ":04000000020003F7",      // the count does not fit the bytes
           ":0500000400007FFF0079",  // display/blank check: not modelled
           ":020000030109F1",        // no block starts at 0900
           ":02000005070AE8",        // no such read
       }) {
    IspLoader loader = ready();
    EXPECT_EQ(talk(loader, std::string(record) + "\r"), std::string(record) + "X\r\n") << record;
    EXPECT_EQ(loader.flash(), filled(kErased)) << record;
  }
}

TEST(IspLoaderTest, ProgramsDataAndAnswersDot) {
  IspLoader loader = ready();
  EXPECT_EQ(talk(loader, ":03000000020003F8\r"), ":03000000020003F8.\r\n");
  EXPECT_EQ(loader.flash()[0], 0x02);
  EXPECT_EQ(loader.flash()[1], 0x00);
  EXPECT_EQ(loader.flash()[2], 0x03);
  EXPECT_EQ(loader.flash()[3], kErased);
}

TEST(IspLoaderTest, ProgrammingOverBytesNotErasedAnswersR) {
  LoaderConfig config;
  config.flash = filled(kErased);
  config.flash[0x10] = 0x0F;
  IspLoader loader = ready(config);
  // 0F to F0 needs bits to go from 0 to 1: only their common zeros stick.
  EXPECT_EQ(talk(loader, ":01001000F0FF\r"), ":01001000F0FFR\r\n");
  EXPECT_EQ(loader.flash()[0x10], 0x00);
  EXPECT_EQ(loader.records().back().kind, AnswerKind::notProgrammed);
  // Clearing more bits of an erased byte is fine; so is the same value again.
  EXPECT_EQ(talk(loader, ":010011000FDF\r"), ":010011000FDF.\r\n");
  EXPECT_EQ(talk(loader, ":010011000FDF\r"), ":010011000FDF.\r\n");
}

TEST(IspLoaderTest, DataBeyondTheFlashAnswersX) {
  IspLoader loader = ready();
  EXPECT_EQ(talk(loader, ":02FFFF001122CD\r"), ":02FFFF001122CDX\r\n");
  EXPECT_EQ(loader.flash()[0xFFFF], kErased);
}

// ":" count, address, 00, `count` bytes of 00, checksum.
std::string zeroRecord(unsigned address, unsigned count) {
  char head[16];
  std::snprintf(head, sizeof head, ":%02X%04X00", count, address);
  const unsigned sum = count + (address >> 8) + (address & 0xFF);
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", (256 - sum % 256) % 256);
  return head + std::string(2 * count, '0') + checksum;
}

// The T89C51RD2 takes up to 128 bytes within one 128-byte page; the
// P89C51RD+ whatever fits in the flash.
TEST(IspLoaderTest, OnlyTheT89C51RD2RefusesARecordBeyondItsPage) {
  struct Case {
    unsigned address;
    unsigned count;
    bool withinPage;
  };
  const Case cases[] = {
      {0x0000, 128, true}, {0x0080, 128, true},  {0x00FF, 1, true},    {0x0070, 16, true},
      {0x0078, 16, false}, {0x0001, 128, false}, {0x0000, 129, false}, {0x0000, 255, false},
      {0xFF80, 128, true}, {0x0100, 0, true},
  };
  for (const ChipKind chip : {ChipKind::t89c51rd2, ChipKind::p89c51rdPlus}) {
    for (const Case& c : cases) {
      const std::string record = zeroRecord(c.address, c.count);
      SCOPED_TRACE(std::string(chipName(chip)) + " " + record);
      LoaderConfig config;
      config.chip = chip;
      IspLoader loader = ready(config);
      const bool taken = c.withinPage || chip == ChipKind::p89c51rdPlus;
      EXPECT_EQ(talk(loader, record + "\r"), record + (taken ? ".\r\n" : "X\r\n"));
      EXPECT_EQ(loader.flash()[c.address], c.count > 0 && taken ? 0x00 : kErased);
    }
  }
}

class IspLoaderEraseTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(IspLoaderEraseTest, EraseBlockSetsExactlyItsRangeToFF) {
  const std::size_t block = GetParam();
  const auto& range = kFlashBlocks[block];
  LoaderConfig config;
  config.flash = filled(0x00);
  IspLoader loader = ready(config);
  const unsigned sum = 2 + 3 + 1 + range.selector;
  char record[32];
  std::snprintf(record, sizeof record, ":0200000301%02X%02X\r", range.selector,
                (256 - sum % 256) % 256);
  EXPECT_EQ(talk(loader, record).back(), '\n');
  EXPECT_EQ(loader.records().back().kind, AnswerKind::done);
  for (std::size_t a = 0; a < kFlashSize; ++a) {
    const bool inside = a >= range.first && a <= range.last;
    ASSERT_EQ(loader.flash()[a], inside ? kErased : 0x00) << "address " << a;
  }
  for (std::size_t other = 0; other < kFlashBlocks.size(); ++other) {
    EXPECT_EQ(loader.blockErased(other), other == block);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, IspLoaderEraseTest, ::testing::Values(0, 1, 2, 3, 4));

TEST(IspLoaderTest, BootVectorAndStatusProgramLikeFlash) {
  LoaderConfig config;
  config.status = 0x00;
  config.bootVector = 0x00;
  IspLoader loader = ready(config);
  // Without an erase first, FC cannot be had from 00.
  EXPECT_EQ(talk(loader, ":030000030601FCF7\r"), ":030000030601FCF7R\r\n");
  EXPECT_EQ(talk(loader, ":020000030400F7\r"), ":020000030400F7.\r\n");
  EXPECT_EQ(loader.bootVector(), 0xFF);
  EXPECT_EQ(loader.status(), 0xFF);
  EXPECT_EQ(talk(loader, ":030000030601FCF7\r"), ":030000030601FCF7.\r\n");
  EXPECT_EQ(talk(loader, ":03000003060000F4\r"), ":03000003060000F4.\r\n");
  EXPECT_EQ(talk(loader, std::string(kReadBootVector) + "\r"), ":020000050702F0FC.\r\n");
  EXPECT_EQ(talk(loader, std::string(kReadStatus) + "\r"), ":020000050701F100.\r\n");
}

TEST(IspLoaderTest, SecurityBitsAddUpAndOnlyFullEraseClearsThem) {
  IspLoader loader = ready();
  EXPECT_EQ(talk(loader, ":020000030501F5\r"), ":020000030501F5.\r\n");
  EXPECT_EQ(loader.securityBits(), kSecurityVerifyInhibit);
  EXPECT_EQ(talk(loader, ":020000030500F6\r"), ":020000030500F6.\r\n");
  EXPECT_EQ(loader.securityBits(), kSecurityVerifyInhibit | kSecurityWriteInhibit);
  EXPECT_EQ(talk(loader, ":020000030503F3\r"), ":020000030503F3X\r\n");  // there is no bit 4
  // The P89C51RD+ model does not act on them.
  EXPECT_EQ(talk(loader, ":03000000020003F8\r"), ":03000000020003F8.\r\n");
  EXPECT_EQ(talk(loader, ":0100000307F5\r"), ":0100000307F5.\r\n");
  EXPECT_EQ(loader.securityBits(), 0);
  EXPECT_EQ(loader.flash(), filled(kErased));
  EXPECT_EQ(loader.fullChipErasures(), 1u);
}

TEST(IspLoaderTest, T89c51rd2RefusesWritesWithPAndReadsWithL) {
  LoaderConfig config;
  config.chip = ChipKind::t89c51rd2;
  config.securityBits = kSecurityWriteInhibit | kSecurityVerifyInhibit;
  IspLoader loader = ready(config);
  EXPECT_EQ(talk(loader, ":03000000020003F8\r"), ":03000000020003F8P\r\n");
  EXPECT_EQ(talk(loader, ":020000030100FA\r"), ":020000030100FAP\r\n");
  EXPECT_EQ(talk(loader, ":020000030400F7\r"), ":020000030400F7P\r\n");
  EXPECT_EQ(talk(loader, ":03000003060000F4\r"), ":03000003060000F4P\r\n");
  EXPECT_EQ(talk(loader, std::string(kReadBootVector) + "\r"), ":020000050702F0L\r\n");
  EXPECT_EQ(talk(loader, ":020000050700F2\r"), ":020000050700F203.\r\n");
  EXPECT_EQ(loader.flash(), filled(kErased));
  EXPECT_FALSE(loader.blockErased(0));
  EXPECT_EQ(loader.status(), kDefaultStatus);
  // The full erase is the way out.
  EXPECT_EQ(talk(loader, ":0100000307F5\r"), ":0100000307F5.\r\n");
  EXPECT_EQ(talk(loader, ":03000000020003F8\r"), ":03000000020003F8.\r\n");
}

TEST(IspLoaderTest, OscillatorAndEndRecordsAnswerDot) {
  IspLoader loader = ready();
  EXPECT_EQ(talk(loader, ":0100000216E7\r"), ":0100000216E7.\r\n");
  EXPECT_EQ(loader.oscillatorMhz(), 22);
  EXPECT_EQ(talk(loader, ":00000001FF\r"), ":00000001FF.\r\n");
}

TEST(IspLoaderTest, CharactersBeforeTheColonAreEchoedAndDropped) {
  IspLoader loader = ready();
  EXPECT_EQ(talk(loader, "U:00000001FF\r"), "U:00000001FF.\r\n");
  ASSERT_EQ(loader.records().size(), 1u);
  EXPECT_EQ(loader.records()[0].text, ":00000001FF");
}

TEST(IspLoaderTest, SilentLoaderSendsNothing) {
  LoaderConfig config;
  config.faults.silent = true;
  IspLoader loader(config);
  EXPECT_EQ(talk(loader, "UUU:00000001FF\r"), "");
}

TEST(IspLoaderTest, RateOtherThanExpectedGetsNoAnswer) {
  LoaderConfig config;
  config.faults.expectedBaud = 9600;
  IspLoader loader(config);
  loader.setHostRate(19200);
  EXPECT_EQ(talk(loader, "UUU"), "");
  loader.setHostRate(9600);
  EXPECT_EQ(talk(loader, "U"), "U");
}

TEST(IspLoaderTest, MutedRecordsAreEchoedButNeitherActedOnNorAnswered) {
  LoaderConfig config;
  config.faults.muteFirstRecords = 2;
  IspLoader loader = ready(config);
  EXPECT_EQ(talk(loader, ":03000000020003F8\r"), ":03000000020003F8");
  EXPECT_EQ(talk(loader, ":03000000020003F8\r"), ":03000000020003F8");
  EXPECT_EQ(loader.flash()[0], kErased);
  EXPECT_EQ(talk(loader, ":03000000020003F8\r"), ":03000000020003F8.\r\n");
  EXPECT_EQ(loader.flash()[0], 0x02);
  EXPECT_EQ(loader.records()[0].kind, AnswerKind::none);
}

TEST(IspLoaderTest, InjectedRepliesGoToTheChosenRecordsOnly) {
  LoaderConfig config;
  config.faults.replyX = {2};
  config.faults.replyR = {3};
  IspLoader loader = ready(config);
  const std::string data = ":03000000020003F8\r";
  EXPECT_EQ(talk(loader, data).substr(17), ".\r\n");
  EXPECT_EQ(talk(loader, ":020000030100FA\r").substr(15), "X\r\n");
  EXPECT_TRUE(loader.flash()[0] == 0x02 && !loader.blockErased(0));  // record 2 not acted on
  EXPECT_EQ(talk(loader, data).substr(17), "R\r\n");
  EXPECT_EQ(talk(loader, data).substr(17), ".\r\n");
  EXPECT_EQ(loader.records()[1].kind, AnswerKind::forcedX);
  EXPECT_EQ(loader.records()[2].kind, AnswerKind::forcedR);
}

TEST(IspLoaderTest, NoiseFollowsTheLineEndOfChosenReplies) {
  LoaderConfig config;
  config.faults.noiseAfterRecords = {2};
  IspLoader loader = ready(config);
  EXPECT_EQ(talk(loader, ":00000001FF\r"), ":00000001FF.\r\n");
  EXPECT_EQ(talk(loader, ":00000001FF\r"), ":00000001FF.\r\n#");

  LoaderConfig everyReply;
  everyReply.faults.noiseAfterEveryReply = true;
  IspLoader noisy(everyReply);
  EXPECT_EQ(talk(noisy, "U"), "U#");
  EXPECT_EQ(talk(noisy, ":00000001FF\r"), ":00000001FF.\r\n#");
}

TEST(IspLoaderTest, ShortReadCutsTheWholeAnswer) {
  LoaderConfig config;
  config.faults.shortReadLength = 17;
  IspLoader loader = ready(config);
  EXPECT_EQ(talk(loader, std::string(kReadBootVector) + "\r"), ":020000050702F0FC");
  // Other records are not cut.
  EXPECT_EQ(talk(loader, ":00000001FF\r"), ":00000001FF.\r\n");
}

TEST(IspLoaderTest, ProgrammingReportsItsWorkForTheTiming) {
  IspLoader loader = ready();
  LoaderOutput last;
  for (const char c : std::string(":10010000000102030405060708090A0B0C0D0E0F77\r")) {
    last = loader.receive(static_cast<std::uint8_t>(c));
  }
  EXPECT_EQ(last.bytesProgrammed, 16u);
  for (const char c : std::string(":0100000307F5\r"))
    last = loader.receive(static_cast<std::uint8_t>(c));
  EXPECT_EQ(last.blocksErased, 0u);
  EXPECT_TRUE(last.fullChipErased);  // timed on its own: far slower than five block erases
  talk(loader, ":020000030140BA\r");

  // The record log keeps each record's work, for whoever times a whole run.
  ASSERT_EQ(loader.records().size(), 3u);
  EXPECT_EQ(loader.records()[0].work.bytesProgrammed, 16u);
  EXPECT_TRUE(loader.records()[1].work.fullChipErased);
  EXPECT_EQ(loader.records()[2].work.blocksErased, 1u);
  EXPECT_EQ(loader.records()[2].work.bytesProgrammed, 0u);
}

TEST(IspLoaderTest, FlashHexRoundTripsAndKeepsRecordsWithinSixteenBytes) {
  LoaderConfig config;
  config.flash = filled(kErased);
  for (unsigned a = 0x0008; a < 0x0030; ++a) config.flash[a] = static_cast<std::uint8_t>(a);
  config.flash[0x1234] = 0x00;
  config.flash[0x1236] = 0x7E;
  config.flash[0xFFFF] = 0x01;
  const IspLoader loader(config);
  const std::string hex = loader.flashHex();
  EXPECT_EQ(flashFromHex(hex), config.flash);
  EXPECT_EQ(hex.substr(0, 9), ":08000800");  // cut at the first 16-byte boundary
  EXPECT_NE(hex.find(":01FFFF0001"), std::string::npos);
  EXPECT_EQ(hex.substr(hex.size() - 12), ":00000001FF\n");
  EXPECT_EQ(IspLoader().flashHex(), ":00000001FF\n");
}

TEST(IspLoaderTest, FlashFromHexFollowsAddressRecordsAndRefusesBadOnes) {
  const Flash flash =
      flashFromHex(":020000020010EC\r\n:0100000055AA\n:00000001FF\n:01000000AA55\n");
  EXPECT_EQ(flash[0x100], 0x55);  // segment 0010 starts at 0100
  EXPECT_EQ(flash[0], kErased);   // nothing counts after the end record
  EXPECT_THROW(flashFromHex(":0100000055AB\n"), std::invalid_argument);
  EXPECT_THROW(flashFromHex("hello\n"), std::invalid_argument);
  EXPECT_THROW(flashFromHex(":020000040001F9\n:0100000055AA\n"), std::invalid_argument);
}

TEST(IspLoaderTest, SummaryNamesStateAndAnswers) {
  IspLoader loader = ready();
  talk(loader, ":020000030100FA\r:0200000301C03A\r:03000000020003F9\r");
  const std::string summary = loader.summary();
  EXPECT_NE(summary.find("boot vector: FC"), std::string::npos) << summary;
  EXPECT_NE(summary.find("status byte: FF"), std::string::npos) << summary;
  EXPECT_NE(summary.find("security bits: 1 off, 2 off, 3 off"), std::string::npos) << summary;
  EXPECT_NE(summary.find("blocks erased: 0 4"), std::string::npos) << summary;
  EXPECT_NE(summary.find("records: 3 (\".\" 2, read 0, \"X\" 1,"), std::string::npos) << summary;
}

// --- the display (record type 04) -------------------------------------------------

// The display of 0000-0020: the example of the T89C51RD2's data sheet.
constexpr std::string_view kDisplay0000To0020 = ":050000040000002000D7";

Flash counting() {
  Flash flash(kFlashSize, kErased);
  for (std::size_t i = 0; i < 0x21; ++i) flash[i] = static_cast<std::uint8_t>(i);
  return flash;
}

struct DisplayCase {
  const char* name;
  ChipKind chip;
  std::optional<DisplayForm> form;
  std::string_view answer;  // after the echo
};

class IspLoaderDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(IspLoaderDisplayTest, ShowsSixteenBytesALineFromTheFirstAddress) {
  const auto& c = GetParam();
  LoaderConfig config;
  config.chip = c.chip;
  config.flash = counting();
  config.displayForm = c.form;
  IspLoader loader = ready(config);
  EXPECT_EQ(talk(loader, std::string(kDisplay0000To0020) + "\r"),
            std::string(kDisplay0000To0020) + std::string(c.answer));
  EXPECT_EQ(loader.records().back().kind, AnswerKind::display);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, IspLoaderDisplayTest,
    ::testing::Values(DisplayCase{"T89C51RD2", ChipKind::t89c51rd2, std::nullopt,
                                  "0000=000102030405060708090A0B0C0D0E0F\r\n"
                                  "0010=101112131415161718191A1B1C1D1E1F\r\n"
                                  "0020=20\r\n"},
                      DisplayCase{"P89C51RDPlus", ChipKind::p89c51rdPlus, std::nullopt,
                                  "0000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n"
                                  "0010 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\r\n"
                                  "0020 20\r\n"},
                      DisplayCase{"Tight", ChipKind::p89c51rdPlus, DisplayForm::tight,
                                  "0000000102030405060708090A0B0C0D0E0F\r"
                                  "0010101112131415161718191A1B1C1D1E1F\r"
                                  "002020\r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IspLoaderTest, DisplayWithSecurityBitTwoIsLOrNothing) {
  for (const ChipKind chip : {ChipKind::t89c51rd2, ChipKind::p89c51rdPlus}) {
    LoaderConfig config;
    config.chip = chip;
    config.securityBits = kSecurityVerifyInhibit;
    IspLoader loader = ready(config);
    const std::string echo(kDisplay0000To0020);
    EXPECT_EQ(talk(loader, echo + "\r"), chip == ChipKind::t89c51rd2 ? echo + "L\r\n" : echo);
  }
}

TEST(IspLoaderTest, DisplayOfMoreThanAKilobyteOrBackwardsOrABlankCheckAnswersX) {
  IspLoader loader = ready();
  for (const std::string_view record : {":05000004000004000000F3",   // 0000-0400: 1025 bytes
                                        ":050000040010000F00D8",     // 0010-000F
                                        ":050000040000001F01D7"}) {  // the blank check
    EXPECT_EQ(talk(loader, std::string(record) + "\r"), std::string(record) + "X\r\n") << record;
  }
}

TEST(IspLoaderTest, DisplayThatWaitsStartsWithTheNextCharacterAndDoesNotEchoIt) {
  LoaderConfig config;
  config.flash = counting();
  config.displayAwaitsCharacter = true;
  IspLoader loader = ready(config);
  const std::string record = ":050000040000000300F4";
  EXPECT_EQ(talk(loader, record + "\r"), record);
  const LoaderOutput start = loader.receive(' ');
  EXPECT_EQ(start.echo, "");
  EXPECT_EQ(start.answer, "0000 00 01 02 03\r\n");
  EXPECT_TRUE(start.stoppable);
  // From then on characters are echoed again.
  EXPECT_EQ(talk(loader, " "), " ");
}

TEST(IspLoaderTest, DisplayLinesCanComeWrongOrNotAtAll) {
  LoaderConfig config;
  config.flash = counting();
  config.faults.displayLinesWrong = {1};
  config.faults.displayLinesMissing = {3};
  IspLoader loader = ready(config);
  const std::string echo(kDisplay0000To0020);
  EXPECT_EQ(talk(loader, echo + "\r"),
            echo +
                "0010 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n"
                "0010 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\r\n");
  // Counted over every display line: the next display is whole.
  EXPECT_EQ(talk(loader, ":050000040020002000B7\r"), ":050000040020002000B70020 20\r\n");
}

TEST(IspLoaderTest, AChipThatProgramsNothingStillAnswersDot) {
  LoaderConfig config;
  config.faults.programNothing = true;
  IspLoader loader = ready(config);
  EXPECT_EQ(talk(loader, ":0100000012ED\r"), ":0100000012ED.\r\n");
  EXPECT_EQ(loader.flash()[0], kErased);
}

}  // namespace
}  // namespace romsend::sim
