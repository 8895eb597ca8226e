// The DANFE template's script: its events as named handlers. Its state (the page counter and the
// data-set handles) is made afresh for every run of the report.
#pragma once

#include <string>
#include <string_view>

#include "report/report_engine.h"

namespace inv::report {

class DanfeScript : public ReportScript {
 public:
  bool Fire(const std::string& event, EventContext& c) override;

  // The handlers, in the order of the template's event list.
  void MasterData1OnBeforePrint(EventContext& c);
  void DetailData1OnBeforePrint(EventContext& c);
  void mNFOnBeforePrint(EventContext& c);
  void mSerieOnBeforePrint(EventContext& c);
  void Memo4OnBeforePrint(EventContext& c);
  void Memo14OnBeforePrint(EventContext& c);
  void Memo20OnBeforePrint(EventContext& c);
  void Memo83OnBeforePrint(EventContext& c);
  void Memo11OnBeforePrint(EventContext& c);
  void Memo37OnBeforePrint(EventContext& c);
  void Memo91OnBeforePrint(EventContext& c);
  void NFIESubstTribOnBeforePrint(EventContext& c);
  void Memo40OnBeforePrint(EventContext& c);
  void Memo29OnBeforePrint(EventContext& c);
  void Memo47OnBeforePrint(EventContext& c);
  void Memo35OnBeforePrint(EventContext& c);
  void NFChaveDeAcessoOnBeforePrint(EventContext& c);
  void CodigoBarrasOnBeforePrint(EventContext& c);
  void Picture1OnBeforePrint(EventContext& c);
  void MasterData2OnBeforePrint(EventContext& c);
  void InfoPaginaOnBeforePrint(EventContext& c);
  void PageFooter1OnAfterPrint(EventContext& c);
  void MasterData4OnBeforePrint(EventContext& c);
  void MasterData3OnAfterPrint(EventContext& c);

  // Events of the national-layout template (danfe-nacional.xml). Each writes the object that
  // fired it unless stated; the note's row set is read through the "XML" and "XMLItens" data sets
  // when the run has them.
  void CanhotoOnBeforePrint(EventContext& c);      // the receipt stub's sentence
  void NumeroNFOnBeforePrint(EventContext& c);     // "Nº 000.012.345"
  void SerieNFOnBeforePrint(EventContext& c);      // "SÉRIE 1"
  void EmitenteEnderecoOnBeforePrint(EventContext& c);
  void DestinatarioEnderecoOnBeforePrint(EventContext& c);
  void ProtocoloOnBeforePrint(EventContext& c);    // number, date and time of the authorisation
  void DataSaidaOnBeforePrint(EventContext& c);
  void HoraSaidaOnBeforePrint(EventContext& c);
  void DuplicatasOnBeforePrint(EventContext& c);   // every instalment
  void ModalidadeFreteOnBeforePrint(EventContext& c);
  void TranspCnpjOnBeforePrint(EventContext& c);
  void TranspIeOnBeforePrint(EventContext& c);
  // The contingency texts of the note's status ("STATUS" data set, field Contingencia), then the
  // complementary information.
  void InfComplOnBeforePrint(EventContext& c);
  // The item row: the origin and CST, and the description with the item's additional
  // information; the description rows and the separator row that the loader put after the item
  // are taken into the row (the cursor moves past them).
  void ItemOnBeforePrint(EventContext& c);

  int NroPag() const { return nroPag_; }

 private:
  int nroPag_ = 0;
  int itemNo_ = 0;  // 0-based number of the item row printing, among the items of "I"
  std::string_view dsItens_ = "I";  // data-set handles: aliases
  std::string_view dsFat_ = "F";
};

// The number of instalments the grid shows (cells NroFat0..9, VencFat0..9, ValorFat0..9).
constexpr int kInstalmentCells = 10;

}  // namespace inv::report
