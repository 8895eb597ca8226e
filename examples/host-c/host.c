/* A host program of both libraries, as a point-of-sale or back-office program calls them:
 *
 *   host-c NFE.xml FILE.mfd OUTDIR MM/AAAA
 *
 * Invoprint: the seven DANFE tables of NFE.xml (RetornaDadosDANFE), then its DANFE through
 * Impressao in preview mode: the library writes the PDF to $XDG_CACHE_HOME/invoprint/
 * danfe-preview.pdf (else ~/.cache/invoprint/) and opens it with $INVOPRINT_VIEWER or xdg-open.
 * The report definition is the installed danfe.xml: the host folder points at the folder of the
 * installed templates (INVOPRINT_REPORT_DIR, given by `pkg-config --variable=reportdir invoprint`).
 *
 * Tapevault: FILE.mfd (a printer's memory, or one written by `tapevault simulate`) replayed into
 * the fiscal database OUTDIR/fiscal.mdb (GeraMdbTotal), then the Sintegra file of the month
 * MM/AAAA from it, OUTDIR/sintegra.txt (GeraRelatorioSintegra).
 *
 * Both libraries show their messages through the host's handler: here, on stderr.
 * Exit status: 0 when every export did its job, 1 otherwise, 2 for a usage error.
 */
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <invoprint/invoprint.h>
#include <tapevault/tapevault.h>

#ifndef INVOPRINT_REPORT_DIR
#error "build with -DINVOPRINT_REPORT_DIR=\"$(pkg-config --variable=reportdir invoprint)\""
#endif

/* The message box of a host without a window: the text on stderr, and the answer a careful user
 * gives (OK, and No to "continue after the error?"). */
static int32_t ShowMessage(const char* text, const char* title, uint32_t style, void* context) {
  fprintf(stderr, "[%s: %s] %s\n", (const char*)context, title, text);
  switch (style & 0x0F) {
    case 4: return 7;  /* MB_YESNO: IDNO */
    case 5: return 2;  /* MB_RETRYCANCEL: IDCANCEL */
    default: return 1; /* MB_OK: IDOK */
  }
}

/* The tables' texts are Windows-1252; the terminal wants UTF-8. */
static const char* Utf8(const char* text) {
  static char out[1024];
  char* in = (char*)text;
  char* to = out;
  size_t inLeft = strlen(text), outLeft = sizeof out - 1;
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
  if (cd == (iconv_t)-1) return text;
  iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  *to = '\0';
  return out;
}

static const char* Field(const InvTable* table, int32_t record, const char* name) {
  return InvTableValue(table, record, InvTableFieldIndex(table, name));
}

static int Danfe(const char* xml) {
  InvTable *nf, *emit, *dest, *transp, *itens, *fatura, *lote;
  RetornaDadosDANFE(&nf, &emit, &dest, &transp, &itens, &fatura, &lote, xml);
  const int loaded = InvTableRecordCount(nf) == 1;
  printf("NF-e %s, series %s: %d item(s), issuer %s, total %s\n", Field(nf, 0, "Nro"),
         Field(nf, 0, "Serie"), InvTableRecordCount(itens), Utf8(Field(emit, 0, "Nome")),
         Field(nf, 0, "ValorTotalNF"));
  InvTable* tables[] = {nf, emit, dest, transp, itens, fatura, lote};
  for (size_t i = 0; i < sizeof tables / sizeof tables[0]; ++i) InvTableFree(tables[i]);
  if (!loaded) return 1;

  /* Impressao joins its first two arguments as strings: the folder ends with its "/". */
  char folder[4096] = "";
  const char* slash = strrchr(xml, '/');
  const char* name = xml;
  if (slash != NULL && (size_t)(slash - xml + 1) < sizeof folder) {
    memcpy(folder, xml, (size_t)(slash - xml + 1));
    folder[slash - xml + 1] = '\0';
    name = slash + 1;
  }
  InvoprintSetHostFolder(INVOPRINT_REPORT_DIR);
  Impressao(folder, name, "danfe.xml", "", 1, 1); /* one copy, the preview */
  return 0;
}

static int FiscalDatabase(const char* mfd, const char* outdir, int month, int year) {
  char db[4096], sintegra[4096];
  snprintf(db, sizeof db, "%s/fiscal.mdb", outdir);
  snprintf(sintegra, sizeof sintegra, "%s/sintegra.txt", outdir);
  int32_t rc = GeraMdbTotal(mfd, db);
  printf("GeraMdbTotal(%s, %s) = %d\n", mfd, db, rc);
  if (rc != 0) return 1;
  /* Registers 60M, 60A, 60D, 60I, 60R and 75 (options 0x3F); 10, 11 and 90 always. */
  rc = GeraRelatorioSintegra(db, sintegra, "MERCADO EXEMPLO LTDA", "RUA DAS FLORES", 100, "",
                             "CENTRO", "01001000", "SAO PAULO", "1133334444", "", "MARIA", year,
                             month, 0x3F);
  printf("GeraRelatorioSintegra(%s, %s, %02d/%04d) = %d\n", db, sintegra, month, year, rc);
  return rc != 0;
}

int main(int argc, char** argv) {
  int month = 0, year = 0;
  if (argc != 5 || sscanf(argv[4], "%d/%d", &month, &year) != 2) {
    fprintf(stderr, "usage: host-c NFE.xml FILE.mfd OUTDIR MM/AAAA\n");
    return 2;
  }
  printf("libinvoprint %s, libtapevault %s\n", InvoprintVersion(), TapevaultVersion());
  InvoprintSetMessageHandler(ShowMessage, "invoprint");
  TapevaultSetMessageHandler(ShowMessage, "tapevault");

  int failed = Danfe(argv[1]);
  failed |= FiscalDatabase(argv[2], argv[3], month, year);
  return failed ? 1 : 0;
}
