/* Tapevault: fiscal-printer memory download, replay into a fiscal database, Sintegra report.
 *
 * Every export runs to completion on the caller's thread and returns a result code; no C++
 * exception ever leaves the library. Calls must not overlap: the job parameters live in one
 * application object per loaded library. Texts are zero-terminated Windows-1252 (paths are
 * handed to the system unchanged, byte for byte).
 *
 * Outputs: a job refuses, with a message and before it deletes anything, an output path that is
 * one of its inputs (the same file through any path or link) or no file at all (a folder, a
 * device, a FIFO, a socket); a symbolic link at the output path is replaced, never followed. The
 * database and the Sintegra file are written under a temporary name beside the output and renamed
 * to it only when complete, so the output path never holds part of a file.
 *
 * Signals: the library leaves signal dispositions to its host. A host that runs under a file-size
 * limit (RLIMIT_FSIZE) should ignore SIGXFSZ, so that a write past the limit fails (EFBIG) and the
 * job reports it, instead of the process being killed.
 *
 * Result codes
 *   0  the job ran (the GeraMdb and Sintegra jobs also when they stopped after a message)
 *   1  GeraMdb*: the .mfd file cannot be opened for reading
 *   2  GeraRelatorioSintegra: the database file cannot be opened for reading
 *   3  DownloadMfd*: the output file cannot be created (or written during the download)
 *   4  *PorData: a date is not eight digits DDMMAAAA of a calendar date
 *   5  DownloadMfd*: the serial port could not be opened or set up
 *   6  DownloadMfd*: a port could not be closed
 *   7  DownloadMfd*: time-out waiting for data blocks
 *   8  DownloadMfd*: the printer refused or did not execute the request, or it could not be sent
 *   9  DownloadMfd*: a data block arrived out of sequence
 *  10  DownloadMfd*: the cancel event could not be reset
 *  11  DownloadMfd*: the download was cancelled
 */
#ifndef TAPEVAULT_H
#define TAPEVAULT_H

#include <stdint.h>

#if defined(__GNUC__)
#define TAPEVAULT_EXPORT __attribute__((visibility("default")))
#else
#define TAPEVAULT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Library version text ("1.0.0"), for hosts that check what they loaded. */
TAPEVAULT_EXPORT const char* TapevaultVersion(void);

TAPEVAULT_EXPORT int32_t DownloadMfdTotal(const char* fileName, const char* portName);
TAPEVAULT_EXPORT int32_t DownloadMfdPorData(const char* fileName, const char* portName,
                                            const char* dateFrom, const char* dateTo);
TAPEVAULT_EXPORT int32_t DownloadMfdPorCOO(const char* fileName, const char* portName,
                                           int32_t cooSeries, int32_t cooFrom, int32_t cooTo);

TAPEVAULT_EXPORT int32_t GeraMdbTotal(const char* mfdFile, const char* mdbFile);
TAPEVAULT_EXPORT int32_t GeraMdbPorData(const char* mfdFile, const char* mdbFile,
                                        const char* dateFrom, const char* dateTo);
TAPEVAULT_EXPORT int32_t GeraMdbPorCOO(const char* mfdFile, const char* mdbFile,
                                       int32_t cooSeries, int32_t cooFrom, int32_t cooTo);

/* Writes the Sintegra file of one month. options (low byte only): 0x01 register 60M, 0x02 60A,
 * 0x04 60D, 0x08 60I, 0x10 60R, 0x20 75; registers 10, 11 and 90 are always written. The database
 * is only read (the report works on a copy at mdbFile + "A", removed at the end). A run that stops
 * after a message (returning 0 all the same) leaves no outFile behind. */
TAPEVAULT_EXPORT int32_t GeraRelatorioSintegra(
    const char* mdbFile, const char* outFile, const char* companyName, const char* street,
    int32_t number, const char* complement, const char* district, const char* postalCode,
    const char* city, const char* phone, const char* fax, const char* contact, int32_t year,
    int32_t month, int32_t options);

/* Message boxes. style takes the MessageBox values: buttons MB_OK 0, MB_YESNO 4,
 * MB_RETRYCANCEL 5; icons MB_ICONERROR 0x10, MB_ICONQUESTION 0x20, MB_ICONWARNING 0x30,
 * MB_ICONINFORMATION 0x40. The handler answers IDOK 1, IDCANCEL 2, IDRETRY 4, IDYES 6 or IDNO 7.
 * text and title are UTF-8. Without a handler the library writes the message to stderr and takes
 * the safe answer (OK, No, Cancel). Passing NULL removes the handler. */
typedef int32_t (*TapevaultMessageHandler)(const char* text, const char* title, uint32_t style,
                                           void* context);
TAPEVAULT_EXPORT void TapevaultSetMessageHandler(TapevaultMessageHandler handler, void* context);

#ifdef __cplusplus
}
#endif

#endif
