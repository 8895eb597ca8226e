// tapevault publish: a fiscal database's rows into the chain's PostgreSQL database.
#include <cstdio>
#include <string>
#include <vector>

#include "chain/chain_schema.h"
#include "chain/chain_sintegra.h"
#include "chain/publish.h"
#include "tools/tapevault/chain_cli.h"
#include "tools/tapevault/commands.h"

namespace {

const char kUsage[] =
    "usage: tapevault publish FILE.mdb... URL [--store LABEL] [--without-source] [--quiet]\n"
    "       tapevault publish --init URL\n\n"
    "Copies every row of the fiscal databases FILE.mdb (written by gera-mdb) into the PostgreSQL\n"
    "database at URL (postgresql://user@host/database, or postgresql:///database?host=/socket/dir),\n"
    "each file in one transaction, every row tagged with its printer (the serial number of\n"
    "IdentidadeECF). A printer's file repeats its whole history: what is already there is counted,\n"
    "not copied twice, so the same file or a later, overlapping one may be published any number of\n"
    "times. --store records a label of the printer's store (kept until another is given).\n"
    "The source .mfd file that each database holds (the printer's whole memory, often tens of MB)\n"
    "is published too, once per distinct file; --without-source leaves it out.\n"
    "A table of what each file added and what was already there goes to stdout (not with --quiet).\n"
    "--init creates the schema in an empty database, or migrates an older one to this version;\n"
    "publishing needs it done once.\n"
    "Exit status:\n"
    "  0  every file was published (or the schema is up to date)\n"
    "  1  a file could not be read or published (nothing of it was kept), or the server refused\n"
    "  2  usage error\n";

int Run(int argc, char** argv) {
  std::vector<std::string> args;
  std::string store;
  bool init = false, quiet = false, withSource = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--init") {
      init = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--without-source") {
      withSource = false;
    } else if (a == "--store" && i + 1 < argc) {
      store = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      args.push_back(a);
    } else {
      std::fprintf(stderr, "tapevault publish: unexpected argument '%s'\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (init) {
    if (args.size() != 1) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    try {
      tv::chain::Connection pg = tv::chain::Connection::Open(args[0]);
      const int before = tv::chain::Migrate(pg);
      const int now = tv::chain::kSchemaVersion;
      if (before == now) {
        std::printf("schema version %d: up to date\n", now);
      } else if (before == 0) {
        std::printf("schema version %d created\n", now);
      } else {
        std::printf("schema migrated from version %d to %d\n", before, now);
      }
      return 0;
    } catch (const tv::chain::PgError& e) {
      std::fprintf(stderr, "tapevault publish: %s\n", e.what());
      return 1;
    }
  }
  if (args.size() < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string url = args.back();
  args.pop_back();
  int status = 0;
  for (const std::string& mdb : args) {
    if (tvcli::PublishDatabase(url, mdb, {store, withSource}, quiet) != 0) status = 1;
  }
  return status;
}

const tvcli::Registrar kRegistrar("publish", "publish fiscal databases into a chain's PostgreSQL database",
                                  &Run, 45);

}  // namespace

namespace tvcli {

int PublishDatabase(const std::string& url, const std::string& mdb, const tv::chain::PublishOptions& options,
                    bool quiet) {
  try {
    tv::chain::Connection pg = tv::chain::Connection::Open(url);
    const tv::chain::PublishReport report = tv::chain::Publish(pg, mdb, options);
    if (!quiet) std::fputs(tv::chain::FormatReport(report, mdb).c_str(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "tapevault publish: %s: %s\n", mdb.c_str(), e.what());
    return 1;
  }
}

int SintegraFromChain(const std::string& url, const std::string& establishment, const tv::SintegraSettings& settings) {
  tv::chain::Establishment e;
  if (!tv::chain::ParseEstablishment(establishment, &e)) {
    std::fprintf(stderr, "tapevault sintegra: --establishment wants CNPJ/IE (14 digits, a slash, the IE), not '%s'\n",
                 establishment.c_str());
    return 2;
  }
  const tv::chain::ChainSintegraResult r = tv::chain::SintegraFromChain(url, e, settings);
  if (!r.written) {
    if (!r.error.empty()) std::fprintf(stderr, "tapevault sintegra: %s\n", r.error.c_str());
    std::fprintf(stderr, "tapevault sintegra: no report was written\n");
    return 1;
  }
  return 0;
}

}  // namespace tvcli
