// Whole downloads with and without a security word: the banner says which,
// and the chip's security bits show what was asked for.

#include <gtest/gtest.h>

#include "download_fixture.h"
#include "run/run_error.h"

namespace romsend {
namespace {

using testing::Download;

struct SecurityRun {
  const char* name;
  const char* words;
  const char* transcript;
  std::uint8_t securityBits;
};

class SecurityWord : public ::testing::TestWithParam<SecurityRun> {};

TEST_P(SecurityWord, ShowsInTheBannerAndSetsOnlyWhatWasAskedFor) {
  Download d;
  const auto result = d.run(GetParam().words);
  EXPECT_EQ(result.transcript, GetParam().transcript);
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(d.target.loader().securityBits(), GetParam().securityBits);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SecurityWord,
    ::testing::Values(
        SecurityRun{"ItsOwnWord", "to com2 at 57600 baud at 11.0592Mhz lockbit2",
                    "\nRomsend MYFILE.HEX to com2 at 57600 baud for P89C51RD+ at 11.0592 Mhz\n"
                    " with inhibit Flash Verify security\n"
                    "\n"
                    "Opening file...Opening com2: 57600,N,8,1...Integrity checking .HEX file...\n"
                    "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                    "Programming.......\n"
                    "Reading Boot...Reading Status...Secure LockBit2...\n"
                    "Download successfully completed\n",
                    sim::kSecurityVerifyInhibit},
        SecurityRun{"InsideAnotherWord", "to com2 at 57600 baud at 11.0592 MHz clock",
                    "\nRomsend MYFILE.HEX to com2 at 57600 baud for P89C51RD+ at 11.0592 Mhz\n"
                    "Opening file...Opening com2: 57600,N,8,1...Integrity checking .HEX file...\n"
                    "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                    "Programming.......\n"
                    "Reading Boot...Reading Status...Download successfully completed\n",
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace romsend
