// Packed downloads: the checked bytes go to the loader in records of up to
// N bytes, each within one 128-byte page, and pages of erased blocks that
// the file fills with FF alone are not sent at all. Whatever the file's own
// records, the chip ends up holding the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "answer_mixes.h"
#include "hex_image.h"
#include "isp/packed_records.h"
#include "run/run_error.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::Download;

// Bytes of a file, given in records of `perRecord`: the program's pattern
// (never FF), or FF padding.
struct Segment {
  unsigned address;
  unsigned size;
  unsigned perRecord;
  bool padding = false;
};

std::uint8_t patternAt(unsigned address) { return static_cast<std::uint8_t>(address * 7 % 251); }

std::string dataLine(unsigned address, const std::vector<std::uint8_t>& bytes) {
  char field[16];
  std::snprintf(field, sizeof field, ":%02X%04X00", static_cast<unsigned>(bytes.size()), address);
  std::string line = field;
  unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF);
  for (const std::uint8_t byte : bytes) {
    std::snprintf(field, sizeof field, "%02X", byte);
    line += field;
    sum += byte;
  }
  std::snprintf(field, sizeof field, "%02X", (256 - sum % 256) % 256);
  return line + field;
}

std::string hexOf(const std::vector<Segment>& segments) {
  std::string hex;
  for (const Segment& s : segments) {
    for (unsigned at = s.address; at < s.address + s.size; at += s.perRecord) {
      std::vector<std::uint8_t> bytes;
      for (unsigned a = at; a < std::min(at + s.perRecord, s.address + s.size); ++a) {
        bytes.push_back(s.padding ? 0xFF : patternAt(a));
      }
      hex += dataLine(at, bytes) + "\n";
    }
  }
  return hex + ":00000001FF\n";
}

struct SentRecord {
  unsigned address;
  unsigned count;
};

// The data records the loader received, in order; `ends` counts the end
// records.
std::vector<SentRecord> dataRecordsSent(const sim::SimulatedTarget& target, unsigned* ends) {
  std::vector<SentRecord> sent;
  for (const sim::RecordLogEntry& entry : target.loader().records()) {
    const std::string& t = entry.text;
    if (t.size() < 11) continue;
    const unsigned type = static_cast<unsigned>(std::stoul(t.substr(7, 2), nullptr, 16));
    if (type == 0x01 && ends != nullptr) ++*ends;
    if (type != 0x00) continue;
    sent.push_back({static_cast<unsigned>(std::stoul(t.substr(3, 4), nullptr, 16)),
                    static_cast<unsigned>(std::stoul(t.substr(1, 2), nullptr, 16))});
  }
  return sent;
}

struct FileCase {
  const char* name;
  std::vector<Segment> segments;
};

const FileCase fileCases[] = {
    {"Records16", {{0x0000, 0x0400, 16}}},
    {"Records32", {{0x0000, 0x0400, 32}}},
    {"Records127", {{0x0000, 0x0400, 127}}},
    {"Gaps", {{0x0000, 0x0010, 16}, {0x0100, 0x0020, 16}, {0x2010, 0x0005, 16}, {0xFFF0, 16, 16}}},
    {"RecordsAcrossAPage", {{0x0070, 0x0020, 32}, {0x00F8, 0x0010, 16}}},
    // Two records in one page, the later one first; a third gives bytes of
    // the first again.
    {"OnePageFromTwoRecords", {{0x0050, 0x0030, 48}, {0x0000, 0x0050, 80}, {0x0040, 0x0020, 32}}},
    // FF bytes among the program's, in one page and across several.
    {"PaddingInsidePages",
     {{0x0000, 0x0030, 16}, {0x0030, 0x0020, 16, true}, {0x0050, 0x0050, 16}}},
    {"PaddingAcrossPages",
     {{0x0000, 0x0080, 16},
      {0x0080, 0x0200, 32, true},
      {0x0280, 0x0010, 16},
      {0x0290, 0x0070, 16, true}}},
    {"PaddingOnly", {{0x4000, 0x0100, 16, true}, {0x4100, 1, 1}}},
    {"EndsMidPage", {{0x0000, 0x00C5, 16}}},
};

// The addresses the file gives a byte.
std::vector<bool> addressesOf(const std::vector<Segment>& segments) {
  std::vector<bool> given(sim::kFlashSize, false);
  for (const Segment& s : segments) {
    std::fill(given.begin() + s.address, given.begin() + s.address + s.size, true);
  }
  return given;
}

// The dots behind "Programming...".
std::size_t programmingDots(const std::string& transcript) {
  const auto start = transcript.find("Programming...") + 14;
  const std::string dots = transcript.substr(start, transcript.find("\nReading Boot") - start);
  return static_cast<std::size_t>(std::count(dots.begin(), dots.end(), '.'));
}

TEST(Packing, RecordsStayInTheirPageAndTheirLimitAndTheFlashHoldsTheFile) {
  constexpr unsigned page = 128;
  for (const FileCase& file : fileCases) {
    const std::string hex = hexOf(file.segments);
    const sim::Flash flash = sim::flashFromHex(hex);
    const std::vector<bool> given = addressesOf(file.segments);
    for (const unsigned limit : {1u, 16u, 100u, 128u}) {
      SCOPED_TRACE(std::string(file.name) + " --pack=" + std::to_string(limit));
      auto config = Download::ready();
      config.chip = sim::ChipKind::t89c51rd2;
      Download d(config, hex);
      const auto result = d.run("to com2 at 57600 baud at 11.0592Mhz for T89C51RD2 --pack=" +
                                std::to_string(limit));
      ASSERT_EQ(result.exitStatus, exitSuccess) << result.transcript;
      testing::expectFlashEquals(d.target, flash);

      unsigned ends = 0;
      const std::vector<SentRecord> sent = dataRecordsSent(d.target, &ends);
      EXPECT_EQ(ends, 1u);
      EXPECT_EQ(programmingDots(result.transcript), sent.size() + 1);
      std::vector<bool> sentAt(sim::kFlashSize, false);
      for (const SentRecord& r : sent) {
        EXPECT_GE(r.count, 1u);
        EXPECT_LE(r.count, limit) << std::hex << r.address;
        EXPECT_EQ(r.address / page, (r.address + r.count - 1) / page) << std::hex << r.address;
        for (unsigned a = r.address; a < r.address + r.count; ++a) {
          EXPECT_FALSE(sentAt[a]) << "sent twice: " << std::hex << a;
          sentAt[a] = true;
        }
      }
      // Every byte the file gives is sent, except in pages where it gives
      // FF alone; runs of bytes within a page in as few records as the
      // limit lets.
      std::size_t fewest = 0;
      for (unsigned first = 0; first < sim::kFlashSize; first += page) {
        bool onlyFF = true;
        for (unsigned a = first; a < first + page; ++a) {
          onlyFF = onlyFF && (!given[a] || flash[a] == 0xFF);
        }
        unsigned run = 0;
        for (unsigned a = first; a <= first + page; ++a) {
          if (a < first + page && given[a]) {
            ++run;
            EXPECT_EQ(sentAt[a], !onlyFF) << std::hex << a;
            continue;
          }
          if (!onlyFF) fewest += (run + limit - 1) / limit;
          run = 0;
          if (a < first + page) {
            EXPECT_FALSE(sentAt[a]) << std::hex << a;
          }
        }
      }
      EXPECT_EQ(sent.size(), fewest);
    }
  }
}

std::vector<std::uint8_t> patternFrom(unsigned first, unsigned size) {
  std::vector<std::uint8_t> bytes;
  for (unsigned a = first; a < first + size; ++a) bytes.push_back(patternAt(a));
  return bytes;
}

// The conversation around the programming records, for a chip ready to run.
std::string onTheLine(const std::string& records) {
  return "U:010000020BF2\r:020000030100FA\r" + records + ":020000050702F0\r:020000050701F1\r";
}

// Which records go: the chip's default, and the options.
TEST(Packing, TheT89C51RD2PacksByDefaultAndTheP89C51RD2OnlyWhenAsked) {
  const std::string hex = hexOf({{0x0000, 0x0024, 16}});
  const std::string fileLines = dataLine(0x0000, patternFrom(0x0000, 16)) + "\r" +
                                dataLine(0x0010, patternFrom(0x0010, 16)) + "\r" +
                                dataLine(0x0020, patternFrom(0x0020, 4)) + "\r:00000001FF\r";
  struct Case {
    std::string words;
    std::string records;
  };
  const Case cases[] = {
      {"for T89C51RD2", dataLine(0x0000, patternFrom(0x0000, 0x24)) + "\r:00000001FF\r"},
      {"for T89C51RD2 --no-pack", fileLines},
      {"", fileLines},
      {"--no-pack", fileLines},
      {"--pack=20", dataLine(0x0000, patternFrom(0x0000, 20)) + "\r" +
                        dataLine(0x0014, patternFrom(0x0014, 16)) + "\r:00000001FF\r"},
      {"for T89C51RD2 --pack=128 --verify",
       dataLine(0x0000, patternFrom(0x0000, 0x24)) + "\r:00000001FF\r:050000040000002300D4\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    Download d(Download::ready(), hex);
    const auto result = d.run("to com2 at 57600 baud at 11.0592Mhz " + c.words);
    ASSERT_EQ(result.exitStatus, exitSuccess) << result.transcript;
    EXPECT_EQ(d.linesSent(), onTheLine(c.records));
    testing::expectFlashHolds(d.target, hex);
  }
}

const std::string t89Words = "to com2 at 57600 baud at 11.0592Mhz for T89C51RD2";

sim::LoaderConfig readyT89() {
  auto config = Download::ready();
  config.chip = sim::ChipKind::t89c51rd2;
  return config;
}

// A dot a record sent, and nothing else changes.
TEST(Packing, ThePackedDownloadsTranscriptHasADotARecordSent) {
  const std::string hex = sim::filledHexImage(16, 512);
  Download d(readyT89(), hex);
  const auto result = d.run(t89Words);
  ASSERT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(result.transcript,
            "\nRomsend MYFILE.HEX to com2 at 57600 baud for T89C51RD2 at 11.0592 Mhz\n"
            "Opening file...Opening com2: 57600,N,8,1...Integrity checking .HEX file...\n"
            "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
            "Programming........\n"
            "Reading Boot...Reading Status...Download successfully completed\n");
}

// The page's bar is told the packed records as the chip takes them, of the
// packed records to send, beside the file's data bytes.
TEST(Packing, TheProgressMeterCountsThePackedRecords) {
  struct Told {
    long sent, toSend, dataBytes;
    bool operator==(const Told&) const = default;
  };
  struct RecordingMeter final : ProgressMeter {
    std::vector<Told> told;
    void programming(long sent, long toSend, long dataBytes) override {
      told.push_back({sent, toSend, dataBytes});
    }
  } meter;
  Download d(readyT89(), sim::filledHexImage(16, 512));
  d.meter = &meter;
  ASSERT_EQ(d.run(t89Words).exitStatus, exitSuccess);
  // 32 lines and the end record checked; then four packed records and the
  // end record sent.
  ASSERT_GE(meter.told.size(), 7u);
  EXPECT_EQ(meter.told[meter.told.size() - 7].toSend, 33);
  const std::vector<Told> programming(meter.told.end() - 6, meter.told.end());
  EXPECT_EQ(programming,
            (std::vector<Told>{
                {0, 5, 512}, {1, 5, 512}, {2, 5, 512}, {3, 5, 512}, {4, 5, 512}, {5, 5, 512}}));
}

// Four packed records from 32 lines of 16 bytes: 0000 (line 1), 0080 (line
// 9), 0100 (line 17), 0180 (line 25). The loader's records count from the
// crystal (1) and the erase (2). An "R" names the line of the record's first
// byte and its flash, an "X" is a bad response; either way the same record
// goes again, and the flash holds the file.
TEST(Packing, ARefusedPackedRecordIsReportedAndSentAgain) {
  struct Case {
    bool replyR;
    unsigned record;
    std::string transcript;
    std::string sentTwice;  // its start
  };
  const Case cases[] = {
      {true, 4,
       "Programming....Byte would not program on .HEX file line  9 (0080-00FF)\n....\nReading Boot",
       ":80008000"},
      {false, 5, "Programming.....Bad response..\n...\nReading Boot", ":80010000"},
  };
  const std::string hex = sim::filledHexImage(16, 512);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transcript);
    auto config = readyT89();
    (c.replyR ? config.faults.replyR : config.faults.replyX) = {c.record};
    Download d(config, hex);
    const auto result = d.run(t89Words);
    ASSERT_EQ(result.exitStatus, exitSuccess) << result.transcript;
    EXPECT_NE(result.transcript.find(c.transcript), std::string::npos) << result.transcript;
    const auto& records = d.target.loader().records();
    ASSERT_GT(records.size(), c.record);
    EXPECT_EQ(records[c.record - 1].text, records[c.record].text);
    EXPECT_EQ(records[c.record - 1].text.substr(0, 9), c.sentTwice);
    testing::expectFlashHolds(d.target, hex);
  }
}

// The late answers that once let a run end in success with bytes missing,
// with packed records: the first one's answer comes 3.3 s late, so it goes
// again; the second's first answer, an "R", is late too, and the "." of the
// first one's first sending arrives behind its echo. The read-back (the
// loader's record 9) finds the second record erased and sends it again; an
// "R" to that names its first line and its flash.
TEST(Packing, ALateDotNeverStandsForTheRefusalOfAPackedRecord) {
  const std::string hex = sim::filledHexImage(16, 512);
  auto config = readyT89();
  config.faults.replyR = {5, 10};
  Download d(config, hex);
  d.target.setLateAnswer(3, 3300ms, true);
  d.target.setLateAnswer(5, 3300ms, true);
  const auto result = d.run("to com2 at 115200 baud at 11.0592Mhz for T89C51RD2");
  ASSERT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  testing::expectFlashHolds(d.target, hex);
  EXPECT_TRUE(result.transcript.ends_with(
      "Programming...Bad response..\n"
      ".....\n"
      "Reading back 4 records whose answers were in doubt....\n"
      "Programming again...Byte would not program on .HEX file line  9 (0080-00FF)\n"
      ".\n"
      "Reading back 1 record whose answer was in doubt....\n"
      "Reading Boot...Reading Status...Download successfully completed\n"))
      << result.transcript;
}

// The crystal's answer comes so late that the wait gives up, and arrives
// behind the echo of the erase, which the chip refused: the erase seems
// done and is not. Page 0080 of the file is FF fill and holds 00 in the
// chip; left out, it would stay 00 under "Download successfully completed".
TEST(Packing, AnEraseTakenWhileAnswersAreInDoubtLeavesNoPageOut) {
  const std::string hex = sim::filledHexImage(16, 256, 128);
  unsigned eraseNeverDone = 0;
  for (int lateness = 0; lateness < 10000; lateness += 250) {
    SCOPED_TRACE(lateness);
    auto config = readyT89();
    config.flash = sim::Flash(sim::kFlashSize, 0xFF);
    std::fill(config.flash.begin() + 0x80, config.flash.begin() + 0x100, 0x00);
    config.faults.replyX = {3};  // the erase, after the crystal went twice
    Download d(config, hex);
    d.target.setLateAnswer(
        1, testing::waitBound(57600, 15) + std::chrono::microseconds(lateness), true);
    const auto result = d.run(t89Words);
    const bool holds = d.target.loader().flash() == sim::flashFromHex(hex);
    EXPECT_TRUE(result.exitStatus != exitSuccess || holds) << result.transcript;
    if (d.target.loader().blockErasures()[0] == 0 &&
        result.transcript.find("Programming...") != std::string::npos) {
      ++eraseNeverDone;
    }
  }
  EXPECT_GT(eraseNeverDone, 0u);
}

TEST(Packing, ABreakTellsTheRecordsOfThePackedDownload) {
  Download d(readyT89(), sim::filledHexImage(16, 512));
  testing::DeviceTap tap(d.target);
  int lines = 0;
  tap.onWrite = [&](std::string_view bytes) {
    if (bytes.find('\r') != std::string_view::npos && ++lines == 4) d.breakKey.request(2);
  };
  d.device = &tap;
  const auto result = d.run(t89Words);
  EXPECT_EQ(result.exitStatus, 130);
  EXPECT_NE(result.transcript.find(
                "Programming....\n"
                "Stopped while programming record 2 of 5: record 1 of 5 is programmed, and the\n"),
            std::string::npos)
      << result.transcript;
}

// Where no erase of this run made a page FF, its FF bytes are sent.
TEST(Packing, AnFFPageIsLeftOutOnlyInABlockThisRunErased) {
  FileImage image(0x10000);
  RecordBytes bytes;
  bytes.entry[1] = 128;
  for (int i = 0; i < 128; ++i) bytes.entry[5 + static_cast<std::size_t>(i)] = 0xFF;
  image.place(0x2080, bytes, 128, 7);
  const std::vector<FlashRange> block1{{0x2000, 0x3FFF}};
  EXPECT_TRUE(packRecords(image, 128, block1).empty());
  for (const auto& erased :
       {std::vector<FlashRange>{}, std::vector<FlashRange>{{0x0000, 0x1FFF}}}) {
    const auto records = packRecords(image, 128, erased);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].range, (FlashRange{0x2080, 0x20FF}));
    EXPECT_EQ(records[0].lineNumber, 7);
    EXPECT_EQ(records[0].text, ":80208000" + std::string(256, 'F') + "60");
  }
}

}  // namespace
}  // namespace romsend
