/*
 * Parses version text strictly and orders two parsed versions. Parsing cuts the text from the
 * right, first the build part, then the pre-release, until three numbers remain. The comparison
 * depends on the parser's ban on leading zeros, so versions should come from there rather than be
 * filled in by hand.
 */
#include "update/version.h"

namespace vimra::update {

namespace {

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_chars(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and the callers' checks can refuse them.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// Eighteen digits fit in 64 bits, so stoull cannot overflow or throw. "0" passes, "01" does not.
bool number(const std::string& s, uint64_t& out) {
  if (!all_digits(s) || s.size() > 18 || (s.size() > 1 && s[0] == '0')) return false;
  out = std::stoull(s);
  return true;
}

}  // namespace

Result<Version> parse_version(const std::string& text) {
  auto bad = [&] { return err("ogiltig version: \"" + text + "\""); };
  if (text.size() > 128) return bad();
  Version v;
  std::string core = text;
  // The build part goes first because it may contain a dash: in "1.0.0+a-b" nothing is a
  // pre-release.
  if (size_t plus = core.find('+'); plus != std::string::npos) {
    v.build = core.substr(plus + 1);
    core.resize(plus);
    for (const std::string& id : split(v.build, '.'))
      if (!identifier_chars(id)) return bad();
  }
  // Only the first dash separates: "1.0.0-rc-1.2" has the identifiers "rc-1" and "2".
  if (size_t dash = core.find('-'); dash != std::string::npos) {
    for (const std::string& id : split(core.substr(dash + 1), '.')) {
      if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return bad();
      v.pre.push_back(id);
    }
    core.resize(dash);
  }
  std::vector<std::string> parts = split(core, '.');
  if (parts.size() != 3 || !number(parts[0], v.major) || !number(parts[1], v.minor) || !number(parts[2], v.patch))
    return bad();
  return v;
}

int compare(const Version& a, const Version& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // Compares the two booleans: a release has an empty list, true, and so ranks above a
  // pre-release, false.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string &x = a.pre[i], &y = b.pre[i];
    bool nx = all_digits(x), ny = all_digits(y);
    if (nx && ny) {
      // Compared as text, since identifiers may be too long for an integer: "9" is shorter than
      // "10" and so smaller.
      if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros: longer is larger
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal here, so the longer list wins: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  return cmp(a.pre.size(), b.pre.size());
}

}  // namespace vimra::update
