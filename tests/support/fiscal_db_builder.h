// Builds a small fiscal database for tests and benchmarks: the real schema (CDBLoggerDoc::Create)
// plus the rows the loggers write, inserted directly: taxpayers, rates, catalogue items,
// documents, coupons with their items, reductions with their per-rate rows.
//
// Amounts are raw currency values (the amount × 10,000); Cents(1234) is 12.34. Times are the
// stored date texts "YYYY-MM-DD HH:MM:SS". Call Finish() before another connection reads the file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "database/db_logger_doc.h"
#include "database/sqlite_util.h"

namespace tvtest {

constexpr int64_t Cents(int64_t cents) { return cents * 100; }

struct CouponValues {
  int64_t subTotal = 0;
  int64_t discount = 0;   // on the subtotal
  int64_t surcharge = 0;  // on the subtotal
  bool cancelled = false;
  bool issDiscountForbidden = false;
  bool subTotalNull = false;  // a coupon whose SubTotal was never written
};

struct ItemValues {
  int ordem = 1;
  int64_t product = 0;     // ItensCadastrados row
  double quantity = 1;     // stored as a single-precision number
  int64_t unitPrice = 0;
  int64_t rate = 0;        // Aliquotas row
  int64_t total = 0;       // ValorTotal (net)
  int64_t surcharge = 0;   // on the item
  int64_t discount = 0;    // on the item
  bool cancelled = false;
};

struct ReductionValues {
  int crz = 0;
  int cro = 0;
  int64_t vb = 0;
  int64_t gt = 0;
  int64_t substituicao = 0, isencao = 0, naoIncidencia = 0;
  int64_t cancIcms = 0, descIcms = 0;
  int64_t issqn = 0, cancIss = 0, descIss = 0;
};

class FiscalDbBuilder {
 public:
  // Identities of the rows every new database holds.
  static constexpr int64_t kRateF = 1, kRateI = 2, kRateN = 3, kRateFS = 4, kRateIS = 5, kRateNS = 6;

  explicit FiscalDbBuilder(const std::string& path) : doc_(tv::CDBLoggerDoc::Create(path)) {
    if (!doc_) std::abort();
    db().Exec("BEGIN");
  }
  ~FiscalDbBuilder() { Finish(); }
  FiscalDbBuilder(const FiscalDbBuilder&) = delete;
  FiscalDbBuilder& operator=(const FiscalDbBuilder&) = delete;

  tv::db::Database& db() { return doc_->database(); }

  // Commits and closes: the file is then complete and self-contained.
  void Finish() {
    if (!doc_) return;
    statements_.clear();
    if (db().InTransaction()) db().Exec("COMMIT");
    doc_->Shutdown();
    doc_.reset();
  }

  int64_t Taxpayer(const std::string& cnpj, const std::string& ie, const std::string& uf) {
    tv::db::Statement st(db(), "INSERT INTO Contribuintes (CNPJ, InscEstadual, UF) VALUES (?1, ?2, ?3)");
    st.BindText(1, cnpj).BindText(2, ie).BindText(3, uf).Run();
    return db().LastInsertRowId();
  }

  // tipo 'T' (ICMS) or 'S' (ISSQN); text as the logger writes it ("18,00%").
  int64_t Rate(char tipo, const std::string& text, int indice) {
    tv::db::Statement st(db(), "INSERT INTO Aliquotas (Tipo, Aliquota, Indice) VALUES (?1, ?2, ?3)");
    st.BindInt(1, tipo).BindText(2, text).BindInt(3, indice).Run();
    return db().LastInsertRowId();
  }

  int64_t Product(const std::string& code, const std::string& description,
                  std::optional<std::string> unit = std::nullopt) {
    tv::db::Statement st(db(),
                         "INSERT INTO ItensCadastrados (Codigo, Descricao, UnidMedida) VALUES (?1, ?2, ?3)");
    st.BindText(1, code).BindText(2, description);
    if (unit) st.BindText(3, *unit); else st.BindNull(3);
    st.Run();
    return db().LastInsertRowId();
  }

  void Document(int64_t coo, const std::string& start, int tipo = 0) {
    tv::db::Statement& st = Prepared(
                         "INSERT INTO Documentos (contCOO, HoraInicio, HoraTermino, HorarioVerao, "
                         "TipoDocumento, NumSerieECF, CodECFLoja, CodContribuinte, CodCliche) "
                         "VALUES (?1, ?2, ?2, 32, ?3, ?4, 1, ?5, 1)");
    st.BindText(2, start).BindInt(1, coo).BindInt(3, tipo).BindText(4, serial).BindInt(5, taxpayer);
    st.Run();
  }

  // SubTotal − discount + surcharge (wrapping: tests store absurd amounts on purpose).
  static int64_t Total(const CouponValues& v) {
    return static_cast<int64_t>(static_cast<uint64_t>(v.subTotal) - static_cast<uint64_t>(v.discount) +
                                static_cast<uint64_t>(v.surcharge));
  }

  void Coupon(int64_t coo, const std::string& start, const CouponValues& v = {}) {
    Document(coo, start, 0);
    tv::db::Statement& st = Prepared(
                         "INSERT INTO CuponsFiscais (contCOO, HoraInicio, contCCF, SubTotal, "
                         "ValorAcrescimo, ValorDesconto, Total, SomaPgto, Troco, Cancelado, "
                         "CupomAdicional, DescontoISSDesabilitado) "
                         "VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6, ?6, 0, ?7, 0, ?8)");
    st.BindInt(1, coo).BindText(2, start);
    if (v.subTotalNull) st.BindNull(3); else st.BindInt(3, v.subTotal);
    st.BindInt(4, v.surcharge).BindInt(5, v.discount).BindInt(6, Total(v));
    st.BindInt(7, v.cancelled ? 1 : 0).BindInt(8, v.issDiscountForbidden ? 1 : 0).Run();
  }

  void Item(int64_t coo, const std::string& start, const ItemValues& v) {
    tv::db::Statement& st = Prepared(
                         "INSERT INTO ItensPorCupom (contCOOCupom, HoraInicioCupom, Ordem, CodigoItem, "
                         "Quantidade, ValorUnitario, SituacaoTributaria, ValorTotal, ValorAcrescimo, "
                         "ValorDesconto, Cancelado, AcresDescPosterior, ValorPosterior) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, 0)");
    st.BindInt(1, coo).BindText(2, start).BindInt(3, v.ordem).BindInt(4, v.product);
    st.BindDouble(5, static_cast<double>(static_cast<float>(v.quantity))).BindInt(6, v.unitPrice);
    st.BindInt(7, v.rate).BindInt(8, v.total).BindInt(9, v.surcharge).BindInt(10, v.discount);
    st.BindInt(11, v.cancelled ? 1 : 0).Run();
  }

  // A Redução Z: its document and its reading row for the day of dataReferencia ("YYYY-MM-DD").
  void Reduction(int64_t coo, const std::string& start, const std::string& dataReferencia,
                 const ReductionValues& v) {
    Document(coo, start, 5);
    tv::db::Statement st(
        db(),
        "INSERT INTO LeiturasX_ReducoesZ (contCOO, HoraInicio, DataReferencia, contCRZ, contCRO, "
        "totalVB, totalGT, totalSubstTributariaICMS, totalIsencaoICMS, totalNaoIncidenciaICMS, "
        "totalCancICMS, totalDescICMS, totalISSQN, totalCancISSQN, totalDescISSQN) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    st.BindInt(1, coo).BindText(2, start).BindText(3, dataReferencia + " 00:00:00");
    st.BindInt(4, v.crz).BindInt(5, v.cro).BindInt(6, v.vb).BindInt(7, v.gt);
    st.BindInt(8, v.substituicao).BindInt(9, v.isencao).BindInt(10, v.naoIncidencia);
    st.BindInt(11, v.cancIcms).BindInt(12, v.descIcms).BindInt(13, v.issqn);
    st.BindInt(14, v.cancIss).BindInt(15, v.descIss).Run();
  }

  void ReductionRate(int64_t coo, const std::string& start, int64_t rate, int64_t valor) {
    tv::db::Statement st(db(),
                         "INSERT INTO AliqPorReducao (contCOOReducao, HoraInicioReducao, CodAliquota, "
                         "Valor, Imposto) VALUES (?1, ?2, ?3, ?4, 0)");
    st.BindInt(1, coo).BindText(2, start).BindInt(3, rate).BindInt(4, valor).Run();
  }

  // What the next documents carry.
  std::string serial = "QV 000123";
  int64_t taxpayer = 0;

 private:
  // One prepared statement per SQL text, reset before each use (months of many items are built).
  tv::db::Statement& Prepared(const char* sql) {
    auto& st = statements_[sql];
    if (!st) st = std::make_unique<tv::db::Statement>(db(), sql);
    st->Reset();
    return *st;
  }

  std::unique_ptr<tv::CDBLoggerDoc> doc_;
  std::map<std::string_view, std::unique_ptr<tv::db::Statement>> statements_;
};

}  // namespace tvtest
