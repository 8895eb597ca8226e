// The NFC-e (model 65) as its receipt prints it: every text of the DANFE NFC-e, read once from the
// XML and formatted (UTF-8), for the receipt's report template and for the ESC/POS stream alike.
//
// The receipt reads the NF-e itself (the same bounded reader as the loader checks the file first),
// because it needs what the DANFE tables do not hold: the payments and the change, the QR code
// text and the consultation URL of infNFeSupl, the emission type and the protocol's status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nfe_reader.h"

namespace inv::nfce {

struct Item {
  std::string code;
  std::string description;
  std::string quantity;   // "2", "1,5"
  std::string unit;       // "UN"
  std::string unitValue;  // "12,00", "0,125"
  std::string total;      // "24,00"
};

struct Payment {
  std::string method;  // "Cartão de Débito"
  std::string amount;  // "30,00"
};

// The state of the note that shows on its receipt. Read from the file alone (the environment,
// the emission type, the authorisation and any cancellation bundled with it).
struct NoteMarks {
  bool homologation = false;  // tpAmb 2
  bool contingency = false;   // tpEmis 9 (offline contingency)
  bool authorised = false;    // protNFe with cStat 100 or 150
  bool cancelled = false;     // a registered cancellation event, or a protocol of cancellation
  bool denied = false;        // a protocol of denial (110, 301, 302, 303)
  // Offline contingency not yet authorised: the pending-authorisation text and two copies.
  bool Pending() const { return contingency && !authorised; }
};

// The note's marks as the receipt reads them from the parsed document. Kept apart so that the
// receipt can take the marks of a shared status reader later.
struct ParsedNote;
NoteMarks ReadNfceMarks(const ParsedNote& note);

struct Receipt {
  std::string model;  // ide/mod ("65"; from the access key when the element is absent)
  // Division I: the issuer.
  std::string issuerName;
  std::string issuerIds;      // "CNPJ: 23.285.089/0001-85  IE: 9077361720"
  std::string issuerAddress;  // street, number, complement, district, city, state
  // Division II: the items (empty in the summary form).
  std::vector<Item> items;
  // Division III: totals and payments. Discount and surcharges are "" when there are none.
  std::string itemCount;
  std::string totalValue;  // vProd
  std::string discount;    // vDesc
  std::string surcharge;   // vFrete + vSeg + vOutro
  std::string amountDue;   // vNF
  std::vector<Payment> payments;
  std::string change;  // vTroco, "" when none
  std::string taxSentence;  // the approximate taxes (vTotTrib), "" when the note has none
  // Division IV: consultation by access key.
  std::string consultUrl;  // infNFeSupl/urlChave
  std::string accessKey;   // 44 digits in groups of four
  // Division V: the consumer, one or two lines.
  std::vector<std::string> consumer;
  // Division VI: identification and authorisation.
  std::string identification;  // "NFC-e nº 000001305 Série 001 11/03/2020 15:32:17"
  std::string protocol;        // "Protocolo de autorização: ..." ("" when not authorised)
  std::string authorisedAt;    // "Data de autorização: dd/mm/aaaa hh:mm:ss"
  // Division VII: the QR code text, exactly as infNFeSupl/qrCode holds it.
  std::string qrCode;
  bool hasSupplement = false;  // infNFeSupl present with a qrCode
  // Division VIII: additional information (infAdFisco and infCpl).
  std::string additionalInfo;
  NoteMarks marks;
  // The copies to print: one, or the consumer's and the establishment's in a pending
  // contingency ("Via Consumidor", "Via Estabelecimento").
  std::vector<std::string> copies;
};

struct ReceiptOptions {
  bool summary = false;    // the summary form: no items
  std::string protocol;    // replaces the protocol number of the file when not empty (UTF-8)
};

// Throws Error (a message for the user) when the file cannot be read as an NF-e, as the loader
// would say it.
Receipt LoadReceipt(const std::string& path, const ReceiptOptions& options = {},
                    const NfeReadLimits& limits = {});
Receipt ParseReceipt(std::string_view xml, std::string_view name, const ReceiptOptions& options = {},
                     const NfeReadLimits& limits = {});

// The model of the NF-e in a file ("55", "65"), "" when it cannot be read. Bounded like the
// loader; reads no more than it must.
std::string ReadModel(const std::string& path, const NfeReadLimits& limits = {});

}  // namespace inv::nfce
