// minisign signatures (Ed25519), checked with libsodium.
//
// A public key is the base64 text of a minisign public-key file: an untrusted
// comment line, then a line holding base64("Ed" + 8-byte key id + 32-byte
// key). A signature is the base64 text of a .minisig file: an untrusted
// comment, base64(algorithm + key id + 64-byte signature), the trusted
// comment, and base64 of the global signature over the signature and the
// trusted comment. Algorithm "ED" signs the BLAKE2b-512 hash of the file
// (what minisign makes by default), "Ed" the file itself. Both signatures
// must verify, with the key id of the public key.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace vimra::update {

// Whether `signature_b64` is a valid signature of `data` by `public_key_b64`:
// its trusted comment (what the signer vouched for beside the file, such as
// "vimra 2.1.0 linux-x86_64"), or an error that says why not.
Result<std::string> verify_minisign(std::string_view data, const std::string& signature_b64,
                                    const std::string& public_key_b64);

}  // namespace vimra::update
