// One throwaway PostgreSQL cluster for every test of this program.
#include "chain_support.h"

namespace {
[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new tvtest::ChainEnvironment);
}  // namespace
