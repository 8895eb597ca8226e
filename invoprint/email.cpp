#include "email.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "text.h"

extern char** environ;

namespace inv {

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  for (;;) {
    const size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (dir.empty()) dir = ".";
    std::string candidate;
    candidate.reserve(dir.size() + 1 + program.size());
    candidate.append(dir).append("/").append(program);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

std::vector<std::string> MailArguments(const char* assunto, const char* mensagem,
                                       const char* email_destinatario, const char* anexo1,
                                       const char* anexo2, const char* anexo3) {
  std::vector<std::string> args = {"--utf8"};
  if (assunto != nullptr) {
    args.push_back("--subject");
    args.push_back(Cp1252ToUtf8(assunto));
  }
  if (mensagem != nullptr) {
    args.push_back("--body");
    args.push_back(Cp1252ToUtf8(mensagem));
  }
  for (const char* anexo : {anexo1, anexo2, anexo3}) {
    // A blank argument attaches nothing; a given path goes on unchanged, untrimmed.
    if (anexo == nullptr || Trim(anexo).empty()) continue;
    args.push_back("--attach");
    args.push_back(anexo);
  }
  // Without an address the message opens with no recipient, for the user to fill in.
  if (email_destinatario != nullptr && !Trim(email_destinatario).empty()) {
    args.push_back(Cp1252ToUtf8(email_destinatario));
  }
  return args;
}

int32_t MailStatusForExitCode(int exit_code) {
  switch (exit_code) {
    case 0: return kMailSuccess;
    case 2: return kMailAttachmentNotFound;
    case 3: return kMailLibraryNotLoaded;  // no mail program behind xdg-email
    default: return kMailFailure;
  }
}

int32_t EnviaEmailMAPI(const char* assunto, const char* mensagem, const char* /*nome_remetente*/,
                       const char* /*email_remetente*/, const char* /*nome_destinatario*/,
                       const char* email_destinatario, const char* anexo1, const char* anexo2,
                       const char* anexo3) {
  // xdg-email cannot set the sender, and takes addresses without names.
  const std::string program = FindOnPath("xdg-email");
  if (program.empty()) return kMailLibraryNotLoaded;

  std::vector<std::string> args = MailArguments(assunto, mensagem, email_destinatario, anexo1, anexo2, anexo3);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return kMailNoSendOperation;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kMailFailure;
  }
  if (!WIFEXITED(status)) return kMailFailure;
  // posix_spawn reports a failed exec as exit code 127 from the child.
  if (WEXITSTATUS(status) == 127) return kMailNoSendOperation;
  return MailStatusForExitCode(WEXITSTATUS(status));
}

}  // namespace inv
