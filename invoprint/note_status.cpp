#include "note_status.h"

#include <algorithm>
#include <charconv>

#include <pugixml.hpp>

#include "text.h"
#include "xml_tree.h"

namespace inv {
namespace {

using Node = pugi::xml_node;

constexpr int kCancellationEvent = 110111;

int Number(std::string_view text) {
  text = Trim(text);
  int v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && ptr == text.data() + text.size() ? v : 0;
}

// An event result (infEvento of a retEvento) or an old-layout cancellation (infCanc of a
// retCancNFe). Answers whether it is a registered cancellation result at all.
bool TakeEvent(Node inf, bool oldLayout, NoteStatus* s) {
  const int cStat = Number(ChildText(inf, "cStat"));
  const std::string key = ChildText(inf, "chNFe");
  const bool cancellation = oldLayout ? (cStat == 101 || cStat == 151)
                                      : Number(ChildText(inf, "tpEvento")) == kCancellationEvent &&
                                            IsRegisteredEventStatus(cStat);
  if (!cancellation) return false;
  if (!key.empty() && !s->key.empty() && key != s->key) {
    if (std::find(s->foreignEvents.begin(), s->foreignEvents.end(), key) == s->foreignEvents.end()) {
      s->foreignEvents.push_back(key);
    }
    return true;
  }
  s->cancelled = true;
  s->cancellation.number = ChildText(inf, "nProt");
  s->cancellation.when = ChildText(inf, oldLayout ? "dhRecbto" : "dhRegEvento");
  s->cancellation.status = cStat;
  s->cancellation.reason = ChildText(inf, "xMotivo");
  return true;
}

// The event results anywhere in the document; answers how many there were (of any kind).
int TakeEvents(Node doc, NoteStatus* s) {
  int results = 0;
  ForEachElement(doc, [&](Node n) {
    const std::string_view name = LocalName(n.name());
    if (name == "retEvento" || name == "retCancNFe") {
      const Node inf = ChildByLocalName(n, name == "retEvento" ? "infEvento" : "infCanc");
      if (!inf || ChildText(inf, "cStat").empty()) return;
      ++results;
      TakeEvent(inf, name == "retCancNFe", s);
    }
  });
  return results;
}

// The state's code in the access key (IBGE), or "" for an unknown state.
std::string StateCode(std::string_view uf) {
  static constexpr std::pair<const char*, const char*> kCodes[] = {
      {"RO", "11"}, {"AC", "12"}, {"AM", "13"}, {"RR", "14"}, {"PA", "15"}, {"AP", "16"}, {"TO", "17"},
      {"MA", "21"}, {"PI", "22"}, {"CE", "23"}, {"RN", "24"}, {"PB", "25"}, {"PE", "26"}, {"AL", "27"},
      {"SE", "28"}, {"BA", "29"}, {"MG", "31"}, {"ES", "32"}, {"RJ", "33"}, {"SP", "35"}, {"PR", "41"},
      {"SC", "42"}, {"RS", "43"}, {"MS", "50"}, {"MT", "51"}, {"GO", "52"}, {"DF", "53"}, {"EX", "99"},
  };
  for (const auto& [state, code] : kCodes) {
    if (uf == state) return code;
  }
  return {};
}

// An amount of the XML ("1234.5") in cents, as digits without leading zeros; "" when it is not
// a plain non-negative amount.
std::string Cents(std::string_view amount) {
  amount = Trim(amount);
  const size_t dot = amount.find('.');
  std::string whole(amount.substr(0, dot));
  std::string frac = dot == std::string_view::npos ? "" : std::string(amount.substr(dot + 1));
  if (whole.empty() || frac.size() > 2) return {};
  frac.resize(2, '0');
  const std::string digits = whole + frac;
  if (digits.find_first_not_of("0123456789") != std::string::npos) return {};
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

bool Positive(std::string_view amount) {
  const std::string c = Cents(amount);
  return !c.empty() && c != "0";
}

std::string LeftZeros(const std::string& digits, size_t width) {
  return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

// Modulo 11 with weights 2 to 9 from the right, as for the access key.
char CheckDigit(std::string_view digits) {
  int sum = 0, weight = 2;
  for (size_t i = digits.size(); i-- > 0;) {
    sum += (digits[i] - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  const int dv = 11 - sum % 11;
  return static_cast<char>('0' + (dv >= 10 ? 0 : dv));
}

std::string ContingencyData(Node inf, int emission) {
  const Node dest = ChildByLocalName(inf, "dest");
  const std::string foreign = ChildText(ChildByLocalName(dest, "enderDest"), "UF");
  const bool abroad = foreign == "EX" || ChildByLocalName(dest, "idEstrangeiro");
  const std::string state = abroad ? "99" : StateCode(foreign);
  std::string doc = abroad ? "" : ChildText(dest, "CNPJ");
  if (doc.empty() && !abroad) doc = ChildText(dest, "CPF");
  const Node tot = ChildByLocalName(ChildByLocalName(inf, "total"), "ICMSTot");
  const std::string total = Cents(ChildText(tot, "vNF"));
  const Node ide = ChildByLocalName(inf, "ide");
  std::string issued = ChildText(ide, "dhEmi");
  if (issued.empty()) issued = ChildText(ide, "dEmi");
  if (state.empty() || total.empty() || total.size() > 14 || doc.size() > 14 ||
      doc.find_first_not_of("0123456789") != std::string::npos || issued.size() < 10) {
    return {};
  }
  const std::string day = issued.substr(8, 2);
  if (day.find_first_not_of("0123456789") != std::string::npos) return {};
  std::string data = state + std::to_string(emission) + LeftZeros(doc, 14) + LeftZeros(total, 14) +
                     (Positive(ChildText(tot, "vICMS")) ? "1" : "2") + (Positive(ChildText(tot, "vST")) ? "1" : "2") + day;
  data += CheckDigit(data);
  return data;
}

}  // namespace

bool IsAuthorisedStatus(int cStat) { return cStat == 100 || cStat == 150; }
bool IsDenialStatus(int cStat) {
  return cStat == 110 || cStat == 205 || cStat == 301 || cStat == 302 || cStat == 303;
}
bool IsCancelledStatus(int cStat) { return cStat == 101 || cStat == 151 || cStat == 155; }
bool IsRegisteredEventStatus(int cStat) { return cStat == 135 || cStat == 155; }

bool NoteStatus::NotAuthorised() const {
  if (homologation || authorised || denied || cancelled) return false;
  switch (static_cast<Emission>(emission)) {
    case Emission::kNormal:
    case Emission::kScan:
    case Emission::kSvcAn:
    case Emission::kSvcRs:
      return true;
    default:
      return false;
  }
}

bool ReadNoteStatusBuffer(std::string_view xml, NoteStatus* s, std::string* error) {
  *s = NoteStatus();
  pugi::xml_document doc;
  if (!ParseOutsideXml(xml, &doc, error)) return false;
  Node inf;
  ForEachElement(doc, [&](Node n) {
    if (!inf && LocalName(n.name()) == "infNFe") inf = n;
  });
  if (!inf) {
    *error = "no infNFe element: not an NF-e";
    return false;
  }
  for (auto a = inf.first_attribute(); a; a = a.next_attribute()) {
    if (LocalName(a.name()) == "Id") {
      std::string_view id = Trim(a.value());
      if (id.substr(0, 3) == "NFe") id.remove_prefix(3);
      s->key = std::string(id);
    }
  }
  const Node ide = ChildByLocalName(inf, "ide");
  if (const int mod = Number(ChildText(ide, "mod")); mod != 0) s->model = mod;
  s->homologation = ChildText(ide, "tpAmb") == "2";
  if (const int tp = Number(ChildText(ide, "tpEmis")); tp != 0) s->emission = tp;
  s->contingencySince = ChildText(ide, "dhCont");
  s->contingencyReason = ChildText(ide, "xJust");
  if (const int tp = Number(ChildText(ide, "tpImp")); tp != 0) s->printFormat = tp;
  if (s->emission == static_cast<int>(Emission::kFs) || s->emission == static_cast<int>(Emission::kFsDa)) {
    s->contingencyData = ContingencyData(inf, s->emission);
  }

  if (const Node number = ChildByLocalName(ChildByLocalName(FindFirst(doc, "protNFe"), "infProt"), "nProt")) {
    std::string joined;
    s->fileProtocolNumber = std::string(ElementText(number, joined));
  }

  // The authority's answer to this note: the protNFe naming its key (one without a key counts).
  ForEachElement(doc, [&](Node n) {
    if (LocalName(n.name()) != "protNFe" || !s->protocol.empty()) return;
    const Node p = ChildByLocalName(n, "infProt");
    const std::string key = ChildText(p, "chNFe");
    if (!key.empty() && !s->key.empty() && key != s->key) {
      if (s->foreignProtocol.empty()) s->foreignProtocol = key;
      return;
    }
    s->protocol = {ChildText(p, "nProt"), ChildText(p, "dhRecbto"), Number(ChildText(p, "cStat")), ChildText(p, "xMotivo")};
  });
  const int cStat = s->protocol.status;
  s->authorised = IsAuthorisedStatus(cStat);
  s->denied = IsDenialStatus(cStat);
  if (IsCancelledStatus(cStat)) {
    s->cancelled = true;
    s->cancellation = s->protocol;
  }
  TakeEvents(doc, s);
  return true;
}

bool ReadNoteStatus(const std::string& path, NoteStatus* status, std::string* error) {
  std::string data;
  if (!ReadSmallFile(path, &data, error)) return false;
  if (!ReadNoteStatusBuffer(data, status, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool ApplyEventBuffer(std::string_view xml, NoteStatus* status, std::string* error) {
  pugi::xml_document doc;
  if (!ParseOutsideXml(xml, &doc, error)) return false;
  if (TakeEvents(doc, status) == 0) {
    *error = "no event result of the tax authority in it (retEvento with cStat)";
    return false;
  }
  return true;
}

bool ApplyEventFile(const std::string& path, NoteStatus* status, std::string* error) {
  std::string data;
  if (!ReadSmallFile(path, &data, error)) return false;
  if (!ApplyEventBuffer(data, status, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace inv
