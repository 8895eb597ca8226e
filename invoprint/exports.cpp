// The C exports of the DANFE library. No C++ exception crosses them: anything unexpected is shown
// through the message hook.
#include <exception>
#include <memory>
#include <string>

#include "email.h"
#include "host_folder.h"
#include "invoprint.h"
#include "memory_table.h"
#include "message.h"
#include "messages.h"
#include "text.h"
#include "tf_impressao.h"

struct InvTable {
  inv::MemoryTable table;
};

namespace {

const char* Text(const char* p) { return p != nullptr ? p : ""; }

void ShowUnexpected(const std::exception* e) {
  inv::ShowMessage(e != nullptr ? e->what() : "?", inv::kTitleError, inv::kMbOk | inv::kMbIconError);
}

bool ValidField(const InvTable* t, int32_t field) {
  return t != nullptr && field >= 0 && field < t->table.FieldCount();
}

}  // namespace

extern "C" {

void Impressao(const char* Pasta, const char* ArquivoXML, const char* ArquivoRelatorio,
               const char* Protocolo, int32_t Copias, int32_t Modo) {
  try {
    auto job = std::make_unique<inv::TF_Impressao>();
    job->XTPNFE.XMLDataFile = inv::JoinPath(Text(Pasta), Text(ArquivoXML));
    job->SetCopias(Copias);
    job->IniciaImpressao(Text(ArquivoRelatorio), Text(Protocolo), Modo);
  } catch (const std::exception& e) {
    ShowUnexpected(&e);
  } catch (...) {
    ShowUnexpected(nullptr);
  }
}

void RetornaDadosDANFE(InvTable** NotaFiscal, InvTable** Emitente, InvTable** Destinatario,
                       InvTable** Transp, InvTable** Itens, InvTable** Fatura, InvTable** Lote,
                       const char* ArquivoXML) {
  try {
    auto job = std::make_unique<inv::TF_Impressao>();
    job->XTPNFE.XMLDataFile = Text(ArquivoXML);
    job->IniciaRetornaDadosDANFE();
    InvTable** outs[inv::kTableCount] = {NotaFiscal, Emitente, Destinatario, Transp, Itens, Fatura, Lote};
    for (int i = 0; i < inv::kTableCount; ++i) {
      if (outs[i] == nullptr) continue;
      auto copy = std::make_unique<InvTable>();
      copy->table.CopyFrom(job->Table(static_cast<inv::TableId>(i)));
      *outs[i] = copy.release();
    }
  } catch (const std::exception& e) {
    ShowUnexpected(&e);
  } catch (...) {
    ShowUnexpected(nullptr);
  }
}

bool EnviarEmail(const char* Assunto, const char* Mensagem, const char* NomeRemetente,
                 const char* EmailRemetente, const char* NomeDestinatario,
                 const char* EmailDestinatario, const char* Anexo1, const char* Anexo2,
                 const char* Anexo3) {
  try {
    return inv::EnviaEmailMAPI(Assunto, Mensagem, NomeRemetente, EmailRemetente, NomeDestinatario,
                               EmailDestinatario, Anexo1, Anexo2, Anexo3) == inv::kMailSuccess;
  } catch (...) {
    return false;
  }
}

int32_t InvTableFieldCount(const InvTable* table) {
  return table != nullptr ? table->table.FieldCount() : 0;
}

const char* InvTableFieldName(const InvTable* table, int32_t field) {
  return ValidField(table, field) ? table->table.FieldName(field).c_str() : nullptr;
}

int32_t InvTableFieldSize(const InvTable* table, int32_t field) {
  return ValidField(table, field) ? table->table.FieldSize(field) : 0;
}

int32_t InvTableFieldIsInteger(const InvTable* table, int32_t field) {
  return ValidField(table, field) && table->table.FieldIsInteger(field) ? 1 : 0;
}

int32_t InvTableFieldIndex(const InvTable* table, const char* name) {
  return table != nullptr ? table->table.FieldIndex(Text(name)) : -1;
}

int32_t InvTableRecordCount(const InvTable* table) {
  return table != nullptr ? table->table.RecordCount() : 0;
}

const char* InvTableValue(const InvTable* table, int32_t record, int32_t field) {
  return table != nullptr ? table->table.Value(record, field).c_str() : "";
}

void InvTableFree(InvTable* table) { delete table; }

void InvoprintSetHostFolder(const char* folder) { inv::SetHostFolder(Text(folder)); }

void InvoprintSetMessageHandler(InvoprintMessageHandler handler, void* context) {
  inv::SetMessageHandler(handler, context);
}

}  // extern "C"
