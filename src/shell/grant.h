// The access check of the shell's service operations.
//
// Every call of a service operation ("<service>:<operation>") is checked
// against one grant before the service sees it: the operation must be
// granted, for a window whose label matches one of the entry's patterns, to a
// page of the application's own. The grant also hands the service the scopes
// that limit what the operation may touch (paths, addresses). The
// application's own commands are not gated.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.h"

namespace vimra::shell {

// A window-label pattern: "*" matches any run of characters, "?" one.
class GlobPattern {
 public:
  explicit GlobPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  bool matches(std::string_view text) const;
  const std::string& text() const { return pattern_; }

 private:
  std::string pattern_;
};

struct GrantedOperation {
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  bool local_only = true;
  std::optional<int> scope;  // a numbered scope of single operations
};

// Allow and deny lists of JSON objects, e.g. {"url": "https://*"}.
struct OperationScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct CapabilityGrant {
  std::map<std::string, std::vector<GrantedOperation>> granted;
  std::map<std::string, std::vector<GrantedOperation>> refused;
  std::map<int, OperationScope> scopes;
  std::map<std::string, OperationScope> service_scopes;  // by service name
};

struct AccessDecision {
  bool allowed = false;
  std::vector<OperationScope> scopes;  // the entry's numbered scope, then the service's
  std::string refusal;                 // why not, naming the operation
};

AccessDecision check_access(const CapabilityGrant& grant, const std::string& operation,
                            const std::string& window_label, bool local_page);

// Whether `value` passes a scope's lists for `key`: some allow pattern
// matches (by glob) and no deny pattern does. `match` compares one pattern
// with the value; the default is GlobPattern.
bool scope_allows(const std::vector<OperationScope>& scopes, const std::string& key, const std::string& value);

}  // namespace vimra::shell
