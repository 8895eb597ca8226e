// `tapevault inspect` on files written by the writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "mfd_fixture.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

using namespace tv;

// Runs the tapevault binary with the inspect subcommand and returns its exit code and text; the
// path is put in single quotes so the shell passes it as one argument.
tvtest::CommandOutput Inspect(const std::string& path) {
  return tvtest::RunTapevault("inspect '" + path + "'");
}

TEST(MfdInspect, ListsSectionsAndMarksDamagedAndErasedSectors) {
  tvtest::TempDir dir;
  const std::string path = dir.File("printer.mfd");
  {
    // 40 sectors of 32 units each, so 1,280 units, as the "units" line below expects.
    auto device = CMfdDevice::Create(path, 40 * 32);
    ASSERT_TRUE(device);
    MfdWriter w(*device);
    w.WriteIdentification("PDF-417");
    w.WriteHeaderSectors(nullptr, 0);
    // 2003-12-01 10:00:00 and an hour later; the second section spans two sectors.
    const uint32_t t = 1070272800u;
    // Section 123 holds only its header in sector 6; opening section 124 moves on to sector 7, and
    // its 300 filler bytes carry it into sector 8, hence "(2 sectors)". Sections 125 and 126 take
    // sectors 9 and 10, so the written data ends at unit 11 * 32 = 352 and 1,280 - 352 = 928 units
    // are free.
    w.BeginSection(123, t, 1);
    w.BeginSection(124, t + 3600, 2);
    const std::vector<uint8_t> filler(300, 0x5A);
    w.WriteRecordBytes(filler.data(), filler.size());
    w.EndRecord();
    w.BeginSection(125, t + 7200, 2);
    w.BeginSection(126, t + 10800, 2);
    w.Finish();
    // Damaging sector 9 after Finish hides section 125, so the listing shows no COO 000125 line
    // and sector 9 is reported as DAMAGED.
    w.DamageSector(9);
  }
  const tvtest::CommandOutput out = Inspect(path);
  EXPECT_EQ(out.exitCode, 0) << out.text;
  // Each expected line must appear whole, followed by a newline, somewhere in the output; their
  // order is not checked.
  for (const char* expected : {
           "status          6 (usable, fewer than 4,096 units free: the printer counts the MFD as full)",
           "identification  \"PDF-417\"",
           "units           1280 in 40 sectors",
           "free units      928 (written data ends at unit 352, sector 11)",
           "      0          identification",
           "      5          header",
           "      6          section  COO 000123  01/12/2003 10:00:00  series 1  (1 sector)",
           "      7          section  COO 000124  01/12/2003 11:00:00  series 2  (2 sectors)",
           "      9          DAMAGED (CRC error)",
           "     10          section  COO 000126  01/12/2003 13:00:00  series 2  (1 sector)",
           "     11-39       erased (free)",
       }) {
    EXPECT_NE(out.text.find(std::string(expected) + "\n"), std::string::npos) << expected << "\n" << out.text;
  }

  // A damaged sector inside a section: the sectors after it still belong to that section.
  const std::string inside = dir.File("inside.mfd");
  {
    auto device = CMfdDevice::Create(inside, 40 * 32);
    ASSERT_TRUE(device);
    MfdWriter w(*device);
    w.WriteIdentification("PDF-417");
    w.WriteHeaderSectors(nullptr, 0);
    w.BeginSection(123, 1070272800u, 1);
    const std::vector<uint8_t> filler(700, 0x5A);  // sectors 6 to 8
    w.WriteRecordBytes(filler.data(), filler.size());
    w.Finish();
    // Sector 7 lies inside the section's sectors 6 to 8, so sector 8 keeps being listed as part of
    // section 123.
    w.DamageSector(7);
  }
  const tvtest::CommandOutput damaged = Inspect(inside);
  EXPECT_NE(damaged.text.find("      7          DAMAGED (CRC error)\n"
                              "      8          continuation of the section before the damaged sector\n"),
            std::string::npos)
      << damaged.text;
}

TEST(MfdInspect, UnusableFilesExitWithOne) {
  tvtest::TempDir dir;
  const std::string blank = dir.File("blank.mfd");
  // 64 units make two sectors, left as created, so no identification sector can be read and status
  // 1 makes the exit code 1.
  CMfdDevice::Create(blank, 64);  // nothing written: no identification sector
  tvtest::CommandOutput out = Inspect(blank);
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_NE(out.text.find("status          1 (no readable identification sector)"), std::string::npos) << out.text;
  out = Inspect(dir.File("missing.mfd"));
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_NE(out.text.find("Erro ao abrir arquivo"), std::string::npos) << out.text;
  // The help text counts as a success.
  EXPECT_EQ(Inspect("--help").exitCode, 0);
}

}  // namespace
