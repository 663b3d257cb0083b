// One call of the page bridge and its one-time answer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "shell/grant.h"
#include "shell/json.h"

namespace vimra::shell {

class App;

// Takes exactly one answer, from any thread. The answer is carried to the page
// on the event-loop thread; a second answer is ignored.
//
// resolve_raw() answers with a value that is already JSON text (a database
// select writes its rows straight into text); the text reaches the page as it
// is, without being parsed and written again. The caller vouches that it is
// one valid JSON value.
class Responder {
 public:
  using Sink = std::function<void(bool ok, Json value_or_error)>;
  using RawSink = std::function<void(std::string json_text)>;

  Responder() = default;
  // Without `raw`, a raw answer is parsed and goes to `sink` like any value.
  explicit Responder(Sink sink, RawSink raw = {})
      : state_(std::make_shared<State>(std::move(sink), std::move(raw))) {}

  void resolve(Json value) const { answer(true, std::move(value)); }
  void resolve_raw(std::string json_text) const {
    if (!state_ || state_->done.exchange(true)) return;
    if (state_->raw) {
      state_->raw(std::move(json_text));
    } else {
      state_->sink(true, Json::parse(json_text, nullptr, false));
    }
  }
  void reject(std::string error) const { answer(false, Json(std::move(error))); }
  bool answered() const { return !state_ || state_->done.load(); }

 private:
  struct State {
    State(Sink s, RawSink r) : sink(std::move(s)), raw(std::move(r)) {}
    // A call that every holder dropped unanswered still settles on the page.
    ~State() {
      if (!done.exchange(true) && sink) sink(false, Json("kommandot avslutades utan svar"));
    }
    Sink sink;
    RawSink raw;
    std::atomic<bool> done{false};
  };
  void answer(bool ok, Json v) const {
    if (!state_ || state_->done.exchange(true)) return;
    state_->sink(ok, std::move(v));
  }
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string command;
  Json args = Json::object();
  std::string window_label;  // the calling window
  App* app = nullptr;
  Responder responder;
  // For a service operation: the scopes the grant hands it.
  std::vector<OperationScope> scopes;
};

// Returns false when it does not know the command; it must then leave the
// responder untouched and the shell answers with its not-found error.
using InvokeHandler = std::function<bool(Invoke&)>;

// The shell's own error texts for bridge calls.
std::string command_not_found_error(const std::string& command);
std::string not_supported_error(const std::string& operation);
std::string missing_argument_error(const std::string& command, const std::string& key);
std::string invalid_argument_error(const std::string& command, const std::string& key,
                                   const std::string& expected);

}  // namespace vimra::shell
