// The correction letter (CC-e, event 110110) of an NF-e, as the common printed form shows it:
// issuer, recipient, the note's key with its barcode, the event's sequence, the protocol with its
// date and time, the correction in full and the conditions of use.
#pragma once

#include <string>
#include <string_view>

#include "report/display_list.h"
#include "report/report_template.h"

namespace inv::report {

struct CorrectionLetter {
  std::string key;           // chNFe
  std::string issuerDoc;     // evento/infEvento CNPJ or CPF
  std::string issuerName;    // from the note, when given
  std::string recipientDoc;  // retEvento CNPJDest or CPFDest, or the note's dest
  std::string recipientName;
  std::string environment;   // tpAmb
  std::string authority;     // cOrgao
  std::string sequence;      // nSeqEvento
  std::string issuedAt;      // dhEvento
  std::string correction;    // xCorrecao
  std::string conditions;    // xCondUso
  bool registered = false;   // the authority's answer with cStat 135 or 136
  std::string status;        // cStat - xMotivo of the answer
  std::string protocol;      // nProt
  std::string registeredAt;  // dhRegEvento
};

// Reads a procEventoNFe, an evento or a retEnvEvento holding a correction letter. False with a
// message (UTF-8) when the file cannot be read, is not XML or holds no event 110110.
bool ReadCorrectionLetter(std::string_view xml, CorrectionLetter* letter, std::string* error);
bool ReadCorrectionLetterFile(const std::string& path, CorrectionLetter* letter, std::string* error);
// Names of the issuer and recipient from the note's own file (when its key is the letter's).
// False with a message when the file cannot be read or is of another note.
bool AddNoteNames(const std::string& nfePath, CorrectionLetter* letter, std::string* error);

// The printed letter, laid out by the template (cce.xml beside the DANFE templates).
inline constexpr char kCorrectionLetterTemplateFile[] = "cce.xml";
PreparedReport PrepareCorrectionLetter(const ReportTemplate& t, const CorrectionLetter& letter);

}  // namespace inv::report
