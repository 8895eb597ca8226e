// Publishing one job's fiscal database (.mdb, SQLite) into the chain's PostgreSQL database.
//
// One transaction per file: every table is copied (COPY) into a staging table, then inserted into
// its real table with ON CONFLICT DO NOTHING on the row's key, in a fixed table order, the
// printer's identity columns remapped to the server's. A printer's file repeats its whole history
// every day: rows already there are counted, not doubled; rows of a later day are added. Two
// publications of one printer wait for each other (a transaction-level advisory lock on the
// printer); publications of different printers run side by side. A publication that fails or is
// killed leaves no row behind (empty monthly partitions it created may stay).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chain/pg.h"

namespace tv::chain {

struct PublishOptions {
  std::string store;  // the store's label for this printer; empty keeps the one recorded
  // Whether the source .mfd file stored in the database (AppTableB) is published too: the whole
  // memory of the printer, tens of MB, kept once per distinct file.
  bool withSource = true;
};

struct TableCount {
  std::string table;
  int64_t added = 0;
  int64_t present = 0;  // rows of the file that were already in the database
};

struct PublishReport {
  std::string serial;  // the printer's serial number
  int ecf = 0;         // tapevault.ecfs.id
  int64_t publication = 0;
  std::vector<TableCount> tables;  // the tables that had rows, in publishing order
  int64_t added() const;
  int64_t present() const;
};

// Publishes the fiscal database at mdbPath. Throws PgError (server, link, schema version) or
// std::runtime_error (the file cannot be read or is no fiscal database), with a message for people.
PublishReport Publish(Connection& pg, const std::string& mdbPath, const PublishOptions& options = {});

// The ceiling that publishing is measured against: the file's rows copied (COPY alone: no key, no
// conflict check, no remapping) into new plain tables of the same columns in `schema`, replacing
// those of an earlier call, in one transaction; the source file (AppTableB) only withSource.
// Answers the rows copied.
int64_t CopyCeiling(Connection& pg, const std::string& mdbPath, const std::string& schema, bool withSource = true);

// The report as the command lines print it.
std::string FormatReport(const PublishReport& report, const std::string& mdbPath);

}  // namespace tv::chain
