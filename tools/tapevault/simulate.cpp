// tapevault simulate SCRIPT OUT.mfd: the virtual printer. Writes a complete .mfd file from a
// command script, as a printer would have recorded those commands.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/tapevault/commands.h"
#include "tools/vprinter/vprinter.h"

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: tapevault simulate [--text FILE] SCRIPT OUT.mfd\n\n"
               "The virtual printer: writes OUT.mfd (fiscal-memory image, identification and header\n"
               "sectors, sections with their snapshot and command slots) from the commands of a\n"
               "script, one directive per line, '#' starting a comment:\n\n"
               "  mfd sectors=N identification=\"PDF-417\"       size and identification text\n"
               "  printer serial=\"..\" mfd-serial=\"..\" mf-serial=\"..\" mf=none|written\n"
               "  section coo=N time=T series=B                a new section (header)\n"
               "  state coo= ccf= gnf= grg= cfd= crz= cro= series= clock=T grand-total=AMOUNT\n"
               "        serial=\"..\" replay-mode= crc=good|bad offset=N hex=..   the snapshot\n"
               "  command OPCODE [hex=..] [text=\"..\"] [start=T] [end=T]\n"
               "  item code=.. text=\"..\" tax=N price=A [qty=A] [unit=\"..\"] [surcharge=A]\n"
               "       [discount=A] [as=auto|new|dictionary]\n"
               "  text report|document|end \"..\" [at=T] [as=auto|new|repeat|changed]\n"
               "  end-mark [at=T]   nothing   payment method=N amount=A instalments=N [text=\"..\"]\n"
               "  closing A|- A|- A|- A|-\n"
               "  package ... end-package [cut=BITS]           records packed into one package\n"
               "  raw WIDTH:VALUE ...                          a slot of raw fields (damaged data)\n"
               "  damage sector=S   erase sector=S   finish\n"
               "  mf-user mf-reduction mf-restart mf-version mf-mfd mf-printing   records of the\n"
               "  mf-gap count=N   mf-damage index=N            fiscal memory (README.md)\n\n"
               "Printer mode ('mode printer' before the first section): every command goes through\n"
               "the emulated printer, which checks, applies, prints and records it:\n"
               "  command OPCODE [aN=\"..\"] [zN=\"..\"] [nN=DIGITS] [text=..] [hex=..] [start=T] [end=T]\n"
               "  record OPCODE ...   clock T   rate PERCENT [iss]   payment-method N \"name\" [tef]\n"
               "  totalizer N \"name\"   report N \"name\"   user cnpj= ie= im= uf= gt-code= ...\n"
               "--text FILE keeps what the printer printed (code page 850).\n\n"
               "Times T: YYYY-MM-DDTHH:MM:SS, +SECONDS after the current time, or an MFD time.\n"
               "Amounts A: currency units with up to four decimals (12.34). README.md has the\n"
               "whole format. Exits with 1 when the script has an error (its line is named).\n");
}

int Run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  const char* textPath = nullptr;
  if (argc == 5 && std::strcmp(argv[1], "--text") == 0) {
    textPath = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-') {
    Usage(stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tapevault simulate: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const tv::vprinter::SimulateResult r = tv::vprinter::Simulate(text.str(), argv[2]);
  if (!r.ok) {
    std::fprintf(stderr, "tapevault simulate: %s: %s\n", argv[1], r.error.c_str());
    return 1;
  }
  if (textPath != nullptr) {
    std::ofstream out(textPath, std::ios::binary | std::ios::trunc);
    out << r.text;
    if (!out.flush()) {
      std::fprintf(stderr, "tapevault simulate: cannot write %s\n", textPath);
      return 1;
    }
  }
  std::printf("%s: %zu section%s, %zu command%s, %u sectors written\n", argv[2], r.sections.size(),
              r.sections.size() == 1 ? "" : "s", r.commandCount, r.commandCount == 1 ? "" : "s", r.sectorsUsed);
  return 0;
}

const tvcli::Registrar kSimulate("simulate", "write a .mfd file from a command script (virtual printer)", Run, 60);

}  // namespace
