// The library's C exports. No exception crosses this boundary: anything thrown below is reported
// as a message, and the export answers as for a job that stopped after a message (0 for the
// database and report jobs, 8 for a download).
#include "tapevault.h"

#include <exception>
#include <new>
#include <string>

#include "common/message.h"
#include "front/application.h"
#include "front/jobs.h"

namespace {

template <typename Fn>
int32_t Guarded(int32_t onFailure, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    tv::ShowMessage("Memória insuficiente.\nOperação cancelada.", "Erro", tv::kMbOk | tv::kMbIconError);
  } catch (const std::exception& e) {
    tv::ShowMessage(std::string("Erro interno: ") + e.what(), "Erro", tv::kMbOk | tv::kMbIconError);
  } catch (...) {
    tv::ShowMessage("Erro interno.", "Erro", tv::kMbOk | tv::kMbIconError);
  }
  return onFailure;
}

}  // namespace

extern "C" {

int32_t DownloadMfdTotal(const char* fileName, const char* portName) {
  return Guarded(tv::kResultRequestFailed, [&] { return tv::RunDownloadTotal(fileName, portName); });
}

int32_t DownloadMfdPorData(const char* fileName, const char* portName, const char* dateFrom,
                           const char* dateTo) {
  return Guarded(tv::kResultRequestFailed, [&] {
    return tv::RunDownloadPorData(fileName, portName, dateFrom, dateTo);
  });
}

int32_t DownloadMfdPorCOO(const char* fileName, const char* portName, int32_t cooSeries,
                          int32_t cooFrom, int32_t cooTo) {
  return Guarded(tv::kResultRequestFailed, [&] {
    return tv::RunDownloadPorCoo(fileName, portName, cooSeries, cooFrom, cooTo);
  });
}

int32_t GeraMdbTotal(const char* mfdFile, const char* mdbFile) {
  return Guarded(tv::kResultOk, [&] { return tv::RunGeraMdbTotal(mfdFile, mdbFile); });
}

int32_t GeraMdbPorData(const char* mfdFile, const char* mdbFile, const char* dateFrom,
                       const char* dateTo) {
  return Guarded(tv::kResultOk,
                 [&] { return tv::RunGeraMdbPorData(mfdFile, mdbFile, dateFrom, dateTo); });
}

int32_t GeraMdbPorCOO(const char* mfdFile, const char* mdbFile, int32_t cooSeries,
                      int32_t cooFrom, int32_t cooTo) {
  return Guarded(tv::kResultOk, [&] {
    return tv::RunGeraMdbPorCoo(mfdFile, mdbFile, cooSeries, cooFrom, cooTo);
  });
}

int32_t GeraRelatorioSintegra(const char* mdbFile, const char* outFile, const char* companyName,
                              const char* street, int32_t number, const char* complement,
                              const char* district, const char* postalCode, const char* city,
                              const char* phone, const char* fax, const char* contact,
                              int32_t year, int32_t month, int32_t options) {
  return Guarded(tv::kResultOk, [&] {
    return tv::RunSintegra(mdbFile, outFile, companyName, street, number, complement, district,
                           postalCode, city, phone, fax, contact, year, month, options);
  });
}

void TapevaultSetMessageHandler(TapevaultMessageHandler handler, void* context) {
  tv::SetMessageHandler(handler, context);
}

}  // extern "C"
