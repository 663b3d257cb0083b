// File transfers between the attachment store and the network: drive items
// and Todoist attachments fetched into the store, and files uploaded to a
// drive through Graph.
//
// Every address is checked before anything is fetched from it, again at each
// redirect hop (the client follows none by itself): https only, and a host of
// Microsoft's (drives) or Todoist's (Todoist files). The Graph token goes only
// to Graph, the Todoist token only to the first, checked Todoist address;
// nothing goes to a storage host or an upload address. Answers are read up to
// the attachment limit and refused beyond it (a declared length before any
// byte is read), and the store writes a temporary sibling that it renames, so
// a partial file never reaches it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "attachments/store.h"
#include "auth/auth.h"
#include "auth/refresh.h"
#include "common/result.h"
#include "shell/json.h"

namespace vimra::drive {

inline constexpr uint64_t kSimpleUploadMaxBytes = 4'194'304;
inline constexpr uint64_t kUploadChunkBytes = 3'276'800;

bool is_microsoft_host(std::string_view host);
bool is_todoist_host(std::string_view host);
bool looks_like_html(std::string_view content_type, std::string_view body);

// One element of a drive path: never empty, no separators or reserved
// characters, at most 100 characters.
std::string safe_upload_name(std::string_view name);
std::string encode_path_segment(std::string_view text);

// With a tie (auth/refresh.h), nothing more is asked once that sign-in has
// ended: not the item, not the file.
Result<attachments::StoredAttachment> graph_download(const auth::Handle& h, const std::string& drive_id,
                                                     const std::string& item_id, const std::string& filename,
                                                     const auth::SignInTie& tie = std::nullopt);

Result<attachments::StoredAttachment> save_attachment_url(const auth::Handle& h, const std::string& url,
                                                          const std::string& filename,
                                                          const std::optional<std::string>& token);

struct DriveItemRef {
  std::string drive_id;
  std::string item_id;
  std::string web_url;
  std::string name;
};
shell::Json to_json(const DriveItemRef& ref);

// Uploads `source` (a file of the attachment store) under root:/path…. With
// a tie, every send waits on that sign-in still being the current one; an
// upload it ends midway is left to the drive, which drops an unfinished
// upload session by itself.
Result<DriveItemRef> upload_file(const auth::Handle& h, const std::string& root, const std::vector<std::string>& path,
                                 const std::string& source, const auth::SignInTie& tie = std::nullopt);

}  // namespace vimra::drive
