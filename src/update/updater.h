// The platform updater: asks the update host for its release manifest,
// offers only a newer version than the running one, and downloads the
// package of this platform, whose minisign signature must verify against
// the built-in public key, and vouch for the offered version and this
// platform, before it is unpacked.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "net/http.h"
#include "shell/json.h"

namespace vimra::update {

struct Settings {
  std::string endpoint;  // https, the release manifest
  std::string pubkey;    // base64 of the minisign public-key file
};

// From the "updater" settings of the built-in configuration.
Result<Settings> settings_from(const shell::Json& config);

struct Offer {
  std::string version;
  std::string current_version;
  std::string date;
  std::string notes;
  std::string url;
  std::string signature;
};

// What the page sees of an offer: {version, current_version, date, notes}.
shell::Json to_json(const Offer& offer);

struct Limits {
  size_t max_manifest = 1u << 20;
  size_t max_package = 256u << 20;
  net::Limits manifest_request{std::chrono::seconds(15), std::chrono::seconds(30), 1, std::chrono::seconds(60)};
  net::Limits package_request{std::chrono::seconds(15), std::chrono::seconds(30), 1, std::chrono::minutes(30)};
};

// An offer when the manifest names a version newer than `current`, none when
// it names the same or an older one; an error when the manifest cannot be
// fetched or read.
Result<std::optional<Offer>> check(const net::Network& network, const Settings& settings,
                                   const std::string& current, const Limits& limits = {});

// The trusted comment that scripts/package.sh signs a release's archive with:
// "vimra <version> <platform>".
std::string signed_comment_for(const std::string& version);

// The package of `offer`, whole, with a valid signature whose trusted comment
// names exactly the offered version and this platform.
Result<std::string> download(const net::Network& network, const Settings& settings, const Offer& offer,
                             const Limits& limits = {});

}  // namespace vimra::update
