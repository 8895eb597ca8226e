// The jobs behind the exports, in the order of work each export follows. They return the export's
// result code and report everything else through ShowMessage.
#pragma once

#include <cstdint>

namespace tv {

int32_t RunGeraMdbTotal(const char* mfdFile, const char* mdbFile);
int32_t RunGeraMdbPorData(const char* mfdFile, const char* mdbFile, const char* dateFrom,
                          const char* dateTo);
int32_t RunGeraMdbPorCoo(const char* mfdFile, const char* mdbFile, int32_t cooSeries,
                         int32_t cooFrom, int32_t cooTo);

int32_t RunDownloadTotal(const char* fileName, const char* portName);
int32_t RunDownloadPorData(const char* fileName, const char* portName, const char* dateFrom,
                           const char* dateTo);
int32_t RunDownloadPorCoo(const char* fileName, const char* portName, int32_t cooSeries,
                          int32_t cooFrom, int32_t cooTo);

int32_t RunSintegra(const char* mdbFile, const char* outFile, const char* companyName,
                    const char* street, int32_t number, const char* complement,
                    const char* district, const char* postalCode, const char* city,
                    const char* phone, const char* fax, const char* contact, int32_t year,
                    int32_t month, int32_t options);

}  // namespace tv
