#!/usr/bin/env python3
"""A host program of both libraries through ctypes, as the C example does it:

    host.py NFE.xml FILE.mfd OUTDIR MM/AAAA [--report-dir DIR]

Invoprint: the seven DANFE tables of NFE.xml (RetornaDadosDANFE), then its DANFE through Impressao
in preview mode (the PDF in $XDG_CACHE_HOME/invoprint/danfe-preview.pdf, opened with
$INVOPRINT_VIEWER or xdg-open), with the installed danfe.xml as the report definition (its folder
from --report-dir, else `pkg-config --variable=reportdir invoprint`).

Tapevault: FILE.mfd replayed into OUTDIR/fiscal.mdb (GeraMdbTotal), then the Sintegra file of the
month MM/AAAA, OUTDIR/sintegra.txt (GeraRelatorioSintegra).

The libraries are loaded by their SONAME (libinvoprint.so.1, libtapevault.so.1), so they are found
where the system's loader looks, or through LD_LIBRARY_PATH. Texts passed to the exports are
Windows-1252; the message handler receives UTF-8. Exit status: 0 when every export did its job,
1 otherwise, 2 for a usage error.
"""
import argparse
import ctypes
import os
import subprocess
import sys

ENCODING = "cp1252"

# int32_t handler(const char* text, const char* title, uint32_t style, void* context)
MessageHandler = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p,
                                  ctypes.c_uint32, ctypes.c_void_p)


def message_handler(library):
    """The message box of a host without a window: on stderr, with a careful user's answer."""
    def show_message(text, title, style, _context):
        print("[%s: %s] %s" % (library, title.decode("utf-8"), text.decode("utf-8")),
              file=sys.stderr)
        buttons = style & 0x0F
        if buttons == 4:      # MB_YESNO
            return 7          # IDNO
        if buttons == 5:      # MB_RETRYCANCEL
            return 2          # IDCANCEL
        return 1              # IDOK
    return MessageHandler(show_message)


# Kept for as long as the libraries may call them: ctypes frees a callback nobody refers to.
INVOPRINT_HANDLER = message_handler("invoprint")
TAPEVAULT_HANDLER = message_handler("tapevault")


def load_invoprint():
    lib = ctypes.CDLL("libinvoprint.so.1")
    table = ctypes.c_void_p
    lib.InvoprintVersion.restype = ctypes.c_char_p
    lib.InvoprintSetMessageHandler.argtypes = [MessageHandler, ctypes.c_void_p]
    lib.InvoprintSetHostFolder.argtypes = [ctypes.c_char_p]
    lib.RetornaDadosDANFE.argtypes = [ctypes.POINTER(table)] * 7 + [ctypes.c_char_p]
    lib.Impressao.argtypes = [ctypes.c_char_p] * 4 + [ctypes.c_int32] * 2
    lib.InvTableRecordCount.argtypes = [table]
    lib.InvTableRecordCount.restype = ctypes.c_int32
    lib.InvTableFieldIndex.argtypes = [table, ctypes.c_char_p]
    lib.InvTableFieldIndex.restype = ctypes.c_int32
    lib.InvTableValue.argtypes = [table, ctypes.c_int32, ctypes.c_int32]
    lib.InvTableValue.restype = ctypes.c_char_p
    lib.InvTableFree.argtypes = [table]
    return lib


def load_tapevault():
    lib = ctypes.CDLL("libtapevault.so.1")
    text, num = ctypes.c_char_p, ctypes.c_int32
    lib.TapevaultVersion.restype = ctypes.c_char_p
    lib.TapevaultSetMessageHandler.argtypes = [MessageHandler, ctypes.c_void_p]
    lib.GeraMdbTotal.argtypes = [text, text]
    lib.GeraMdbTotal.restype = num
    lib.GeraRelatorioSintegra.argtypes = [text, text, text, text, num] + [text] * 7 + [num] * 3
    lib.GeraRelatorioSintegra.restype = num
    return lib


def w(s):
    """A text for the exports: Windows-1252 bytes."""
    return s.encode(ENCODING)


def danfe(inv, xml, report_dir):
    tables = [ctypes.c_void_p() for _ in range(7)]
    inv.RetornaDadosDANFE(*[ctypes.byref(t) for t in tables], w(xml))
    nf, emit, itens = tables[0], tables[1], tables[4]

    def field(table, name):
        value = inv.InvTableValue(table, 0, inv.InvTableFieldIndex(table, w(name)))
        return value.decode(ENCODING)

    loaded = inv.InvTableRecordCount(nf) == 1
    print("NF-e %s, series %s: %d item(s), issuer %s, total %s" % (
        field(nf, "Nro"), field(nf, "Serie"), inv.InvTableRecordCount(itens),
        field(emit, "Nome"), field(nf, "ValorTotalNF")))
    for t in tables:
        inv.InvTableFree(t)
    if not loaded:
        return False
    # Impressao joins its first two arguments as strings: the folder ends with its "/".
    folder, name = os.path.split(xml)
    inv.InvoprintSetHostFolder(w(report_dir + "/"))
    inv.Impressao(w(folder + "/" if folder else ""), w(name), b"danfe.xml", b"", 1, 1)
    return True


def fiscal_database(tv, mfd, outdir, month, year):
    db = os.path.join(outdir, "fiscal.mdb")
    sintegra = os.path.join(outdir, "sintegra.txt")
    rc = tv.GeraMdbTotal(w(mfd), w(db))
    print("GeraMdbTotal(%s, %s) = %d" % (mfd, db, rc))
    if rc != 0:
        return False
    # Registers 60M, 60A, 60D, 60I, 60R and 75 (options 0x3F); 10, 11 and 90 always.
    rc = tv.GeraRelatorioSintegra(w(db), w(sintegra), w("MERCADO EXEMPLO LTDA"),
                                  w("RUA DAS FLORES"), 100, b"", w("CENTRO"), w("01001000"),
                                  w("SAO PAULO"), w("1133334444"), b"", w("MARIA"),
                                  year, month, 0x3F)
    print("GeraRelatorioSintegra(%s, %s, %02d/%04d) = %d" % (db, sintegra, month, year, rc))
    return rc == 0


def installed_report_dir():
    try:
        out = subprocess.run(["pkg-config", "--variable=reportdir", "invoprint"],
                             capture_output=True, text=True, check=True).stdout.strip()
        if out:
            return out
    except (OSError, subprocess.CalledProcessError):
        pass
    return "/usr/share/invoprint/report"


def main():
    parser = argparse.ArgumentParser(description="Calls both libraries' exports through ctypes.")
    parser.add_argument("xml")
    parser.add_argument("mfd")
    parser.add_argument("outdir")
    parser.add_argument("month", help="MM/AAAA")
    parser.add_argument("--report-dir", help="folder of the installed danfe.xml")
    args = parser.parse_args()
    try:
        month, year = (int(part) for part in args.month.split("/"))
    except ValueError:
        parser.error("the month is MM/AAAA")

    inv, tv = load_invoprint(), load_tapevault()
    print("libinvoprint %s, libtapevault %s" % (inv.InvoprintVersion().decode(),
                                                tv.TapevaultVersion().decode()))
    inv.InvoprintSetMessageHandler(INVOPRINT_HANDLER, None)
    tv.TapevaultSetMessageHandler(TAPEVAULT_HANDLER, None)

    ok = danfe(inv, args.xml, args.report_dir or installed_report_dir())
    ok = fiscal_database(tv, args.mfd, args.outdir, month, year) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
