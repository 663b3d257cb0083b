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
class Responder {
 public:
  using Sink = std::function<void(bool ok, Json value_or_error)>;

  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(Json value) const { answer(true, std::move(value)); }
  void reject(std::string error) const { answer(false, Json(std::move(error))); }
  bool answered() const { return !state_ || state_->done.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    // A call that every holder dropped unanswered still settles on the page.
    ~State() {
      if (!done.exchange(true) && sink) sink(false, Json("kommandot avslutades utan svar"));
    }
    Sink sink;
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
