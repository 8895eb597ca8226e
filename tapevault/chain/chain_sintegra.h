// The Sintegra file of one establishment for one month, from the chain's PostgreSQL database.
//
// Each printer of the establishment (every printer whose documents of the month name its CNPJ and
// IE) has its month read back into a private SQLite database of the fiscal schema, rows in the
// order its jobs wrote them, and the one Sintegra writer of the library runs over it: for an
// establishment with one printer the file is the very file that printer's own database gives.
// With several printers the files are put together: registers 10 and 11 once, every printer's
// 60M/60A/60D/60I/60R series in turn (printers in serial-number order), one 75 per product
// over all of them, and 90 counting the whole file.
#pragma once

#include <string>
#include <vector>

#include "chain/pg.h"
#include "sintegra/sintegra_settings.h"

namespace tv::chain {

struct Establishment {
  std::string cnpj;  // digits only
  std::string ie;    // without ./ -,
};
// "CNPJ/IE": the CNPJ may be written with its dots, slash and dash ("12.345.678/0001-90/1234").
bool ParseEstablishment(const std::string& text, Establishment* out);

struct ChainEcf {
  int id = 0;
  std::string serial;
};
// The printers whose documents of the month belong to the establishment, by serial number.
std::vector<ChainEcf> EcfsOfEstablishment(Connection& pg, const Establishment& e, int year, int month);

// Writes a new SQLite fiscal database at path with the rows of one printer's month that the
// Sintegra report reads.
void ExtractMonth(Connection& pg, int ecf, int year, int month, const std::string& path);

// Puts together the Sintegra files of the printers of one establishment (each as written, lines
// of 126 characters and CR LF), in order. One file is answered unchanged.
std::string AssembleEstablishment(const std::vector<std::string>& files);

struct ChainSintegraResult {
  bool written = false;
  std::string error;  // why not, for people (empty when a report message said it)
  std::vector<ChainEcf> ecfs;
};
// Writes settings.outFile for the establishment's month (settings.year, settings.month); the
// company texts, the options and the output path come from settings, settings.mdbFile is unused.
// The file appears only when complete.
ChainSintegraResult SintegraFromChain(const std::string& url, const Establishment& e, SintegraSettings settings);

}  // namespace tv::chain
