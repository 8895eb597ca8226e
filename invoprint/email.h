// E-mail through the desktop's mail program: xdg-email, looked up on PATH at every call (the
// analog of loading the mail library at run time). The status codes are listed in invoprint.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inv {

// Mail statuses (the simple mail interface's codes).
enum : int32_t {
  kMailSuccess = 0,
  kMailLibraryNotLoaded = -1,
  kMailNoSendOperation = 1,
  kMailFailure = 2,
  kMailAttachmentNotFound = 11,
};

// The nine texts of EnviarEmail (Windows-1252; nullptr = absent); returns the status.
int32_t EnviaEmailMAPI(const char* assunto, const char* mensagem, const char* nome_remetente,
                       const char* email_remetente, const char* nome_destinatario,
                       const char* email_destinatario, const char* anexo1, const char* anexo2,
                       const char* anexo3);

// The xdg-email arguments (without the program name) for those texts.
std::vector<std::string> MailArguments(const char* assunto, const char* mensagem,
                                       const char* email_destinatario, const char* anexo1,
                                       const char* anexo2, const char* anexo3);

// The status for xdg-email's exit code.
int32_t MailStatusForExitCode(int exit_code);

// The first executable regular file named `program` in the folders of PATH ("" when none).
std::string FindOnPath(const std::string& program);

}  // namespace inv
