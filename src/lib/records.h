// The records the application's commands answer with, as JSON objects whose
// members come in the order the page reads them.
#pragma once

#include <string>

#include "attachments/store.h"
#include "shell/json.h"

namespace vimra::lib {

// {path, sha256, byte_size, filename, mime_type, deduplicated}.
shell::Json stored_attachment_json(const attachments::StoredAttachment& a);

// Who is signed in: {signed_in, oid, name, email}.
struct AuthStatus {
  bool signed_in = false;
  std::string oid;
  std::string name;
  std::string email;
};
shell::Json auth_status_json(const AuthStatus& status);

}  // namespace vimra::lib
