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
#include "xml_tree.h"

namespace inv::report {

namespace {

using Node = pugi::xml_node;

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
  if (!ParseOutsideXml(xml, &doc, error)) return false;
  // The request (evento/infEvento with its detEvento) and the authority's answer (retEvento).
  const Node firstDetail = FindFirst(doc, "detEvento");
  const Node request = firstDetail ? firstDetail.parent() : Node();
  if (!request || ChildText(request, "tpEvento") != "110110") {
    *error = "no correction letter (event 110110) in it";
    return false;
  }
  const Node det = ChildByLocalName(request, "detEvento");
  l->key = ChildText(request, "chNFe");
  l->issuerDoc = ChildText(request, "CNPJ");
  if (l->issuerDoc.empty()) l->issuerDoc = ChildText(request, "CPF");
  l->environment = ChildText(request, "tpAmb");
  l->authority = ChildText(request, "cOrgao");
  l->sequence = ChildText(request, "nSeqEvento");
  l->issuedAt = ChildText(request, "dhEvento");
  l->correction = ChildText(det, "xCorrecao");
  l->conditions = ChildText(det, "xCondUso");
  const Node answer = ChildByLocalName(FindFirst(doc, "retEvento"), "infEvento");
  if (answer) {
    const std::string cStat = ChildText(answer, "cStat");
    l->registered = cStat == "135" || cStat == "136";
    l->status = ChildText(answer, "xMotivo").empty() ? cStat : cStat + " - " + ChildText(answer, "xMotivo");
    l->protocol = ChildText(answer, "nProt");
    l->registeredAt = ChildText(answer, "dhRegEvento");
    l->recipientDoc = ChildText(answer, "CNPJDest");
    if (l->recipientDoc.empty()) l->recipientDoc = ChildText(answer, "CPFDest");
  }
  return true;
}

bool ReadCorrectionLetterFile(const std::string& path, CorrectionLetter* letter, std::string* error) {
  std::string data;
  if (!ReadSmallFile(path, &data, error)) return false;
  if (!ReadCorrectionLetter(data, letter, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool AddNoteNames(const std::string& nfePath, CorrectionLetter* l, std::string* error) {
  std::string data;
  pugi::xml_document doc;
  if (!ReadSmallFile(nfePath, &data, error) || !ParseOutsideXml(data, &doc, error)) return false;
  const Node inf = FindFirst(doc, "infNFe");
  std::string id(Trim(inf.attribute("Id").value()));
  if (id.compare(0, 3, "NFe") == 0) id.erase(0, 3);
  if (!inf || id != l->key) {
    *error = nfePath + " is not the note of this letter (key " + l->key + ")";
    return false;
  }
  const Node emit = ChildByLocalName(inf, "emit");
  const Node dest = ChildByLocalName(inf, "dest");
  l->issuerName = ChildText(emit, "xNome");
  l->recipientName = ChildText(dest, "xNome");
  if (l->recipientDoc.empty()) {
    l->recipientDoc = ChildText(dest, "CNPJ");
    if (l->recipientDoc.empty()) l->recipientDoc = ChildText(dest, "CPF");
    if (l->recipientDoc.empty()) l->recipientDoc = ChildText(dest, "idEstrangeiro");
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
