// The run handler of `list`: the ranked stories of one kind, fetched
// concurrently, printed in ranking order as text or as a JSON array.
#pragma once

#include <cstdint>
#include <string>

#include "api/client.h"
#include "base/system.h"
#include "cli/run_status.h"

namespace quire::commands {

struct ListOptions {
  std::string storyType = "top";
  int64_t count = 10;
  bool jsonOutput = false;
};

cli::RunStatus runList(const ListOptions& options, api::Client& client, System& sys);

}  // namespace quire::commands
