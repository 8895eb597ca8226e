// The logger's operations for the first half of a fiscal coupon or passenger ticket: its opening,
// its items, item cancellations and later item surcharges or discounts, and the additional coupon.
//
// Yes/No columns are always set (No unless stated): readers select on them, and a Null would be
// neither. Child rows carry the start time of their document exactly as its Documentos row stores it, since
// the readers join on it; updates find their document again by COO, newest start time first (after
// a memory reset two documents may share a COO).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/civil_time.h"
#include "common/codepage.h"
#include "database/db_logger.h"
#include "database/db_messages.h"
#include "emulator/commands/coupon.h"
#include "emulator/ecf_state.h"
#include "emulator/money96.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

// The command's bytes raw[0..Last], those at or beyond its length read as zero: the optional
// fields a shorter command leaves out are absent, whatever the record held before.
template <size_t Last>
std::array<uint8_t, Last + 1> ParametersUpTo(const MfdCommand& command) {
  std::array<uint8_t, Last + 1> p{};
  const size_t n = std::min<size_t>({command.length, p.size(), command.raw.size()});
  std::copy_n(command.raw.begin(), n, p.begin());
  return p;
}

std::string_view TrimRight(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The number of a digit field, read as far as its digits go ("0012" → 12, "3x" → 3).
int DigitsValue(std::span<const uint8_t> field) {
  int value = 0;
  for (uint8_t b : field) {
    if (b < '0' || b > '9') break;
    value = value * 10 + (b - '0');
  }
  return value;
}

// Two decimal digits, or none when either is not a digit.
std::optional<int> TwoDigits(const uint8_t* p) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return std::nullopt;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

// The boarding time of a ticket, DDMMAAhhmmss (year 2000 + AA); none when it is not a time of the
// calendar (a column that cannot be read is left Null, not guessed).
std::optional<uint32_t> BoardingTime(const uint8_t* p) {
  int v[6];
  for (int i = 0; i < 6; ++i) {
    const std::optional<int> d = TwoDigits(p + 2 * i);
    if (!d) return std::nullopt;
    v[i] = *d;
  }
  CivilTime t;
  t.day = v[0];
  t.month = v[1];
  t.year = 2000 + v[2];
  t.hour = v[3];
  t.minute = v[4];
  t.second = v[5];
  if (!IsValidDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  return MfdTimeFromCivil(t);
}

// The ticket's modality by its code character (coupon::kTicketModality); an absent or unknown one is the
// intermunicipal road ticket.
std::string_view ModalityText(uint8_t code) {
  if (code >= '1' && code <= '8') return db::text::kTicketModality[code - '0'];
  return db::text::kTicketModality[0];
}

}  // namespace

// ---- Opening a coupon or a ticket ----------------------------------------------------------------

bool CDBLogger::LogCouponOpen(const MfdCommand& command, const CEcfState& state) {
  if (!WriteDocumentRow(command, state, command.opcode())) return false;
  return Guard(__LINE__, [&] {
    const auto p = ParametersUpTo<coupon::kOpenMaxLength - 1>(command);
    const std::span<const uint8_t> params(p);
    Row row;
    row.Int("contCOO", state.Get(ecf::kCoo))
        .Date("HoraInicio", command.startTime)
        .Int("contCCF", state.Get(ecf::kCcf));
    ConsumerColumns(row, params, coupon::kConsumerId, "CNPJ_CPFConsumidor")
        .Bool("Cancelado", false)
        .Bool("CupomAdicional", false)
        .Bool("DescontoISSDesabilitado", state.Get(ecf::kIssDiscountForbidden) != 0);
    InsertRow("CuponsFiscais", row);
    return true;
  });
}

bool CDBLogger::LogTicketOpen(const MfdCommand& command, const CEcfState& state) {
  if (!WriteDocumentRow(command, state, command.opcode())) return false;
  return Guard(__LINE__, [&] {
    const auto p = ParametersUpTo<coupon::kTicketLastByte>(command);
    const std::span<const uint8_t> params(p);
    const auto field = [&](size_t from, size_t width) {
      return FixedText(params.subspan(from, width), width);
    };
    // Origin and destination are followed by their UF: the destination's own when it names
    // another state, the user's otherwise.
    const std::string_view userUf = FixedText(state.Text(ecf::kUserUf));
    const std::string_view destinationUf = field(coupon::kTicketUf, 2);
    const std::string_view toUf =
        !destinationUf.empty() && destinationUf != userUf ? destinationUf : userUf;
    const std::string origin = std::string(TrimRight(field(coupon::kTicketOrigin, 40))) + "/" + std::string(userUf);
    const std::string destination = std::string(TrimRight(field(coupon::kTicketDestination, 40))) + "/" + std::string(toUf);

    // The columns the ticket always has are still left Null when the printer sent them empty:
    // an empty text is no value, and refusing the row would lose the whole ticket.
    Row row;
    row.Int("contCOO", state.Get(ecf::kCoo))
        .Date("HoraInicio", command.startTime)
        .Int("contCBP", state.Get(ecf::kCcf));
    ConsumerColumns(row, params, coupon::kTicketPassenger, "RG_Passageiro")
        .Text("Modalidade_Categoria", Utf8ToCp1252(ModalityText(p[coupon::kTicketModality])))
        .Text("Percurso", OemToAnsi(field(coupon::kTicketRoute, 40)))
        .Text("Origem", OemToAnsi(origin))
        .Text("Destino", OemToAnsi(destination))
        .Text("Agente", OemToAnsi(field(coupon::kTicketAgency, 40)));
    if (const std::optional<uint32_t> boarding = BoardingTime(p.data() + coupon::kTicketBoarding)) {
      row.Date("Embarque", *boarding);
    }
    row.Text("Poltrona", OemToAnsi(field(coupon::kTicketSeat, 2)))
        .Text("Plataforma", OemToAnsi(field(coupon::kTicketPlatform, 3)))
        .Bool("Cancelado", false)
        .Bool("CupomAdicional", false);
    InsertRow("BilhetesPassagem", row);
    return true;
  });
}

// ---- Items ---------------------------------------------------------------------------------------

namespace {

// The Aliquotas key of an item's tax cell: the special cells by name, a rate cell by its
// programmed rate and kind. None for a cell beyond them.
std::optional<std::pair<char, std::string>> TaxSituation(const CEcfState& state, uint8_t cell) {
  static constexpr std::pair<char, const char*> kSpecial[] = {
      {'T', "F1"}, {'T', "I1"}, {'T', "N1"}, {'S', "FS1"}, {'S', "IS1"}, {'S', "NS1"}};
  if (cell < ecf::kMaxRates) {
    const char type = state.Get(ecf::kRateIsIss, cell) == 1 ? 'S' : 'T';
    return std::pair{type, CDBLogger::RateText(state.Get(ecf::kRateValue, cell))};
  }
  const size_t special = cell - ecf::kMaxRates;
  if (special < std::size(kSpecial)) {
    return std::pair{kSpecial[special].first, std::string(kSpecial[special].second)};
  }
  return std::nullopt;
}

}  // namespace

bool CDBLogger::LogItem(const MfdCommand& command, const CEcfState& state) {
  return Guard(__LINE__, [&] {
    // The item record: code and description, each zero-terminated within its field; the tax
    // cell; the amounts.
    const std::span<const uint8_t> raw(command.raw);
    constexpr size_t kCodeField = coupon::kItemText - coupon::kItemCode;        // 49
    constexpr size_t kTextField = coupon::kItemTaxCell - coupon::kItemText;     // 201
    const std::string_view code = TrimRight(FixedText(raw.subspan(coupon::kItemCode, kCodeField), kCodeField));
    std::string description(TrimRight(FixedText(raw.subspan(coupon::kItemText, kTextField), kTextField)));
    // These three characters are blanked before the description is stored, which shapes the
    // catalogue; the values themselves are always bound.
    std::replace_if(description.begin(), description.end(),
                    [](char c) { return c == '&' || c == '\'' || c == '|'; }, ' ');
    const std::string_view unit = FixedText(raw.subspan(coupon::kItemUnit, 2), 2);
    const int64_t itemId = CatalogueItem(code, OemToAnsi(description), unit);

    const uint32_t coo = state.Get(ecf::kCoo);
    const Money96 price = Money96::FromBytes(raw.data() + coupon::kItemUnitPrice);
    const Money96 quantity = Money96::FromBytes(raw.data() + coupon::kItemQuantity);
    const Money96 surcharge = Money96::FromBytes(raw.data() + coupon::kItemSurcharge);
    const Money96 discount = Money96::FromBytes(raw.data() + coupon::kItemDiscount);
    Row row;
    row.Int("contCOOCupom", coo)
        .DateText("HoraInicioCupom", ParentStartTime(coo))
        .Int("Ordem", state.Get(ecf::kItemCount))
        .Int("CodigoItem", itemId)
        .Single("Quantidade", static_cast<float>(static_cast<double>(quantity.Low64()) / 10000.0))
        .Money("ValorUnitario", price);
    if (!surcharge.IsZero()) row.Money("ValorAcrescimo", surcharge);
    if (!discount.IsZero()) row.Money("ValorDesconto", discount);
    if (const auto situation = TaxSituation(state, raw[coupon::kItemTaxCell])) {
      if (const auto rate = FindRate(situation->first, situation->second)) {
        row.Int("SituacaoTributaria", *rate);
      }
    }
    row.Money("ValorTotal", HandedOver().itemNet).Bool("Cancelado", false);
    InsertRow("ItensPorCupom", row);
    return true;
  });
}

bool CDBLogger::LogItemCancel(const MfdCommand& command, const CEcfState& state) {
  return Guard(__LINE__, [&] {
    const int64_t keys[] = {state.Get(ecf::kCoo),
                            DigitsValue(std::span<const uint8_t>(command.raw).subspan(coupon::kCancelledItem, coupon::kCancelledItemDigits))};
    Row set;
    set.Bool("Cancelado", true);
    UpdateNewest("ItensPorCupom", "\"contCOOCupom\" = ?1 AND \"Ordem\" = ?2", keys,
                 "HoraInicioCupom", set);
    return true;
  });
}

bool CDBLogger::LogItemAdjust(const MfdCommand& /*command*/, const CEcfState& state) {
  return Guard(__LINE__, [&] {
    const HandOver& held = HandedOver();
    const int64_t keys[] = {state.Get(ecf::kCoo), held.itemAdjustNumber};
    Row set;
    set.Int("AcresDescPosterior", held.itemAdjustKind).Money("ValorPosterior", held.itemAdjustAmount);
    UpdateNewest("ItensPorCupom", "\"contCOOCupom\" = ?1 AND \"Ordem\" = ?2", keys,
                 "HoraInicioCupom", set);
    return true;
  });
}

bool CDBLogger::LogAdditionalCoupon(const MfdCommand& /*command*/, const CEcfState& state) {
  return Guard(__LINE__, [&] {
    const char* table = state.Get(ecf::kVariant) == 'B' ? "BilhetesPassagem" : "CuponsFiscais";
    const int64_t keys[] = {state.Get(ecf::kLastCouponCoo)};
    Row set;
    set.Bool("CupomAdicional", true);
    UpdateNewest(table, "\"contCOO\" = ?1", keys, "HoraInicio", set);
    return true;
  });
}

// ---- The item catalogue --------------------------------------------------------------------------

std::string CDBLogger::CatalogueKey(std::string_view codeUtf8, std::string_view descriptionUtf8) {
  // A code is cut at its first zero byte, so a zero cannot be part of it.
  std::string key;
  key.reserve(codeUtf8.size() + 1 + descriptionUtf8.size());
  key.append(codeUtf8).push_back('\0');
  key.append(descriptionUtf8);
  return key;
}

void CDBLogger::LoadCatalogue() {
  catalogue_.clear();
  catalogueAddedInUnit_.clear();
  // Lowest identity first: of rows with the same values, the first one added is the one used.
  db::Statement st(database_,
                   "SELECT \"IDCodigoItem\", \"Codigo\", \"Descricao\" FROM \"ItensCadastrados\" "
                   "ORDER BY \"IDCodigoItem\"");
  while (st.Step()) {
    const std::string code = st.IsNull(1) ? std::string() : st.Text(1);
    const std::string description = st.IsNull(2) ? std::string() : st.Text(2);
    catalogue_.emplace(CatalogueKey(code, description), st.Int(0));
  }
  catalogueLoaded_ = true;
}

int64_t CDBLogger::CatalogueItem(std::string_view code, std::string_view description,
                                 std::string_view unit) {
  if (!catalogueLoaded_) LoadCatalogue();
  const std::string codeUtf8 = Cp1252ToUtf8(code);
  const std::string descriptionUtf8 = Cp1252ToUtf8(description);
  std::string key = CatalogueKey(codeUtf8, descriptionUtf8);
  if (const auto it = catalogue_.find(key); it != catalogue_.end()) return it->second;

  Row row;
  row.Text("Codigo", code).Text("Descricao", description).Text("UnidMedida", unit);
  const int64_t id = InsertRow("ItensCadastrados", row);
  catalogueAddedInUnit_.push_back(key);
  catalogue_.emplace(std::move(key), id);
  return id;
}

void CDBLogger::EndCatalogueUnit(bool kept) {
  if (!kept) {
    for (const std::string& key : catalogueAddedInUnit_) catalogue_.erase(key);
  }
  catalogueAddedInUnit_.clear();
}

void CDBLogger::ForgetCatalogue() {
  catalogueLoaded_ = false;
  catalogue_.clear();
  catalogueAddedInUnit_.clear();
}

}  // namespace tv
