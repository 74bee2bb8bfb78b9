#include "sim_options.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace romsend::sim {
namespace {

// A read answer cut to this many characters, echo included: one short of
// the 18 the program waits for.
constexpr std::size_t kDefaultShortRead = 17;
constexpr unsigned long kMaxNumber = 100'000'000;

std::invalid_argument bad(const std::string& what) { return std::invalid_argument(what); }

unsigned long number(const std::string& option, const std::string& text, int base = 10) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [&](unsigned char c) {
        return base == 16 ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
      })) {
    throw bad(option + ": not a number: \"" + text + "\"");
  }
  if (text.size() > 9) throw bad(option + ": too large: " + text);
  const auto value = std::stoul(text, nullptr, base);
  if (value > kMaxNumber) throw bad(option + ": too large: " + text);
  return value;
}

std::uint8_t hexByteValue(const std::string& option, const std::string& text) {
  if (text.size() > 2) throw bad(option + ": two hexadecimal digits expected: " + text);
  return static_cast<std::uint8_t>(number(option, text, 16));
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The items of a comma-separated list, empty ones included: "" is one
// empty item, "1," two.
std::vector<std::string> commaItems(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

}  // namespace

std::set<unsigned> parseRecordList(const std::string& text) {
  std::set<unsigned> records;
  for (const std::string& item : commaItems(text)) {
    const auto dash = item.find('-');
    const auto first = number("record list", item.substr(0, dash));
    const auto last =
        dash == std::string::npos ? first : number("record list", item.substr(dash + 1));
    if (first == 0 || last < first) throw bad("record list: bad item \"" + item + "\"");
    for (auto r = first; r <= last; ++r) records.insert(static_cast<unsigned>(r));
  }
  return records;
}

std::map<unsigned, std::chrono::milliseconds> parseLateAnswers(const std::string& text) {
  std::map<unsigned, std::chrono::milliseconds> late;
  for (const std::string& item : commaItems(text)) {
    const auto colon = item.find(':');
    if (colon == std::string::npos) throw bad("--late-answers: RECORD:MS expected, not \"" + item + "\"");
    const auto record = number("--late-answers", item.substr(0, colon));
    if (record == 0) throw bad("--late-answers: records count from 1");
    late[static_cast<unsigned>(record)] =
        std::chrono::milliseconds(number("--late-answers", item.substr(colon + 1)));
  }
  return late;
}

SimOptions parseSimOptions(const std::vector<std::string>& args) {
  SimOptions options;
  auto& faults = options.loader.faults;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw bad(name + " needs a value");
      return args[++i];
    };
    const auto noValue = [&] {
      if (inlineValue) throw bad(name + " takes no value");
    };

    if (name == "--help" || name == "-h") {
      noValue();
      options.help = true;
    } else if (name == "--chip") {
      const auto chip = lower(value());
      const auto kind = chipKindNamed(chip);
      if (!kind) throw bad("--chip: p89c51rd+ or t89c51rd2 expected, not \"" + chip + "\"");
      options.loader.chip = *kind;
    } else if (name == "--silent") {
      noValue();
      faults.silent = true;
    } else if (name == "--answer-u") {
      faults.answerNthU = static_cast<unsigned>(number(name, value()));
      if (faults.answerNthU == 0) throw bad("--answer-u: counts from 1");
    } else if (name == "--mute-records") {
      faults.muteFirstRecords = static_cast<unsigned>(number(name, value()));
    } else if (name == "--reply-x") {
      faults.replyX = parseRecordList(value());
    } else if (name == "--reply-r") {
      faults.replyR = parseRecordList(value());
    } else if (name == "--drop-answer") {
      faults.dropAnswer = parseRecordList(value());
    } else if (name == "--duplicate-answer") {
      faults.duplicateAnswer = parseRecordList(value());
    } else if (name == "--late-answers") {
      options.lateAnswers = parseLateAnswers(value());
    } else if (name == "--late-overtaken") {
      noValue();
      options.lateOvertaken = true;
    } else if (name == "--noise") {
      // Only the "=" form takes a list, so that "--noise" alone stays a switch.
      if (inlineValue) {
        faults.noiseAfterRecords = parseRecordList(*inlineValue);
      } else {
        faults.noiseAfterEveryReply = true;
      }
    } else if (name == "--short-read") {
      faults.shortReadLength = inlineValue ? number(name, *inlineValue) : kDefaultShortRead;
    } else if (name == "--display-form") {
      const auto form = lower(value());
      if (form == "equals") {
        options.loader.displayForm = DisplayForm::equals;
      } else if (form == "blanks") {
        options.loader.displayForm = DisplayForm::blanks;
      } else if (form == "tight") {
        options.loader.displayForm = DisplayForm::tight;
      } else {
        throw bad("--display-form: equals, blanks or tight expected, not \"" + form + "\"");
      }
    } else if (name == "--display-on-character") {
      noValue();
      options.loader.displayAwaitsCharacter = true;
    } else if (name == "--program-nothing") {
      noValue();
      faults.programNothing = true;
    } else if (name == "--display-wrong") {
      faults.displayLinesWrong = parseRecordList(value());
    } else if (name == "--display-missing") {
      faults.displayLinesMissing = parseRecordList(value());
    } else if (name == "--flash") {
      options.flashFile = value();
    } else if (name == "--boot-vector") {
      options.loader.bootVector = hexByteValue(name, value());
    } else if (name == "--status") {
      options.loader.status = hexByteValue(name, value());
    } else if (name == "--security-bits") {
      options.loader.securityBits = hexByteValue(name, value());
      if (options.loader.securityBits > 7) throw bad("--security-bits: 0 to 7");
    } else if (name == "--expect-baud") {
      faults.expectedBaud = static_cast<unsigned>(number(name, value()));
    } else if (name == "--byte-time") {
      options.timing.perDataByte = std::chrono::microseconds(number(name, value()));
    } else if (name == "--erase-time") {
      options.timing.perErasedBlock = std::chrono::milliseconds(number(name, value()));
    } else if (name == "--full-erase-time") {
      options.timing.fullChipErase = std::chrono::milliseconds(number(name, value()));
    } else if (name == "--instant") {
      noValue();
      options.session.instant = true;
    } else if (name == "--hang-up") {
      options.session.hangUpAfterRecord = static_cast<unsigned>(number(name, value()));
      if (*options.session.hangUpAfterRecord == 0) throw bad("--hang-up: counts from 1");
    } else if (name == "--next-board") {
      options.session.nextBoardGap = std::chrono::milliseconds(number(name, value()));
    } else if (name == "--sessions") {
      options.sessions = static_cast<unsigned>(number(name, value()));
      if (options.sessions == 0) throw bad("--sessions: counts from 1");
    } else if (name == "--idle-exit") {
      options.session.idleExit = std::chrono::seconds(number(name, value()));
    } else if (name == "--image") {
      options.imagePath = value();
    } else if (name == "--summary") {
      options.summaryPath = value();
    } else if (name == "--link") {
      options.linkPath = value();
    } else {
      throw bad("unknown option \"" + args[i] + "\" (see --help)");
    }
  }
  return options;
}

std::string simUsage() {
  return R"(Usage: romsend-sim [OPTION]...
Plays the ISP boot loader of a P89C51RD+ or T89C51RD2 on a pseudo-terminal.
The first line on standard output is the device to open (e.g. /dev/pts/5).
One session is served (or --sessions N): when the program that opened the
device closes it again (or on SIGTERM, SIGINT, --idle-exit or --hang-up), the
flash image and summary are written, the summary is printed, and romsend-sim
exits with status 0.

Chip and its state:
  --chip p89c51rd+|t89c51rd2  chip to play (default p89c51rd+); the T89C51RD2
                        answers "P" to writes and erases while security bit 1
                        is set and "L" to the boot vector and status reads
                        while security bit 2 is set
  --flash HEXFILE       initial flash contents (default all FF)
  --boot-vector HH      initial boot vector (default FC)
  --status HH           initial status byte (default FF)
  --security-bits HH    initial security bits, bit 0 = security bit 1 (default 0)
  --byte-time US        programming time per data byte in microseconds (default 30)
  --erase-time MS       erase time per block in milliseconds (default 20)
  --full-erase-time MS  time of a full chip erase in milliseconds (default 6000)

The display (record type 04, at most 1 KB a request, 16 bytes a line):
  --display-form FORM   how a line is written: equals "0000=FF00..." CR LF
                        (the T89C51RD2's default), blanks "0000 FF 00 ..."
                        CR LF (the P89C51RD+'s default), tight "0000FF00..."
                        with a CR alone
  --display-on-character  the display starts only when a character comes
                        after the record (that character is not echoed), and
                        a character received while it runs stops it
  With security bit 2 set the T89C51RD2 answers "L" and the P89C51RD+ nothing.

Line (the rate is the one the program set on the device):
  (default)             echo and answers leave one character per character
                        time (10 bits) at that rate, as on a cable, and the
                        program's characters arrive at that pace too
  --instant             no time on the line: echo at once, answers after the
                        programming time only
  A pseudo-terminal has no modem lines: romsend's --enter, --leave and --board
  sequences run and change nothing here, CTS and DSR read on, and the chip
  stays in its boot loader (no reset, no user program).

Faults (record numbers count from 1 every record received after the autobaud):
  --silent              never answer, never echo
  --answer-u N          answer only the N-th "U" (ignore the first N-1)
  --mute-records N      echo the first N records but neither act on nor answer them
  --reply-x LIST        answer "X" to these records, without acting (e.g. 3,5-7)
  --reply-r LIST        answer "R" to these records, without acting
  --drop-answer LIST    act on these records, but their answers never come
  --duplicate-answer LIST  act on these records and send their answers twice
  --late-answers N:MS[,N:MS...]  the answer to record N comes MS milliseconds
                        later than the work alone would make it; the chip
                        is busy meanwhile, sends nothing and hears nothing
  --late-overtaken      a late answer is held up on its own: the echoes and
                        answers sent after it pass it, so it can arrive
                        behind the echo of a later record
  --noise[=LIST]        send "#" after every reply, or only after these records
  --short-read[=N]      cut every read to N characters, echo included (default 17)
  --expect-baud N       answer nothing unless the program set this rate
  --program-nothing     answer "." to data records but program nothing
  --display-wrong LIST  give these display lines (counted from 1 over every
                        display line) the address 16 higher
  --display-missing LIST  leave these display lines out
  --hang-up N           right after record N has arrived, close the line as an
                        unplugged adapter would (the program sees a hang-up),
                        write the image and summary and exit with status 0

Output:
  --image PATH          write the flash as Intel HEX (only bytes other than FF)
  --summary PATH        write the summary as text
  --link PATH           also make a symbolic link PATH to the device
  --sessions N          serve N sessions one after another on the same device
                        (default 1): one command after another, the chip
                        keeping its flash, its settings and its autobaud
  --next-board MS       a production line: when the program closes the device
                        after a completed download (the status byte
                        programmed 00), that board is taken away, nothing
                        answers for MS milliseconds, then a fresh chip is
                        fitted; with --image, each board taken away is
                        written to IMAGE.1, IMAGE.2, ... (give --sessions N
                        or stop romsend-sim with a signal)
  --idle-exit SECONDS   end the session after this long without a character
  --help                show this text
)";
}

}  // namespace romsend::sim
