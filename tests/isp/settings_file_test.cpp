// romsend.cfg and the named options, as a user meets them: the settings
// file where it is looked for, the line before the banner that tells what
// it set, the banner with the settings in force, what the command line
// does against the file, and the refusals, before anything is opened.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "platform/system_names.h"
#include "run/run_error.h"

namespace romsend {
namespace {

using testing::Download;

constexpr const char* userMark = "{user}";

// Where the user's settings lie under the fixture's directory, as the
// variables name that folder; its name in the expected texts is {user}.
enum class UsersFolder { configHome, home };

std::string userFile(const Download& d, UsersFolder folder) {
  const auto under = folder == UsersFolder::configHome ? d.dir.path() / "config"
                                                       : d.dir.path() / "home" / ".config";
  return (under / "romsend" / "romsend.cfg").string();
}

std::string replaced(std::string text, std::string_view mark, const std::string& with) {
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), with);
    at += with.size();
  }
  return text;
}

// The texts as this system names things: "./romsend.cfg" is the current
// folder's file, {device} a port named outright ("/dev/ttyUSB0", "COM5").
std::string onThisSystem(const std::string& text) {
  return replaced(
      replaced(text, "./romsend.cfg", std::string(".") + preferredSeparator() + "romsend.cfg"),
      "{device}", std::string(portNaming().otherExample));
}

std::string filledIn(const std::string& text, const std::string& user) {
  return replaced(onThisSystem(text), userMark, user);
}

// The user's folder lies under the tests' temporary folder, whose name's
// length moves where its lines wrap: where it is named, the lines of one
// message are compared joined.
std::string joinedLines(std::string text) {
  for (std::size_t at = 1; at + 1 < text.size(); ++at) {
    if (text[at] == '\n' && text[at - 1] != '\n' && text[at + 1] != '\n') text[at] = ' ';
  }
  return text;
}

// What the console shows before it opens anything: the whole transcript of
// a run refused.
std::string beforeOpening(const std::string& transcript) {
  return transcript.substr(0, transcript.find("Opening file..."));
}

struct FileCase {
  std::string name;
  std::string here;   // romsend.cfg in the current folder; empty: none
  std::string users;  // romsend.cfg in the user's folder; empty: none
  std::string tail;
  std::string shown;  // up to "Opening file..."
  int exitStatus = exitSuccess;
  // Where the variables put the user's folder: $XDG_CONFIG_HOME, or
  // ~/.config where that variable holds a relative path, which is none.
  UsersFolder folder = UsersFolder::configHome;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

const std::string usual = "port = com3\nbaud = 57600\ncrystal = 11.0592\n";
const std::string banner57600 =
    "\nRomsend MYFILE.HEX to com3 at 57600 baud for P89C51RD+ at 11.0592 Mhz\n";

class SettingsFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(SettingsFile, GivesWhatTheCommandLineLeaves) {
  const FileCase& c = GetParam();
  Download d;
  d.dir.write("TELECOM2.HEX", testing::smallHex);
  d.dir.write("T89C51RD2-FW.HEX", testing::smallHex);
  d.dir.write("other.cfg", onThisSystem("port = {device}\nbaud = 19200\n"));
  d.variables.values["HOME"] = (d.dir.path() / "home").string();
  d.variables.values["XDG_CONFIG_HOME"] =
      c.folder == UsersFolder::configHome ? (d.dir.path() / "config").string() : "config";
  const std::string user = userFile(d, c.folder);
  // Windows keeps it in %APPDATA%: the same folder here.
  d.variables.values["APPDATA"] = std::filesystem::path(user).parent_path().parent_path().string();
  if (!c.here.empty()) d.dir.write("romsend.cfg", c.here);
  if (!c.users.empty()) d.dir.write(user.substr(d.dir.path().string().size() + 1), c.users);

  const auto result = d.command(onThisSystem(c.tail));
  if (c.shown.find(userMark) == std::string::npos) {
    EXPECT_EQ(beforeOpening(result.transcript), onThisSystem(c.shown));
  } else {
    EXPECT_EQ(joinedLines(beforeOpening(result.transcript)), joinedLines(filledIn(c.shown, user)));
  }
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.transcript;
  if (c.exitStatus == exitSuccess) {
    testing::expectFlashHolds(d.target, testing::smallHex);
  } else {
    EXPECT_EQ(d.linesSent(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    ::testing::Values(
        // Without a file nothing changes.
        FileCase{"None", "", "", "MYFILE.HEX to com3 at 57600 baud at 11.0592Mhz", banner57600},
        FileCase{"Here", usual, "", "MYFILE.HEX",
                 "Settings from ./romsend.cfg: port com3, 57600 baud, 11.0592 Mhz\n" + banner57600},
        FileCase{"UsersFolder", "", usual, "MYFILE.HEX",
                 "Settings from {user}: port com3, 57600 baud, 11.0592 Mhz\n" + banner57600},
        FileCase{"UsersFolderInTheHomeFolder", "", usual, "MYFILE.HEX",
                 "Settings from {user}: port com3, 57600 baud, 11.0592 Mhz\n" + banner57600,
                 exitSuccess, UsersFolder::home},
        // The first found is read, the other not at all.
        FileCase{"HereBeforeTheUsers", "baud = 57600\n", "port = com4\nbogus\n", "MYFILE.HEX",
                 "Settings from ./romsend.cfg: 57600 baud\n"
                 "\nRomsend MYFILE.HEX to com1 at 57600 baud for P89C51RD+ at 22 Mhz\n"},
        FileCase{"Named", usual, "", "MYFILE.HEX --config=other.cfg",
                 "Settings from other.cfg: port {device}, 19200 baud\n"
                 "\nRomsend MYFILE.HEX to {device} at 19200 baud for P89C51RD+ at 22 Mhz\n"},
        FileCase{"NoneRead", usual, usual, "MYFILE.HEX --no-config",
                 "\nRomsend MYFILE.HEX to com1 at 9600 baud for P89C51RD+ at 22 Mhz\n"},
        // The command line wins, setting by setting; the note tells only
        // what the file still sets.
        FileCase{"WordsWin", usual, "", "MYFILE.HEX to com2 at 19200 baud",
                 "Settings from ./romsend.cfg: 11.0592 Mhz\n"
                 "\nRomsend MYFILE.HEX to com2 at 19200 baud for P89C51RD+ at 11.0592 Mhz\n"},
        FileCase{"NamedOptionsWin", usual, "",
                 "MYFILE.HEX --port={device} --baud=115200 --chip=t89c51rd2",
                 "Settings from ./romsend.cfg: 11.0592 Mhz\n"
                 "\nRomsend MYFILE.HEX to {device} at 115200 baud for T89C51RD2 at 11.0592 Mhz\n"},
        FileCase{"NothingUsed", "crystal = 11.0592\n", "", "MYFILE.HEX 20MHz",
                 "Settings from ./romsend.cfg: none used\n"
                 "\nRomsend MYFILE.HEX to com1 at 9600 baud for P89C51RD+ at 20 Mhz\n"},
        // A keyword in the HEX file's own name is no setting where the file
        // gives one; where it gives none, it counts as it always did.
        FileCase{"PortInTheFileName", "port = com3\n", "", "TELECOM2.HEX",
                 "Settings from ./romsend.cfg: port com3\n"
                 "\nRomsend TELECOM2.HEX to com3 at 9600 baud for P89C51RD+ at 22 Mhz\n"},
        FileCase{"ChipInTheFileName", "chip = P89C51RD+\n", "", "T89C51RD2-FW.HEX 57600 baud",
                 "Settings from ./romsend.cfg: P89C51RD+\n"
                 "\nRomsend T89C51RD2-FW.HEX to com1 at 57600 baud for P89C51RD+ at 22 Mhz\n"},
        FileCase{"OtherKeywordsInTheFileName", "baud = 57600\n", "", "TELECOM2.HEX",
                 "Settings from ./romsend.cfg: 57600 baud\n"
                 "\nRomsend TELECOM2.HEX to com2 at 57600 baud for P89C51RD+ at 22 Mhz\n"},
        FileCase{"NamedOptionAgainstTheFileName", "", "", "T89C51RD2-FW.HEX --chip=P89C51RD+",
                 "\nRomsend T89C51RD2-FW.HEX to com1 at 9600 baud for P89C51RD+ at 22 Mhz\n"},
        // Refused before anything is opened.
        FileCase{"BadLine", "port = com3\nbaud = 56000\n", "", "MYFILE.HEX",
                 "./romsend.cfg:2: baud = 56000 is not a rate the port can take: the rates are "
                 "75\n"
                 "110 150 300 600 1200 1800 2400 4800 9600 19200 38400 57600 115200\n",
                 exitBadCommandLine},
        FileCase{"BadLineInTheUsersFolder", "", "\n# the bench\nverify = maybe\n", "MYFILE.HEX",
                 "{user}:3: verify is yes or no\n", exitBadCommandLine},
        FileCase{"NamedFileMissing", "", "", "MYFILE.HEX --config=missing.cfg",
                 "missing.cfg: cannot be read: no such file\n", exitBadCommandLine},
        FileCase{"NamedOptionAgainstAWord", "", "", "MYFILE.HEX com2 --port=com3",
                 "The port is given twice: com2 and --port=com3\n", exitBadCommandLine},
        FileCase{"RateAgainstAWord", "", "", "MYFILE.HEX --baud=19200 at 57600 baud",
                 "The rate is given twice: 57600 baud and --baud=19200\n", exitBadCommandLine},
        // One value twice, written in other letters, is said once.
        FileCase{"NamedOptionTwiceInOtherLetters", "", "",
                 "MYFILE.HEX --chip=t89c51rd2 --port=COM2 --chip=T89C51RD2 --port=com2",
                 "\nRomsend MYFILE.HEX to com2 at 9600 baud for T89C51RD2 at 22 Mhz\n"},
        FileCase{"NamedOptionTwice", "", "", "MYFILE.HEX --port=com2 --port=com3",
                 "Option --port given twice: --port=com2 and --port=com3\n", exitBadCommandLine}),
    [](const auto& info) { return info.param.name; });

// The settings a job does not take are left out for it, not refused; the
// same on the command line is refused.
TEST(SettingsFileJobs, ASettingTheJobDoesNotTakeIsLeftOutForIt) {
  Download d(testing::holding(testing::smallHex));
  d.dir.write("romsend.cfg", "verify = yes\nbaud = 57600\npack = 16\nsecure = yes\n");
  const auto info = d.command("--info");
  EXPECT_EQ(info.exitStatus, exitSuccess) << info.transcript;
  EXPECT_EQ(info.transcript.substr(0, info.transcript.find("Opening ")),
            onThisSystem("Settings from ./romsend.cfg: 57600 baud\n"
                         "\nRomsend chip info on com1 at 57600 baud for P89C51RD+\n"));
  const auto refused = d.command("--info --verify");
  EXPECT_EQ(refused.transcript, "Option --verify does not apply to --info\n");
  EXPECT_EQ(refused.exitStatus, exitBadCommandLine);
}

// The file may say where the serial numbers are kept for the runs whose
// command line asks for one; a run that asks for none leaves it out. On the
// command line the same option alone is still refused.
TEST(SettingsFileJobs, TheFilesSerialFileWaitsForACommandLineThatGivesSerial) {
  Download d;
  d.dir.write("romsend.cfg", "serial-file = numbers.txt\nbaud = 57600\n");
  const auto plain = d.command("MYFILE.HEX");
  EXPECT_EQ(plain.exitStatus, exitSuccess) << plain.transcript;
  EXPECT_EQ(plain.transcript.substr(0, plain.transcript.find('\n')),
            onThisSystem("Settings from ./romsend.cfg: 57600 baud"));
  EXPECT_FALSE(std::filesystem::exists(d.dir.path() / "numbers.txt"));

  const auto refused = d.command("MYFILE.HEX --serial-file=other.txt --no-config");
  EXPECT_EQ(refused.transcript,
            "Option --serial-file needs --serial=ADDR:BYTES:FORM: where the number goes\n");
  EXPECT_EQ(refused.exitStatus, exitBadCommandLine);
}

// What a three-wire cable and a board's wiring need, said once.
TEST(SettingsFileJobs, TheFilesHandshakeAndVerifyHoldUntilTheCommandLineUndoesThem) {
  Download d;
  d.target.setModemStatus({false, false});  // no CTS, no DSR
  d.dir.write("romsend.cfg", "handshake = no\nverify = yes\nbaud = 57600\n");
  const auto both = d.command("MYFILE.HEX");
  EXPECT_EQ(both.exitStatus, exitSuccess) << both.transcript;
  EXPECT_NE(both.transcript.find("\nVerifying"), std::string::npos) << both.transcript;
  EXPECT_EQ(both.transcript.substr(0, both.transcript.find('\n')),
            onThisSystem("Settings from ./romsend.cfg: 57600 baud, verify, no handshake"));

  Download again;
  again.target.setModemStatus({false, false});
  again.dir.write("romsend.cfg", "handshake = no\nverify = yes\nbaud = 57600\n");
  const auto undone = again.command("MYFILE.HEX --no-verify --handshake");
  EXPECT_EQ(undone.transcript.substr(0, undone.transcript.find('\n')),
            onThisSystem("Settings from ./romsend.cfg: 57600 baud"));
  EXPECT_EQ(undone.transcript.find("Verifying"), std::string::npos) << undone.transcript;
  EXPECT_NE(undone.exitStatus, exitSuccess) << "awaited CTS and DSR, which never came";
}

// What is in force and where each comes from, a production line's
// settings among them; nothing is opened.
TEST(SettingsFileJobs, SettingsListsWhatIsInForceAndWhereEachComesFrom) {
  Download d;
  d.dir.write("romsend.cfg",
              "# the line's bench\nports = com1,com2\nbaud = 57600\nhandshake = no\n"
              "verify = yes\nlog = boards.log\nserial = 7FF0:2:big\n");
  const auto result = d.command("--settings at 19200 baud --no-verify --board=rts-dtr");
  EXPECT_EQ(result.transcript, onThisSystem("Settings file: ./romsend.cfg\n"
                                            "Settings in force, and where each comes from:\n"
                                            "  port = com1                 default\n"
                                            "  baud = 19200                command line\n"
                                            "  crystal = 22                default\n"
                                            "  chip = P89C51RD+            default\n"
                                            "  secure = no                 default\n"
                                            "  verify = no                 command line\n"
                                            "  handshake = no              ./romsend.cfg:4\n"
                                            "  board = rts-dtr             command line\n"
                                            "  ports = com1,com2           ./romsend.cfg:2\n"
                                            "  repeat = no                 default\n"
                                            "  serial = 7FF0:2:big         ./romsend.cfg:7\n"
                                            "  json = no                   default\n"
                                            "  log = boards.log            ./romsend.cfg:6\n"));
  EXPECT_EQ(result.exitStatus, exitSuccess);
  EXPECT_EQ(d.linesSent(), "");
  EXPECT_EQ(testing::filesIn(d.dir.path()).size(), 2u) << "no log, no serial number file";
}

}  // namespace
}  // namespace romsend
