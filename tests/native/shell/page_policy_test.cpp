// The content-security policy of the served documents: what the shell adds to
// the configured policy, the nonce of each response, and which answers carry
// the policy at all.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/headless/headless_backend.h"
#include "shell/page_policy.h"

namespace vimra::shell {
namespace {

// These tests check policy completion on plain strings first, then nonce generation, then whole
// responses from an application built on the headless backend. For the last part, pack compresses
// each page, a file table points at the compressed bytes, and the application answers requests
// from that table. The encoder takes the buffer's capacity in size and writes back the length it
// used, so the buffer is cut to that length before it is returned.
std::vector<uint8_t> pack(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The single quotes belong to the value: a policy writes a hash source with them, and the hash
// goes into script-src exactly as it stands here.
const std::string kHash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

// Hashes are expected in script-src and the nonce in style-src, each after the sources already
// there. A missing directive is appended at the end, script-src before style-src, and does not
// take over the 'none' of default-src.
TEST(PagePolicy, AddsTheScriptHashesAndTheNonceWhereTheyBelong) {
  const std::vector<std::string> hashes = {kHash, "'sha256-b'"};
  struct Case {
    const char* policy;
    const char* completed;
  } cases[] = {
      {"default-src 'none'; script-src 'self'; style-src 'self'",
       "default-src 'none'; script-src 'self' 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=' 'sha256-b'; "
       "style-src 'self' 'nonce-N0nce+/='"},
      // Other directives are kept as they stand; blanks and empty ones go.
      {"  img-src 'self' data: ;; style-src 'self';script-src 'self'  ",
       "img-src 'self' data:; style-src 'self' 'nonce-N0nce+/='; script-src 'self' "
       "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=' 'sha256-b'"},
      // A directive that only starts like script-src is another one.
      {"script-src-attr 'none'; default-src 'none'",
       "script-src-attr 'none'; default-src 'none'; script-src 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=' "
       "'sha256-b'; style-src 'nonce-N0nce+/='"},
  };
  for (const Case& c : cases) EXPECT_EQ(complete_policy(c.policy, hashes, "N0nce+/="), c.completed) << c.policy;
  // With no hashes and an empty nonce there is nothing to add, so neither directive is created.
  EXPECT_EQ(complete_policy("default-src 'none'", {}, ""), "default-src 'none'");
}

TEST(PagePolicy, NoncesAreFreshAndWellFormed) {
  std::vector<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto nonce = make_nonce();
    ASSERT_TRUE(nonce.ok()) << nonce.error();
    // Sixteen bytes in base64 give this shape: fifteen bytes fill 20 characters, and the last byte
    // takes two more plus the padding "==".
    EXPECT_TRUE(std::regex_match(*nonce, std::regex("[A-Za-z0-9+/]{22}==")));
    for (const std::string& earlier : seen) EXPECT_NE(*nonce, earlier);
    seen.push_back(*nonce);
  }
}

// The application's documents as the local scheme serves them.
struct Served {
  // Member order matters. The file entries hold raw pointers into index and script, so both
  // buffers must be filled first, and app comes last so that it is destroyed while the table it
  // was given still exists.
  std::vector<uint8_t> index = pack(
      "<!doctype html><meta property=\"csp-nonce\" nonce=\"__VIMRA_NONCE__\"><script>go()</script>"
      "<p>__VIMRA_NONCE__</p>");
  std::vector<uint8_t> script = pack("export const s = '__VIMRA_NONCE__';");
  std::vector<PageFile> files{
      {"/assets/main.js", script.data(), script.size()},
      {"/index.html", index.data(), index.size()},
  };
  PageFileTable table{files};
  std::unique_ptr<App> app;

  explicit Served(std::optional<std::string> policy) {
    Context c;
    c.config.product_name = "Testapp";
    c.config.identifier = "se.exempel.test";
    c.config.csp = std::move(policy);
    c.assets = &table;
    c.script_hashes = {kHash};
    Builder b;
    auto assembled = b.build(std::move(c), std::make_unique<HeadlessBackend>(), {"prog"}, {});
    EXPECT_TRUE(assembled.ok());
    app = std::move(assembled->app);
  }

  // The result wraps an optional, hence the two dereferences. The asset is returned by value, so a
  // test can hold several responses at once.
  Asset get(const std::string& path) {
    auto asset = app->on_asset_request(path);
    EXPECT_TRUE(asset.ok() && asset->has_value()) << path;
    return **asset;
  }
};

std::string text(const Asset& a) { return std::string(a.bytes.begin(), a.bytes.end()); }

TEST(PagePolicy, EveryDocumentCarriesThePolicyWithANonceOfItsOwn) {
  Served served(std::string("default-src 'none'; script-src 'self'; style-src 'self'"));
  Asset first = served.get("/");
  Asset second = served.get("/index.html");
  const std::string header = first.content_security_policy;
  const std::string prefix = "default-src 'none'; script-src 'self' " + kHash + "; style-src 'self' 'nonce-";
  // This must stop the test on failure, because the substr below throws if the header is shorter
  // than the prefix.
  ASSERT_EQ(header.substr(0, prefix.size()), prefix);
  ASSERT_EQ(header.back(), '\'');
  // The final 1 drops the closing quote, leaving only the nonce's 24 characters.
  const std::string nonce = header.substr(prefix.size(), header.size() - prefix.size() - 1);
  EXPECT_TRUE(std::regex_match(nonce, std::regex("[A-Za-z0-9+/]{22}=="))) << nonce;
  // The page holds the marker in an attribute and in its text; both must become the nonce that the
  // header names.
  EXPECT_EQ(text(first), "<!doctype html><meta property=\"csp-nonce\" nonce=\"" + nonce + "\"><script>go()</script><p>" +
                             nonce + "</p>");
  EXPECT_NE(second.content_security_policy, header);
  EXPECT_EQ(text(second).find("__VIMRA_NONCE__"), std::string::npos);
  // A filled-in page kept from the first request would fail here, since it would still contain the
  // first nonce.
  EXPECT_EQ(text(second).find(nonce), std::string::npos);

  // Scripts and other files are served as stored, without a policy of their own.
  Asset script = served.get("/assets/main.js");
  EXPECT_EQ(script.content_security_policy, "");
  // The script contains the marker on purpose, to show that replacement is limited to documents.
  EXPECT_EQ(text(script), "export const s = '__VIMRA_NONCE__';");
}

TEST(PagePolicy, WithoutAConfiguredPolicyDocumentsAreServedAsStored) {
  Served served(std::nullopt);
  Asset index = served.get("/");
  EXPECT_EQ(index.content_security_policy, "");
  // No nonce is made without a policy, so the marker stays in the page.
  EXPECT_NE(text(index).find("nonce=\"__VIMRA_NONCE__\""), std::string::npos);
}

}  // namespace
}  // namespace vimra::shell
