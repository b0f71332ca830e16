// The run handler of `view`: one item with its text as plain text and up to
// five replies, or the item as JSON.
#pragma once

#include <string_view>

#include "api/client.h"
#include "base/system.h"
#include "cli/run_status.h"

namespace quire::commands {

// idArg is the one positional word, not yet parsed.
cli::RunStatus runView(std::string_view idArg, bool jsonOutput, api::Client& client, System& sys);

}  // namespace quire::commands
