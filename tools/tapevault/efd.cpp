// tapevault efd: the ECF records of the EFD ICMS/IPI block C (C400 family) of one month, from one
// or several fiscal databases of an establishment; tapevault efd check: the guide's rules on any
// EFD file.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "efd/efd_check.h"
#include "efd/efd_writer.h"
#include "efd/tax_map.h"
#include "tools/tapevault/cli_support.h"
#include "tools/tapevault/commands.h"

namespace {

const char kUsage[] =
    "usage: tapevault efd DB [DB2 ...] OUT.txt --month MM/AAAA --profile A|B|C --company-file FILE\n"
    "                     [--tax-map FILE] [--fragment] [--quiet]\n"
    "       tapevault efd --tax-map -          print the default tax map\n"
    "       tapevault efd check FILE.txt       check an EFD file\n\n"
    "Writes the ECF records of block C of the EFD ICMS/IPI (C400, C405, C420, C490; C425 in profile B;\n"
    "C460, C470 in profile A) for one month of the fiscal databases DB (one printer each). By default\n"
    "the file is a block import file (0000, C001 ... C990): imported into an open EFD it replaces the\n"
    "whole block C there, notes (C100) included, and the items it cites (profiles A and B) must be in\n"
    "that EFD's block 0. --fragment writes the block C records alone, for another program to merge.\n"
    "The company file holds key=value lines: nome, cod_mun (IBGE code of the city), and optionally\n"
    "cnpj, cpf, ie, im, uf (default: the printer's user), suframa, ind_ativ (default 1), cod_fin\n"
    "(default 0), cod_ver (default: the layout of the month). The tax map gives the CST and CFOP of\n"
    "each totalizer. The file is written in ISO 8859-1 with CR LF line ends, checked with the rules\n"
    "of 'efd check', and takes the name OUT.txt only when it is complete and passes them.\n"
    "Exit status:\n"
    "  0  the file was written (efd check: the file passes)\n"
    "  1  nothing was written: see the messages (efd check: the file breaks a rule)\n"
    "  2  usage error, or a file that cannot be read\n";

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool ReadCompany(const std::string& path, std::map<std::string, std::string>* fields) {
  return tvcli::ReadKeyValueFile("efd", path, [&](const std::string& key, const std::string* value) {
    if (value == nullptr || !tv::efd::IsCompanyKey(key)) {
      return std::string("expected one of the keys nome, cnpj, cpf, ie, im, uf, cod_mun, suframa, "
                         "ind_ativ, cod_fin, cod_ver");
    }
    (*fields)[key] = *value;
    return std::string();
  });
}

bool ReadTaxMap(const std::string& path, tv::efd::TaxMap* map) {
  return tvcli::ReadKeyValueFile("efd", path, [&](const std::string& key, const std::string* value) {
    return map->Set(key, value != nullptr ? *value : std::string());
  });
}

void PrintReport(const tv::efd::CheckReport& report) {
  for (const std::string& w : report.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  for (const std::string& e : report.errors) std::fprintf(stderr, "%s\n", e.c_str());
}

int Check(int argc, char** argv) {
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string text;
  if (!ReadText(argv[2], &text)) {
    std::fprintf(stderr, "tapevault efd check: cannot read %s\n", argv[2]);
    return 2;
  }
  const tv::efd::CheckReport report = tv::efd::CheckEfd(text);
  PrintReport(report);
  if (!report.errors.empty()) {
    std::printf("%s: %zu problems in %d lines\n", argv[2], report.errors.size(), report.lines);
    return 1;
  }
  std::printf("%s: %d lines, no problems\n", argv[2], report.lines);
  return 0;
}

int Run(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "check") return Check(argc, argv);
  tv::efd::EfdRequest request;
  std::vector<std::string> paths;
  std::string month, profile, companyFile, taxMapFile;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--month" && i + 1 < argc) {
      month = argv[++i];
    } else if (a == "--profile" && i + 1 < argc) {
      profile = argv[++i];
    } else if (a == "--company-file" && i + 1 < argc) {
      companyFile = argv[++i];
    } else if (a == "--tax-map" && i + 1 < argc) {
      taxMapFile = argv[++i];
    } else if (a == "--fragment") {
      request.fragment = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (!a.empty() && a[0] != '-') {
      paths.push_back(a);
    } else {
      std::fprintf(stderr, "tapevault efd: unexpected argument '%s'\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (taxMapFile == "-" && paths.empty() && month.empty()) {
    std::fputs(tv::efd::TaxMap::DefaultsText().c_str(), stdout);
    return 0;
  }
  if (paths.size() < 2 || month.empty() || profile.empty() || companyFile.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!tvcli::ParseMonth(month, &request.month, &request.year)) {
    std::fprintf(stderr, "tapevault efd: --month wants MM/AAAA, not '%s'\n", month.c_str());
    return 2;
  }
  if (profile != "A" && profile != "B" && profile != "C") {
    std::fprintf(stderr, "tapevault efd: --profile wants A, B or C, not '%s'\n", profile.c_str());
    return 2;
  }
  request.profile = profile[0];
  if (!ReadCompany(companyFile, &request.company)) return 2;
  if (!taxMapFile.empty() && !ReadTaxMap(taxMapFile, &request.taxMap)) return 2;
  const std::string out = paths.back();
  paths.pop_back();
  for (const std::string& db : paths) {
    std::ifstream probe(db, std::ios::binary);
    if (!probe) {
      std::fprintf(stderr, "tapevault efd: cannot read %s\n", db.c_str());
      return 2;
    }
    if (tv::SameFile(db, out)) {
      std::fprintf(stderr, "tapevault efd: the output %s is the database %s\n", out.c_str(), db.c_str());
      return 2;
    }
  }
  if (tv::CheckOutput(out, {}) == tv::OutputProblem::kNotAFile) {
    std::fprintf(stderr, "tapevault efd: the output %s is no regular file\n", out.c_str());
    return 2;
  }
  request.databases = paths;

  const tv::efd::EfdResult result = tv::efd::BuildEfd(request);
  for (const std::string& n : result.notices) std::fprintf(stderr, "%s\n", n.c_str());
  if (!result.errors.empty()) {
    for (const std::string& e : result.errors) std::fprintf(stderr, "tapevault efd: %s\n", e.c_str());
    std::fprintf(stderr, "tapevault efd: nothing was written\n");
    return 1;
  }
  const tv::efd::CheckReport report = tv::efd::CheckEfd(result.text);
  if (!report.errors.empty()) {
    PrintReport(report);
    std::fprintf(stderr, "tapevault efd: the records break the rules above; nothing was written\n");
    return 1;
  }
  for (const std::string& w : report.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());

  tv::StagedFile staged;
  int err = staged.Begin(out);
  if (err == 0) {
    FILE* f = std::fopen(staged.path().c_str(), "wb");
    if (f == nullptr) {
      err = errno;
    } else {
      const bool ok = std::fwrite(result.text.data(), 1, result.text.size(), f) == result.text.size();
      if (std::fclose(f) != 0 || !ok) err = errno != 0 ? errno : EIO;
    }
  }
  if (err == 0) err = staged.Publish();
  if (err != 0) {
    std::fprintf(stderr, "tapevault efd: cannot write %s: %s\n", out.c_str(), std::strerror(err));
    return 1;
  }
  if (!quiet) {
    std::printf("%s: profile %c, %d Reduction Z, %d lines, checked\n", out.c_str(), request.profile,
                result.reductions, report.lines);
  }
  return 0;
}

const tvcli::Registrar kRegistrar("efd", "write the ECF records of the EFD ICMS/IPI (block C) of one month",
                                  &Run, 45);

}  // namespace
