/*
 * Takes an update from the configured address to a verified package in memory. A check fetches the
 * manifest and yields an offer, which carries the address and signature that the download needs
 * later. No state is kept between the calls: settings, offer and limits are all passed in.
 * Unpacking is left to the caller, who gets the package only after its signature and signed
 * comment have been checked.
 */
#include "update/updater.h"

#include "update/manifest.h"
#include "update/minisign.h"
#include "update/version.h"

namespace vimra::update {

namespace {

// The answer holds either a send error or a response. Only status 200 counts as success, so a 204
// or 206 is an error as well. `what` names the thing fetched in the error text.
Result<std::string> fetch(const net::Network& network, const std::string& url, size_t max_body,
                          const net::Limits& limits, const std::string& what) {
  net::Request request;
  request.url = url;
  request.max_body = max_body;
  auto answer = network.send(request, limits);
  if (auto* failed = std::get_if<net::SendError>(&answer)) {
    if (failed->kind == net::Failure::TooLarge) return err("kunde inte hämta " + what + ": svaret är för stort");
    return err("kunde inte hämta " + what + ": " + failed->text);
  }
  auto& response = std::get<net::Response>(answer);
  if (response.status != 200)
    return err("kunde inte hämta " + what + ": servern svarade " + net::status_text(response.status));
  return std::move(response.body);
}

}  // namespace

Result<Settings> settings_from(const shell::Json& config) {
  Settings s;
  auto endpoints = config.find("endpoints");
  // The tests run left to right, so element 0 is read only from an array that has one. Further
  // endpoints are ignored.
  if (endpoints == config.end() || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string())
    return err("uppdateringen saknar adress till versionsfilen");
  s.endpoint = (*endpoints)[0].get<std::string>();
  if (s.endpoint.rfind("https://", 0) != 0) return err("versionsfilens adress måste börja med https://");
  auto key = config.find("pubkey");
  if (key == config.end() || !key->is_string() || key->get<std::string>().empty())
    return err("uppdateringen saknar publik nyckel");
  s.pubkey = key->get<std::string>();
  return s;
}

// download() compares this text for equality, so a change in wording or spacing refuses packages
// signed with the old form.
std::string signed_comment_for(const std::string& version) {
  return "vimra " + version + " " + platform_key();
}

shell::Json to_json(const Offer& o) {
  return {{"version", o.version}, {"current_version", o.current_version}, {"date", o.date}, {"notes", o.notes}};
}

Result<std::optional<Offer>> check(const net::Network& network, const Settings& settings, const std::string& current,
                                   const Limits& limits) {
  // Parsed before the request, so an unreadable current version costs no network traffic.
  auto running = parse_version(current);
  if (!running) return err(running.error());
  auto text = fetch(network, settings.endpoint, limits.max_manifest, limits.manifest_request, "versionsfilen");
  if (!text) return err(text.error());
  auto release = parse_manifest(*text);
  if (!release) return err(release.error());
  auto offered = parse_version(release->version);
  if (!offered) return err(offered.error());
  // Equal precedence gives no offer: 2.1.0+5 is not offered to a running 2.1.0, as the build part
  // does not count.
  if (compare(*offered, *running) <= 0) return std::optional<Offer>();
  return std::optional<Offer>(
      Offer{release->version, current, release->date, release->notes, release->url, release->signature});
}

Result<std::string> download(const net::Network& network, const Settings& settings, const Offer& offer,
                             const Limits& limits) {
  auto package = fetch(network, offer.url, limits.max_package, limits.package_request, "paketet");
  if (!package) return err(package.error());
  auto vouched = verify_minisign(*package, offer.signature, settings.pubkey);
  if (!vouched) return err("paketet avvisades: " + vouched.error());
  // The manifest is not signed, the package is: its trusted comment says which
  // version it is, so an older package offered under a newer version's name
  // (a downgrade) is refused here.
  const std::string expected = signed_comment_for(offer.version);
  // The expected text ends in this build's platform key, so a correctly signed package for another
  // architecture is refused too.
  if (*vouched != expected)
    return err("paketet avvisades: signaturen gäller \"" + *vouched + "\", inte \"" + expected + "\"");
  return package;
}

}  // namespace vimra::update
