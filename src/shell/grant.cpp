/*
 * Decides whether a window may run a service operation and which values it may touch. check_access
 * weighs refusals before grants and collects the scopes that apply; scope_allows then tests a
 * single value against such a list. Both compare through GlobPattern, and neither changes the
 * grant.
 */
#include "shell/grant.h"

namespace vimra::shell {

bool GlobPattern::matches(std::string_view text) const {
  // Iterative glob with one backtrack point for the last "*".
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  const std::string& pat = pattern_;
  while (t < text.size()) {
    if (p < pat.size() && (pat[p] == '?' || pat[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string::npos) {
      // Mismatch after a "*": let the star take one more byte and retry from there. For "a*bc" on
      // "abxbc", "b" fits at 1 but "c" fails on "x"; the star grows until "bc" fits at 3.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

AccessDecision check_access(const CapabilityGrant& grant, const std::string& operation,
                            const std::string& window_label, bool local_page) {
  AccessDecision d;
  auto refuse = [&](const std::string& why) {
    d.allowed = false;
    d.refusal = "åtkomst nekad: " + operation + " " + why;
    return d;
  };
  // Refusals come first, so one matching entry outweighs any grant, for local and outside pages
  // alike.
  if (auto r = grant.refused.find(operation); r != grant.refused.end()) {
    for (const GrantedOperation& e : r->second)
      for (const GlobPattern& w : e.windows)
        if (w.matches(window_label)) return refuse("är spärrad för fönstret " + window_label);
  }
  auto it = grant.granted.find(operation);
  if (it == grant.granted.end()) return refuse("är inte tillåten");
  const GrantedOperation* match = nullptr;
  // The first fitting entry wins and only its scope is used, so the order of entries matters.
  for (const GrantedOperation& e : it->second) {
    if (e.local_only && !local_page) continue;
    for (const GlobPattern& w : e.windows) {
      if (w.matches(window_label)) {
        match = &e;
        break;
      }
    }
    if (match) break;
  }
  if (!match) {
    if (!local_page) return refuse("är inte tillåten för en sida utifrån");
    return refuse("är inte tillåten för fönstret " + window_label);
  }
  d.allowed = true;
  if (match->scope) {
    if (auto s = grant.scopes.find(*match->scope); s != grant.scopes.end()) d.scopes.push_back(s->second);
  }
  // "event:emit" gives "event"; a name without a colon is used whole.
  std::string service = operation.substr(0, operation.find(':'));
  if (auto s = grant.service_scopes.find(service); s != grant.service_scopes.end()) d.scopes.push_back(s->second);
  return d;
}

// A deny match in any scope ends the search, while an allow match only sets the flag, since a
// later scope may still deny. Entries lacking a string under `key` are skipped, and empty lists
// allow nothing.
bool scope_allows(const std::vector<OperationScope>& scopes, const std::string& key, const std::string& value) {
  bool allowed = false;
  for (const OperationScope& s : scopes) {
    for (const Json& entry : s.deny)
      if (entry.contains(key) && entry[key].is_string() && GlobPattern(entry[key]).matches(value)) return false;
    for (const Json& entry : s.allow)
      if (entry.contains(key) && entry[key].is_string() && GlobPattern(entry[key]).matches(value)) allowed = true;
  }
  return allowed;
}

}  // namespace vimra::shell
