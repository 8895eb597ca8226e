#include "tools/vprinter/vprinter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "common/civil_time.h"
#include "common/codepage.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_format.h"
#include "mfd/mf_image_writer.h"
#include "mfd/mfd_device.h"
#include "mfd/mfd_writer.h"
#include "mfd/section_encoder.h"
#include "tools/vprinter/fiscal_memory_directives.h"

namespace tv::vprinter {

namespace {

constexpr uint32_t kDefaultSectors = 1024;
constexpr uint32_t kDefaultTime = 1070272800;  // 2003-12-01 10:00:00
constexpr uint8_t kReductionZ = 5;

// One word of a directive: `value` alone, or `key=value`. Quotes group blanks and take the
// escapes \" \\ \n \t \xNN.
struct Word {
  std::string key;
  std::string value;
  bool quoted = false;
};

struct ScriptError {
  std::string why;
};

[[noreturn]] void Throw(const std::string& why) { throw ScriptError{why}; }

std::vector<Word> SplitLine(const std::string& line) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size() || line[i] == '#') break;
    Word w;
    std::string text;
    bool sawKey = false;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
      const char c = line[i];
      if (c == '=' && !sawKey && !w.quoted) {
        w.key = text;
        text.clear();
        sawKey = true;
        ++i;
        continue;
      }
      if (c != '"') {
        text += c;
        ++i;
        continue;
      }
      w.quoted = true;
      ++i;
      for (;;) {
        if (i >= line.size()) Throw("a quote is not closed");
        const char q = line[i++];
        if (q == '"') break;
        if (q != '\\') {
          text += q;
          continue;
        }
        if (i >= line.size()) Throw("a quote is not closed");
        const char e = line[i++];
        if (e == 'n') {
          text += '\n';
        } else if (e == 't') {
          text += '\t';
        } else if (e == 'x') {
          if (i + 2 > line.size() || !std::isxdigit(static_cast<unsigned char>(line[i])) ||
              !std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
            Throw("\\x needs two hex digits");
          }
          text += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
          i += 2;
        } else {
          text += e;
        }
      }
    }
    w.value = text;
    words.push_back(std::move(w));
  }
  return words;
}

uint64_t Number(const std::string& text, uint64_t max, const char* what) {
  if (text.empty()) Throw(std::string("no value for ") + what);
  size_t used = 0;
  unsigned long long v = 0;
  try {
    // Decimal, or hexadecimal after 0x (a leading zero is no octal prefix here).
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    v = std::stoull(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
    if (hex) used += 2;
  } catch (...) {
    Throw(std::string("not a number for ") + what + ": " + text);
  }
  if (used != text.size() || text[0] == '-') Throw(std::string("not a number for ") + what + ": " + text);
  if (v > max) Throw(std::string("too large for ") + what + ": " + text);
  return v;
}

// Currency units with up to four decimals ("12.34"), as a value with four implied decimals.
int64_t Money(const std::string& text, const char* what) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  int64_t units = 0;
  int digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    if (units > 900'000'000'000'000LL) Throw(std::string("too large for ") + what);
    units = units * 10 + (text[i] - '0');
  }
  int64_t fraction = 0;
  int decimals = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++decimals) {
      if (decimals == 4) Throw(std::string("more than four decimals for ") + what);
      fraction = fraction * 10 + (text[i] - '0');
    }
  }
  if (i != text.size() || digits + decimals == 0) Throw(std::string("not an amount for ") + what + ": " + text);
  for (int d = decimals; d < 4; ++d) fraction *= 10;
  const int64_t value = units * 10000 + fraction;
  return negative ? -value : value;
}

std::string Hex(const std::string& text) {
  if (text.size() % 2 != 0) Throw("hex bytes come in pairs of digits: " + text);
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
      Throw("not hex: " + text);
    }
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Script texts are UTF-8; the printer's are code page 850. A byte sequence that is not UTF-8
// (a \xNN escape) is taken byte for byte.
std::string ToCp850(const std::string& text) {
  static const std::map<uint32_t, char> reverse = [] {
    std::map<uint32_t, char> m;
    for (int b = 128; b < 256; ++b) m[Cp850CodePoint(static_cast<uint8_t>(b))] = static_cast<char>(b);
    return m;
  }();
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    uint32_t cp = 0;
    if (!NextUtf8(text, pos, cp)) {
      out += text[at];
      pos = at + 1;
      continue;
    }
    if (cp < 128) {
      out += static_cast<char>(cp);
      continue;
    }
    const auto it = reverse.find(cp);
    if (it == reverse.end()) Throw("a character the printer cannot print: " + text.substr(at, pos - at));
    out += it->second;
  }
  return out;
}

// A parameter field word of a printer command: aN=text (N columns, blanks after), zN=text (zero
// bytes after), nN=digits (N digits, zeros before). Answers false for any other word.
bool FieldWord(const Word& w, std::string& bytes) {
  if (w.key.size() < 2 || (w.key[0] != 'a' && w.key[0] != 'z' && w.key[0] != 'n')) return false;
  for (size_t i = 1; i < w.key.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(w.key[i]))) return false;
  }
  const size_t width = static_cast<size_t>(Number(w.key.substr(1), 1024, "a field width"));
  std::string value = w.key[0] == 'n' ? w.value : ToCp850(w.value);
  if (value.size() > width) Throw("'" + w.value + "' does not fit in " + std::to_string(width) + " columns");
  if (w.key[0] == 'n') {
    for (char c : value) {
      if (!std::isdigit(static_cast<unsigned char>(c))) Throw("n" + std::to_string(width) + "= takes digits: " + w.value);
    }
    bytes += std::string(width - value.size(), '0') + value;
  } else {
    bytes += value + std::string(width - value.size(), w.key[0] == 'a' ? ' ' : '\0');
  }
  return true;
}

// The printer's fiscal memory: records appended by the commands of the printer's own mode go
// into the image the device holds, so the file carries them as the printer's memory would.
class FiscalMemory : public FiscalMemoryWriter {
 public:
  explicit FiscalMemory(MfImageWriter& image) : image_(image) {}
  void SetDevice(CMfdDevice* device) { device_ = device; }

  int AppendUser(const MfUser& record) override {
    if (device_ == nullptr || !image_.AddUser(record)) return -1;
    Store();
    return image_.mainCount() - 1;
  }
  int AppendReduction(const MfReduction& record) override {
    if (device_ == nullptr || !image_.AddReduction(record)) return -1;
    Store();
    return image_.mainCount() - 1;
  }
  int AppendVersion(const MfVersion& record) override {
    if (device_ == nullptr || !image_.AddVersion(record)) return -1;
    Store();
    lastVersion_ = record.numbers;
    return image_.versionCount() - 1;
  }
  int32_t CheckVersion(const std::array<uint8_t, 3>& version) const override {
    constexpr int32_t kVersionsFull = 77, kSameVersion = 126;
    if (image_.versionCount() >= kMfVersionArea.count) return kVersionsFull;
    if (lastVersion_ && *lastVersion_ == version) return kSameVersion;
    return 0;
  }

 private:
  void Store() {
    if (device_ != nullptr) device_->WriteMfImage(image_.image().data());
  }
  MfImageWriter& image_;
  CMfdDevice* device_ = nullptr;
  std::optional<std::array<uint8_t, 3>> lastVersion_;
};

class Printer {
 public:
  Printer(SimulateResult& result, std::string path, const SimulateOptions& options)
      : result_(result), path_(std::move(path)), options_(options) {
    state_.WorkingMemoryReset();
    state_.Set(ecf::kDstMark, ' ');  // no daylight-saving time, as a replay reads an unset mark
    // The printer's own memories are sound: the general check then tests only the document state.
    emulator_.SetMfdStatus(mfd::kFileUsable);
    emulator_.SetFiscalMemoryStatus(kMfUsable);
    emulator_.SetTextSink(
        [](std::string_view bytes, void* context) {
          Printer* self = static_cast<Printer*>(context);
          if (self->countsOnly_) return;
          if (self->options_.textOut) {
            self->options_.textOut(bytes);
          } else if (self->options_.keepText) {
            self->result_.text.append(bytes);
          }
        },
        this);
    emulator_.SetClock([](void* context) { return *static_cast<uint32_t*>(context); }, &clock_);
    emulator_.SetFiscalMemoryWriter(&fiscalMemory_);
  }

  void Line(const std::vector<Word>& words);
  void Finish();
  // Drops a file left half written.
  void Abandon() {
    fiscalMemory_.SetDevice(nullptr);
    encoder_.reset();
    writer_.reset();
    if (device_) {
      device_.reset();
      std::remove(path_.c_str());
    }
  }

 private:
  // Sections and slots go straight into the file as the script goes; the device is created at
  // the first section, when the fiscal-memory image and the MFD size are known.
  void Open();
  void NeedSection(const char* what);
  // Starts a section: at the given COO, time and series, or where the printer stands.
  void BeginSection(const std::map<std::string, std::string>& keys);
  void WriteSnapshot();
  void EndSection();
  uint32_t Time(const std::string& text);
  std::optional<uint32_t> OptTime(const std::map<std::string, std::string>& keys, const char* key);
  void Check(bool ok) {
    if (!ok) Throw(encoder_->error());
  }
  void Record(const MfdCommand& c) {
    if (options_.keepCommands && !countsOnly_) result_.sections.back().commands.push_back(c);
    ++result_.commandCount;
  }
  void SetState(const std::map<std::string, std::string>& keys);
  // The directives (kDirectives): setting up, and writing a record. Programming directives
  // (rate, payment-method, totalizer, report, user, clock) set up what a shop sets up before it sells.
  struct Directive;
  static const Directive kDirectives[];
  static const std::string& Positional(const std::string& d, const std::vector<Word>& words, size_t i);
  void SetUpMfd(const std::string& d, const std::vector<Word>& words);
  void SetUpMode(const std::string& d, const std::vector<Word>& words);
  void SetUpRate(const std::string& d, const std::vector<Word>& words);
  void SetUpRegister(const std::string& d, const std::vector<Word>& words);
  void SetUpUser(const std::string& d, const std::vector<Word>& words);
  void SetUpClock(const std::string& d, const std::vector<Word>& words);
  void SetUpFiscalMemory(const std::string& d, const std::vector<Word>& words);
  void SetUpPrinter(const std::string& d, const std::vector<Word>& words);
  void SetUpSection(const std::string& d, const std::vector<Word>& words);
  void SetUpState(const std::string& d, const std::vector<Word>& words);
  void SetUpDamage(const std::string& d, const std::vector<Word>& words);
  void SetUpKeep(const std::string& d, const std::vector<Word>& words);
  void SetUpFinish(const std::string& d, const std::vector<Word>& words);
  void SetUpPackage(const std::string& d, const std::vector<Word>& words);
  void SetUpEndPackage(const std::string& d, const std::vector<Word>& words);
  void SetUpRaw(const std::string& d, const std::vector<Word>& words);
  bool RecordCommand(const std::string& d, const std::vector<Word>& words, MfdCommand& c);
  bool RecordItem(const std::string& d, const std::vector<Word>& words, MfdCommand& c);
  bool RecordText(const std::string& d, const std::vector<Word>& words, MfdCommand& c);
  bool RecordEndMark(const std::string& d, const std::vector<Word>& words, MfdCommand& c);
  bool RecordNothing(const std::string& d, const std::vector<Word>& words, MfdCommand& c);
  bool RecordPayment(const std::string& d, const std::vector<Word>& words, MfdCommand& c);
  bool RecordClosing(const std::string& d, const std::vector<Word>& words, MfdCommand& c);
  void NeedSetupPlace(const std::string& what) {
    if (inSection_ && snapshotWritten_) Throw(what + " comes before the first command of a section");
  }
  // Sends one command to the emulated printer and records what the printer records.
  void Send(MfdCommand& c);

  CEcfEmulator emulator_;
  // The fiscal memory: the script's mf-... records and the printer's own appends, in one image.
  FiscalMemoryScript fiscalScript_{kDefaultTime};
  FiscalMemory fiscalMemory_{fiscalScript_.writer()};
  bool printerMode_ = false;
  // `keep counts`: the result holds counts only, neither the commands nor the printed text (a
  // script of a year of a shop would otherwise keep a copy of every command in memory).
  bool countsOnly_ = false;
  uint32_t clock_ = kDefaultTime;  // the printer's clock in printer mode
  MfdCommand recorded_;

  SimulateResult& result_;
  std::string path_;
  SimulateOptions options_;
  uint32_t sectors_ = kDefaultSectors;
  std::string identification_ = "PDF-417";
  std::string serial_;
  std::string mfdSerial_;
  std::string mfSerial_;  // the fiscal memory's serial number when it differs from the printer's
  bool mfImage_ = true;
  bool finish_ = false;
  CEcfState state_;
  bool crcBad_ = false;
  std::unique_ptr<CMfdDevice> device_;
  std::unique_ptr<MfdWriter> writer_;
  std::unique_ptr<CSectionEncoder> encoder_;
  bool inSection_ = false;
  // A Reduction Z of the printer's own mode ended the section: the next command starts another.
  bool sectionAfterZ_ = false;
  bool snapshotWritten_ = false;
  bool inPackage_ = false;
  SectionHeader header_;
  std::vector<std::pair<bool, uint32_t>> damage_;  // (erase, sector) applied at the end
};

std::map<std::string, std::string> Keys(const std::vector<Word>& words, size_t from,
                                        std::initializer_list<const char*> allowed) {
  std::map<std::string, std::string> keys;
  for (size_t i = from; i < words.size(); ++i) {
    const Word& w = words[i];
    bool ok = false;
    for (const char* a : allowed) ok = ok || w.key == a;
    if (!ok) Throw("unknown word '" + (w.key.empty() ? w.value : w.key + "=") + "'");
    keys[w.key] = w.value;
  }
  return keys;
}

void Printer::Open() {
  if (device_) return;
  const MfImageWriter erased;
  const uint8_t* image = erased.image().data();
  if (mfImage_) {
    fiscalScript_.Complete(mfSerial_.empty() ? serial_ : mfSerial_, mfdSerial_, kDefaultTime, state_);
    image = fiscalScript_.image().data();
    // The printer reads its own fiscal memory (the fiscal-memory reading does).
    if (printerMode_) emulator_.AttachFiles(nullptr, &fiscalScript_.reader());
  }
  device_ = CMfdDevice::Create(path_, sectors_ * mfd::kUnitsPerSector, image);
  if (!device_) Throw("cannot create " + path_);
  // Without an image of its own the printer's memory writes nowhere (as a missing one would).
  fiscalMemory_.SetDevice(mfImage_ ? device_.get() : nullptr);
  writer_ = std::make_unique<MfdWriter>(*device_);
  if (!writer_->WriteIdentification(identification_) || !writer_->WriteHeaderSectors(nullptr, 0)) {
    Throw("the MFD is too small for its identification and header sectors");
  }
  encoder_ = std::make_unique<CSectionEncoder>(*writer_);
}

uint32_t Printer::Time(const std::string& text) {
  if (!text.empty() && text[0] == '+') {
    const uint32_t now = encoder_ ? encoder_->now() : 0;
    return MfdTimeAdd(now, static_cast<uint32_t>(Number(text.substr(1), 0xFFFFFFFFu, "a time")));
  }
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    CivilTime t;
    char sep = 0;
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &t.year, &t.month, &t.day, &sep, &t.hour,
                              &t.minute, &t.second);
    if (!(n == 3 && text.size() == 10) && !(n == 7 && (sep == 'T' || sep == ' ') && text.size() == 19)) {
      Throw("not a time (YYYY-MM-DDTHH:MM:SS): " + text);
    }
    if (!IsValidDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59) {
      Throw("not a calendar time: " + text);
    }
    return MfdTimeFromCivil(t);
  }
  return static_cast<uint32_t>(Number(text, 0xFFFFFFFFu, "a time"));
}

std::optional<uint32_t> Printer::OptTime(const std::map<std::string, std::string>& keys, const char* key) {
  const auto it = keys.find(key);
  if (it == keys.end()) return std::nullopt;
  return Time(it->second);
}

void Printer::NeedSection(const char* what) {
  if (!inSection_ && sectionAfterZ_) BeginSection({});
  if (!inSection_) Throw(std::string(what) + " outside a section");
  if (!snapshotWritten_) WriteSnapshot();
}

void Printer::WriteSnapshot() {
  if (crcBad_) {
    state_.Set(ecf::kCrc, state_.ComputeCrc() ^ 1u);
  } else {
    state_.Seal();
  }
  Check(encoder_->BeginSection(header_.cooStart, header_.timeStart, header_.seriesByte, state_));
  result_.sections.back().sector = writer_->sector();
  snapshotWritten_ = true;
}

void Printer::BeginSection(const std::map<std::string, std::string>& keys) {
  // The printer starts a section from where it stands; a raw script from the given values.
  const uint32_t defaultCoo = printerMode_ ? state_.Get(ecf::kCoo) : 1;
  const uint32_t defaultTime = printerMode_ ? clock_ : kDefaultTime;
  const uint8_t defaultSeries = printerMode_ ? static_cast<uint8_t>(state_.Get(ecf::kCooSeries) & 0xFF) : 1;
  header_.cooStart = keys.count("coo") ? static_cast<uint32_t>(Number(keys.at("coo"), 0xFFFFFFFFu, "coo")) : defaultCoo;
  header_.timeStart = keys.count("time") ? Time(keys.at("time")) : defaultTime;
  header_.seriesByte = keys.count("series") ? static_cast<uint8_t>(Number(keys.at("series"), 255, "series")) : defaultSeries;
  if (printerMode_ && header_.timeStart > clock_) clock_ = header_.timeStart;
  state_.Set(ecf::kCoo, header_.cooStart);
  state_.Set(ecf::kClockFloor, header_.timeStart);
  state_.Set(ecf::kCooSeries, header_.seriesByte);
  crcBad_ = false;
  inSection_ = true;
  snapshotWritten_ = false;
  result_.sections.push_back(WrittenSection{0, header_, {}});
  sectionAfterZ_ = false;
}

void Printer::EndSection() {
  if (!inSection_) return;
  if (inPackage_) Throw("a package is not ended");
  if (!snapshotWritten_) WriteSnapshot();
  Check(encoder_->EndSection());
  inSection_ = false;
}

void Printer::SetState(const std::map<std::string, std::string>& keys) {
  for (const auto& [key, value] : keys) {
    if (key == "coo") state_.Set(ecf::kCoo, static_cast<uint32_t>(Number(value, 999999, "coo")));
    else if (key == "ccf") state_.Set(ecf::kCcf, static_cast<uint32_t>(Number(value, 999999, "ccf")));
    else if (key == "gnf") state_.Set(ecf::kGnf, static_cast<uint32_t>(Number(value, 999999, "gnf")));
    else if (key == "grg") state_.Set(ecf::kGrg, static_cast<uint32_t>(Number(value, 999999, "grg")));
    else if (key == "cfd") state_.Set(ecf::kCfd, static_cast<uint32_t>(Number(value, 999999, "cfd")));
    else if (key == "crz") state_.Set(ecf::kCrz, static_cast<uint16_t>(Number(value, 9999, "crz")));
    else if (key == "cro") state_.Set(ecf::kCro, static_cast<uint16_t>(Number(value, 9999, "cro")));
    else if (key == "series") state_.Set(ecf::kCooSeries, static_cast<uint16_t>(Number(value, 0xFFFF, "series")));
    else if (key == "clock") state_.Set(ecf::kClockFloor, Time(value));
    else if (key == "replay-mode") state_.Set(ecf::kReplayMode, static_cast<uint16_t>(Number(value, 0xFFFF, "replay-mode")));
    else if (key == "grand-total") state_.Set(ecf::kGrandTotal, Money96::FromInt64(Money(value, "grand-total")));
    else if (key == "serial") state_.SetText(ecf::kSerialNumber, value, '\0');
    else if (key == "crc") {
      if (value != "bad" && value != "good") Throw("crc is good or bad");
      crcBad_ = value == "bad";
    } else if (key == "offset") {
      const auto hex = keys.find("hex");
      if (hex == keys.end()) Throw("state offset= needs hex=");
      const std::string bytes = Hex(hex->second);
      const uint64_t at = Number(value, ecf::kStateSize, "offset");
      if (at + bytes.size() > ecf::kStateSize) Throw("the bytes go past the end of the state");
      std::memcpy(state_.MutableBytes().data() + at, bytes.data(), bytes.size());
    } else if (key != "hex") {
      Throw("unknown state field '" + key + "'");
    }
  }
}

// The script's directives, one line each: the name, and the member that runs it. A setup
// directive sets the printer or the file up; a record directive writes one record into the open
// section, which is then counted and kept (Record) unless the directive says it wrote none.
struct Printer::Directive {
  std::string_view name;
  void (Printer::*setup)(const std::string& d, const std::vector<Word>& words);
  bool (Printer::*record)(const std::string& d, const std::vector<Word>& words, MfdCommand& c);
};

const Printer::Directive Printer::kDirectives[] = {
    {"mfd", &Printer::SetUpMfd, nullptr},
    {"mode", &Printer::SetUpMode, nullptr},
    {"rate", &Printer::SetUpRate, nullptr},
    {"payment-method", &Printer::SetUpRegister, nullptr},
    {"totalizer", &Printer::SetUpRegister, nullptr},
    {"report", &Printer::SetUpRegister, nullptr},
    {"user", &Printer::SetUpUser, nullptr},
    {"clock", &Printer::SetUpClock, nullptr},
    {"printer", &Printer::SetUpPrinter, nullptr},
    {"section", &Printer::SetUpSection, nullptr},
    {"state", &Printer::SetUpState, nullptr},
    {"damage", &Printer::SetUpDamage, nullptr},
    {"erase", &Printer::SetUpDamage, nullptr},
    {"keep", &Printer::SetUpKeep, nullptr},
    {"finish", &Printer::SetUpFinish, nullptr},
    {"package", &Printer::SetUpPackage, nullptr},
    {"end-package", &Printer::SetUpEndPackage, nullptr},
    {"raw", &Printer::SetUpRaw, nullptr},
    {"command", nullptr, &Printer::RecordCommand},
    {"record", nullptr, &Printer::RecordCommand},
    {"item", nullptr, &Printer::RecordItem},
    {"text", nullptr, &Printer::RecordText},
    {"end-mark", nullptr, &Printer::RecordEndMark},
    {"nothing", nullptr, &Printer::RecordNothing},
    {"payment", nullptr, &Printer::RecordPayment},
    {"closing", nullptr, &Printer::RecordClosing},
};

void Printer::Line(const std::vector<Word>& words) {
  if (words.empty()) return;
  const std::string& d = words[0].value;
  if (!words[0].key.empty()) Throw("a line starts with a directive");
  // The fiscal memory's mf-... directives are the fiscal-memory script's own.
  if (FiscalMemoryScript::Handles(d)) return SetUpFiscalMemory(d, words);
  for (const Directive& directive : kDirectives) {
    if (directive.name != d) continue;
    if (directive.setup != nullptr) return (this->*directive.setup)(d, words);
    NeedSection(d.c_str());
    MfdCommand c;
    if ((this->*directive.record)(d, words, c)) Record(c);
    return;
  }
  NeedSection(d.c_str());
  Throw("unknown directive '" + d + "'");
}

const std::string& Printer::Positional(const std::string& d, const std::vector<Word>& words, size_t i) {
  if (i >= words.size() || !words[i].key.empty()) Throw(d + ": missing value");
  return words[i].value;
}

void Printer::SetUpMfd(const std::string& /*d*/, const std::vector<Word>& words) {
  if (device_) Throw("mfd comes before the first section");
  const auto keys = Keys(words, 1, {"sectors", "identification"});
  if (keys.count("sectors")) sectors_ = static_cast<uint32_t>(Number(keys.at("sectors"), 1u << 20, "sectors"));
  if (sectors_ < mfd::kFirstSectionSector + 1) Throw("an MFD has at least 7 sectors");
  if (keys.count("identification")) identification_ = keys.at("identification");
}

void Printer::SetUpMode(const std::string& /*d*/, const std::vector<Word>& words) {
  if (device_) Throw("mode comes before the first section");
  if (words.size() != 2 || !words[1].key.empty() || (words[1].value != "printer" && words[1].value != "raw")) {
    Throw("mode is printer or raw");
  }
  printerMode_ = words[1].value == "printer";
}

void Printer::SetUpRate(const std::string& d, const std::vector<Word>& words) {
  // rate 18.00 [iss]: the next programmed rate, in percent.
  NeedSetupPlace(d);
  const uint8_t n = state_.Get(ecf::kRateCount);
  if (n >= ecf::kMaxRates) Throw("at most 16 rates");
  const int64_t value = Money(Positional(d, words, 1), "a rate");
  if (value <= 0 || value % 100 != 0 || value > 9999'00) Throw("a rate is a percentage with two decimals");
  bool iss = false;
  if (words.size() > 2) {
    if (words.size() > 3 || Positional(d, words, 2) != "iss") Throw("rate takes a percentage and optionally iss");
    iss = true;
  }
  state_.Set(ecf::kRateValue, n, static_cast<uint16_t>(value / 100));
  state_.Set(ecf::kRateIsIss, n, static_cast<uint8_t>(iss ? 1 : 0));
  state_.Set(ecf::kRateCount, static_cast<uint8_t>(n + 1));
}

void Printer::SetUpRegister(const std::string& d, const std::vector<Word>& words) {
  // payment-method N "name" [tef], totalizer N "name", report N "name": registers from 1.
  NeedSetupPlace(d);
  const bool payment = d == "payment-method";
  const size_t count = payment ? ecf::kPaymentMethodCount : d == "totalizer" ? ecf::kNonFiscalNameCount : ecf::kReportNameCount;
  const size_t index = static_cast<size_t>(Number(Positional(d, words, 1), count, "a register number"));
  if (index == 0) Throw("register numbers start at 1");
  const std::string name = ToCp850(Positional(d, words, 2));
  const ecf::TextArrayField& field = payment ? ecf::kPaymentMethodName : d == "totalizer" ? ecf::kNonFiscalNames : ecf::kReportNames;
  if (name.size() > field.size) Throw("the name has more than " + std::to_string(field.size) + " characters");
  state_.SetText(field, index - 1, name, ' ');
  if (payment) {
    bool tef = false;
    if (words.size() > 3) {
      if (words.size() > 4 || Positional(d, words, 3) != "tef") Throw("payment-method takes a number, a name and optionally tef");
      tef = true;
    }
    state_.Set(ecf::kPaymentMethodTef, index - 1, static_cast<uint8_t>(tef ? 1 : 0));
  } else if (words.size() > 3) {
    Throw(d + " takes a number and a name");
  }
}

void Printer::SetUpUser(const std::string& d, const std::vector<Word>& words) {
  NeedSetupPlace(d);
  const auto keys = Keys(words, 1, {"cnpj", "ie", "im", "uf", "gt-code", "brand", "model", "kind", "ecf", "store"});
  auto text = [&](const char* key, const ecf::TextField& field, char pad) {
    if (!keys.count(key)) return;
    const std::string v = ToCp850(keys.at(key));
    if (v.size() > field.size) Throw(std::string(key) + " has more than " + std::to_string(field.size) + " characters");
    state_.SetText(field, v, pad);
  };
  text("cnpj", ecf::kUserCnpj, '\0');
  text("ie", ecf::kUserIe, '\0');
  text("im", ecf::kUserIm, '\0');
  text("uf", ecf::kUserUf, '\0');
  text("gt-code", ecf::kGtCode, '\0');
  text("brand", ecf::kBrand, '\0');
  text("model", ecf::kModel, '\0');
  text("kind", ecf::kKind, '\0');
  if (keys.count("ecf")) state_.Set(ecf::kEcfNumber, static_cast<uint16_t>(Number(keys.at("ecf"), 999, "ecf")));
  if (keys.count("store")) state_.Set(ecf::kStoreNumber, static_cast<uint16_t>(Number(keys.at("store"), 9999, "store")));
}

void Printer::SetUpClock(const std::string& d, const std::vector<Word>& words) {
  // clock TIME: sets the printer's clock (printer mode); it never goes back.
  if (!printerMode_) Throw("clock belongs to printer mode");
  const uint32_t t = Time(Positional(d, words, 1));
  if (words.size() > 2) Throw("clock takes one time");
  if (t < clock_ && device_) Throw("the clock does not go back");
  clock_ = t;
}

void Printer::SetUpFiscalMemory(const std::string& d, const std::vector<Word>& words) {
  if (!mfImage_) Throw(d + ": the printer has no fiscal memory (mf=none)");
  NeedSetupPlace(d);
  FiscalMemoryScript::Words keyValues;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].key.empty()) Throw(d + " takes key=value words");
    keyValues.emplace_back(words[i].key, words[i].value);
  }
  if (const std::string why = fiscalScript_.Directive(d, keyValues, state_); !why.empty()) Throw(why);
}

void Printer::SetUpPrinter(const std::string& /*d*/, const std::vector<Word>& words) {
  if (device_) Throw("printer comes before the first section");
  const auto keys = Keys(words, 1, {"serial", "mfd-serial", "mf-serial", "mf", "variant"});
  if (keys.count("variant")) {
    if (keys.at("variant") != "ticket" && keys.at("variant") != "coupon") Throw("variant is coupon or ticket");
    state_.Set(ecf::kVariant, keys.at("variant") == "ticket" ? ecf::kVariantTicket : '\0');
  }
  if (keys.count("serial")) {
    serial_ = keys.at("serial");
    state_.SetText(ecf::kSerialNumber, serial_, '\0');
  }
  if (keys.count("mfd-serial")) mfdSerial_ = keys.at("mfd-serial");
  if (keys.count("mf-serial")) mfSerial_ = keys.at("mf-serial");
  if (keys.count("mf")) {
    if (keys.at("mf") != "none" && keys.at("mf") != "written") Throw("mf is none or written");
    mfImage_ = keys.at("mf") == "written";
  }
}

void Printer::SetUpSection(const std::string& /*d*/, const std::vector<Word>& words) {
  EndSection();
  Open();
  BeginSection(Keys(words, 1, {"coo", "time", "series"}));
}

void Printer::SetUpState(const std::string& /*d*/, const std::vector<Word>& words) {
  if (!inSection_ || snapshotWritten_) Throw("state comes after section, before its first command");
  std::map<std::string, std::string> keys;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].key.empty()) Throw("state takes field=value words");
    keys[words[i].key] = words[i].value;
  }
  SetState(keys);
}

void Printer::SetUpDamage(const std::string& d, const std::vector<Word>& words) {
  const auto keys = Keys(words, 1, {"sector"});
  if (!keys.count("sector")) Throw(d + " needs sector=");
  damage_.push_back({d == "erase", static_cast<uint32_t>(Number(keys.at("sector"), 0xFFFFFFFFu, "sector"))});
}

void Printer::SetUpKeep(const std::string& /*d*/, const std::vector<Word>& words) {
  if (words.size() != 2 || !words[1].key.empty() || (words[1].value != "counts" && words[1].value != "all")) {
    Throw("keep is counts or all");
  }
  countsOnly_ = words[1].value == "counts";
}

void Printer::SetUpFinish(const std::string& /*d*/, const std::vector<Word>& words) {
  if (words.size() > 1) Throw("finish takes nothing");
  finish_ = true;
}

void Printer::SetUpPackage(const std::string& /*d*/, const std::vector<Word>& words) {
  NeedSection("package");
  if (words.size() > 1) Throw("package takes nothing");
  if (inPackage_) Throw("packages do not nest");
  Check(encoder_->BeginPackage());
  inPackage_ = true;
}

void Printer::SetUpEndPackage(const std::string& /*d*/, const std::vector<Word>& words) {
  if (!inPackage_) Throw("end-package without package");
  const auto keys = Keys(words, 1, {"cut"});
  const size_t cut = keys.count("cut") ? Number(keys.at("cut"), 1u << 20, "cut") : 0;
  inPackage_ = false;
  Check(encoder_->EndPackage(cut));
}

void Printer::SetUpRaw(const std::string& /*d*/, const std::vector<Word>& words) {
  NeedSection("raw");
  if (inPackage_) Throw("raw cannot go into a package");
  std::vector<std::pair<unsigned, uint32_t>> fields;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& f = words[i].value;
    const size_t colon = f.find(':');
    if (!words[i].key.empty() || colon == std::string::npos) Throw("raw takes WIDTH:VALUE fields");
    fields.push_back({static_cast<unsigned>(Number(f.substr(0, colon), 32, "a field width")),
                      static_cast<uint32_t>(Number(f.substr(colon + 1), 0xFFFFFFFFu, "a field value"))});
  }
  Check(encoder_->RawSlot(fields));
}

bool Printer::RecordCommand(const std::string& d, const std::vector<Word>& words, MfdCommand& c) {
  if (words.size() < 2 || !words[1].key.empty()) Throw(d + " needs its opcode");
  const bool toPrinter = printerMode_ && d == "command";
  // section=keep: a Reduction Z that leaves the section open, as a printer's memory may hold
  // several days in one section.
  bool keepSection = false;
  std::string bytes(1, static_cast<char>(Number(words[1].value, 255, "the opcode")));
  std::map<std::string, std::string> times;
  for (size_t i = 2; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.key == "hex") bytes += Hex(w.value);
    else if (w.key == "text") bytes += printerMode_ ? ToCp850(w.value) : w.value;
    else if (w.key == "start" || w.key == "end") times[w.key] = w.value;
    else if (w.key == "section" && toPrinter && w.value == "keep") keepSection = true;
    else if (!printerMode_ || !FieldWord(w, bytes)) Throw("unknown word '" + (w.key.empty() ? w.value : w.key + "=") + "'");
  }
  if (bytes.size() + 1 > kMfdCommandRawSize) Throw("a command has at most 1,026 bytes");
  if (toPrinter) {
    c.Clear();
    std::memcpy(c.raw.data() + 1, bytes.data(), bytes.size());
    c.length = static_cast<uint16_t>(bytes.size() + 1);
    // The printer stamps a command with its clock unless the script gives the times.
    c.startTime = times.count("start") ? Time(times.at("start")) : clock_;
    if (times.count("end")) {
      const std::string& e = times.at("end");
      c.endTime = !e.empty() && e[0] == '+'
                      ? MfdTimeAdd(c.startTime, static_cast<uint32_t>(Number(e.substr(1), 0xFFFFFFFFu, "a time")))
                      : Time(e);
    } else {
      c.endTime = MfdTimeAdd(c.startTime, 1);
    }
    Send(c);
    if (c.opcode() == kReductionZ && !keepSection) {
      // The printer starts its next section with the new day.
      EndSection();
      sectionAfterZ_ = true;
    }
    return false;
  }
  // An end time "+N" counts from the command's own start when it has one.
  const std::optional<uint32_t> start = OptTime(times, "start");
  std::optional<uint32_t> end;
  if (times.count("end")) {
    const std::string& e = times.at("end");
    end = start && !e.empty() && e[0] == '+'
              ? MfdTimeAdd(*start, static_cast<uint32_t>(Number(e.substr(1), 0xFFFFFFFFu, "a time")))
              : Time(e);
  }
  Check(encoder_->Command(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), start, end, &c));
  return true;
}

bool Printer::RecordItem(const std::string& /*d*/, const std::vector<Word>& words, MfdCommand& c) {
  const auto keys = Keys(words, 1, {"code", "text", "tax", "price", "qty", "unit", "surcharge", "discount", "as"});
  ItemSale item;
  if (keys.count("code")) item.code = keys.at("code");
  if (keys.count("text")) item.text = keys.at("text");
  if (keys.count("tax")) item.taxCode = static_cast<uint8_t>(Number(keys.at("tax"), 31, "tax"));
  if (keys.count("price")) item.unitPrice = Money(keys.at("price"), "price");
  if (keys.count("qty")) item.quantity = Money(keys.at("qty"), "qty");
  if (keys.count("unit")) {
    const std::string& u = keys.at("unit");
    if (u.size() != 2) Throw("a unit has two characters");
    item.unit = std::array<uint8_t, 2>{static_cast<uint8_t>(u[0]), static_cast<uint8_t>(u[1])};
  }
  if (keys.count("surcharge")) item.surcharge = Money(keys.at("surcharge"), "surcharge");
  if (keys.count("discount")) item.discount = Money(keys.at("discount"), "discount");
  ItemMode mode = ItemMode::kAuto;
  if (keys.count("as")) {
    const std::string& m = keys.at("as");
    if (m == "new") mode = ItemMode::kNew;
    else if (m == "dictionary") mode = ItemMode::kDictionary;
    else if (m != "auto") Throw("an item goes as auto, new or dictionary");
  }
  Check(encoder_->Item(item, mode, &c));
  return true;
}

bool Printer::RecordText(const std::string& /*d*/, const std::vector<Word>& words, MfdCommand& c) {
  if (words.size() < 2 || !words[1].key.empty()) Throw("text needs its kind: report, document or end");
  const std::string& k = words[1].value;
  TextKind kind = TextKind::kReport;
  if (k == "document") kind = TextKind::kDocument;
  else if (k == "end") kind = TextKind::kEnd;
  else if (k != "report") Throw("a text is report, document or end");
  std::string text;
  std::map<std::string, std::string> keys;
  for (size_t i = 2; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.key.empty() && w.quoted) text += w.value;
    else if (w.key == "at" || w.key == "as") keys[w.key] = w.value;
    else Throw("unknown word '" + (w.key.empty() ? w.value : w.key + "=") + "'");
  }
  TextMode mode = TextMode::kAuto;
  if (keys.count("as")) {
    const std::string& m = keys.at("as");
    if (m == "new") mode = TextMode::kNew;
    else if (m == "repeat") mode = TextMode::kRepeat;
    else if (m == "changed") mode = TextMode::kChanged;
    else if (m != "auto") Throw("a text goes as auto, new, repeat or changed");
  }
  Check(encoder_->Text(kind, text, OptTime(keys, "at"), mode, &c));
  return true;
}

bool Printer::RecordEndMark(const std::string& /*d*/, const std::vector<Word>& words, MfdCommand& c) {
  const auto keys = Keys(words, 1, {"at"});
  Check(encoder_->EndMark(OptTime(keys, "at"), &c));
  return true;
}

bool Printer::RecordNothing(const std::string& /*d*/, const std::vector<Word>& words, MfdCommand& c) {
  if (words.size() > 1) Throw("nothing takes nothing");
  Check(encoder_->Nothing(&c));
  return true;
}

bool Printer::RecordPayment(const std::string& /*d*/, const std::vector<Word>& words, MfdCommand& c) {
  const auto keys = Keys(words, 1, {"method", "amount", "instalments", "text"});
  std::optional<std::string> text;
  if (keys.count("text")) text = keys.at("text");
  Check(encoder_->Payment(keys.count("method") ? static_cast<uint8_t>(Number(keys.at("method"), 31, "method")) : 0,
                          keys.count("amount") ? Money(keys.at("amount"), "amount") : 0,
                          keys.count("instalments")
                              ? static_cast<uint8_t>(Number(keys.at("instalments"), 31, "instalments"))
                              : 1,
                          text, &c));
  return true;
}

bool Printer::RecordClosing(const std::string& /*d*/, const std::vector<Word>& words, MfdCommand& c) {
  if (words.size() != 5) Throw("closing takes four amounts (- for none)");
  std::array<std::optional<int64_t>, 4> amounts;
  for (size_t i = 0; i < 4; ++i) {
    if (!words[i + 1].key.empty()) Throw("closing takes four amounts (- for none)");
    if (words[i + 1].value != "-") amounts[i] = Money(words[i + 1].value, "a closing amount");
  }
  Check(encoder_->Closing(amounts, &c));
  return true;
}

void Printer::Send(MfdCommand& c) {
  // As the section decoder will do before the replay dispatches the record: its time is current.
  if (c.startTime > state_.Get(ecf::kClockFloor)) state_.Set(ecf::kClockFloor, c.startTime);
  const uint8_t opcode = c.opcode();
  if (!emulator_.Dispatch(c, state_)) {
    if (c.result == 0) Throw("the printer refused command " + std::to_string(opcode) + " (a totalizer beyond its limit)");
    Throw("the printer refused command " + std::to_string(opcode) + " with error " + std::to_string(c.result));
  }
  emulator_.EmitCommand(c, state_);
  emulator_.AfterSink(c, state_);
  // A clock command starts on its new clock; the printer records it whole on that clock.
  if (c.endTime != 0 && c.endTime < c.startTime) c.endTime = c.startTime;
  const CommandEntry* entry = emulator_.Table().Find(c);
  recorded_.Clear();
  emulator_.SetRecorder(encoder_.get(), &recorded_);
  const bool ok = entry != nullptr && (emulator_.*(entry->reRecord))(state_, c);
  emulator_.SetRecorder(nullptr, nullptr);
  if (!ok) Throw(encoder_->error().empty() ? "the command could not be recorded" : encoder_->error());
  Record(recorded_);
  const uint32_t end = std::max(c.startTime, c.endTime);
  if (end >= clock_) clock_ = MfdTimeAdd(end, 1);
}

void Printer::Finish() {
  Open();
  if (inPackage_) Throw("a package is not ended");
  if (inSection_) {
    if (!snapshotWritten_) WriteSnapshot();
    if (finish_) Check(encoder_->EndSection());
  }
  if (finish_) {
    if (!writer_->Finish()) Throw("the MFD is full");
  } else {
    writer_->EndRecord();
  }
  for (const auto& [erase, sector] : damage_) {
    if (!(erase ? writer_->EraseSector(sector) : writer_->DamageSector(sector))) {
      Throw("no sector " + std::to_string(sector) + " to damage");
    }
  }
  result_.sectorsUsed = writer_->sector() + 1;
  result_.finalState.assign(state_.Bytes().begin(), state_.Bytes().end());
  encoder_.reset();
  writer_.reset();
  fiscalMemory_.SetDevice(nullptr);
  device_.reset();  // unmaps: the file is complete
  // The image as the download finds it: with the records written while the script ran.
  if (mfImage_ && !fiscalScript_.Store(path_)) Throw("cannot write the fiscal memory into " + path_);
}

}  // namespace

SimulateResult Simulate(const std::string& script, const std::string& outPath, const SimulateOptions& options) {
  SimulateResult result;
  Printer printer(result, outPath, options);
  std::istringstream in(script);
  std::string line;
  int number = 0;
  try {
    while (std::getline(in, line)) {
      ++number;
      printer.Line(SplitLine(line));
    }
    number = 0;
    printer.Finish();
  } catch (const ScriptError& e) {
    printer.Abandon();
    result.ok = false;
    result.error = number > 0 ? "line " + std::to_string(number) + ": " + e.why : e.why;
    result.sections.clear();
    result.commandCount = 0;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace tv::vprinter
