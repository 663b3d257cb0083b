// Reading a bridge call's arguments, key by key, in the order the command
// lists them. The first key that is missing or of the wrong JSON type is
// remembered as the call's invocation error; reads after it change nothing.
// Keys that the command does not read are ignored. An optional argument that
// is absent or null is none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/invoke.h"
#include "shell/json.h"

namespace vimra::shell {

class Args {
 public:
  explicit Args(const Invoke& call) : command_(call.command), args_(call.args) {}

  std::string text(const char* key) {
    const Json* v = find(key);
    if (!v) return {};
    if (!v->is_string()) return wrong(key, "en text"), std::string();
    return v->get<std::string>();
  }

  bool boolean(const char* key) {
    const Json* v = find(key);
    if (!v) return false;
    if (!v->is_boolean()) return wrong(key, "true eller false"), false;
    return v->get<bool>();
  }

  // Any JSON value, null included; only a missing key is an error.
  Json json(const char* key) {
    const Json* v = find(key);
    return v ? *v : Json();
  }

  std::vector<std::string> texts(const char* key) {
    const Json* v = find(key);
    std::vector<std::string> out;
    if (!v) return out;
    if (!v->is_array()) return wrong(key, "en lista med texter"), out;
    for (const Json& item : *v) {
      if (!item.is_string()) return wrong(key, "en lista med texter"), std::vector<std::string>();
      out.push_back(item.get<std::string>());
    }
    return out;
  }

  std::optional<std::string> optional_text(const char* key) {
    const Json* v = find_optional(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) return wrong(key, "en text eller null"), std::nullopt;
    return v->get<std::string>();
  }

  std::optional<bool> optional_boolean(const char* key) {
    const Json* v = find_optional(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) return wrong(key, "true, false eller null"), std::nullopt;
    return v->get<bool>();
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const Json* find(const char* key) {
    if (!ok()) return nullptr;
    auto it = args_.find(key);
    if (it == args_.end()) {
      error_ = missing_argument_error(command_, key);
      return nullptr;
    }
    return &*it;
  }
  const Json* find_optional(const char* key) {
    if (!ok()) return nullptr;
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void wrong(const char* key, const char* expected) {
    if (ok()) error_ = invalid_argument_error(command_, key, expected);
  }

  std::string command_;
  const Json& args_;
  std::string error_;
};

}  // namespace vimra::shell
