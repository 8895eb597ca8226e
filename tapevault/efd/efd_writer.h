// The ECF records of the EFD ICMS/IPI block C (C400 family) for one month, from one or several
// fiscal databases of one establishment (one C400 per printer).
//
// Profile C: C400, C405 (each Reduction Z whose movement date is in the month), C420 (each partial
// totalizer the Z moved) and C490 (the Z's fiscal totalizers grouped by CST, CFOP and rate), all
// from the Z's own figures. Profile B adds C425 under each ICMS totalizer (the items of the Z's
// coupons per product); profile A adds C460/C470 (each coupon and its items) and draws C490 from
// the items. Item values are apportioned as the Sintegra item registers apportion them, so they
// add up to the Z's totalizers; a Z whose items do not add up (its first coupons missing from the
// database, or items without a rate) is reported and written without item records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "efd/tax_map.h"

namespace tv::efd {

struct EfdRequest {
  std::vector<std::string> databases;
  int year = 0;
  int month = 0;
  char profile = 'C';  // 'A', 'B' or 'C'
  // Company file keys: nome, cod_mun (IBGE), and optionally cnpj, cpf, ie, im, uf, suframa,
  // ind_ativ (default 1), cod_fin (default 0), cod_ver (default by the month).
  std::map<std::string, std::string> company;
  TaxMap taxMap = TaxMap::Defaults();
  bool fragment = false;  // block C records only, without 0000, C001 and C990
};

struct EfdResult {
  std::string text;                   // the file, ISO 8859-1, CR LF line ends
  std::vector<std::string> notices;   // what was written otherwise than asked, per Z
  std::vector<std::string> errors;    // what keeps the file from being written
  int reductions = 0;                 // C405 records
};

// The keys a company file may hold.
bool IsCompanyKey(const std::string& key);

EfdResult BuildEfd(const EfdRequest& request);

}  // namespace tv::efd
