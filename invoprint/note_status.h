// The status of an NF-e or NFC-e as its printed document must show it: which environment it was
// issued in, how (normal emission or one of the contingency kinds), whether and when the tax
// authority authorised it, and whether it was later cancelled or its use denied.
//
// Read from the note's own file (the authorisation protNFe that an nfeProc carries beside the
// note, the cancellation events bundled with it, the procCancNFe of older layouts) and from
// separate event files (a procEventoNFe, a retEnvEvento or a bare retEvento). An event counts
// only when the authority registered it (status 135, or 155 for a late cancellation) and it
// names this note's access key; an event of another note is kept apart so the caller can warn.
//
// Texts are UTF-8 as the XML holds them; dates and times are the XML's own texts
// ("2021-02-04T15:15:09-03:00").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace inv {

// ide/tpEmis.
enum class Emission {
  kNormal = 1,
  kFs = 2,      // contingency on security paper (FS)
  kScan = 3,    // the former national contingency system (SCAN)
  kEpec = 4,    // prior contingency event (EPEC; DPEC before it)
  kFsDa = 5,    // contingency on security paper for auxiliary documents (FS-DA)
  kSvcAn = 6,   // virtual contingency authority of the national environment (SVC-AN)
  kSvcRs = 7,   // virtual contingency authority of Rio Grande do Sul (SVC-RS)
  kOffline = 9, // NFC-e issued offline
};

// A protocol of the tax authority: its number, when it was given, its status code and reason.
struct Protocol {
  std::string number;   // nProt
  std::string when;     // dhRecbto or dhRegEvento
  int status = 0;       // cStat (0: absent or not a number)
  std::string reason;   // xMotivo
  bool empty() const { return number.empty() && when.empty() && status == 0; }
};

struct NoteStatus {
  int model = 55;                // ide/mod (65: NFC-e)
  std::string key;               // the 44-digit access key (infNFe/@Id without "NFe")
  bool homologation = false;     // ide/tpAmb 2: the test environment
  int emission = 1;              // ide/tpEmis as a number (see Emission)
  std::string contingencySince;  // ide/dhCont
  std::string contingencyReason; // ide/xJust
  int printFormat = 1;           // ide/tpImp: 1 portrait, 2 landscape (4, 5: NFC-e)
  // The authority's answer to the note: authorised (100, or 150 late), denied (110, 205, 301,
  // 302, 303), or a cancellation found when it was consulted (101, 151, 155). Empty when the file
  // carries none for this note.
  Protocol protocol;
  bool authorised = false;
  bool denied = false;
  // A registered cancellation: its event protocol (number, registration time).
  bool cancelled = false;
  Protocol cancellation;
  // The key of a protNFe in the file that names another note (not taken as this one's answer).
  std::string foreignProtocol;
  // The nProt of the file's first protNFe, whatever note it names, as written (UTF-8, its text
  // and CDATA pieces joined, blanks kept): the protocol number the DANFE prints by default.
  std::string fileProtocolNumber;
  // Registered cancellation events of other notes found in the files (their keys): not applied.
  std::vector<std::string> foreignEvents;
  // The 36 digits of the contingency data that a DANFE on security paper (FS, FS-DA) prints
  // and encodes in its second barcode: the recipient's state code (99 abroad), the emission
  // kind, the recipient's CNPJ or CPF (14 digits, zeros abroad), the note's total in cents
  // (14 digits), 1/2 for ICMS of its own shown or not, 1/2 for ICMS-ST shown or not, the day of
  // issue and a check digit computed as the access key's. Empty for other emission kinds or
  // when the note lacks a field it needs.
  std::string contingencyData;

  bool Contingency() const { return emission != static_cast<int>(Emission::kNormal); }
  // Production, no authorisation, neither cancelled nor denied, and an emission kind that needs
  // the authority's protocol before the document may be printed (normal, SCAN, SVC): such a
  // document has no fiscal value. FS, FS-DA, EPEC and offline NFC-e are printed before the
  // authorisation by design.
  bool NotAuthorised() const;
};

// The status codes of the national manual.
bool IsAuthorisedStatus(int cStat);    // 100, 150
bool IsDenialStatus(int cStat);        // 110, 205, 301, 302, 303
bool IsCancelledStatus(int cStat);     // 101, 151, 155 (as the answer to a note)
bool IsRegisteredEventStatus(int cStat);  // 135, 155 (an event registered and linked to the note)

// Reads the note's file. False with a message (UTF-8) when the file cannot be read, is not XML or
// holds no infNFe. Bounded like the NF-e reader (16 MB, a million elements).
bool ReadNoteStatus(const std::string& path, NoteStatus* status, std::string* error);
bool ReadNoteStatusBuffer(std::string_view xml, NoteStatus* status, std::string* error);

// Applies a separate event file to a status already read. False with a message when the file
// cannot be read or holds no registered event result (retEvento/infEvento with cStat and chNFe);
// a registered cancellation of another note is listed in foreignEvents, not applied.
bool ApplyEventFile(const std::string& path, NoteStatus* status, std::string* error);
bool ApplyEventBuffer(std::string_view xml, NoteStatus* status, std::string* error);

}  // namespace inv
