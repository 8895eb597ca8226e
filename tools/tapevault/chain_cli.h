// What the commands that reach the chain's PostgreSQL database share: publishing a database
// (tapevault publish, gera-mdb --publish) and the establishment's Sintegra file (sintegra --from).
#pragma once

#include <string>

#include "chain/publish.h"
#include "front/application.h"

namespace tvcli {

// Publishes one fiscal database and prints what was added and what was already there; messages on
// stderr. Answers 0, or 1 when it failed.
int PublishDatabase(const std::string& url, const std::string& mdb, const tv::chain::PublishOptions& options,
                    bool quiet);

// Writes the establishment's Sintegra file of the month; answers the command's exit status (0
// written, 1 not written, 2 a bad establishment).
int SintegraFromChain(const std::string& url, const std::string& establishment, const tv::SintegraSettings& settings);

}  // namespace tvcli
