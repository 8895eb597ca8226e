// invoprint dados: the seven DANFE tables of an NF-e, as text, JSON or CSV.
#include <cstdio>
#include <cstring>
#include <string>

#include "text.h"
#include "tf_impressao.h"
#include "tools/invoprint/commands.h"

namespace {

const char kUsage[] =
    "usage: invoprint dados NFE.xml [--json | --csv]\n\n"
    "Loads the NF-e XML into the seven DANFE tables (memNotaFiscal, memEmitente,\n"
    "memDestinatario, memTransp, memItens, memFatura, memLote) and prints them:\n"
    "  (default)  one block per table, one 'field: value' line per non-empty field\n"
    "  --json     one object {\"memNotaFiscal\":[{field:value,...}],...,\"memLote\":[...]},\n"
    "             tables and fields in order, texts as UTF-8 strings, QtdePaginas a number\n"
    "  --csv      per table: its name, a header line, one line per record (RFC 4180)\n\n"
    "Problems are written to stderr; the exit status is 1 when a section of the loader\n"
    "failed (the tables are printed as far as they were filled), 2 for a usage error.\n";

enum class Format { kText, kJson, kCsv };

std::string JsonString(const std::string& cp1252) {
  const std::string utf8 = inv::Cp1252ToUtf8(cp1252);
  std::string out = "\"";
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string CsvField(const std::string& cp1252) {
  const std::string utf8 = inv::Cp1252ToUtf8(cp1252);
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string out = "\"";
  for (const char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void PrintJson(const inv::TF_Impressao& job) {
  std::string out = "{";
  for (int t = 0; t < inv::kTableCount; ++t) {
    const inv::MemoryTable& table = job.Table(static_cast<inv::TableId>(t));
    if (t > 0) out += ",\n";
    out += JsonString(inv::Tables()[t].name) + ":[";
    for (int r = 0; r < table.RecordCount(); ++r) {
      if (r > 0) out += ",";
      out += "{";
      for (int f = 0; f < table.FieldCount(); ++f) {
        if (f > 0) out += ",";
        out += JsonString(table.FieldName(f)) + ":";
        const std::string& v = table.Value(r, f);
        if (table.FieldIsInteger(f)) {
          out += v.empty() ? "null" : v;
        } else {
          out += JsonString(v);
        }
      }
      out += "}";
    }
    out += "]";
  }
  out += "}\n";
  std::fputs(out.c_str(), stdout);
}

void PrintCsv(const inv::TF_Impressao& job) {
  for (int t = 0; t < inv::kTableCount; ++t) {
    const inv::MemoryTable& table = job.Table(static_cast<inv::TableId>(t));
    std::string out = t > 0 ? "\n" : "";
    out += std::string(inv::Tables()[t].name) + "\n";
    for (int f = 0; f < table.FieldCount(); ++f) out += (f > 0 ? "," : "") + CsvField(table.FieldName(f));
    out += "\n";
    for (int r = 0; r < table.RecordCount(); ++r) {
      for (int f = 0; f < table.FieldCount(); ++f) out += (f > 0 ? "," : "") + CsvField(table.Value(r, f));
      out += "\n";
    }
    std::fputs(out.c_str(), stdout);
  }
}

void PrintText(const inv::TF_Impressao& job) {
  for (int t = 0; t < inv::kTableCount; ++t) {
    const inv::MemoryTable& table = job.Table(static_cast<inv::TableId>(t));
    std::printf("%s%s (alias %s): %d record(s)\n", t > 0 ? "\n" : "", inv::Tables()[t].name,
                inv::Tables()[t].alias, table.RecordCount());
    for (int r = 0; r < table.RecordCount(); ++r) {
      std::printf("  [%d]\n", r + 1);
      for (int f = 0; f < table.FieldCount(); ++f) {
        const std::string& v = table.Value(r, f);
        if (v.empty()) continue;
        std::printf("    %-16s %s\n", (table.FieldName(f) + ":").c_str(), inv::Cp1252ToUtf8(v).c_str());
      }
    }
  }
}

int Run(int argc, char** argv) {
  Format format = Format::kText;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--json") == 0) {
      format = Format::kJson;
    } else if (std::strcmp(argv[i], "--csv") == 0) {
      format = Format::kCsv;
    } else if (argv[i][0] == '-' || file != nullptr) {
      std::fprintf(stderr, "invoprint dados: unexpected argument '%s'\n\n%s", argv[i], kUsage);
      return 2;
    } else {
      file = argv[i];
    }
  }
  if (file == nullptr) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  invcli::PrintMessagesToStderr();
  inv::TF_Impressao job;
  job.XTPNFE.XMLDataFile = file;
  const bool ok = job.IniciaRetornaDadosDANFE();
  switch (format) {
    case Format::kJson: PrintJson(job); break;
    case Format::kCsv: PrintCsv(job); break;
    case Format::kText: PrintText(job); break;
  }
  return ok ? 0 : 1;
}

const invcli::Registrar kRegistrar("dados", "print the seven DANFE tables of an NF-e (text, JSON, CSV)", &Run, 10);

}  // namespace
