#include "tools/vprinter/fiscal_memory_directives.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "common/civil_time.h"
#include "emulator/ecf_state.h"
#include "emulator/money96.h"

namespace tv::vprinter {
namespace {

struct DirectiveError {
  std::string why;
};

[[noreturn]] void Fail(const std::string& why) { throw DirectiveError{why}; }

using Keys = std::map<std::string, std::string>;

Keys Collect(const std::string& name, const FiscalMemoryScript::Words& words, std::set<std::string> allowed) {
  Keys keys;
  for (const auto& [key, value] : words) {
    if (key.empty() || !allowed.count(key)) Fail(name + ": unknown word '" + (key.empty() ? value : key + "=") + "'");
    keys[key] = value;
  }
  return keys;
}

uint64_t Number(const Keys& keys, const char* key, uint64_t max, uint64_t fallback) {
  const auto it = keys.find(key);
  if (it == keys.end()) return fallback;
  const std::string& text = it->second;
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    Fail(std::string("not a number for ") + key + ": " + text);
  }
  if (text.size() > 19 || std::stoull(text) > max) Fail(std::string("too large for ") + key + ": " + text);
  return std::stoull(text);
}

// An amount in currency units with at most two decimals ("1234.5"), as hundredths.
uint64_t Cents(const std::string& key, const std::string& text) {
  uint64_t units = 0, cents = 0;
  size_t i = 0;
  int digits = 0, decimals = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    if (units > 10'000'000'000'000'000ULL) Fail("too large for " + key);
    units = units * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++decimals) {
      if (decimals == 2) Fail("the fiscal memory keeps cents: " + key + "=" + text);
      cents = cents * 10 + static_cast<uint64_t>(text[i] - '0');
    }
  }
  if (i != text.size() || digits + decimals == 0) Fail("not an amount for " + key + ": " + text);
  if (decimals == 1) cents *= 10;
  return units * 100 + cents;
}

uint32_t Time(const Keys& keys, uint32_t fallback) {
  const auto it = keys.find("time");
  if (it == keys.end()) return fallback;
  const std::string& text = it->second;
  CivilTime t;
  char sep = 0;
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &t.year, &t.month, &t.day, &sep, &t.hour,
                            &t.minute, &t.second);
  const bool ok = (n == 3 && text.size() == 10) || (n == 7 && (sep == 'T' || sep == ' ') && text.size() == 19);
  if (!ok || !IsValidDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    Fail("not a time (YYYY-MM-DDTHH:MM:SS): " + text);
  }
  return MfdTimeFromCivil(t);
}

// The daylight-saving mark: dst=V (summer time) or none (a blank).
uint8_t Dst(const Keys& keys) {
  const auto it = keys.find("dst");
  if (it == keys.end()) return ' ';
  if (it->second.size() != 1) Fail("dst is one character");
  return static_cast<uint8_t>(it->second[0]);
}

template <size_t N>
MfText<N> Text(const Keys& keys, const char* key) {
  const auto it = keys.find(key);
  if (it == keys.end()) return {};
  if (it->second.size() > N) Fail(std::string(key) + " has more than " + std::to_string(N) + " characters");
  return MakeMfText<N>(it->second);
}

// "T18.00,T7.00,S5.00": up to 16 rates, T for ICMS and S for ISSQN, in percent.
std::array<MfRate, kMfRateCount> Rates(const std::string& text) {
  std::array<MfRate, kMfRateCount> rates{};
  size_t n = 0, from = 0;
  while (from < text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    const std::string one = text.substr(from, comma - from);
    if (n == kMfRateCount) Fail("at most 16 rates");
    if (one.size() < 2 || (one[0] != 'T' && one[0] != 'S')) Fail("a rate is T or S and a percentage: " + one);
    const uint64_t hundredths = Cents("rates", one.substr(1));
    if (hundredths == 0 || hundredths >= (1u << kMfRateBits)) Fail("not a rate: " + one);
    rates[n++] = MfRate{static_cast<uint16_t>(hundredths), one[0] == 'S'};
    from = comma + 1;
  }
  return rates;
}

const MfArea& AreaNamed(const std::string& name) {
  if (name == "main") return kMfMainArea;
  if (name == "mfd") return kMfMfdArea;
  if (name == "printing") return kMfPrintingArea;
  if (name == "version") return kMfVersionArea;
  Fail("an area is main, mfd, printing or version: " + name);
}

// The names of the reduction's amounts 16 to 28 in the script, in amount order.
constexpr const char* kNamedAmounts[] = {"f", "i", "n", "fs", "is", "ns", "dt", "ds", "at", "as", "ct", "cs", "on"};
static_assert(std::size(kNamedAmounts) == kMfAmountNonFiscal - kMfAmountF + 1);

}  // namespace

bool FiscalMemoryScript::Handles(const std::string& name) {
  static const std::set<std::string> names = {"mf-user",     "mf-reduction", "mf-restart", "mf-version",
                                              "mf-mfd",      "mf-printing",  "mf-gap",     "mf-damage"};
  return names.count(name) != 0;
}

std::string FiscalMemoryScript::Directive(const std::string& name, const Words& words, CEcfState& state) {
  try {
    bool written = true;
    if (name == "mf-user") {
      const Keys k = Collect(name, words, {"time", "crz", "dst", "cro", "cnpj", "ie", "im", "gt-code", "type", "uf"});
      MfUser r;
      r.time = lastTime_ = Time(k, lastTime_);
      r.crz = static_cast<uint16_t>(Number(k, "crz", 9999, 0));
      r.dst = Dst(k);
      r.cro = static_cast<uint16_t>(Number(k, "cro", 9999, 0));
      r.cnpj = Text<kMfUserTextSize>(k, "cnpj");
      r.ie = Text<kMfUserTextSize>(k, "ie");
      r.im = Text<kMfUserTextSize>(k, "im");
      r.gtCode = Text<kMfGtCodeSize>(k, "gt-code");
      const MfText<1> type = Text<1>(k, "type");
      r.typeLetter = k.count("type") ? type[0] : 'I';
      r.uf = Text<kMfUfSize>(k, "uf");
      lastUser_ = writer_.mainCount();
      written = writer_.AddUser(r);
    } else if (name == "mf-reduction") {
      std::set<std::string> allowed = {"time", "crz", "coo", "cro", "dst", "gt", "rates"};
      for (const char* a : kNamedAmounts) allowed.insert(a);
      for (int i = 1; i <= 16; ++i) allowed.insert("r" + std::to_string(i));
      const Keys k = Collect(name, words, allowed);
      if (!k.count("crz")) Fail("mf-reduction needs crz=");
      MfReduction r;
      r.time = lastTime_ = Time(k, lastTime_);
      r.crz = static_cast<uint16_t>(Number(k, "crz", 9999, 0));
      r.dst = static_cast<char>(Dst(k));
      r.coo = static_cast<uint32_t>(Number(k, "coo", 999999, 0));
      r.cro = static_cast<uint16_t>(Number(k, "cro", 9999, state.Get(ecf::kCro)));
      if (k.count("rates")) r.rates = Rates(k.at("rates"));
      for (int i = 1; i <= 16; ++i) {
        const std::string key = "r" + std::to_string(i);
        if (k.count(key)) r.amounts[static_cast<size_t>(i - 1)] = Cents(key, k.at(key));
      }
      for (size_t i = 0; i < std::size(kNamedAmounts); ++i) {
        if (k.count(kNamedAmounts[i])) r.amounts[kMfAmountF + i] = Cents(kNamedAmounts[i], k.at(kNamedAmounts[i]));
      }
      if (k.count("gt")) r.amounts[kMfAmountGrandTotal] = Cents("gt", k.at("gt"));
      const int index = writer_.mainCount();
      written = writer_.AddReduction(r);
      if (!written && index < kMfMainArea.count) Fail("a value does not fit the reduction record");
      if (written) {
        ++reductions_;
        // The reduction leaves its counters and grand total in the printer's memory.
        state.Set(ecf::kCrz, r.crz);
        state.Set(ecf::kCro, r.cro);
        const auto words3 = MfAmountWords(r.amounts[kMfAmountGrandTotal]);
        state.Set(ecf::kGrandTotal, Money96::FromWords(words3[0], words3[1], words3[2]));
      }
    } else if (name == "mf-restart") {
      const Keys k = Collect(name, words, {"time", "crz", "dst", "cro", "memory-error"});
      MfRestart r;
      r.time = lastTime_ = Time(k, lastTime_);
      r.crz = static_cast<uint16_t>(Number(k, "crz", 9999, state.Get(ecf::kCrz)));
      r.dst = Dst(k);
      r.cro = static_cast<uint16_t>(Number(k, "cro", 9999, 0));
      r.memoryError = static_cast<uint8_t>(Number(k, "memory-error", 1, 0));
      lastRestart_ = writer_.mainCount();
      written = writer_.AddRestart(r);
      if (written) state.Set(ecf::kCro, r.cro);
    } else if (name == "mf-version") {
      const Keys k = Collect(name, words, {"time", "crz", "dst", "version"});
      MfVersion r;
      r.time = lastTime_ = Time(k, lastTime_);
      r.crz = static_cast<uint16_t>(Number(k, "crz", 9999, state.Get(ecf::kCrz)));
      r.dst = Dst(k);
      int a = 0, b = 0, c = 0;
      char tail = 0;
      const std::string v = k.count("version") ? k.at("version") : "";
      if (std::sscanf(v.c_str(), "%2d.%2d.%2d%c", &a, &b, &c, &tail) != 3) Fail("version is NN.NN.NN: " + v);
      r.numbers = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
      written = writer_.AddVersion(r);
    } else if (name == "mf-mfd") {
      const Keys k = Collect(name, words, {"time", "crz", "dst", "serial"});
      MfMfdRecord r;
      r.time = lastTime_ = Time(k, lastTime_);
      r.crz = static_cast<uint16_t>(Number(k, "crz", 9999, state.Get(ecf::kCrz)));
      r.dst = Dst(k);
      r.serial = Text<kMfSerialSize>(k, "serial");
      written = writer_.AddMfd(r);
      scriptWroteMfd_ = true;
    } else if (name == "mf-printing") {
      const Keys k = Collect(name, words, {"time", "crz", "dst", "first", "last"});
      MfPrinting r;
      r.time = lastTime_ = Time(k, lastTime_);
      r.crz = static_cast<uint16_t>(Number(k, "crz", 9999, state.Get(ecf::kCrz)));
      r.dst = Dst(k);
      r.firstCoo = static_cast<uint32_t>(Number(k, "first", 999999, 0));
      r.lastCoo = static_cast<uint32_t>(Number(k, "last", 999999, 0));
      written = writer_.AddPrinting(r);
    } else if (name == "mf-gap") {
      const Keys k = Collect(name, words, {"area", "count"});
      const MfArea& area = AreaNamed(k.count("area") ? k.at("area") : "main");
      written = writer_.SkipRecords(area, static_cast<int>(Number(k, "count", 2047, 1)));
    } else if (name == "mf-damage") {
      // Changes the last byte of a written record, so that its CRC no longer matches.
      const Keys k = Collect(name, words, {"area", "index"});
      const MfArea& area = AreaNamed(k.count("area") ? k.at("area") : "main");
      if (!k.count("index")) Fail("mf-damage needs index=");
      const uint64_t index = Number(k, "index", area.count - 1u, 0);
      writer_.image()[MfRecordOffset(area, static_cast<uint32_t>(index)) + area.recordSize - 1u] ^= 0x5A;
      return {};
    } else {
      Fail("unknown directive '" + name + "'");
    }
    if (!written) Fail(name + ": that area of the fiscal memory is full");
    used_ = true;
    Sync(state);
    return {};
  } catch (const DirectiveError& e) {
    return e.why;
  }
}

void FiscalMemoryScript::Complete(const std::string& serial, const std::string& mfdSerial, uint32_t time,
                                  CEcfState& state) {
  MfIdentification id;
  id.time = time;
  id.serial = MakeMfText<kMfSerialSize>(serial);
  writer_.SetIdentification(id);
  if (!scriptWroteMfd_ && writer_.mfdCount() == 0) {
    writer_.AddMfd(MfMfdRecord{0, time, ' ', MakeMfText<kMfSerialSize>(mfdSerial)});
  }
  if (writer_.mainCount() == 0) {
    MfUser user;
    user.time = time;
    auto copy = [&](auto& to, const ecf::TextField& field) {
      const std::string_view v = state.Text(field);
      std::copy_n(v.begin(), std::min(v.size(), to.size()), to.begin());
    };
    copy(user.cnpj, ecf::kUserCnpj);
    copy(user.ie, ecf::kUserIe);
    copy(user.im, ecf::kUserIm);
    copy(user.gtCode, ecf::kGtCode);
    copy(user.uf, ecf::kUserUf);
    user.typeLetter = state.Get(ecf::kVariant);
    lastUser_ = 0;
    writer_.AddUser(user);
  }
  if (used_) Sync(state);
  reader_.Attach(writer_.image());
}

// The status block as the printer appends it to every command that writes its fiscal memory.
void FiscalMemoryScript::Sync(CEcfState& state) const {
  auto last = [](int count) { return static_cast<uint16_t>(count > 0 ? count - 1 : 0); };
  state.Set(ecf::kMfLastMfdRecord, last(writer_.mfdCount()));
  state.Set(ecf::kMfMainLimit, last(writer_.mainCount()));
  state.Set(ecf::kMfLastRestart, static_cast<uint16_t>(lastRestart_));
  state.Set(ecf::kMfLastUser, static_cast<uint16_t>(lastUser_));
  state.Set(ecf::kMfLastPrinting, last(writer_.printingCount()));
  state.Set(ecf::kMfLastVersion, last(writer_.versionCount()));
  state.Set(ecf::kMfReductions, static_cast<uint16_t>(reductions_));
  state.Set(ecf::kMfPrintings, static_cast<uint16_t>(writer_.printingCount()));
}

bool FiscalMemoryScript::Store(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) return false;
  const std::vector<uint8_t>& bytes = writer_.image();
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace tv::vprinter
