#include "report/correction_letter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include <pugixml.hpp>

#include "report/report_data.h"
#include "report/report_engine.h"
#include "report/text_format.h"
#include "text.h"

namespace inv::report {

namespace {

using Node = pugi::xml_node;

constexpr size_t kMaxFileBytes = 16u << 20;

Node Child(Node parent, std::string_view name) {
  for (Node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == name) return c;
  }
  return Node();
}

std::string Text(Node parent, std::string_view name) { return std::string(Trim(Child(parent, name).child_value())); }

Node FindFirst(Node doc, std::string_view name) {
  Node n = doc.first_child();
  while (n) {
    if (n.type() == pugi::node_element && LocalName(n.name()) == name) return n;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != doc && !n.next_sibling()) n = n.parent();
    if (!n || n == doc) break;
    n = n.next_sibling();
  }
  return Node();
}

bool ReadAll(const std::string& path, std::string* data, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  *data = s.str();
  if (data->size() > kMaxFileBytes) {
    *error = path + " is larger than 16 MB";
    return false;
  }
  return true;
}

bool Parse(std::string_view xml, pugi::xml_document* doc, std::string* error) {
  if (static_cast<size_t>(std::count(xml.begin(), xml.end(), '<')) > 1'000'000) {
    *error = "the file has more than a million elements";
    return false;
  }
  const auto r = doc->load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype);
  if (!r) *error = std::string("not well-formed XML: ") + r.description();
  return static_cast<bool>(r);
}

std::string Document(const std::string& doc) {
  if (doc.size() == 14) return ApplyDigitMask(doc, "00\\.000\\.000\\/0000\\-00;0;_");
  if (doc.size() == 11) return ApplyDigitMask(doc, "000\\.000\\.000\\-00;0;_");
  return doc;
}

std::string When(const std::string& iso) {
  if (iso.empty()) return {};
  return FormatDate(iso) + " " + FormatTime(iso);
}

}  // namespace

bool ReadCorrectionLetter(std::string_view xml, CorrectionLetter* l, std::string* error) {
  *l = CorrectionLetter();
  pugi::xml_document doc;
  if (!Parse(xml, &doc, error)) return false;
  // The request (evento/infEvento with its detEvento) and the authority's answer (retEvento).
  const Node firstDetail = FindFirst(doc, "detEvento");
  const Node request = firstDetail ? firstDetail.parent() : Node();
  if (!request || Text(request, "tpEvento") != "110110") {
    *error = "no correction letter (event 110110) in it";
    return false;
  }
  const Node det = Child(request, "detEvento");
  l->key = Text(request, "chNFe");
  l->issuerDoc = Text(request, "CNPJ");
  if (l->issuerDoc.empty()) l->issuerDoc = Text(request, "CPF");
  l->environment = Text(request, "tpAmb");
  l->authority = Text(request, "cOrgao");
  l->sequence = Text(request, "nSeqEvento");
  l->issuedAt = Text(request, "dhEvento");
  l->correction = Text(det, "xCorrecao");
  l->conditions = Text(det, "xCondUso");
  const Node answer = Child(FindFirst(doc, "retEvento"), "infEvento");
  if (answer) {
    const std::string cStat = Text(answer, "cStat");
    l->registered = cStat == "135" || cStat == "136";
    l->status = Text(answer, "xMotivo").empty() ? cStat : cStat + " - " + Text(answer, "xMotivo");
    l->protocol = Text(answer, "nProt");
    l->registeredAt = Text(answer, "dhRegEvento");
    l->recipientDoc = Text(answer, "CNPJDest");
    if (l->recipientDoc.empty()) l->recipientDoc = Text(answer, "CPFDest");
  }
  return true;
}

bool ReadCorrectionLetterFile(const std::string& path, CorrectionLetter* letter, std::string* error) {
  std::string data;
  if (!ReadAll(path, &data, error)) return false;
  if (!ReadCorrectionLetter(data, letter, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool AddNoteNames(const std::string& nfePath, CorrectionLetter* l, std::string* error) {
  std::string data;
  pugi::xml_document doc;
  if (!ReadAll(nfePath, &data, error) || !Parse(data, &doc, error)) return false;
  const Node inf = FindFirst(doc, "infNFe");
  std::string id(Trim(inf.attribute("Id").value()));
  if (id.compare(0, 3, "NFe") == 0) id.erase(0, 3);
  if (!inf || id != l->key) {
    *error = nfePath + " is not the note of this letter (key " + l->key + ")";
    return false;
  }
  const Node emit = Child(inf, "emit");
  const Node dest = Child(inf, "dest");
  l->issuerName = Text(emit, "xNome");
  l->recipientName = Text(dest, "xNome");
  if (l->recipientDoc.empty()) {
    l->recipientDoc = Text(dest, "CNPJ");
    if (l->recipientDoc.empty()) l->recipientDoc = Text(dest, "CPF");
    if (l->recipientDoc.empty()) l->recipientDoc = Text(dest, "idEstrangeiro");
  }
  return true;
}

PreparedReport PrepareCorrectionLetter(const ReportTemplate& t, const CorrectionLetter& l) {
  MemoryDataSet set({"Chave", "ChaveFormatada", "Emitente", "EmitenteDoc", "Destinatario", "DestinatarioDoc",
                     "Ambiente", "Orgao", "Sequencia", "DataEvento", "Protocolo", "DataRegistro", "Situacao",
                     "Correcao", "CondicoesUso"});
  const int r = set.Append();
  const auto put = [&set, r](const char* field, const std::string& utf8) { set.Set(r, field, Utf8ToCp1252(utf8)); };
  put("Chave", l.key);
  put("ChaveFormatada", FillDigitMask(l.key, "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000"));
  put("Emitente", l.issuerName);
  put("EmitenteDoc", Document(l.issuerDoc));
  put("Destinatario", l.recipientName);
  put("DestinatarioDoc", Document(l.recipientDoc));
  put("Ambiente", l.environment == "2" ? "2 - HOMOLOGAÇÃO (SEM VALOR FISCAL)" : l.environment == "1" ? "1 - PRODUÇÃO" : l.environment);
  put("Orgao", l.authority);
  put("Sequencia", l.sequence);
  put("DataEvento", When(l.issuedAt));
  put("Protocolo", l.protocol);
  put("DataRegistro", When(l.registeredAt));
  put("Situacao", l.registered ? l.status : (l.status.empty() ? "EVENTO NÃO REGISTRADO" : "NÃO REGISTRADO: " + l.status));
  put("Correcao", l.correction);
  put("CondicoesUso", l.conditions);
  ReportData data;
  data.Register("CCE", &set);
  return Prepare(t, data, nullptr);
}

}  // namespace inv::report
