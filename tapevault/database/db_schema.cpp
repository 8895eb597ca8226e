/*
 * Describes the fiscal database's 38 tables as constexpr column, index and initial-row arrays, and
 * turns them into SQLite statement text. Schema() and FindTable() hand out the TableDef entries in
 * creation order. CreateTableSql, CreateIndexSql and InsertSeedSql build the three statements a
 * caller runs for each table; the insert text binds one row of its seed values at a time.
 * ListVisibleTables reads the created names back, leaving out tables carrying the hidden marker.
 * DateText renders an MFD time as "YYYY-MM-DD HH:MM:SS" text.
 */
#include "database/db_schema.h"

#include <cstdio>

#include "common/civil_time.h"
#include "database/sqlite_util.h"

namespace tv::db {
namespace {

using T = ColumnType;

// Each helper fills a ColumnDef as {name, type, size, attributes}. Bool and Byte take size 1, Int
// takes 2 unless given (ContribuintesPorLeitMF passes 4 for contCRO), Long takes 4, and Currency
// and Date take 8. Only the Text size reaches the SQL, as the CHECK bound built in ColumnSql.
constexpr ColumnDef Bool(const char* n) { return {n, T::Boolean, 1, 0}; }
constexpr ColumnDef Byte(const char* n) { return {n, T::Byte, 1, 0}; }
constexpr ColumnDef Int(const char* n, int size = 2) { return {n, T::Integer, size, 0}; }
constexpr ColumnDef Long(const char* n) { return {n, T::Long, 4, 0}; }
// An AutoId column becomes INTEGER PRIMARY KEY AUTOINCREMENT in ColumnSql, and InsertSeedSql
// leaves it out, so the engine numbers seeded rows itself.
constexpr ColumnDef AutoId(const char* n) { return {n, T::Long, 4, kAutoIncrField}; }
constexpr ColumnDef Cur(const char* n) { return {n, T::Currency, 8, 0}; }
constexpr ColumnDef Sng(const char* n) { return {n, T::Single, 4, 0}; }
constexpr ColumnDef Date(const char* n) { return {n, T::Date, 8, 0}; }
// Text and Fixed differ only in their attribute flag. Both become TEXT with CHECK(length BETWEEN 1
// AND size), so Fixed("Tipo", 2) accepts "1" as well as "01": the check is a maximum, not an exact
// width.
constexpr ColumnDef Text(const char* n, int size) { return {n, T::Text, size, kVariableField}; }
constexpr ColumnDef Fixed(const char* n, int size) { return {n, T::Text, size, kFixedField}; }
// A Memo gets only a lower bound, length >= 1, in ColumnSql. A Bin column gets no CHECK at all.
constexpr ColumnDef Memo(const char* n) { return {n, T::Memo, 0, 0}; }
constexpr ColumnDef Bin(const char* n) { return {n, T::LongBinary, 0, 0}; }

// N carries an integer and S a string; the leading flag tells which one a binder should read.
constexpr SeedValue N(int64_t v) { return {false, v, nullptr}; }
constexpr SeedValue S(const char* v) { return {true, 0, v}; }

// ---- Documents -----------------------------------------------------------------------------

constexpr ColumnDef kDocumentos[] = {
    Long("contCOO"),        Date("HoraInicio"),      Date("HoraTermino"),
    Byte("HorarioVerao"),   Byte("TipoDocumento"),   Text("NumSerieECF", 30),
    Long("CodECFLoja"),     Long("CodContribuinte"), Long("CodCliche"),
    Text("VersaoSoftware", 8), Text("TotalizadorGeral", 30),
};

constexpr ColumnDef kCuponsFiscais[] = {
    Long("contCOO"),     Date("HoraInicio"),        Long("contCCF"),
    Text("CNPJ_CPFConsumidor", 30), Text("Nome", 30), Text("Endereco", 80),
    Cur("SubTotal"),     Cur("ValorAcrescimo"),     Cur("ValorDesconto"),
    Cur("Total"),        Cur("SomaPgto"),           Cur("Troco"),
    Memo("TextoSuplementar"), Bool("Cancelado"),    Bool("CupomAdicional"),
    Bool("DescontoISSDesabilitado"),
};

constexpr ColumnDef kBilhetesPassagem[] = {
    Long("contCOO"),       Date("HoraInicio"),    Long("contCBP"),
    Text("RG_Passageiro", 30), Text("Nome", 30),  Text("Endereco", 80),
    Text("Modalidade_Categoria", 50), Text("Agente", 50), Text("Percurso", 50),
    Text("Origem", 50),    Text("Destino", 50),   Date("Embarque"),
    Text("Poltrona", 3),   Text("Plataforma", 3), Cur("SubTotal"),
    Cur("ValorAcrescimo"), Cur("ValorDesconto"),  Cur("Total"),
    Cur("SomaPgto"),       Cur("Troco"),          Memo("TextoSuplementar"),
    Bool("Cancelado"),     Bool("CupomAdicional"),
};

constexpr ColumnDef kComprovantesNF[] = {
    Long("contCOO"),     Date("HoraInicio"),        Long("contGNF"),
    Text("CNPJ_CPFConsumidor", 30), Text("Nome", 30), Text("Endereco", 80),
    Cur("SubTotal"),     Cur("ValorAcrescimo"),     Cur("ValorDesconto"),
    Cur("Total"),        Cur("SomaPgto"),           Cur("Troco"),
    Memo("TextoSuplementar"), Bool("Cancelado"),    Bool("ComprovanteAdicional"),
};

constexpr ColumnDef kDebitoCredito[] = {
    Long("contCOO"),        Date("HoraInicio"),    Long("contCOOVinculado"),
    Int("contCDC"),         Long("contGNF"),       Text("CNPJ_CPFConsumidor", 30),
    Text("Nome", 30),       Text("Endereco", 80),  Long("FormaPgto"),
    Byte("NumeroVia"),      Cur("ValorCompra"),    Cur("ValorPgto"),
    Byte("ParcelaAtual"),   Byte("NumeroParcelas"), Memo("TextoAdministradora"),
    Bool("Estorno"),        Cur("ValorEstorno"),
};

constexpr ColumnDef kRelatoriosGerenciais[] = {
    Long("contCOO"), Date("HoraInicio"), Long("contGNF"), Long("contGRG"),
    Int("contCER"),  Long("IDTipo"),     Memo("TextoRelatorio"),
};

constexpr ColumnDef kEstornos[] = {
    Long("contCOO"),     Date("HoraInicio"), Long("contGNF"),        Long("TipoOrigem"),
    Long("TipoDestino"), Cur("Valor"),       Long("COODoDocumento"),
};

constexpr ColumnDef kCfBpCancelados[] = {
    Long("contCOO"),          Date("HoraInicio"),     Long("contCCF"),
    Long("contCOOCancelado"), Long("contGNFCancelado"), Int("contCFC"),
    Int("CDCsCancelados"),    Cur("TotalOperacao"),   Cur("DescICMSCanc"),
    Cur("DescISSQNCanc"),     Byte("TipoImpressora"),
};

constexpr ColumnDef kCnfCancelados[] = {
    Long("contCOO"),         Date("HoraInicio"),     Long("contGNF"),
    Long("contCOOCancelado"), Int("contGNFCancelado"), Int("CDCsCancelados"),
    Cur("TotalOperacao"),    Cur("DescNFCanc"),
};

// ---- Document details ----------------------------------------------------------------------

constexpr ColumnDef kItensPorCupom[] = {
    Long("contCOOCupom"),  Date("HoraInicioCupom"), Int("Ordem"),
    Long("CodigoItem"),    Sng("Quantidade"),       Cur("ValorUnitario"),
    Long("SituacaoTributaria"), Cur("ValorTotal"),  Cur("ValorAcrescimo"),
    Cur("ValorDesconto"),  Bool("Cancelado"),       Byte("AcresDescPosterior"),
    Cur("ValorPosterior"),
};

// IDCodigoItem is both the AutoId and the only column of IndiceItensCadastrados, a unique index
// over the rowid column.
constexpr ColumnDef kItensCadastrados[] = {
    AutoId("IDCodigoItem"), Text("Codigo", 50), Text("Descricao", 255), Text("UnidMedida", 3),
};

constexpr ColumnDef kPgtosPorDocumento[] = {
    Long("contCOODoc"), Date("HoraInicioDoc"),     Long("IDTipo"),
    Cur("Valor"),       Byte("NumeroParcelas"),    Text("DescricaoAdicional", 80),
};

constexpr ColumnDef kOperNFPorDocumento[] = {
    Long("contCOODoc"), Date("HoraInicioDoc"), Long("IDTipo"), Int("contCON"), Cur("Valor"),
};

// ---- Readings ------------------------------------------------------------------------------

constexpr ColumnDef kLeiturasX[] = {
    Long("contCOO"),           Date("HoraInicio"),          Date("DataReferencia"),
    Byte("TipoImpressora"),    Long("contGNF"),             Int("contCRO"),
    Int("contCRZ"),            Int("contCDC"),              Int("contNFC"),
    Long("contGRG"),           Long("contCCF_CBP"),         Int("contCFC_BPC"),
    Long("contCFD"),           Cur("totalGT"),              Cur("totalVB"),
    Cur("totalCancICMS"),      Cur("totalDescICMS"),        Cur("totalAcresICMS"),
    Cur("totalParciaisICMS"),  Cur("totalImpostoICMS"),     Cur("totalCancISSQN"),
    Cur("totalDescISSQN"),     Cur("totalAcresISSQN"),      Cur("totalISSQN"),
    Cur("totalImpostoISSQN"),  Cur("totalParciaisISSQN"),   Cur("totalVendaLiquida"),
    Cur("totalSubstTributariaICMS"), Cur("totalIsencaoICMS"), Cur("totalNaoIncidenciaICMS"),
    Cur("totalSubstTributariaISSQN"), Cur("totalIsencaoISSQN"), Cur("totalNaoIncidenciaISSQN"),
    Cur("totalCancNF"),        Cur("totalDescNF"),          Cur("totalAcresNF"),
    Cur("totalTroco"),         Int("indNCN"),               Date("tempoEmitindoFiscal"),
    Date("tempoOperacional"),  Text("mfdNumSerie", 30),     Int("mfdRestante"),
};

constexpr ColumnDef kAliqPorReducao[] = {
    Long("contCOOReducao"), Date("HoraInicioReducao"), Long("CodAliquota"), Cur("Valor"),
    Cur("Imposto"),
};

constexpr ColumnDef kRGPorReducao[] = {
    Long("contCOOReducao"), Date("HoraInicioReducao"), Long("IDTipo"), Int("contCER"),
};

constexpr ColumnDef kTotalizacaoAliquotas[] = {
    Text("TipoTotal", 1), Long("CodTotalizador"), Text("Aliquota", 7), Cur("ValorTotal"),
};

// ---- Fiscal-memory reading -----------------------------------------------------------------

constexpr ColumnDef kLeiturasMF[] = {
    Long("contCOO"),  Date("HoraInicio"),     Long("contGNF"),          Int("contCRZ"),
    Int("contCRO"),   Long("contCFD"),        Int("RedZRestantes"),     Text("VersaoSBInicial", 8),
    Fixed("CodificacaoGT", 10), Date("DataProgGT"), Byte("HorarioVerao"),
};

constexpr ColumnDef kContribuintesPorLeitMF[] = {
    Long("contCOOLeitMF"),  Date("HoraInicioLeitMF"), Int("Ordem"),
    Text("CNPJ", 30),       Text("InscEstadual", 30), Text("InscMunicipal", 30),
    Text("CodificacaoGT", 20), Fixed("TipoImpressora", 1), Fixed("UF", 2),
    Int("contCRO", 4),      Date("DataHoraProg"),     Byte("HorarioVerao"),
    Cur("ValorGT"),
};

// Like ResumoMensalRedZ and ResumoGeralRedZ, this table keys its rows by an engine-assigned id.
// Its (contCOOLeitMF, HoraInicioLeitMF) columns carry no index here.
constexpr ColumnDef kReducoesPorLeitMF[] = {
    AutoId("IDReducaoZ"),    Long("contCOOLeitMF"),     Date("HoraInicioLeitMF"),
    Int("OrdemContribuinte"), Int("contCRZ"),           Long("contCOORedZ"),
    Int("contCRO"),          Cur("DescontosICMS"),      Cur("DescontosISSQN"),
    Cur("AcrescimosICMS"),   Cur("AcrescimosISSQN"),    Cur("CancelamentosICMS"),
    Cur("CancelamentosISSQN"), Cur("OperacoesNF"),      Cur("VendaBruta"),
    Date("DataHora"),        Byte("HorarioVerao"),
};

constexpr ColumnDef kResumoMensal[] = {
    AutoId("IDResumoMensal"), Long("contCOOLeitMF"),    Date("HoraInicioLeitMF"),
    Int("OrdemContribuinte"), Int("Mes"),               Int("Ano"),
    Cur("DescontosICMS"),    Cur("DescontosISSQN"),     Cur("AcrescimosICMS"),
    Cur("AcrescimosISSQN"),  Cur("CancelamentosICMS"),  Cur("CancelamentosISSQN"),
    Cur("OperacoesNF"),      Cur("VendaBruta"),
};

constexpr ColumnDef kResumoGeral[] = {
    AutoId("IDResumoGeral"), Long("contCOOLeitMF"),     Date("HoraInicioLeitMF"),
    Int("OrdemContribuinte"), Cur("DescontosICMS"),     Cur("DescontosISSQN"),
    Cur("AcrescimosICMS"),   Cur("AcrescimosISSQN"),    Cur("CancelamentosICMS"),
    Cur("CancelamentosISSQN"), Cur("OperacoesNF"),      Cur("VendaBruta"),
};

constexpr ColumnDef kReinicioPorLeitMF[] = {
    Long("contCOOLeitMF"), Date("HoraInicioLeitMF"), Int("contCRO"), Date("DataHora"),
    Byte("HorarioVerao"),  Bool("ErroMemTrabalho"),
};

constexpr ColumnDef kVersoesSBPorLeitMF[] = {
    Long("contCOOLeitMF"), Date("HoraInicioLeitMF"), Text("VersaoSB", 8), Date("DataHora"),
    Byte("HorarioVerao"),
};

constexpr ColumnDef kNSMFDsPorLeitMF[] = {
    Long("contCOOLeitMF"), Date("HoraInicioLeitMF"), Text("mfdNumSerie", 30), Date("DataHora"),
    Byte("HorarioVerao"),
};

constexpr ColumnDef kImpressaoMFDPorLeitMF[] = {
    Long("contCOOLeitMF"), Date("HoraInicioLeitMF"), Date("DataHora"), Byte("HorarioVerao"),
    Long("contCOOi"),      Long("contCOOf"),
};

// ---- Programming and identity --------------------------------------------------------------

constexpr ColumnDef kAliquotas[] = {
    AutoId("IDCodAliquota"), Byte("Tipo"), Text("Aliquota", 6), Byte("Indice"),
};
constexpr ColumnDef kMeiosPgto[] = {
    AutoId("IDRegMeioPgto"), Fixed("Tipo", 2), Text("Descricao", 30), Bool("TEF"),
};
constexpr ColumnDef kOperacoesNF[] = {
    AutoId("IDRegOperacaoNF"), Fixed("Tipo", 2), Text("Descricao", 30),
};
constexpr ColumnDef kTiposRelGerenciais[] = {
    AutoId("IDRegRelGerencial"), Fixed("Tipo", 2), Text("Nome", 30),
};
constexpr ColumnDef kContribuintes[] = {
    AutoId("IDCodContribuinte"), Text("CNPJ", 30),         Text("InscEstadual", 30),
    Text("InscMunicipal", 30),   Text("CodificacaoGT", 20), Fixed("TipoImpressora", 1),
    Fixed("UF", 2),
};
constexpr ColumnDef kSeqLojaECF[] = {AutoId("IDCodECFLoja"), Int("Sequencial"), Int("Loja")};
constexpr ColumnDef kMoedaCorrente[] = {AutoId("IDSimbMoeda"), Fixed("Simbolo", 2)};
constexpr ColumnDef kCliches[] = {AutoId("IDCodCliche"), Memo("Texto")};
constexpr ColumnDef kIdentidadeECF[] = {
    Text("IDNumSerie", 30), Text("Marca", 30), Text("Modelo", 30), Text("Tipo", 7),
};

// ---- Events and raw data -------------------------------------------------------------------

constexpr ColumnDef kInicializacaoIntervencao[] = {
    Date("EstampaTempo"), Long("COO"), Text("Evento", 255), Memo("Detalhes"),
};
// AppTableA and AppTableB are created with hidden = true in kTables. Their CREATE text therefore
// carries kHiddenMarker, and ListVisibleTables omits them.
constexpr ColumnDef kAppTableA[] = {Byte("id"), Date("start"), Date("end"), Bin("data")};
constexpr ColumnDef kAppTableB[] = {Bin("file")};

// ---- Indexes -------------------------------------------------------------------------------

constexpr const char* kCooHora[] = {"contCOO", "HoraInicio"};

// Each use defines a named constexpr array, var##Columns, plus an IndexDef viewing it, so the
// index's column list has static storage. For example, TV_INDEX(kIdxCliches, ...) yields
// kIdxClichesColumns and kIdxCliches. The primary flag decides UNIQUE in CreateIndexSql and NOT
// NULL in ColumnSql.
#define TV_INDEX(var, name, primary, ...)                     \
  constexpr const char* var##Columns[] = {__VA_ARGS__};       \
  constexpr IndexDef var = {name, var##Columns, primary};

// Indexes with primary = false allow duplicate keys and leave their columns nullable.
TV_INDEX(kIdxAliqPorReducao, "IndiceAliqPorReducao", false, "contCOOReducao", "HoraInicioReducao", "CodAliquota")
TV_INDEX(kIdxAliquotas, "IndiceAliquotas", true, "IDCodAliquota")
TV_INDEX(kIdxCliches, "IndiceCliches", true, "IDCodCliche")
TV_INDEX(kIdxContribuintes, "IndiceContribuintes", true, "IDCodContribuinte")
TV_INDEX(kIdxContrPorMF, "IndiceContrPorMF", false, "contCOOLeitMF", "HoraInicioLeitMF", "Ordem")
TV_INDEX(kIdxEstornos, "IndiceEstornos", false, "contCOO", "HoraInicio", "contGNF", "TipoOrigem", "TipoDestino")
TV_INDEX(kIdxPrintMFDPorMF, "IndicePrintMFDPorMF", false, "contCOOLeitMF", "HoraInicioLeitMF", "DataHora")
TV_INDEX(kIdxItensCadastrados, "IndiceItensCadastrados", true, "IDCodigoItem")
TV_INDEX(kIdxItensPorCupom, "IndiceItensPorCupom", false, "contCOOCupom", "HoraInicioCupom", "Ordem", "CodigoItem")
TV_INDEX(kIdxMeiosPgto, "IndiceMeiosPgto", true, "IDRegMeioPgto")
TV_INDEX(kIdxNSMFDPorMF, "IndiceNSMFDPorMF", false, "contCOOLeitMF", "HoraInicioLeitMF", "mfdNumSerie", "DataHora")
TV_INDEX(kIdxMoedaCorrente, "IndiceMoedaCorrente", true, "IDSimbMoeda")
TV_INDEX(kIdxOperacoesNF, "IndiceOperacoesNF", true, "IDRegOperacaoNF")
TV_INDEX(kIdxOperNFPorDocumento, "IndiceOperNFPorDocumento", false, "contCOODoc", "HoraInicioDoc", "IDTipo")
TV_INDEX(kIdxRedZPorLeitMF, "IndiceRedZPorLeitMF", true, "IDReducaoZ")
TV_INDEX(kIdxReinicioPorMF, "IndiceReinicioPorMF", false, "contCOOLeitMF", "HoraInicioLeitMF", "contCRO")
TV_INDEX(kIdxResumoGeral, "IndiceResumoGeral", true, "IDResumoGeral")
TV_INDEX(kIdxResumoMensal, "IndiceResumoMensal", true, "IDResumoMensal")
TV_INDEX(kIdxRGPorReducao, "IndiceRGPorReducao", false, "contCOOReducao", "HoraInicioReducao", "IDTipo")
TV_INDEX(kIdxSeqLojaECF, "IndiceSeqLojaECF", true, "IDCodECFLoja")
TV_INDEX(kIdxTiposRelGerenciais, "IndiceTiposRelGerenciais", true, "IDRegRelGerencial")
TV_INDEX(kIdxSBPorMF, "IndiceSBPorMF", false, "contCOOLeitMF", "HoraInicioLeitMF", "VersaoSB", "DataHora")

#undef TV_INDEX

// The document tables' primary indexes, all on (contCOO, HoraInicio).
constexpr IndexDef kIdxBilhetes = {"IndiceBilhetes", kCooHora, true};
// These document-table indexes share one column array. Each makes (contCOO, HoraInicio) unique and
// both columns NOT NULL in its table.
constexpr IndexDef kIdxComprovantesCancelados = {"IndiceComprovantesCancelados", kCooHora, true};
constexpr IndexDef kIdxCfBpCancelados = {"IndiceCF_BPCancelados", kCooHora, true};
constexpr IndexDef kIdxComprovantesNF = {"IndiceComprovantesNF", kCooHora, true};
constexpr IndexDef kIdxCuponsFiscais = {"IndiceCuponsFiscais", kCooHora, true};
constexpr IndexDef kIdxDebitoCredito = {"IndiceDebitoCredito", kCooHora, true};
constexpr IndexDef kIdxDocumentos = {"IndiceDocumentos", kCooHora, true};
constexpr IndexDef kIdxLeiturasX = {"IndiceLeiturasX_ReducoesZ", kCooHora, true};
constexpr IndexDef kIdxLeiturasMF = {"IndiceLeiturasMF", kCooHora, true};
constexpr IndexDef kIdxRelatoriosGerenciais = {"IndiceRelatoriosGerenciais", kCooHora, true};

// ---- Initial rows --------------------------------------------------------------------------

constexpr SeedValue kAliqF1[] = {N('T'), S("F1"), N(255)};
// Values follow the non-AutoId columns in order: Tipo gets the character code of 'T' (or 'S'
// below), Aliquota the text, and Indice 255.
constexpr SeedValue kAliqI1[] = {N('T'), S("I1"), N(255)};
constexpr SeedValue kAliqN1[] = {N('T'), S("N1"), N(255)};
constexpr SeedValue kAliqFS1[] = {N('S'), S("FS1"), N(255)};
constexpr SeedValue kAliqIS1[] = {N('S'), S("IS1"), N(255)};
constexpr SeedValue kAliqNS1[] = {N('S'), S("NS1"), N(255)};
constexpr SeedRow kAliquotasRows[] = {{kAliqF1}, {kAliqI1}, {kAliqN1},
                                      {kAliqFS1}, {kAliqIS1}, {kAliqNS1}};

// A single space is needed because the Memo CHECK requires length >= 1, so an empty string would
// make the seed insert, and with it the schema, fail.
constexpr SeedValue kClicheBlank[] = {S(" ")};
constexpr SeedRow kClichesRows[] = {{kClicheBlank}};

// Tipo "01", Descricao "Dinheiro", TEF 0; the Dinheiro MeiosPgto row.
constexpr SeedValue kDinheiro[] = {S("01"), S("Dinheiro"), N(0)};
constexpr SeedRow kMeiosPgtoRows[] = {{kDinheiro}};

// The value " R" is two characters, the most Fixed("Simbolo", 2) allows.
constexpr SeedValue kReal[] = {S(" R")};
constexpr SeedRow kMoedaRows[] = {{kReal}};

constexpr SeedValue kSangria[] = {S("29"), S("Sangria")};
constexpr SeedValue kSuprimento[] = {S("30"), S("Suprimento")};
constexpr SeedRow kOperacoesNFRows[] = {{kSangria}, {kSuprimento}};

// Sequencial 1, Loja 1: the single SeqLojaECF row.
constexpr SeedValue kLoja1[] = {N(1), N(1)};
constexpr SeedRow kSeqLojaRows[] = {{kLoja1}};

// SQLite's length() counts characters, not bytes, for text. The accented "Relatório Geral"
// therefore counts 15 against Nome's limit of 30.
constexpr SeedValue kRelatorioGeral[] = {S("01"), S("Relatório Geral")};
constexpr SeedRow kTiposRelRows[] = {{kRelatorioGeral}};

// ---- The tables, in creation order ---------------------------------------------------------

constexpr TableDef kTables[] = {
    {"VersoesSBPorLeitMF", false, kVersoesSBPorLeitMF, &kIdxSBPorMF, {}},
    {"TotalizacaoAliquotas", false, kTotalizacaoAliquotas, nullptr, {}},
    {"TiposRelGerenciais", false, kTiposRelGerenciais, &kIdxTiposRelGerenciais, kTiposRelRows},
    {"SeqLojaECF", false, kSeqLojaECF, &kIdxSeqLojaECF, kSeqLojaRows},
    {"RGPorReducao", false, kRGPorReducao, &kIdxRGPorReducao, {}},
    {"ResumoMensalRedZ", false, kResumoMensal, &kIdxResumoMensal, {}},
    {"ResumoGeralRedZ", false, kResumoGeral, &kIdxResumoGeral, {}},
    {"RelatoriosGerenciais", false, kRelatoriosGerenciais, &kIdxRelatoriosGerenciais, {}},
    {"ReinicioPorLeitMF", false, kReinicioPorLeitMF, &kIdxReinicioPorMF, {}},
    {"ReducoesPorLeitMF", false, kReducoesPorLeitMF, &kIdxRedZPorLeitMF, {}},
    {"PgtosPorDocumento", false, kPgtosPorDocumento, nullptr, {}},
    {"OperNFPorDocumento", false, kOperNFPorDocumento, &kIdxOperNFPorDocumento, {}},
    {"OperacoesNF", false, kOperacoesNF, &kIdxOperacoesNF, kOperacoesNFRows},
    {"MoedaCorrente", false, kMoedaCorrente, &kIdxMoedaCorrente, kMoedaRows},
    {"LeiturasMemoriaFiscal", false, kLeiturasMF, &kIdxLeiturasMF, {}},
    {"MeiosPgto", false, kMeiosPgto, &kIdxMeiosPgto, kMeiosPgtoRows},
    {"NSMFDsPorLeitMF", false, kNSMFDsPorLeitMF, &kIdxNSMFDPorMF, {}},
    {"LeiturasX_ReducoesZ", false, kLeiturasX, &kIdxLeiturasX, {}},
    {"ItensPorCupom", false, kItensPorCupom, &kIdxItensPorCupom, {}},
    {"ItensCadastrados", false, kItensCadastrados, &kIdxItensCadastrados, {}},
    {"ImpressaoMFDPorLeitMF", false, kImpressaoMFDPorLeitMF, &kIdxPrintMFDPorMF, {}},
    {"IdentidadeECF", false, kIdentidadeECF, nullptr, {}},
    {"InicializacaoIntervencao", false, kInicializacaoIntervencao, nullptr, {}},
    {"Estornos", false, kEstornos, &kIdxEstornos, {}},
    {"Documentos", false, kDocumentos, &kIdxDocumentos, {}},
    {"DebitoCredito", false, kDebitoCredito, &kIdxDebitoCredito, {}},
    {"CuponsFiscais", false, kCuponsFiscais, &kIdxCuponsFiscais, {}},
    {"ContribuintesPorLeitMF", false, kContribuintesPorLeitMF, &kIdxContrPorMF, {}},
    {"Contribuintes", false, kContribuintes, &kIdxContribuintes, {}},
    {"ComprovantesNF", false, kComprovantesNF, &kIdxComprovantesNF, {}},
    {"AppTableA", true, kAppTableA, nullptr, {}},
    {"Cliches", false, kCliches, &kIdxCliches, kClichesRows},
    {"CF_BP_CanceladosAPosteriori", false, kCfBpCancelados, &kIdxCfBpCancelados, {}},
    {"CNFCanceladosAPosteriori", false, kCnfCancelados, &kIdxComprovantesCancelados, {}},
    {"BilhetesPassagem", false, kBilhetesPassagem, &kIdxBilhetes, {}},
    {"AppTableB", true, kAppTableB, nullptr, {}},
    {"Aliquotas", false, kAliquotas, &kIdxAliquotas, kAliquotasRows},
    {"AliqPorReducao", false, kAliqPorReducao, &kIdxAliqPorReducao, {}},
};
// Each kTables entry is {name, hidden, columns, index, seed rows}, listed in creation order. The
// assertion keeps the count at the 38 tables the document header promises. Adding or removing a
// table must change both the list and this number.
static_assert(std::size(kTables) == 38);

// Names are wrapped in double quotes without escaping. None of the constant names in this file
// contains a quote character.
std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

// Only a primary index counts. For example, Documentos' contCOO is found through kCooHora, while
// the columns of non-unique indexes such as IndiceEstornos stay nullable.
bool InPrimaryIndex(const TableDef& t, const char* column) {
  if (t.index == nullptr || !t.index->primary) return false;
  for (const char* c : t.index->columns) {
    if (std::string_view(c) == column) return true;
  }
  return false;
}

// Example: Text("NumSerieECF", 30) in Documentos yields "NumSerieECF" TEXT
// CHECK(length("NumSerieECF") BETWEEN 1 AND 30), while contCOO yields "contCOO" INTEGER NOT NULL.
// SQLite lets a CHECK pass when it evaluates to NULL, so these checks reject empty strings but not
// NULLs. Date columns are TEXT but get no CHECK, because only Text and Memo types are tested.
std::string ColumnSql(const TableDef& t, const ColumnDef& c) {
  std::string sql = Quoted(c.name) + " " + DeclaredType(c.type);
  // AUTOINCREMENT is accepted only on an INTEGER PRIMARY KEY, which DeclaredType(Long) provides.
  // Returning here skips the NOT NULL and CHECK clauses for the id.
  if (c.attributes & kAutoIncrField) return sql + " PRIMARY KEY AUTOINCREMENT";
  if (InPrimaryIndex(t, c.name)) sql += " NOT NULL";
  if (c.type == T::Text || c.type == T::Memo) {
    sql += " CHECK(length(" + Quoted(c.name) + ")";
    sql += c.type == T::Text ? " BETWEEN 1 AND " + std::to_string(c.size) + ")" : " >= 1)";
  }
  return sql;
}

}  // namespace

// The span views the static kTables array, so it stays valid for the whole program.
std::span<const TableDef> Schema() { return kTables; }

// Case-sensitive, exact match over the 38 entries; nullptr for an unknown name.
const TableDef* FindTable(std::string_view name) {
  for (const TableDef& t : kTables) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

// Boolean, Byte, Integer, Long and Currency all fall to INTEGER. Date is stored as TEXT, the form
// DateText produces.
const char* DeclaredType(ColumnType type) {
  switch (type) {
    case T::Single: return "REAL";
    case T::Date:
    case T::Text:
    case T::Memo: return "TEXT";
    case T::LongBinary: return "BLOB";
    default: return "INTEGER";
  }
}

// The hidden marker follows the quoted name, so it becomes part of the CREATE text kept in
// sqlite_schema.sql. That is where ListVisibleTables looks for it.
std::string CreateTableSql(const TableDef& t) {
  std::string sql = "CREATE TABLE " + Quoted(t.name);
  if (t.hidden) sql += std::string(" ") + kHiddenMarker;
  sql += " (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i != 0) sql += ", ";
    sql += ColumnSql(t, t.columns[i]);
  }
  return sql + ")";
}

// Returns an empty string for a table with no index; the caller must skip running it. Example:
// Cliches gives CREATE UNIQUE INDEX "IndiceCliches" ON "Cliches" ("IDCodCliche" ASC).
std::string CreateIndexSql(const TableDef& t) {
  if (t.index == nullptr) return {};
  std::string sql = t.index->primary ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += Quoted(t.index->name) + " ON " + Quoted(t.name) + " (";
  for (size_t i = 0; i < t.index->columns.size(); ++i) {
    if (i != 0) sql += ", ";
    sql += Quoted(t.index->columns[i]) + " ASC";
  }
  return sql + ")";
}

// Parameters are numbered in column order with AutoId columns skipped. A seed row's values must
// follow the same order, so Aliquotas gives INSERT INTO "Aliquotas" ("Tipo", "Aliquota", "Indice")
// VALUES (?1, ?2, ?3).
std::string InsertSeedSql(const TableDef& t) {
  std::string names;
  std::string params;
  int n = 0;
  for (const ColumnDef& c : t.columns) {
    if (c.attributes & kAutoIncrField) continue;
    // The comma operator appends the separator to both lists in one statement, only from the
    // second column on.
    if (n != 0) names += ", ", params += ", ";
    names += Quoted(c.name);
    params += "?" + std::to_string(++n);
  }
  return "INSERT INTO " + Quoted(t.name) + " (" + names + ") VALUES (" + params + ")";
}

// The ESCAPE clause makes '_' literal, so only names that really start with "sqlite_" are
// excluded. Among them is sqlite_sequence, which AUTOINCREMENT creates. instr(sql, ?1) = 0 drops
// tables whose CREATE text contains kHiddenMarker. With the full schema in place this yields the
// 36 non-hidden tables, sorted by name.
std::vector<std::string> ListVisibleTables(const Database& db) {
  Statement st(db,
               "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
               "ESCAPE '\\' AND instr(sql, ?1) = 0 ORDER BY name");
  st.BindText(1, kHiddenMarker);
  std::vector<std::string> names;
  while (st.Step()) names.push_back(st.Text(0));
  return names;
}

// Each of the year, month, day, hour, minute and second fields is written as two digits into a
// fixed 19-character template.
std::string DateText(uint32_t mfdTime) {
  // Written digit by digit: every logged command stores two of these, and printf's parsing of
  // the format was a visible share of the logging time.
  const CivilTime c = CivilFromMfdTime(mfdTime);  // years 1970..2106: always four digits
  char buf[19] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0',
                  ' ', '0', '0', ':', '0', '0', ':', '0', '0'};
  // Only the tens and units of v are written: v / 10 % 10 keeps one digit even when v is 100 or
  // more. Each field passed in must therefore fit in 0..99, which is why the year is split in two.
  const auto two = [&buf](size_t at, int v) {
    buf[at] = static_cast<char>('0' + v / 10 % 10);
    buf[at + 1] = static_cast<char>('0' + v % 10);
  };
  // Year 1970 gives two(0, 19) and two(2, 70), written as "1970".
  two(0, c.year / 100);
  two(2, c.year % 100);
  two(5, c.month);
  two(8, c.day);
  two(11, c.hour);
  two(14, c.minute);
  two(17, c.second);
  // The 19 bytes are copied with no terminator; the result is always exactly 19 characters.
  return std::string(buf, sizeof buf);
}

}  // namespace tv::db
