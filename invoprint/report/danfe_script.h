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

  int NroPag() const { return nroPag_; }

 private:
  int nroPag_ = 0;
  std::string_view dsItens_ = "I";  // data-set handles: aliases
  std::string_view dsFat_ = "F";
};

// The number of instalments the grid shows (cells NroFat0..9, VencFat0..9, ValorFat0..9).
constexpr int kInstalmentCells = 10;

}  // namespace inv::report
