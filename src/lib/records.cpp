/*
 * Copies each record field by field into a fresh JSON object; a field added to a struct reaches
 * the page only once it is assigned here.
 */
#include "lib/records.h"

namespace vimra::lib {

shell::Json stored_attachment_json(const attachments::StoredAttachment& a) {
  shell::Json j = shell::Json::object();
  j["path"] = a.path;
  j["sha256"] = a.sha256;
  j["byte_size"] = a.byte_size;
  j["filename"] = a.filename;
  // An absent type becomes null, so the key is still present.
  j["mime_type"] = a.mime_type ? shell::Json(*a.mime_type) : shell::Json(nullptr);
  j["deduplicated"] = a.deduplicated;
  return j;
}

shell::Json auth_status_json(const AuthStatus& status) {
  shell::Json j = shell::Json::object();
  j["signed_in"] = status.signed_in;
  j["oid"] = status.oid;
  j["name"] = status.name;
  j["email"] = status.email;
  return j;
}

}  // namespace vimra::lib
