#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "front/application.h"
#include "scripted_messages.h"
#include "tapevault.h"
#include "temp_dir.h"

namespace {

TEST(Exports, TheSharedLibraryExportsTheSevenEntryPointsAndTheHook) {
  const std::string lib = std::string(TEST_BINARY_DIR) + "/lib/libtapevault.so";
  void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  for (const char* name :
       {"DownloadMfdTotal", "DownloadMfdPorData", "DownloadMfdPorCOO", "GeraMdbTotal",
        "GeraMdbPorData", "GeraMdbPorCOO", "GeraRelatorioSintegra", "TapevaultSetMessageHandler"}) {
    EXPECT_NE(::dlsym(handle, name), nullptr) << name;
  }
  // Internal symbols stay hidden.
  EXPECT_EQ(::dlsym(handle, "_ZN2tv11ShowMessageESt17basic_string_viewIcSt11char_traitsIcEES3_j"), nullptr);
  ::dlclose(handle);
}

TEST(Exports, GeraMdbRefusesAFileItCannotRead) {
  tvtest::TempDir dir;
  tvtest::ScriptedMessages messages;
  const std::string mdb = dir.File("out.mdb");
  EXPECT_EQ(GeraMdbTotal(dir.File("missing.mfd").c_str(), mdb.c_str()), 1);
  EXPECT_EQ(GeraMdbTotal(dir.path().c_str(), mdb.c_str()), 1);  // a directory
  const std::string notDir = dir.File("plain");
  std::ofstream(notDir) << "x";
  EXPECT_EQ(GeraMdbPorCOO((notDir + "/x.mfd").c_str(), mdb.c_str(), 1, 0, 10), 1);  // ENOTDIR
  EXPECT_EQ(GeraMdbTotal(nullptr, mdb.c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(mdb));
  EXPECT_TRUE(messages.messages().empty());
}

TEST(Exports, BadDatesReturnFourBeforeTheDatabaseIsTouched) {
  tvtest::TempDir dir;
  tvtest::ScriptedMessages messages;
  const std::string mfd = dir.File("in.mfd");
  std::ofstream(mfd) << "not really";
  const std::string mdb = dir.File("out.mdb");
  std::ofstream(mdb) << "keep me";
  for (const char* bad : {"3112200", "31-12-2003", "32132003", "00002003", ""}) {
    EXPECT_EQ(GeraMdbPorData(mfd.c_str(), mdb.c_str(), bad, "31122003"), 4) << bad;
    EXPECT_EQ(GeraMdbPorData(mfd.c_str(), mdb.c_str(), "01122003", bad), 4) << bad;
  }
  std::ifstream in(mdb);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "keep me");
  EXPECT_TRUE(messages.messages().empty());
}

// The output is created (beside its path) before the dates are judged, so a path that cannot take
// a file answers 3 first; a download that ends early leaves an earlier file as it was.
TEST(Exports, DownloadByDateCreatesTheFileBeforeJudgingTheDatesAndKeepsAnEarlierOne) {
  tvtest::TempDir dir;
  tvtest::ScriptedMessages messages;
  const std::string out = dir.File("out.mfd");
  { std::ofstream(out) << "earlier"; }
  EXPECT_EQ(DownloadMfdPorData(out.c_str(), "/dev/null", "3112200", "31122003"), 4);
  std::ifstream in(out);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "earlier");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_EQ(DownloadMfdTotal(dir.File("no/such/folder.mfd").c_str(), "/dev/null"), 3);
  EXPECT_EQ(DownloadMfdTotal(dir.path().c_str(), "/dev/null"), 3);  // a directory
}

// The job records of the application object: a call sets what its export carries and keeps the
// rest of the previous call's job; only the low byte of the COO series counts.
TEST(Exports, JobRecordsKeepWhatACallDoesNotSet) {
  tvtest::TempDir dir;
  tvtest::ScriptedMessages messages;
  const std::string mfd = dir.File("in.mfd");
  std::ofstream(mfd) << "not really";  // readable, so the job runs and stops with a message
  const std::string mdb = dir.File("out.mdb");
  const tv::ReplayJob& replay = tv::App().replay;

  ASSERT_EQ(GeraMdbPorCOO(mfd.c_str(), mdb.c_str(), 0x1A02, 100, 200), 0);
  EXPECT_EQ(replay.mode, tv::SelectionMode::ByCoo);
  EXPECT_EQ(replay.cooSeries, 0x02);
  EXPECT_EQ(replay.cooFrom, 100u);
  EXPECT_EQ(replay.cooTo, 200u);
  EXPECT_EQ(replay.valid, 1);

  ASSERT_EQ(GeraMdbPorData(mfd.c_str(), mdb.c_str(), "01122003", "31122003"), 0);
  EXPECT_EQ(replay.mode, tv::SelectionMode::ByDate);
  EXPECT_EQ(replay.dateFrom.day, 1);
  EXPECT_EQ(replay.dateTo.day, 31);
  EXPECT_EQ(replay.dateTo.month, 12);
  EXPECT_EQ(replay.dateTo.year, 2003);
  EXPECT_EQ(replay.cooSeries, 0x02);
  EXPECT_EQ(replay.cooTo, 200u);

  ASSERT_EQ(GeraMdbTotal(mfd.c_str(), mdb.c_str()), 0);
  EXPECT_EQ(replay.mode, tv::SelectionMode::Everything);
  EXPECT_EQ(replay.dateFrom.day, 1);
  EXPECT_EQ(replay.cooFrom, 100u);

  // A bad date returns before the job is touched.
  ASSERT_EQ(GeraMdbPorData(mfd.c_str(), dir.File("other.mdb").c_str(), "02122003", "3112200"), 4);
  EXPECT_EQ(replay.mode, tv::SelectionMode::Everything);
  EXPECT_EQ(replay.dateFrom.day, 1);
  EXPECT_EQ(tv::App().mdbPath, mdb);
  EXPECT_EQ(tv::App().mfdPath, mfd);

  // The download job: /dev/null is no serial port, so each download stops at the port (5).
  const tv::DownloadJob& download = tv::App().download;
  const std::string out = dir.File("dl.mfd");
  ASSERT_EQ(DownloadMfdPorCOO(out.c_str(), "/dev/null", 0x103, 5, 9), 5);
  EXPECT_EQ(download.mode, tv::SelectionMode::ByCoo);
  EXPECT_EQ(download.cooSeries, 0x03);
  EXPECT_EQ(download.cooFrom, 5u);
  EXPECT_EQ(download.cooTo, 9u);
  ASSERT_EQ(DownloadMfdTotal(out.c_str(), "/dev/null"), 5);
  EXPECT_EQ(download.mode, tv::SelectionMode::Everything);
  EXPECT_EQ(download.cooSeries, 0x03);
  EXPECT_EQ(tv::App().portName, "/dev/null");
  EXPECT_FALSE(messages.messages().empty());
}

TEST(Exports, SintegraRefusesADatabaseItCannotRead) {
  tvtest::TempDir dir;
  tvtest::ScriptedMessages messages;
  EXPECT_EQ(GeraRelatorioSintegra(dir.File("none.mdb").c_str(), dir.File("out.txt").c_str(), "", "",
                                  0, "", "", "", "", "", "", "", 2004, 1, 0x3F),
            2);
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
}

}  // namespace
