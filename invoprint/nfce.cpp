#include "nfce.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include <pugixml.hpp>

#include "messages.h"
#include "nfce_texts.h"
#include "report/text_format.h"
#include "text.h"

namespace inv::nfce {

struct ParsedNote {
  pugi::xml_document doc;
  pugi::xml_node inf;  // the first infNFe
};

namespace {

using Node = pugi::xml_node;

Node Child(Node parent, std::string_view name) { return ChildElement(parent, name); }

Node Path(Node start, std::string_view path) {
  Node n = start;
  while (n && !path.empty()) {
    const size_t slash = path.find('/');
    n = Child(n, path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return n;
}

// The whole text of an element: every text and CDATA piece in it, in order, unchanged.
std::string ExactText(Node element) {
  std::string out;
  for (Node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}

// The trimmed text of the element at `path` below `start`.
std::string Text(Node start, std::string_view path) {
  const Node n = Path(start, path);
  return n ? std::string(Trim(ExactText(n))) : std::string();
}

// Every element called `name`, in document order.
std::vector<Node> FindAll(Node doc, std::string_view name) {
  std::vector<Node> out;
  Node n = doc.first_child();
  while (n) {
    if (n.type() == pugi::node_element && LocalName(n.name()) == name) out.push_back(n);
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  return out;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A decimal amount in cents ("12.3" -> 1230, rounded half away from zero past two decimals);
// nothing for a text that is not a plain decimal number.
std::optional<int64_t> Cents(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (!IsDigits(whole) || whole.size() > 15 || (dot != std::string_view::npos && !IsDigits(frac))) {
    return std::nullopt;
  }
  int64_t v = 0;
  for (char c : whole) v = v * 10 + (c - '0');
  int64_t f = 0;
  for (size_t i = 0; i < 2; ++i) f = f * 10 + (i < frac.size() ? frac[i] - '0' : 0);
  if (frac.size() > 2 && frac[2] >= '5') ++f;
  v = v * 100 + f;
  return negative ? -v : v;
}

std::string Money(int64_t cents) {
  const bool negative = cents < 0;
  const uint64_t a = negative ? static_cast<uint64_t>(-(cents + 1)) + 1 : static_cast<uint64_t>(cents);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative ? "-" : "", static_cast<unsigned long long>(a / 100),
                static_cast<unsigned long long>(a % 100));
  return report::FormatNumber(buf, 2, 2);
}

// An amount as written in the XML, in the Brazilian form with two decimals.
std::string Amount(std::string_view text) {
  const std::optional<int64_t> c = Cents(text);
  return c ? Money(*c) : std::string(Trim(text));
}

// A quantity or unit value: as many decimals as it has, trailing zeros dropped down to `keep`.
std::string Decimal(std::string_view text, int keep) {
  std::string s(Trim(text));
  const size_t dot = s.find('.');
  if (dot != std::string::npos) {
    size_t end = s.size();
    while (end > dot + 1 + static_cast<size_t>(keep) && s[end - 1] == '0') --end;
    if (end == dot + 1) end = dot;
    s.resize(end);
  }
  return report::FormatNumber(s, keep, 10);
}

std::string Masked(std::string_view digits) {
  if (digits.size() == 14) return report::ApplyDigitMask(digits, "00\\.000\\.000\\/0000\\-00");
  if (digits.size() == 11) return report::ApplyDigitMask(digits, "000\\.000\\.000\\-00");
  return std::string(digits);
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out.append(separator);
    out.append(p);
  }
  return out;
}

std::string Padded(std::string_view digits, size_t width) {
  std::string s(Trim(digits));
  if (IsDigits(s) && s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string DateTime(std::string_view iso) {
  const std::string date = report::FormatDate(iso);
  const std::string time = report::FormatTime(iso);
  return Join({date, time == iso ? std::string() : time}, " ");
}

// The payment methods of the NF-e layout (tPag).
std::string PaymentMethod(std::string_view code, std::string_view described) {
  static const std::pair<std::string_view, std::string_view> kMethods[] = {
      {"01", "Dinheiro"},
      {"02", "Cheque"},
      {"03", "Cartão de Crédito"},
      {"04", "Cartão de Débito"},
      {"05", "Crédito Loja"},
      {"10", "Vale Alimentação"},
      {"11", "Vale Refeição"},
      {"12", "Vale Presente"},
      {"13", "Vale Combustível"},
      {"14", "Duplicata Mercantil"},
      {"15", "Boleto Bancário"},
      {"16", "Depósito Bancário"},
      {"17", "Pagamento Instantâneo (PIX)"},
      {"18", "Transferência bancária, Carteira Digital"},
      {"19", "Programa de fidelidade, Cashback, Crédito Virtual"},
      {"20", "Pagamento Instantâneo (PIX) - Estático"},
      {"21", "Crédito em Loja"},
      {"22", "Pagamento Eletrônico não Informado"},
      {"90", "Sem pagamento"},
      {"99", "Outros"},
  };
  if (!described.empty()) return std::string(described);
  const std::string padded = Padded(code, 2);
  for (const auto& [c, name] : kMethods) {
    if (padded == c) return std::string(name);
  }
  return padded;
}

void ReadPayments(Node inf, Receipt* r) {
  for (Node pag = inf.first_child(); pag; pag = pag.next_sibling()) {
    if (pag.type() != pugi::node_element || LocalName(pag.name()) != "pag") continue;
    // Layout 4.00 lists detPag groups under one pag; 3.10 repeats pag with tPag and vPag.
    std::vector<Node> groups;
    for (Node d = pag.first_child(); d; d = d.next_sibling()) {
      if (d.type() == pugi::node_element && LocalName(d.name()) == "detPag") groups.push_back(d);
    }
    if (groups.empty() && Child(pag, "tPag")) groups.push_back(pag);
    for (Node g : groups) {
      r->payments.push_back({PaymentMethod(Text(g, "tPag"), Text(g, "xPag")), Amount(Text(g, "vPag"))});
    }
    const std::optional<int64_t> change = Cents(Text(pag, "vTroco"));
    if (change && *change != 0) r->change = Money(*change);
  }
}

std::string KeyOf(Node inf) {
  std::string id = inf.attribute("Id").value();
  if (id.size() >= 3 && (id.compare(0, 3, "NFe") == 0 || id.compare(0, 3, "nfe") == 0)) id.erase(0, 3);
  return std::string(Trim(id));
}

std::string Grouped(std::string_view key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += key[i];
  }
  return out;
}

bool Parse(std::string_view xml, ParsedNote* note) {
  const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  if (!note->doc.load_buffer(xml.data(), xml.size(), options)) return false;
  note->inf = FirstElement(note->doc, "infNFe");
  return static_cast<bool>(note->inf);
}

std::string ModelOf(Node inf) {
  std::string model = Text(inf, "ide/mod");
  const std::string key = KeyOf(inf);
  if (model.empty() && key.size() == 44 && IsDigits(key)) model = key.substr(20, 2);
  return model;
}

}  // namespace

NoteMarks ReadNfceMarks(const ParsedNote& note) {
  NoteMarks m;
  m.homologation = Text(note.inf, "ide/tpAmb") == "2";
  m.contingency = Text(note.inf, "ide/tpEmis") == "9";
  const std::string status = Text(FirstElement(note.doc, "protNFe"), "infProt/cStat");
  m.authorised = status == "100" || status == "150";
  m.cancelled = status == "101" || status == "151" || status == "135" || status == "155";
  m.denied = status == "110" || status == "301" || status == "302" || status == "303";
  // A cancellation event bundled with the note: its registration (135, or 155 out of time) for
  // this note's key.
  const std::string key = KeyOf(note.inf);
  for (Node ev : FindAll(note.doc, "infEvento")) {
    std::string type = Text(ev, "tpEvento");
    // A registration may leave the type out; in a procEventoNFe the event beside it has it.
    if (type.empty() && LocalName(ev.parent().name()) == "retEvento") {
      type = Text(Child(ev.parent().parent(), "evento"), "infEvento/tpEvento");
    }
    const std::string evStatus = Text(ev, "cStat");
    const std::string evKey = Text(ev, "chNFe");
    if ((type == "110111" || type == "110112") && (evStatus == "135" || evStatus == "155") &&
        (evKey.empty() || evKey == key)) {
      m.cancelled = true;
    }
  }
  return m;
}

Receipt ParseReceipt(std::string_view xml, std::string_view name, const ReceiptOptions& options,
                     const NfeReadLimits& limits) {
  // The loader's checks first (size, elements, well-formedness), with its messages.
  ReadNfeBuffer(xml, name, limits);
  auto note = std::make_unique<ParsedNote>();
  if (!Parse(xml, note.get())) throw Error(std::string(kMsgXmlNotNfe) + PathForMessage(name));
  const Node inf = note->inf;
  Receipt r;
  r.model = ModelOf(inf);

  const Node emit = Child(inf, "emit");
  r.issuerName = Text(emit, "xNome");
  const std::string cnpj = Text(emit, "CNPJ");
  const std::string cpf = Text(emit, "CPF");
  const std::string ie = Text(emit, "IE");
  r.issuerIds = Join({cnpj.empty() ? (cpf.empty() ? "" : "CPF: " + Masked(cpf)) : "CNPJ: " + Masked(cnpj),
                      ie.empty() ? "" : "IE: " + ie},
                     "  ");
  const Node ender = Child(emit, "enderEmit");
  r.issuerAddress = Join({Text(ender, "xLgr"), Text(ender, "nro"), Text(ender, "xCpl"), Text(ender, "xBairro"),
                          Join({Text(ender, "xMun"), Text(ender, "UF")}, " - ")},
                         ", ");

  int count = 0;
  for (Node det = inf.first_child(); det; det = det.next_sibling()) {
    if (det.type() != pugi::node_element || LocalName(det.name()) != "det") continue;
    ++count;
    if (options.summary) continue;
    const Node prod = Child(det, "prod");
    r.items.push_back({Text(prod, "cProd"), Text(prod, "xProd"), Decimal(Text(prod, "qCom"), 0), Text(prod, "uCom"),
                       Decimal(Text(prod, "vUnCom"), 2), Amount(Text(prod, "vProd"))});
  }
  r.itemCount = std::to_string(count);

  const Node tot = Path(inf, "total/ICMSTot");
  r.totalValue = Amount(Text(tot, "vProd"));
  const int64_t discount = Cents(Text(tot, "vDesc")).value_or(0);
  if (discount != 0) r.discount = Money(discount);
  int64_t surcharge = 0;
  for (const char* field : {"vFrete", "vSeg", "vOutro"}) surcharge += Cents(Text(tot, field)).value_or(0);
  if (surcharge != 0) r.surcharge = Money(surcharge);
  r.amountDue = Amount(Text(tot, "vNF"));
  ReadPayments(inf, &r);
  if (const std::string taxes = Text(tot, "vTotTrib"); !taxes.empty()) {
    r.taxSentence = std::string(texts::kTaxPrefix) + Amount(taxes);
  }

  const Node supl = FirstElement(note->doc, "infNFeSupl");
  const Node qr = Child(supl, "qrCode");
  r.qrCode = qr ? ExactText(qr) : std::string();
  r.hasSupplement = !r.qrCode.empty();
  r.consultUrl = Text(supl, "urlChave");
  r.accessKey = Grouped(KeyOf(inf));

  const Node dest = Child(inf, "dest");
  const std::string destName = Text(dest, "xNome");
  std::string id;
  if (const std::string v = Text(dest, "CPF"); !v.empty()) id = "CPF: " + Masked(v);
  if (const std::string v = Text(dest, "CNPJ"); !v.empty()) id = "CNPJ: " + Masked(v);
  if (Child(dest, "idEstrangeiro")) id = "Id. Estrangeiro: " + Text(dest, "idEstrangeiro");
  if (id.empty()) {
    r.consumer.emplace_back(texts::kNoConsumer);
  } else {
    r.consumer.push_back(Join({std::string(texts::kConsumer), id, destName}, " - "));
    const Node de = Child(dest, "enderDest");
    const std::string address = Join({Text(de, "xLgr"), Text(de, "nro"), Text(de, "xCpl"), Text(de, "xBairro"),
                                      Join({Text(de, "xMun"), Text(de, "UF")}, " - ")},
                                     ", ");
    if (!address.empty()) r.consumer.push_back(address);
  }

  const Node ide = Child(inf, "ide");
  std::string emitted = Text(ide, "dhEmi");
  if (emitted.empty()) emitted = Text(ide, "dEmi");
  r.identification = "NFC-e nº " + Padded(Text(ide, "nNF"), 9) + " Série " + Padded(Text(ide, "serie"), 3) + " " +
                     DateTime(emitted);
  while (!r.identification.empty() && r.identification.back() == ' ') r.identification.pop_back();

  r.marks = ReadNfceMarks(*note);
  const Node prot = Path(FirstElement(note->doc, "protNFe"), "infProt");
  std::string number = options.protocol.empty() ? Text(prot, "nProt") : options.protocol;
  if (!number.empty()) {
    r.protocol = std::string(texts::kProtocol) + number;
    if (const std::string when = Text(prot, "dhRecbto"); !when.empty()) {
      r.authorisedAt = std::string(texts::kAuthorisedAt) + DateTime(when);
    }
  }

  r.additionalInfo = Join({Text(inf, "infAdic/infAdFisco"), Text(inf, "infAdic/infCpl")}, "\n");
  if (r.marks.Pending()) {
    r.copies = {std::string(texts::kCopyConsumer), std::string(texts::kCopyEstablishment)};
  } else {
    r.copies = {std::string()};
  }
  return r;
}

Receipt LoadReceipt(const std::string& path, const ReceiptOptions& options, const NfeReadLimits& limits) {
  return ParseReceipt(ReadNfeBytes(path, limits), path, options, limits);
}

std::string ReadModel(const std::string& path, const NfeReadLimits& limits) {
  try {
    const std::string xml = ReadNfeBytes(path, limits);
    size_t tags = 0;
    for (const char c : xml) tags += c == '<';
    if (tags > limits.max_elements) return {};
    ParsedNote note;
    return Parse(xml, &note) ? ModelOf(note.inf) : std::string();
  } catch (const Error&) {
    return {};
  }
}

}  // namespace inv::nfce
