// CSintegraR60: the Sintegra report of one month of a fiscal database.
//
// Gera() copies the database to a working copy beside it (its path + "A"), builds the item work
// table RegistrosTipoI there, spreads the coupons' subtotal discounts and surcharges over their
// items, writes registers 10, 11, the selected registers (60M, 60A, 60D, 60I, 60R, 75, in that
// order) and 90, and deletes the working copy, also after a failure. The database itself is only
// read. A run that fails leaves no output file behind: the user is told why (ShowMessage). The
// output is written under a temporary name beside it and renamed once complete and on disk, and
// an output path that is the database, its working copy or no file at all (a folder, a device, a
// FIFO) is refused before anything is deleted.
//
// Days are selected as [d 00:00:00, d+1 00:00:00) on the stored date texts: a document stamped at
// midnight counts on its own day. Where the order of rows matters and no key settles it, rows come
// in the order they were stored (rowid).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sintegra/sintegra_settings.h"

namespace tv {

namespace db {
class Database;
}

// What a caller may show while a report runs. Nothing here is shown by the library itself.
class SintegraObserver {
 public:
  virtual ~SintegraObserver() = default;
  // step of steps: a named stage of the run has begun ("cópia", "itens", "60M", ...).
  virtual void OnStage(const char* stage, int step, int steps) = 0;
};

// Lines written per register type.
struct SintegraCounts {
  int r10 = 0, r11 = 0, r60M = 0, r60A = 0, r60D = 0, r60I = 0, r60R = 0, r75 = 0, r90 = 0;
  int Register60() const { return r60M + r60A + r60D + r60I + r60R; }
};

class CSintegraR60 {
 public:
  // Bits of the options argument.
  enum : int32_t {
    kOption60M = 0x01,
    kOption60A = 0x02,
    kOption60D = 0x04,
    kOption60I = 0x08,
    kOption60R = 0x10,
    kOption75 = 0x20,
  };

  explicit CSintegraR60(SintegraSettings settings, SintegraObserver* observer = nullptr);
  ~CSintegraR60();
  CSintegraR60(const CSintegraR60&) = delete;
  CSintegraR60& operator=(const CSintegraR60&) = delete;

  // Runs the report: 1 when it ran (complete output written), 0 when it stopped (the user has been
  // told why; no output file is left).
  int Gera();

  const SintegraCounts& counts() const { return counts_; }
  // The working copy's path for a database path.
  static std::string WorkingCopyPath(const std::string& mdbFile) { return mdbFile + "A"; }

 private:
  class Run;
  SintegraSettings settings_;
  SintegraObserver* observer_;
  SintegraCounts counts_;
};

}  // namespace tv
