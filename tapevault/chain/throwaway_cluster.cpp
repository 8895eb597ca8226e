#include "chain/throwaway_cluster.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "chain/pg.h"

namespace tv::chain {
namespace {

namespace fs = std::filesystem;

constexpr char kUser[] = "tapevault";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string PostgresBinDir() {
  std::string best;
  int bestVersion = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const int version = std::atoi(e.path().filename().c_str());
    if (version > bestVersion && fs::exists(e.path() / "bin" / "initdb")) {
      bestVersion = version;
      best = (e.path() / "bin").string();
    }
  }
  return best;
}

ThrowawayCluster::ThrowawayCluster(Settings settings) : settings_(settings) {
  bin_ = PostgresBinDir();
  if (bin_.empty()) throw std::runtime_error("no PostgreSQL server installed (scripts/deps installs it)");
  std::string pattern = (fs::temp_directory_path() / "tvpg-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  dir_ = pattern;
  asRoot_ = ::geteuid() == 0;
  if (asRoot_ && std::system(("chown postgres: '" + dir_ + "'").c_str()) != 0) {
    throw std::runtime_error("cannot hand " + dir_ + " to the user postgres");
  }
  const std::string out = Run("'" + bin_ + "/initdb' -D '" + dir_ + "/data' -U " + kUser +
                              " --auth=trust -E UTF8 --locale=C --no-sync > '" + dir_ + "/initdb.log' 2>&1");
  if (!out.empty()) throw std::runtime_error("initdb failed: " + ReadFile(dir_ + "/initdb.log"));
  Start();
}

ThrowawayCluster::~ThrowawayCluster() {
  if (running_) Stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string ThrowawayCluster::Run(const std::string& command) const {
  const std::string line = asRoot_ ? "runuser -u postgres -- sh -c \"" + command + "\"" : command;
  const int rc = std::system(line.c_str());
  return rc == 0 ? std::string() : "exit status " + std::to_string(rc);
}

void ThrowawayCluster::Start() {
  std::string options = "-k " + dir_ + " -c listen_addresses= -c max_connections=30";
  options += settings_ == Settings::kFast
                 ? " -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c shared_buffers=32MB"
                 : " -c shared_buffers=256MB -c max_wal_size=2GB";
  const std::string out = Run("'" + bin_ + "/pg_ctl' -D '" + dir_ + "/data' -l '" + dir_ + "/server.log' -w -o '" +
                              options + "' start > /dev/null 2>&1");
  if (!out.empty()) throw std::runtime_error("the PostgreSQL server did not start: " + ReadFile(dir_ + "/server.log"));
  running_ = true;
}

void ThrowawayCluster::Stop() {
  Run("'" + bin_ + "/pg_ctl' -D '" + dir_ + "/data' -m immediate -w stop > /dev/null 2>&1");
  running_ = false;
}

std::string ThrowawayCluster::Url(const std::string& database) const {
  return std::string("postgresql://") + kUser + "@/" + database + "?host=" + dir_;
}

std::string ThrowawayCluster::CreateDatabase(const std::string& name) {
  Connection pg = Connection::Open(Url("postgres"));
  pg.Exec("CREATE DATABASE " + Ident(name));
  return Url(name);
}

}  // namespace tv::chain
