// Test support for the DANFE library: a scripted message handler, fixture paths, a temporary
// NF-e writer and a table reader in UTF-8.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "invoprint.h"
#include "memory_table.h"
#include "message.h"
#include "temp_dir.h"
#include "text.h"

namespace invtest {

struct RecordedMessage {
  std::string text;
  std::string title;
  uint32_t style;
};

// Records every message of the library while alive (answers the safe default).
class Messages {
 public:
  Messages() { InvoprintSetMessageHandler(&Handle, this); }
  ~Messages() { InvoprintSetMessageHandler(nullptr, nullptr); }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  const std::vector<RecordedMessage>& all() const { return messages_; }
  std::string Texts() const {
    std::string out;
    for (const auto& m : messages_) out += m.text + "\n";
    return out;
  }

 private:
  static int32_t Handle(const char* text, const char* title, uint32_t style, void* context) {
    static_cast<Messages*>(context)->messages_.push_back({text, title, style});
    return inv::DefaultAnswer(style);
  }
  std::vector<RecordedMessage> messages_;
};

inline std::string Fixture(const std::string& name) {
  return std::string(TEST_FIXTURE_DIR) + "/nfe/" + name;
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A field of a table as UTF-8 ("" for a missing record).
inline std::string V(const inv::MemoryTable& t, int record, const char* field) {
  return inv::Cp1252ToUtf8(t.Value(record, field));
}

// A minimal NF-e around some items (each a complete <det>…</det>) and extra infNFe content.
inline std::string MinimalNfe(const std::string& items, const std::string& extra = "",
                              const std::string& vnf = "1.00") {
  return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" "
         "Id=\"NFe35150300000000000191550010000000011000000010\">" +
         items + extra + "<total><ICMSTot><vNF>" + vnf + "</vNF></ICMSTot></total></infNFe></NFe>";
}

inline std::string Items(int count, const std::string& inf_ad_prod = "") {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    out += "<det nItem=\"" + std::to_string(i) + "\"><prod><cProd>" + std::to_string(i) +
           "</cProd><xProd>Item</xProd></prod>";
    if (!inf_ad_prod.empty()) out += "<infAdProd>" + inf_ad_prod + "</infAdProd>";
    out += "</det>";
  }
  return out;
}

}  // namespace invtest
