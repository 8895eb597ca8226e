// invoprint email: one message in the desktop's mail program, with up to three attachments.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "email.h"
#include "text.h"
#include "tools/invoprint/commands.h"

namespace {

const char kUsage[] =
    "usage: invoprint email [--subject TEXT] [--body TEXT] [--to ADDRESS] [--to-name NAME]\n"
    "                       [--from ADDRESS] [--from-name NAME] [--attach FILE]...\n\n"
    "Opens one message in the desktop's mail program through xdg-email (found on PATH),\n"
    "with up to three attachments, for the user to check and send. Without --to the\n"
    "message opens with no recipient. xdg-email cannot set the sender: --from and\n"
    "--from-name are accepted and not passed on.\n\n"
    "Exit status: 0 when the mail program took the message; 1 otherwise, with the mail\n"
    "status on stderr (-1 no xdg-email or no mail program, 1 xdg-email cannot be started,\n"
    "2 failure, 11 an attachment does not exist); 2 for a usage error.\n";

int Run(int argc, char** argv) {
  std::optional<std::string> subject, body, to, to_name, from, from_name;
  std::vector<std::string> attachments;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "invoprint email: '%s' needs a value\n\n%s", a.c_str(), kUsage);
      return 2;
    }
    // Texts arrive in the terminal's UTF-8; the library takes Windows-1252. Paths go unchanged.
    const std::string value = argv[++i];
    if (a == "--subject") {
      subject = inv::Utf8ToCp1252(value);
    } else if (a == "--body") {
      body = inv::Utf8ToCp1252(value);
    } else if (a == "--to") {
      to = inv::Utf8ToCp1252(value);
    } else if (a == "--to-name") {
      to_name = inv::Utf8ToCp1252(value);
    } else if (a == "--from") {
      from = inv::Utf8ToCp1252(value);
    } else if (a == "--from-name") {
      from_name = inv::Utf8ToCp1252(value);
    } else if (a == "--attach") {
      if (attachments.size() == 3) {
        std::fprintf(stderr, "invoprint email: at most three attachments\n");
        return 2;
      }
      attachments.push_back(value);
    } else {
      std::fprintf(stderr, "invoprint email: unknown option '%s'\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  auto p = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
  attachments.resize(3);
  const int32_t status = inv::EnviaEmailMAPI(
      p(subject), p(body), p(from_name), p(from), p(to_name), p(to),
      attachments[0].empty() ? nullptr : attachments[0].c_str(),
      attachments[1].empty() ? nullptr : attachments[1].c_str(),
      attachments[2].empty() ? nullptr : attachments[2].c_str());
  if (status != inv::kMailSuccess) {
    std::fprintf(stderr, "invoprint email: the message was not sent (mail status %d)\n", status);
    if (status == inv::kMailLibraryNotLoaded) {
      // Status -1 has two causes; the one behind it tells the user what to install.
      if (inv::FindOnPath("xdg-email").empty()) {
        std::fputs("invoprint email: xdg-email is not installed: install the package xdg-utils "
                   "(apt-get install xdg-utils)\n", stderr);
      } else {
        std::fputs("invoprint email: xdg-email found no mail program: install one (for example "
                   "thunderbird) and make it the desktop's mail program\n", stderr);
      }
    }
    return 1;
  }
  return 0;
}

const invcli::Registrar kRegistrar("email", "open an e-mail with up to three attachments in the mail program", &Run, 20);

}  // namespace
