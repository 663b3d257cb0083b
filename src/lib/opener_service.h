// The opener service: hands web, mail and telephone addresses to the system,
// and opens or shows files inside the attachment store.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace vimra::lib {

// Schemes the page may hand to the system.
bool opener_allows_url(std::string_view url);

// Whether `path` lies, links followed, inside a folder that one of the
// scopes' "path" patterns names ("$APPDATA/attachments/**": the attachment
// folder and everything below it). `app_data` stands for $APPDATA.
bool opener_allows_path(const std::vector<shell::OperationScope>& scopes, const std::filesystem::path& app_data,
                        const std::string& path);

// Whether opening the file at `path` (links followed) with the desktop's
// default program would run it rather than show it: a launcher, a script, an
// executable or an installer, known by its name's ending, by its first bytes
// or by an execute permission. Such files are never opened.
bool opener_refuses_launch(const std::filesystem::path& path);

shell::Service opener_service();

}  // namespace vimra::lib
