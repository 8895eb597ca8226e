// A PostgreSQL cluster of its own for the tests and the benchmarks: initdb in a temporary folder,
// the server listening on a Unix socket in that folder only (no TCP), stopped and removed when the
// object goes. Run as root, the server runs as the unprivileged user "postgres" (initdb refuses
// root), which then owns the folder. The tests' settings trade durability for speed (fsync off):
// never for real data; the benchmarks' keep the server's durable defaults.
#pragma once

#include <string>

namespace tv::chain {

class ThrowawayCluster {
 public:
  enum class Settings { kFast, kDurable };
  // Starts the cluster; throws std::runtime_error with the server's log when it cannot.
  explicit ThrowawayCluster(Settings settings = Settings::kFast);
  ~ThrowawayCluster();
  ThrowawayCluster(const ThrowawayCluster&) = delete;
  ThrowawayCluster& operator=(const ThrowawayCluster&) = delete;

  // Creates a new, empty database and answers its URL.
  std::string CreateDatabase(const std::string& name);
  // The URL of a database of the cluster.
  std::string Url(const std::string& database) const;
  const std::string& folder() const { return dir_; }
  // Stops the server at once (as a crash would); Start() brings it back.
  void Stop();
  void Start();

 private:
  std::string Run(const std::string& command) const;  // as the server's user
  std::string dir_;
  std::string bin_;
  Settings settings_;
  bool asRoot_ = false;
  bool running_ = false;
};

// The folder of the PostgreSQL server programs (initdb, pg_ctl), or "" when none is installed.
std::string PostgresBinDir();

}  // namespace tv::chain
