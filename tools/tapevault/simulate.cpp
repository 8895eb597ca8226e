// tapevault simulate SCRIPT OUT.mfd: the virtual printer. Writes a complete .mfd file from a
// command script, as a printer would have recorded those commands.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <fstream>
#include <sstream>
#include <string>

#include "common/output_file.h"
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
               "--text FILE keeps what the printer printed (code page 850).\n"
               "OUT.mfd and FILE are written beside their paths under a temporary name and take\n"
               "them only when complete; an earlier file there is kept until then. An output that is\n"
               "the script, the other output or no regular file (a folder, a FIFO) is refused.\n\n"
               "Times T: YYYY-MM-DDTHH:MM:SS, +SECONDS after the current time, or an MFD time.\n"
               "Amounts A: currency units with up to four decimals (12.34). README.md has the\n"
               "whole format. Exits with 1 when the script has an error (its line is named).\n");
}

int Fail(const std::string& path, int error) {
  std::fprintf(stderr, "tapevault simulate: cannot write %s: %s\n", path.c_str(), std::strerror(error));
  return 1;
}

// Whether `path` may take a new file: it is none of `inputs` and no folder, FIFO or device.
bool CheckTarget(const std::string& path, std::initializer_list<std::string_view> inputs) {
  switch (tv::CheckOutput(path, inputs)) {
    case tv::OutputProblem::kNone: return true;
    case tv::OutputProblem::kSameAsInput:
      std::fprintf(stderr, "tapevault simulate: %s is one of the command's own files; it will not be replaced\n",
                   path.c_str());
      return false;
    case tv::OutputProblem::kNotAFile:
      std::fprintf(stderr, "tapevault simulate: %s is not a regular file; it will not be replaced\n", path.c_str());
      return false;
  }
  return false;
}

bool ReadScript(const std::string& path, std::string* script) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    std::fprintf(stderr, "tapevault simulate: cannot read %s\n", path.c_str());
    return false;
  }
  *script = text.str();
  return true;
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
  const std::string scriptPath = argv[1];
  const std::string outPath = argv[2];
  const std::string textOut = textPath != nullptr ? textPath : "";
  // Neither output may be the script or the other output, nor a folder, FIFO or device; a
  // symbolic link at an output path is replaced, never followed.
  if (!CheckTarget(outPath, {scriptPath, textOut}) ||
      (!textOut.empty() && !CheckTarget(textOut, {scriptPath, outPath}))) {
    return 1;
  }
  std::string script;
  if (!ReadScript(scriptPath, &script)) return 1;

  // Both files are written beside their paths and take them only once everything is written: a
  // script error, a full disk or a kill leaves an earlier file where it was.
  tv::StagedFile mfd;
  if (const int e = mfd.Begin(outPath); e != 0) return Fail(outPath, e);
  // The command keeps what it reports, counts; the printed text goes to its file as it is printed.
  tv::vprinter::SimulateOptions options;
  options.keepCommands = false;
  options.keepText = false;
  tv::StagedFile text;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> textFile(nullptr, &std::fclose);
  if (!textOut.empty()) {
    if (const int e = text.Begin(textOut); e != 0) return Fail(textOut, e);
    textFile.reset(std::fopen(text.path().c_str(), "wb"));
    if (textFile == nullptr) return Fail(textOut, errno);
    options.textOut = [f = textFile.get()](std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), f); };
  }
  const tv::vprinter::SimulateResult r = tv::vprinter::Simulate(script, mfd.path(), options);
  if (!r.ok) {
    std::fprintf(stderr, "tapevault simulate: %s: %s\n", scriptPath.c_str(), r.error.c_str());
    return 1;
  }
  if (textFile != nullptr) {
    errno = 0;
    const bool written = std::fflush(textFile.get()) == 0 && std::ferror(textFile.get()) == 0;
    const int e = errno != 0 ? errno : EIO;
    if (std::fclose(textFile.release()) != 0 || !written) return Fail(textOut, written ? errno : e);
  }
  if (const int e = mfd.Publish(); e != 0) return Fail(outPath, e);
  if (!textOut.empty()) {
    if (const int e = text.Publish(); e != 0) return Fail(textOut, e);
  }
  std::printf("%s: %zu section%s, %zu command%s, %u sectors written\n", outPath.c_str(), r.sections.size(),
              r.sections.size() == 1 ? "" : "s", r.commandCount, r.commandCount == 1 ? "" : "s", r.sectorsUsed);
  return 0;
}

const tvcli::Registrar kSimulate("simulate", "write a .mfd file from a command script (virtual printer)", Run, 60);

}  // namespace
