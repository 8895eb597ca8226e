// What a DANFE says about its note's status (see note_status.h), added to a prepared report:
//
// - across the middle of every page, in large light letters, "CANCELADA" (with the protocol,
//   date and time of the registered cancellation under it), "USO DENEGADO" (with the denial's
//   protocol), and "SEM VALOR FISCAL" for a note of the test environment or one without its
//   authorisation, with a line saying which;
// - the contingency texts of the emission kind, with the time the issuer entered contingency
//   and the reason given, under the marks (or alone across the middle), unless the template
//   prints them itself (the national layout: at the head of the complementary information);
// - in the national layout (a page that has its objects "Lbl8", "Protocolo", "ChaveConsulta"),
//   for a note on security paper (FS, FS-DA): the protocol field becomes "DADOS DA NF-E" with
//   the 36 digits of the contingency data, and the second barcode of those digits takes the
//   place of the consultation text under the key.
//
// The marks are added after the page's own objects and never replace one of the classic
// template's objects; the light marks are drawn under the page's text and rules, so both stay
// legible.
#pragma once

#include <string>
#include <vector>

#include "note_status.h"
#include "report/display_list.h"

namespace inv::report {

// Item names of the marks, for tests and hosts that look for them.
inline constexpr char kStatusMarkItem[] = "StatusMark";          // a large word
inline constexpr char kStatusLineItem[] = "StatusLine";          // a line under it
inline constexpr char kContingencyItem[] = "ContingencyText";    // a contingency line
inline constexpr char kContingencyBarcodeItem[] = "ContingencyBarcode";

struct StatusTexts {
  std::vector<std::string> marks;  // large words, UTF-8
  std::vector<std::string> lines;  // lines under them
  std::vector<std::string> contingency;
};

// The texts a note's status calls for (empty for an authorised note of normal emission).
StatusTexts StatusTextsOf(const NoteStatus& status);

// Adds the marks to every page; the contingency texts too unless the template printed them in
// a place of its own (`withContingency` false).
void AddStatusMarks(PreparedReport& report, const NoteStatus& status, bool withContingency = true);

}  // namespace inv::report
