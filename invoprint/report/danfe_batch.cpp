#include "report/danfe_batch.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "nfe_reader.h"
#include "report/danfe.h"
#include "report/picture.h"
#include "text.h"
#include "tf_impressao.h"

namespace inv::report {

namespace {

// Points the loaded note at another logo. The field holds 255 characters; a longer path would be
// cut and name another file.
bool SetLogo(TF_Impressao& job, const std::string& path, std::string* error) {
  if (Picture::Load(path) == nullptr) {
    std::error_code ec;
    *error = (std::filesystem::exists(path, ec) ? "the logo is not a PNG or JPEG that can be read: "
                                                : "logo not found: ") + path;
    return false;
  }
  const int field = job.memNotaFiscal.FieldIndex("LogoMarca");
  if (static_cast<int>(path.size()) > job.memNotaFiscal.FieldSize(field)) {
    *error = "the logo's path is longer than 255 bytes: " + path;
    return false;
  }
  job.memNotaFiscal.First();
  job.memNotaFiscal.Edit();
  job.memNotaFiscal.SetValue(field, path);
  job.memNotaFiscal.Post();
  return true;
}

}  // namespace

std::string RefusedModel(const NoteStatus& status) {
  if (status.model != 65) return {};
  return "an NFC-e (model 65), whose document is a consumer receipt, not this A4 DANFE; nothing written";
}

PreparedNote PrepareNote(const std::string& xml, const NoteJob& job) {
  PreparedNote note;
  note.xml = xml;
  std::string why;
  note.statusKnown = ReadNoteStatus(xml, &note.status, &why);
  NoteStatus& s = note.status;
  if (note.statusKnown && !job.acceptReceipt) {
    if (const std::string refused = RefusedModel(s); !refused.empty()) {
      note.error = refused;
      note.aboutFile = true;
      return note;
    }
  }
  // Events of other notes bundled in the note's own file are worth a word, and so are those of
  // event files given for one note; in a batch's event files they are expected.
  size_t ownForeign = s.foreignEvents.size();
  for (const std::string& event : job.events) {
    if (!ApplyEventFile(event, &s, &why)) {
      note.error = "cannot use the event file " + why;
      return note;
    }
  }
  if (job.eventsOfOneNote) ownForeign = s.foreignEvents.size();
  if (job.protocolGiven && !s.denied && !s.cancelled) s.authorised = true;

  TF_Impressao loader;
  loader.XTPNFE.XMLDataFile = xml;
  loader.SetCopias(job.copies);
  // The library has its protocol from the host; here an nfeProc file brings its own (read with the
  // status when it could be, so the file is not parsed a third time for it).
  const std::string protocol = job.protocolGiven ? job.protocol
                               : note.statusKnown ? Utf8ToCp1252(s.fileProtocolNumber)
                                                  : ReadProtocolNumber(xml);
  if (!loader.CarregaDados(protocol)) {
    note.error = "the NF-e could not be loaded; no DANFE written";
    return note;
  }
  if (!job.logo.empty() && !SetLogo(loader, job.logo, &note.error)) return note;

  const bool turned = job.landscape != nullptr && (job.forceLandscape || (note.statusKnown && s.printFormat == 2));
  const ReportTemplate& t = turned ? *job.landscape : *job.portrait;
  note.report = PrepareDanfe(t, loader.ReportTables(), job.copies, note.statusKnown ? &s : nullptr);
  if (note.statusKnown) {
    for (size_t i = 0; i < ownForeign; ++i) {
      note.warnings.push_back("a cancellation event of another note (key " + s.foreignEvents[i] + ") is ignored");
    }
    if (!s.foreignProtocol.empty() && s.protocol.empty()) {
      note.warnings.push_back("the authorisation protocol in the file names another note (key " + s.foreignProtocol +
                              ") and does not count as this note's");
    }
    if (s.NotAuthorised()) {
      note.warnings.emplace_back(
          "no authorisation protocol: the note is not authorised and its DANFE is marked SEM VALOR FISCAL");
    }
  }
  note.ok = true;
  return note;
}

std::vector<PreparedNote> PrepareNotes(const std::vector<std::string>& files, const NoteJob& job,
                                       unsigned threads, const std::function<void(PreparedNote&)>& done,
                                       const std::function<void(size_t, size_t)>& progress) {
  std::vector<PreparedNote> notes(files.size());
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(1, files.size())));
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  std::mutex progressLock;
  const auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++) {
      notes[i] = PrepareNote(files[i], job);
      if (done) done(notes[i]);
      const size_t n = ++finished;
      if (progress) {
        const std::lock_guard<std::mutex> lock(progressLock);
        progress(n, files.size());
      }
    }
  };
  if (threads <= 1) {
    work();
    return notes;
  }
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  return notes;
}

PreparedReport JoinReports(const std::vector<const PreparedReport*>& reports) {
  PreparedReport out;
  if (!reports.empty()) out.copies = reports.front()->copies;
  for (const PreparedReport* r : reports) {
    // Each report's fonts in the joined list, found by their description.
    std::vector<int> map(r->fonts.size());
    for (size_t f = 0; f < r->fonts.size(); ++f) {
      const FontSpec& spec = r->fonts[f];
      int found = -1;
      for (size_t g = 0; g < out.fonts.size() && found < 0; ++g) {
        const FontSpec& o = out.fonts[g];
        if (o.family == spec.family && o.size == spec.size && o.bold == spec.bold) found = static_cast<int>(g);
      }
      if (found < 0) {
        out.fonts.push_back(spec);
        found = static_cast<int>(out.fonts.size() - 1);
      }
      map[f] = found;
    }
    for (const PreparedPage& page : r->pages) {
      PreparedPage& copy = out.pages.emplace_back(page);
      for (DrawItem& d : copy.items) {
        if (d.font >= 0 && d.font < static_cast<int>(map.size())) d.font = map[d.font];
      }
    }
  }
  return out;
}

}  // namespace inv::report
