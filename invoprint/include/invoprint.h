/* Invoprint: the DANFE of an authorised NF-e.
 *
 * Every export is a self-contained job on the caller's thread; no C++ exception ever leaves the
 * library. Texts are zero-terminated Windows-1252; a NULL text pointer reads as "". Problems are
 * reported through the message hook below (Impressao and RetornaDadosDANFE return nothing).
 *
 * Files named relatively (the report definition, "Logo.jpg") are looked up in the host folder:
 * the folder of the running executable (/proc/self/exe) with a trailing "/", unless the host
 * sets another one with InvoprintSetHostFolder. A folder and a file name are joined as strings,
 * nothing inserted between them.
 *
 * The library leaves signal dispositions to its host. A host that runs under a file-size limit
 * (RLIMIT_FSIZE) should ignore SIGXFSZ, so that a write past the limit fails (EFBIG) and is
 * reported, instead of the process being killed.
 *
 * EnviarEmail hands the message to the desktop's mail program through `xdg-email`, looked up on
 * PATH at every call. The mail status behind it (EnviarEmail is true exactly for 0):
 *    0  xdg-email exited with 0: the mail program took the message
 *   -1  no executable xdg-email on PATH, or xdg-email exited with 3 (no mail program found):
 *       the mail library cannot be loaded
 *    1  xdg-email was found but could not be started
 *    2  xdg-email exited with 1 or 4 (bad arguments, the action failed), with any other code,
 *       or was killed by a signal: MAPI_E_FAILURE
 *   11  xdg-email exited with 2 (an attached file does not exist): MAPI_E_ATTACHMENT_NOT_FOUND
 * xdg-email cannot set the sender: NomeRemetente and EmailRemetente are not passed on. It takes
 * addresses only, so the recipient's name is not passed on either. Without EmailDestinatario the
 * message opens with no recipient, for the user to fill in. The subject and body are converted to
 * UTF-8 (--utf8); attachment paths are passed unchanged, byte for byte.
 */
#ifndef INVOPRINT_H
#define INVOPRINT_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define INVOPRINT_EXPORT __attribute__((visibility("default")))
#else
#define INVOPRINT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Library version text ("1.0.0"), for hosts that check what they loaded. */
INVOPRINT_EXPORT const char* InvoprintVersion(void);

/* One of the seven DANFE tables handed back by RetornaDadosDANFE; the host owns it and frees it
 * with InvTableFree. */
typedef struct InvTable InvTable;

/* Prints the DANFE of the NF-e at Pasta + ArquivoXML. Modo: 0 report designer, 1 preview, other
 * values prepare only. Copias goes to the report's print copies unchanged. */
INVOPRINT_EXPORT void Impressao(const char* Pasta, const char* ArquivoXML,
                                const char* ArquivoRelatorio, const char* Protocolo,
                                int32_t Copias, int32_t Modo);

/* Loads the NF-e at ArquivoXML (a full path) and hands back copies of the seven tables, also
 * when the loader stopped part-way (tables of sections that did not run are empty). Each out
 * pointer that is not NULL receives a new table; NULL out pointers are skipped. */
INVOPRINT_EXPORT void RetornaDadosDANFE(InvTable** NotaFiscal, InvTable** Emitente,
                                        InvTable** Destinatario, InvTable** Transp,
                                        InvTable** Itens, InvTable** Fatura, InvTable** Lote,
                                        const char* ArquivoXML);

/* Opens one message in the user's mail program (see the status table above). */
INVOPRINT_EXPORT bool EnviarEmail(const char* Assunto, const char* Mensagem,
                                  const char* NomeRemetente, const char* EmailRemetente,
                                  const char* NomeDestinatario, const char* EmailDestinatario,
                                  const char* Anexo1, const char* Anexo2, const char* Anexo3);

/* Table handles. Field indexes and record numbers start at 0; out-of-range arguments and NULL
 * tables give 0, NULL or "" rather than failing. Values are Windows-1252 texts ("" for empty);
 * the integer field QtdePaginas is given as its decimal text. Pointers stay valid until the
 * table is freed. */
INVOPRINT_EXPORT int32_t InvTableFieldCount(const InvTable* table);
INVOPRINT_EXPORT const char* InvTableFieldName(const InvTable* table, int32_t field);
INVOPRINT_EXPORT int32_t InvTableFieldSize(const InvTable* table, int32_t field);
INVOPRINT_EXPORT int32_t InvTableFieldIsInteger(const InvTable* table, int32_t field);
/* Case-insensitive lookup of a field by name; -1 when the table has no such field. */
INVOPRINT_EXPORT int32_t InvTableFieldIndex(const InvTable* table, const char* name);
INVOPRINT_EXPORT int32_t InvTableRecordCount(const InvTable* table);
INVOPRINT_EXPORT const char* InvTableValue(const InvTable* table, int32_t record, int32_t field);
INVOPRINT_EXPORT void InvTableFree(InvTable* table);

/* The folder relatively named files are looked up in (see above). NULL or "" returns to the
 * folder of the running executable. */
INVOPRINT_EXPORT void InvoprintSetHostFolder(const char* folder);

/* Message boxes. style takes the MessageBox values: buttons MB_OK 0, MB_YESNO 4,
 * MB_RETRYCANCEL 5; icons MB_ICONERROR 0x10, MB_ICONQUESTION 0x20, MB_ICONWARNING 0x30,
 * MB_ICONINFORMATION 0x40. The handler answers IDOK 1, IDCANCEL 2, IDRETRY 4, IDYES 6 or IDNO 7.
 * text and title are UTF-8. Without a handler the library writes the message to stderr and takes
 * the safe answer (OK, No, Cancel). Passing NULL removes the handler. */
typedef int32_t (*InvoprintMessageHandler)(const char* text, const char* title, uint32_t style,
                                           void* context);
INVOPRINT_EXPORT void InvoprintSetMessageHandler(InvoprintMessageHandler handler, void* context);

#ifdef __cplusplus
}
#endif

#endif
