// The completion script files as compiled into the program, placeholders
// and all. The definitions are generated at build time from quire.bash,
// quire.zsh, quire.fish and quire.ps1 (see embed_scripts.cmake); the views
// refer to static storage and stay valid for the whole run.
#pragma once

#include <cstddef>
#include <string_view>

namespace quire::cli::scripts {

std::string_view bashTemplate();
std::string_view zshTemplate();
std::string_view fishTemplate();
std::string_view powerShellTemplate();

}  // namespace quire::cli::scripts
