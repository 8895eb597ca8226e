// Fuzz target: any bytes as an NF-e XML, through the row set and the whole loader into the seven
// tables. Messages are swallowed; nothing may crash, leak or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "message.h"
#include "nfe_reader.h"
#include "tf_impressao.h"

namespace {

int32_t Quiet(const char*, const char*, uint32_t, void*) { return inv::kIdOk; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (inv::SetMessageHandler(&Quiet, nullptr), true);
  (void)installed;
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  inv::TF_Impressao job;
  job.cdsNotaFiscal.SetReader([xml](const std::string&) { return inv::ReadNfeBuffer(xml, "fuzz"); });
  job.CarregaDados("protocolo");
  for (int t = 0; t < inv::kTableCount; ++t) {
    inv::MemoryTable copy;
    copy.CopyFrom(job.Table(static_cast<inv::TableId>(t)));
  }
  return 0;
}
