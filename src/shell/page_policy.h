// The content-security policy under which the application's own documents
// run.
//
// The application configures one policy text (what its pages may load at
// all). For every HTML document the local scheme serves, the shell completes
// it: the hashes of the page's inline scripts join `script-src`, and a nonce
// made for this one response joins `style-src`. The nonce is written into the
// document in place of `kNoncePlaceholder`, so the page can hand it to code
// that makes style elements while it runs (the text editor does); markup that
// reaches the page any other way cannot know it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/assets.h"

namespace vimra::shell {

// Stands in the page's HTML where the nonce of the response goes (the page
// carries it as <meta property="csp-nonce" nonce="…">).
inline constexpr std::string_view kNoncePlaceholder = "__VIMRA_NONCE__";

// `policy` with each of `script_hashes` appended to its script-src and
// 'nonce-<nonce>' to its style-src (a directive that is missing is added with
// only these sources). Directives keep their order; whitespace is normalised.
std::string complete_policy(std::string_view policy, std::span<const std::string> script_hashes,
                            std::string_view nonce);

// 16 bytes from the system's random source, in base64.
Result<std::string> make_nonce();

// Puts `nonce` into an HTML asset in place of every placeholder and sets its
// policy header to the completed policy. Other assets are left as they are.
void apply_page_policy(Asset& asset, std::string_view policy, std::span<const std::string> script_hashes,
                       std::string_view nonce);

}  // namespace vimra::shell
