#include "isp_loader.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <stdexcept>

namespace romsend::sim {
namespace {

// The line: the autobaud ping, the start of a record and its end.
constexpr std::uint8_t kAutobaudChar = 'U';
constexpr std::uint8_t kRecordMark = ':';
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::string_view kLineEnd = "\r\n";
// The longest record: 255 data bytes and five others, two digits each.
constexpr std::size_t kMaxRecordChars = 1 + 2 * (255 + 5);

// Record types the loader acts on; every other one is answered "X".
constexpr std::uint8_t kTypeData = 0x00;
constexpr std::uint8_t kTypeEnd = 0x01;
constexpr std::uint8_t kTypeOscillator = 0x02;
constexpr std::uint8_t kTypeMiscWrite = 0x03;
constexpr std::uint8_t kTypeDisplay = 0x04;
constexpr std::uint8_t kTypeMiscRead = 0x05;

// The display: five data bytes (first and last address, function), function
// 00; at most 1 KB a request, 16 bytes a line.
constexpr std::size_t kDisplayDataBytes = 5;
constexpr std::uint8_t kDisplayFunction = 0x00;
constexpr unsigned kDisplayLimit = 0x400;
constexpr unsigned kDisplayLineBytes = 16;

// Sub-functions of the miscellaneous write, and its selections.
constexpr std::uint8_t kWriteEraseBlock = 0x01;
constexpr std::uint8_t kWriteEraseBootStatus = 0x04;
constexpr std::uint8_t kWriteSecurityBit = 0x05;
constexpr std::uint8_t kWriteBootOrStatus = 0x06;
constexpr std::uint8_t kWriteFullErase = 0x07;
constexpr std::uint8_t kSelectStatus = 0x00;
constexpr std::uint8_t kSelectBootVector = 0x01;
constexpr std::uint8_t kRunUserProgram = 0x00;  // the status byte after a download
constexpr std::uint8_t kSecurityBitCount = 3;

// Sub-functions and selections of the miscellaneous read.
constexpr std::uint8_t kReadIds = 0x00;
constexpr std::uint8_t kReadManufacturer = 0x00;
constexpr std::uint8_t kReadDevice = 0x01;
constexpr std::uint8_t kReadConfig = 0x07;
constexpr std::uint8_t kReadSecurity = 0x00;
constexpr std::uint8_t kReadStatus = 0x01;
constexpr std::uint8_t kReadBootVector = 0x02;

// Identification bytes the model answers when not told otherwise.
constexpr std::uint8_t kPhilipsId = 0x15;
constexpr std::uint8_t kP89c51rdPlusId = 0xC2;
constexpr std::uint8_t kAtmelId = 0x58;
constexpr std::uint8_t kT89c51rd2Id = 0xD7;

constexpr std::size_t kHexRecordBytes = 16;  // data bytes per record of flashHex

// Atmel's loaders take up to 128 data bytes a record, within one 128-byte
// page: a record across a multiple of 128 is refused.
constexpr std::size_t kAtmelRecordLimit = 128;
constexpr unsigned kAtmelPage = 128;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string hexByte(unsigned value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

std::string hexAddress(unsigned value) { return hexByte(value >> 8) + hexByte(value & 0xFF); }

// The digit pairs after ":"; empty when a character is not a digit or one
// is left over.
std::optional<std::vector<std::uint8_t>> decodePairs(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = hexDigit(digits[i]);
    const int low = hexDigit(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

bool checksumOk(const std::vector<std::uint8_t>& bytes) {
  unsigned sum = 0;
  for (const auto b : bytes) sum += b;
  return sum % 256 == 0;
}

}  // namespace

std::string_view chipName(ChipKind chip) {
  return chip == ChipKind::t89c51rd2 ? "T89C51RD2" : "P89C51RD+";
}

std::optional<ChipKind> chipKindNamed(std::string_view name) {
  const auto sameLetter = [](char typed, char known) {
    return std::toupper(static_cast<unsigned char>(typed)) == known;
  };
  for (const ChipKind chip : {ChipKind::p89c51rdPlus, ChipKind::t89c51rd2}) {
    const std::string_view known = chipName(chip);
    if (std::equal(name.begin(), name.end(), known.begin(), known.end(), sameLetter)) return chip;
  }
  return std::nullopt;
}

std::string_view displayFormName(DisplayForm form) {
  switch (form) {
    case DisplayForm::equals:
      return "equals";
    case DisplayForm::blanks:
      return "blanks";
    case DisplayForm::tight:
      return "tight";
  }
  return "";
}

std::string_view answerKindName(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::done:
      return "done";
    case AnswerKind::value:
      return "value";
    case AnswerKind::checksum:
      return "checksum error";
    case AnswerKind::malformed:
      return "malformed";
    case AnswerKind::notProgrammed:
      return "not programmed";
    case AnswerKind::refusedWrite:
      return "write refused";
    case AnswerKind::refusedRead:
      return "read refused";
    case AnswerKind::display:
      return "display";
    case AnswerKind::withheld:
      return "display withheld";
    case AnswerKind::forcedX:
      return "injected X";
    case AnswerKind::forcedR:
      return "injected R";
    case AnswerKind::none:
      return "unanswered";
  }
  return "";
}

IspLoader::IspLoader(LoaderConfig config)
    : config_(std::move(config)),
      flash_(config_.flash.empty() ? Flash(kFlashSize, kErased) : config_.flash),
      bootVector_(config_.bootVector),
      status_(config_.status),
      securityBits_(config_.securityBits) {
  if (flash_.size() != kFlashSize) throw std::invalid_argument("flash image must be 64 KB");
}

LoaderOutput IspLoader::receive(std::uint8_t c) {
  const auto& faults = config_.faults;
  if (faults.silent) return {};
  // A loader that autobauded to a rate its crystal cannot make hears noise.
  if (faults.expectedBaud && hostRate_ != faults.expectedBaud) return {};
  if (!autobauded_) return receiveBeforeAutobaud(c);

  if (pendingDisplay_) {
    // The character only starts the display waiting for it.
    LoaderOutput out;
    out.answer = std::move(*pendingDisplay_);
    out.stoppable = true;
    pendingDisplay_.reset();
    return out;
  }
  if (c == kLf) return {};
  if (c == kCr) return endOfLine();
  LoaderOutput out;
  out.echo.push_back(static_cast<char>(c));
  if (!inRecord_) {
    // Whatever comes before the ":" is echoed and forgotten.
    if (c == kRecordMark) {
      inRecord_ = true;
      recordTooLong_ = false;
      line_.assign(1, static_cast<char>(c));
    }
  } else if (line_.size() < kMaxRecordChars) {
    line_.push_back(static_cast<char>(c));
  } else {
    recordTooLong_ = true;
  }
  return out;
}

void IspLoader::restart() {
  autobauded_ = false;
  inRecord_ = false;
  recordTooLong_ = false;
  line_.clear();
  pendingDisplay_.reset();
  oscillatorMhz_.reset();
}

LoaderOutput IspLoader::receiveBeforeAutobaud(std::uint8_t c) {
  if (c != kAutobaudChar) return {};
  ++uReceived_;
  if (uReceived_ < config_.faults.answerNthU) return {};
  autobauded_ = true;
  LoaderOutput out;
  out.answer.push_back(static_cast<char>(kAutobaudChar));
  if (config_.faults.noiseAfterEveryReply)
    out.answer.push_back(static_cast<char>(config_.faults.noiseChar));
  return out;
}

LoaderOutput IspLoader::endOfLine() {
  if (!inRecord_) return {};
  inRecord_ = false;
  const auto& faults = config_.faults;
  RecordLogEntry entry;
  entry.number = static_cast<unsigned>(records_.size()) + 1;
  entry.text = line_;

  Outcome outcome{AnswerKind::none, ""};
  if (entry.number <= faults.muteFirstRecords) {
    outcome = {AnswerKind::none, ""};
  } else if (faults.replyX.contains(entry.number)) {
    outcome = {AnswerKind::forcedX, "X"};
  } else if (faults.replyR.contains(entry.number)) {
    outcome = {AnswerKind::forcedR, "R"};
  } else if (recordTooLong_) {
    outcome = {AnswerKind::malformed, "X"};
  } else if (const auto bytes = decodePairs(std::string_view(line_).substr(1)); !bytes) {
    outcome = {AnswerKind::malformed, "X"};
  } else {
    outcome = act(*bytes);
  }
  entry.kind = outcome.kind;
  entry.answer = outcome.answer;
  entry.work = {outcome.bytesProgrammed, outcome.blocksErased, outcome.fullChipErased};

  LoaderOutput out{entry.work, {}, {}};
  if (outcome.kind != AnswerKind::none && outcome.kind != AnswerKind::withheld) {
    out.answer = outcome.answer;
    out.answer += outcome.lineEnd;
    if (noiseAfter(entry.number)) out.answer.push_back(static_cast<char>(faults.noiseChar));
    if (outcome.kind == AnswerKind::value && faults.shortReadLength) {
      const std::size_t echoed = line_.size();
      const std::size_t keep =
          *faults.shortReadLength > echoed ? *faults.shortReadLength - echoed : 0;
      if (keep < out.answer.size()) out.answer.resize(keep);
    }
    if (faults.duplicateAnswer.contains(entry.number)) out.answer += out.answer;
    if (faults.dropAnswer.contains(entry.number)) out.answer.clear();
  }
  records_.push_back(std::move(entry));
  line_.clear();
  if (outcome.kind == AnswerKind::display && config_.displayAwaitsCharacter) {
    pendingDisplay_ = std::move(out.answer);
    out.answer.clear();
  }
  return out;
}

bool IspLoader::noiseAfter(unsigned record) const {
  return config_.faults.noiseAfterEveryReply || config_.faults.noiseAfterRecords.contains(record);
}

IspLoader::Outcome IspLoader::act(const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kOverhead = 5;  // count, address (2), type, checksum
  if (bytes.size() < kOverhead || bytes[0] != bytes.size() - kOverhead) {
    return {AnswerKind::malformed, "X"};
  }
  if (!checksumOk(bytes)) return {AnswerKind::checksum, "X"};
  const std::size_t count = bytes[0];
  const unsigned address = bytes[1] * 256u + bytes[2];
  const std::uint8_t* data = bytes.data() + 4;
  switch (bytes[3]) {
    case kTypeData:
      return programData(address, data, count);
    case kTypeEnd:
      return {AnswerKind::done, "."};
    case kTypeOscillator:
      if (count != 1) return {AnswerKind::malformed, "X"};
      oscillatorMhz_ = data[0];
      return {AnswerKind::done, "."};
    case kTypeMiscWrite:
      return miscWrite(data, count);
    case kTypeMiscRead:
      return miscRead(data, count);
    case kTypeDisplay:
      return display(data, count);
    default:
      return {AnswerKind::malformed, "X"};
  }
}

bool IspLoader::writeProtected() const {
  return config_.chip == ChipKind::t89c51rd2 && (securityBits_ & kSecurityWriteInhibit) != 0;
}

bool IspLoader::readProtected() const {
  return config_.chip == ChipKind::t89c51rd2 && (securityBits_ & kSecurityVerifyInhibit) != 0;
}

IspLoader::Outcome IspLoader::programData(unsigned address, const std::uint8_t* data,
                                          std::size_t count) {
  if (address + count > kFlashSize) return {AnswerKind::malformed, "X"};
  if (config_.chip == ChipKind::t89c51rd2 &&
      (count > kAtmelRecordLimit || address % kAtmelPage + count > kAtmelPage)) {
    return {AnswerKind::malformed, "X"};
  }
  if (writeProtected()) return {AnswerKind::refusedWrite, "P"};
  if (config_.faults.programNothing) return {AnswerKind::done, "."};
  bool verified = true;
  for (std::size_t i = 0; i < count; ++i) {
    // Programming only clears bits; the read-back shows whether that was enough.
    auto& cell = flash_[address + i];
    cell &= data[i];
    verified = verified && cell == data[i];
  }
  const auto bytes = static_cast<unsigned>(count);
  if (!verified) return {AnswerKind::notProgrammed, "R", bytes};
  return {AnswerKind::done, ".", bytes};
}

void IspLoader::eraseBlock(std::size_t block) {
  const auto& range = kFlashBlocks[block];
  std::fill(flash_.begin() + range.first, flash_.begin() + range.last + 1, kErased);
  ++erasures_[block];
}

IspLoader::Outcome IspLoader::miscWrite(const std::uint8_t* data, std::size_t count) {
  const Outcome malformed{AnswerKind::malformed, "X"};
  const Outcome refused{AnswerKind::refusedWrite, "P"};
  if (count == 0) return malformed;
  switch (data[0]) {
    case kWriteEraseBlock: {
      if (count != 2) return malformed;
      const auto block = std::find_if(kFlashBlocks.begin(), kFlashBlocks.end(),
                                      [&](const FlashBlock& b) { return b.selector == data[1]; });
      if (block == kFlashBlocks.end()) return malformed;
      if (writeProtected()) return refused;
      eraseBlock(static_cast<std::size_t>(block - kFlashBlocks.begin()));
      return {AnswerKind::done, ".", 0, 1};
    }
    case kWriteEraseBootStatus:
      if (count != 2 || data[1] != 0) return malformed;
      if (writeProtected()) return refused;
      bootVector_ = kErased;
      status_ = kErased;
      return {AnswerKind::done, ".", 0, 1};
    case kWriteSecurityBit:
      // More protection is always allowed; only a full erase takes it away.
      if (count != 2 || data[1] >= kSecurityBitCount) return malformed;
      if (config_.faults.securityStuck) return {AnswerKind::done, ".", 1};
      securityBits_ |= static_cast<std::uint8_t>(1u << data[1]);
      return {AnswerKind::done, ".", 1};
    case kWriteBootOrStatus: {
      if (count != 3 || (data[1] != kSelectStatus && data[1] != kSelectBootVector)) {
        return malformed;
      }
      if (writeProtected()) return refused;
      if (data[1] == kSelectStatus && config_.faults.statusStuck) return {AnswerKind::done, ".", 1};
      // These are flash cells too: bits only go from 1 to 0 until erased.
      auto& cell = data[1] == kSelectStatus ? status_ : bootVector_;
      cell &= data[2];
      if (cell != data[2]) return {AnswerKind::notProgrammed, "R", 1};
      // The last step of a download that leaves the chip to run its program.
      if (data[1] == kSelectStatus && cell == kRunUserProgram) statusSetToRun_ = true;
      return {AnswerKind::done, ".", 1};
    }
    case kWriteFullErase:
      if (count != 1) return malformed;
      for (std::size_t block = 0; block < kFlashBlocks.size(); ++block) eraseBlock(block);
      ++fullChipErasures_;
      securityBits_ = 0;
      bootVector_ = kFactoryBootVector;
      status_ = kDefaultStatus;
      return {AnswerKind::done, ".", 0, 0, true};
    default:
      return malformed;
  }
}

IspLoader::Outcome IspLoader::miscRead(const std::uint8_t* data, std::size_t count) const {
  const Outcome malformed{AnswerKind::malformed, "X"};
  if (count != 2) return malformed;
  const bool atmel = config_.chip == ChipKind::t89c51rd2;
  std::optional<std::uint8_t> value;
  if (data[0] == kReadConfig) {
    if (data[1] == kReadSecurity) {
      value = securityBits_;
    } else if (data[1] == kReadStatus || data[1] == kReadBootVector) {
      if (readProtected()) return {AnswerKind::refusedRead, "L"};
      value = data[1] == kReadStatus ? status_ : bootVector_;
    }
  } else if (data[0] == kReadIds) {
    if (data[1] == kReadManufacturer) {
      value = config_.manufacturerId.value_or(atmel ? kAtmelId : kPhilipsId);
    } else if (data[1] == kReadDevice) {
      value = config_.deviceId.value_or(atmel ? kT89c51rd2Id : kP89c51rdPlusId);
    }
  }
  if (!value) return malformed;
  return {AnswerKind::value, hexByte(*value) + "."};
}

DisplayForm IspLoader::displayForm() const {
  if (config_.displayForm) return *config_.displayForm;
  return config_.chip == ChipKind::t89c51rd2 ? DisplayForm::equals : DisplayForm::blanks;
}

IspLoader::Outcome IspLoader::display(const std::uint8_t* data, std::size_t count) {
  const Outcome malformed{AnswerKind::malformed, "X"};
  if (count != kDisplayDataBytes || data[4] != kDisplayFunction) return malformed;
  const unsigned first = data[0] * 256u + data[1];
  const unsigned last = data[2] * 256u + data[3];
  if (first > last || last - first + 1 > kDisplayLimit) return malformed;
  if (securityBits_ & kSecurityVerifyInhibit) {
    // The Philips part shows nothing at all; the Atmel one says why.
    if (config_.chip == ChipKind::t89c51rd2) return {AnswerKind::refusedRead, "L"};
    return {AnswerKind::withheld, ""};
  }
  const DisplayForm form = displayForm();
  const std::string_view lineEnd = form == DisplayForm::tight ? "\r" : kLineEnd;
  const auto& faults = config_.faults;
  std::string text;
  for (unsigned address = first; address <= last; address += kDisplayLineBytes) {
    const unsigned line = ++displayLines_;
    if (faults.displayLinesMissing.contains(line)) continue;
    const unsigned shown =
        faults.displayLinesWrong.contains(line) ? address + kDisplayLineBytes : address;
    if (!text.empty()) text += lineEnd;
    text += hexAddress(shown & 0xFFFF);
    if (form == DisplayForm::equals) text += '=';
    const unsigned end = std::min(last, address + kDisplayLineBytes - 1);
    for (unsigned at = address; at <= end; ++at) {
      if (form == DisplayForm::blanks) text += ' ';
      text += hexByte(flash_[at]);
    }
  }
  if (text.empty()) return {AnswerKind::withheld, ""};
  return {AnswerKind::display, std::move(text), 0, 0, false, lineEnd};
}

std::string IspLoader::flashHex() const { return romsend::sim::flashHex(flash_); }

std::string flashHex(const Flash& flash) {
  std::string out;
  std::size_t address = 0;
  while (address < kFlashSize) {
    if (flash[address] == kErased) {
      ++address;
      continue;
    }
    // A run of programmed bytes, cut at the next 16-byte boundary.
    const std::size_t boundary = (address / kHexRecordBytes + 1) * kHexRecordBytes;
    std::size_t end = address;
    while (end < boundary && flash[end] != kErased) ++end;
    const std::size_t count = end - address;
    unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF);
    out += ':' + hexByte(static_cast<unsigned>(count)) +
           hexByte(static_cast<unsigned>(address >> 8)) +
           hexByte(static_cast<unsigned>(address & 0xFF)) + "00";
    for (std::size_t i = address; i < end; ++i) {
      out += hexByte(flash[i]);
      sum += flash[i];
    }
    out += hexByte((256 - sum % 256) % 256) + "\n";
    address = end;
  }
  out += ":00000001FF\n";
  return out;
}

std::string IspLoader::summary() const {
  std::string out;
  out += "chip: ";
  out += chipName(config_.chip);
  out += "\nboot vector: " + hexByte(bootVector_);
  out += "\nstatus byte: " + hexByte(status_);
  out += "\nsecurity bits:";
  for (unsigned bit = 0; bit < kSecurityBitCount; ++bit) {
    out += ' ' + std::to_string(bit + 1) + ((securityBits_ >> bit) & 1 ? " on" : " off");
    if (bit + 1 < kSecurityBitCount) out += ',';
  }
  out += "\nblocks erased:";
  bool any = false;
  for (std::size_t block = 0; block < kFlashBlocks.size(); ++block) {
    if (erasures_[block] == 0) continue;
    out += ' ' + std::to_string(block);
    any = true;
  }
  if (!any) out += " none";
  if (fullChipErasures_ > 0) out += " (full chip erase)";
  unsigned dots = 0, values = 0, x = 0, r = 0, p = 0, l = 0, displays = 0, none = 0;
  for (const auto& record : records_) {
    switch (record.kind) {
      case AnswerKind::done:
        ++dots;
        break;
      case AnswerKind::value:
        ++values;
        break;
      case AnswerKind::checksum:
      case AnswerKind::malformed:
      case AnswerKind::forcedX:
        ++x;
        break;
      case AnswerKind::notProgrammed:
      case AnswerKind::forcedR:
        ++r;
        break;
      case AnswerKind::refusedWrite:
        ++p;
        break;
      case AnswerKind::refusedRead:
        ++l;
        break;
      case AnswerKind::display:
        ++displays;
        break;
      case AnswerKind::none:
      case AnswerKind::withheld:
        ++none;
        break;
    }
  }
  out += "\nrecords: " + std::to_string(records_.size()) + " (\".\" " + std::to_string(dots) +
         ", read " + std::to_string(values) + ", \"X\" " + std::to_string(x) + ", \"R\" " +
         std::to_string(r) + ", \"P\" " + std::to_string(p) + ", \"L\" " + std::to_string(l) +
         ", display " + std::to_string(displays) + ", unanswered " + std::to_string(none) + ")\n";
  return out;
}

Flash flashFromHex(std::string_view text) {
  constexpr std::uint8_t kTypeSegment = 0x02;
  constexpr std::uint8_t kTypeStartSegment = 0x03;
  constexpr std::uint8_t kTypeLinear = 0x04;
  constexpr std::uint8_t kTypeStartLinear = 0x05;
  Flash flash(kFlashSize, kErased);
  unsigned long base = 0;
  unsigned lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty()) continue;
    const auto fail = [&](std::string_view why) {
      return std::invalid_argument("line " + std::to_string(lineNumber) + ": " + std::string(why));
    };
    if (line.front() != ':') throw fail("not a record");
    const auto bytes = decodePairs(line.substr(1));
    if (!bytes || bytes->size() < 5 || (*bytes)[0] != bytes->size() - 5) throw fail("malformed");
    if (!checksumOk(*bytes)) throw fail("checksum wrong");
    const auto& b = *bytes;
    const std::size_t count = b[0];
    const std::uint8_t* data = b.data() + 4;
    switch (b[3]) {
      case kTypeData: {
        const unsigned long address = base + b[1] * 256ul + b[2];
        if (address + count > kFlashSize) throw fail("beyond 64 KB");
        std::copy(data, data + count, flash.begin() + static_cast<std::ptrdiff_t>(address));
        break;
      }
      case kTypeEnd:
        return flash;
      case kTypeSegment:
      case kTypeLinear:
        if (count != 2) throw fail("malformed");
        base = (data[0] * 256ul + data[1]) << (b[3] == kTypeSegment ? 4 : 16);
        break;
      case kTypeStartSegment:
      case kTypeStartLinear:
        break;
      default:
        throw fail("unknown record type");
    }
  }
  return flash;
}

}  // namespace romsend::sim
