// The saved login on real files, with the keyring in memory: the file's form,
// the key's reuse, every way a saved login can be broken (each leaves the user
// simply signed out and the file for the next sign-in to replace), and the
// order in which sign-out forgets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "auth/token_store.h"
#include "support.h"

namespace vimra::auth {
namespace {

// The åäö take two bytes each in UTF-8, so the token is 27 bytes long though it has 24 characters.
// Sizes in these tests count bytes.
constexpr const char* kToken = "0.AR8A-refresh-token-åäö";

// A signed-in state on a private home directory. Members are built in the order they stand, and
// that order matters: auth takes keys, and h takes auth. The keyring stays reachable through keys,
// so a test can damage it behind the code's back.
struct Fixture {
  vimra::testing::PrivateHome home;
  std::shared_ptr<testing::MemoryKeyStore> keys = std::make_shared<testing::MemoryKeyStore>();
  Auth auth{keys, testing::full_registration()};
  Handle h{"se.vardekora.vimra", auth};

  std::filesystem::path token_bin() const { return home.app_data() / "token.bin"; }
  // Reads in binary so that sealed bytes come back unchanged. A missing file reads as an empty
  // string, which is why tests that tell the two apart ask exists() first.
  std::string file() const {
    std::ifstream in(token_bin(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write_file(const std::string& bytes) const { std::ofstream(token_bin(), std::ios::binary) << bytes; }
  // Throws if the keyring has no entry, so call it only after a save or after setting one.
  std::string key() { return keys->entries.at("se.vardekora.vimra"); }
};

// The text a load gives when a login exists but cannot be read. The ending comes from
// kGraphRefreshLabel, so it fits only loads made with that label. A failed save reports the inner
// text alone, and a load with no file has a message of its own.
std::string wrapped(const std::string& inner) {
  return "Sparad inloggning går inte att läsa: " + inner + " (graph-förnyelse)";
}

TEST(SavedLogin, SaveWritesNonceCiphertextAndTagUnderOneReusedKey) {
  Fixture f;
  ASSERT_TRUE(save_refresh_token(f.h, kToken).ok());
  std::string key = f.key();
  // 32 key bytes are 256 bits; at 6 bits a character that takes 43 characters, without padding.
  EXPECT_EQ(key.size(), 43u);
  EXPECT_TRUE(base64url_decode(key).ok());
  std::string first = f.file();
  // The 28 bytes around the ciphertext are a 12-byte nonce in front and a 16-byte tag behind. GCM
  // does not pad, so the ciphertext is as long as the token: 28 + 27 = 55 bytes.
  EXPECT_EQ(first.size(), 28 + std::string(kToken).size());
  EXPECT_EQ(first.find("refresh-token"), std::string::npos);  // never in the clear

  struct stat st {};
  ASSERT_EQ(stat(f.token_bin().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(f.home.app_data().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(f.home.app_data() / "token.bin.ny"));

  // Saving the same token again shows what changes between saves. GCM loses both its secrecy and
  // its protection against forgery if a nonce repeats under one key, so a reused key demands a
  // fresh nonce each time.
  ASSERT_TRUE(save_refresh_token(f.h, kToken).ok());
  EXPECT_EQ(f.key(), key);                           // the key is reused
  EXPECT_NE(f.file().substr(0, 12), first.substr(0, 12));  // the nonce is not

  auto loaded = load_refresh_token(f.h, kGraphRefreshLabel);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, kToken);
}

// A token.bin sealed by another AES-256-GCM implementation (Node's crypto,
// OpenSSL inside, the library that earlier versions sealed with) still opens:
// nonce, ciphertext and tag under the keyring's key, byte for byte.
TEST(SavedLogin, AFileSealedByAnotherImplementationOpens) {
  Fixture f;
  f.keys->entries["se.vardekora.vimra"] = "AQgPFh0kKzI5QEdOVVxjanF4f4aNlJuiqbC3vsXM09o";
  const std::string hex =
      "c8c7c6c5c4c3c2c1c0bfbebdf281de4db5f76665502db7a9d660d47463136bd5acc3ad52bfdeaa0793242707b3b57a9bba623865c42938";
  std::string bytes;
  // Each pair of hex digits becomes one byte: 110 digits give 55 bytes, the same length as a file
  // saved here with this token.
  for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  // No save has run in this test, so the folder is made here, with the 0700 mode that a save
  // leaves.
  std::filesystem::create_directories(f.home.app_data());
  std::filesystem::permissions(f.home.app_data(), std::filesystem::perms::owner_all);
  f.write_file(bytes);
  auto loaded = load_refresh_token(f.h, kGraphRefreshLabel);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, kToken);
  // The ciphertext fills bytes 12 to 38, so byte 20 lies inside it.
  bytes[20] ^= 1;  // one bit of the ciphertext: the tag no longer holds
  f.write_file(bytes);
  EXPECT_FALSE(load_refresh_token(f.h, kGraphRefreshLabel).ok());
}

// Each case starts from a good save, damages one thing and then loads. The short files mark where
// the messages part: 0 and 12 bytes are reported by their length, while 20 bytes, more than a
// nonce but less than nonce and tag together, fails as undecodable.
TEST(SavedLogin, EveryBrokenFormFailsWithItsTextAndLeavesTheFile) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> damage;
    std::string error;
  } cases[] = {
      {"no file", [](Fixture& f) { std::filesystem::remove(f.token_bin()); }, "Inte inloggad. (graph-förnyelse)"},
      {"empty file", [](Fixture& f) { f.write_file(""); }, wrapped("sparad inloggning är 0 byte")},
      {"only a nonce", [](Fixture& f) { f.write_file(f.file().substr(0, 12)); },
       wrapped("sparad inloggning är 12 byte")},
      {"20 bytes", [](Fixture& f) { f.write_file(f.file().substr(0, 20)); },
       wrapped("sparad inloggning går inte att avkoda")},
      {"truncated by one byte", [](Fixture& f) { f.write_file(f.file().substr(0, f.file().size() - 1)); },
       wrapped("sparad inloggning går inte att avkoda")},
      {"one ciphertext bit flipped",
       [](Fixture& f) {
         std::string b = f.file();
         // Byte 14 is the third of the ciphertext, just past the 12-byte nonce.
         b[14] ^= 1;
         f.write_file(b);
       },
       wrapped("sparad inloggning går inte att avkoda")},
      {"one tag bit flipped",
       [](Fixture& f) {
         std::string b = f.file();
         // The tag is the last 16 bytes, so the final byte belongs to it.
         b.back() ^= 0x80;
         f.write_file(b);
       },
       wrapped("sparad inloggning går inte att avkoda")},
      {"another key", [](Fixture& f) { f.keys->entries["se.vardekora.vimra"] = random_token(32); },
       wrapped("sparad inloggning går inte att avkoda")},
      {"key removed by hand", [](Fixture& f) { f.keys->entries.clear(); },
       wrapped("ingen nyckel i nyckelringen: ingen post för se.vardekora.vimra och microsoft-refresh-token")},
      {"key padded to 44 characters", [](Fixture& f) { f.keys->entries["se.vardekora.vimra"] = f.key() + "="; },
       wrapped("oläslig nyckel i nyckelringen: ogiltigt tecken på plats 43")},
      {"key with stray bits", [](Fixture& f) {
         std::string k = f.key();
         // 43 characters hold 258 bits for a 256-bit key. B is 000001 and C is 000010, so either
         // one sets a bit among the last two, which must be zero. The decoder refuses this instead
         // of dropping the bits.
         k.back() = k.back() == 'B' ? 'C' : 'B';  // the last character carries 2 unused bits
         f.keys->entries["se.vardekora.vimra"] = k;
       },
       wrapped("oläslig nyckel i nyckelringen: överblivna bitar i sista tecknet")},
      {"key of 16 bytes", [](Fixture& f) { f.keys->entries["se.vardekora.vimra"] = random_token(16); },
       wrapped("nyckeln i nyckelringen har fel längd")},
      {"keyring unreachable", [](Fixture& f) { f.keys->reachable = false; },
       wrapped("kan inte nå nyckelringen: ingen Secret Service på bussen")},
      {"keyring locked", [](Fixture& f) { f.keys->locked = true; },
       wrapped(std::string("kan inte nå nyckelringen: ") + kKeyringLocked)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home and keyring for each case, so that one case's damage cannot reach the next.
    Fixture f;
    ASSERT_TRUE(save_refresh_token(f.h, kToken).ok());
    c.damage(f);
    bool had_file = std::filesystem::exists(f.token_bin());
    std::string before = had_file ? f.file() : "";
    auto loaded = load_refresh_token(f.h, kGraphRefreshLabel);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), c.error);
    // Error texts may be shown or logged, so the token must not appear in them.
    EXPECT_EQ(loaded.error().find(kToken), std::string::npos);
    // Nothing was removed or rewritten: the next sign-in replaces it.
    EXPECT_EQ(std::filesystem::exists(f.token_bin()), had_file);
    if (had_file) {
      EXPECT_EQ(f.file(), before);
    }
  }
}

// What takes the file's place is looked at, never opened to wait on: the
// start reads on and the user is signed out.
TEST(SavedLogin, APipeAFolderOrALinkInTheFilesPlaceIsRefusedAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> put;
  } cases[] = {
      {"a named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
      {"a link to a good copy", [](const std::filesystem::path& p) {
         // The link points to a copy that would decrypt under the key in the keyring. The load can
         // therefore fail only because it refuses the link itself, not because of what the link
         // leads to.
         std::filesystem::copy_file(p.string() + ".kopia", p.string() + ".kopia2");
         std::filesystem::create_symlink(p.string() + ".kopia2", p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(save_refresh_token(f.h, kToken).ok());
    // The good file is moved aside first, both to free the name and to give the link case
    // something to copy.
    std::filesystem::rename(f.token_bin(), f.token_bin().string() + ".kopia");
    c.put(f.token_bin());
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A load that opened it that way would hang the test rather than fail it.
    auto loaded = load_refresh_token(f.h, kGraphRefreshLabel);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), wrapped("kan inte läsa " + f.token_bin().string() + ": ingen vanlig fil"));
    // Left where it is; a sign-in replaces it.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(f.token_bin())));
    EXPECT_FALSE(load_saved_identity(f.h));
  }
}

// A missing key and an unreadable one are treated differently. With no entry, a save makes a new
// key and replaces the file; with a damaged entry it fails and touches nothing.
TEST(SavedLogin, ASaveAfterTheKeyIsLostMakesANewKey_ADamagedKeyIsKept) {
  Fixture f;
  ASSERT_TRUE(save_refresh_token(f.h, "first").ok());
  // The file sealed under the lost key can no longer be opened, so a new key costs nothing that
  // was still readable.
  f.keys->entries.clear();
  ASSERT_TRUE(save_refresh_token(f.h, "second").ok());
  EXPECT_EQ(*load_refresh_token(f.h, kApiRefreshLabel), "second");

  f.keys->entries["se.vardekora.vimra"] = f.key() + "=";
  std::string before = f.file();
  Status saved = save_refresh_token(f.h, "third");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "oläslig nyckel i nyckelringen: ogiltigt tecken på plats 43");
  EXPECT_EQ(f.file(), before);
}

// A keyring that does not answer must not be taken for an empty one. If it were, a save would put
// a new key over the existing one, and the earlier login could not be opened once the keyring came
// back.
TEST(SavedLogin, AKeyringThatCannotBeUsedMakesNoKeyAndLeavesTheFile) {
  const std::string locked = kKeyringLocked;
  struct Case {
    const char* name;
    bool saved_before;  // a login (and so a key) was saved earlier
    std::function<void(Fixture&)> state;
    std::string error;
  } cases[] = {
      {"no keyring, nothing saved", false, [](Fixture& f) { f.keys->reachable = false; },
       "kan inte nå nyckelringen: ingen Secret Service på bussen"},
      {"no keyring, a login saved", true, [](Fixture& f) { f.keys->reachable = false; },
       "kan inte nå nyckelringen: ingen Secret Service på bussen"},
      {"locked, with the key in it", true, [](Fixture& f) { f.keys->locked = true; },
       "kan inte nå nyckelringen: " + locked},
      {"locked, nothing saved", false, [](Fixture& f) { f.keys->locked = true; },
       "kan inte nå nyckelringen: " + locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.saved_before) {
      ASSERT_TRUE(save_refresh_token(f.h, "earlier").ok());
    }
    std::string file_before = c.saved_before ? f.file() : "";
    // A copy of the whole map, so the later comparison catches an added, changed or removed entry
    // alike.
    auto entries_before = f.keys->entries;
    c.state(f);

    Status saved = save_refresh_token(f.h, kToken);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), c.error);
    EXPECT_EQ(f.keys->entries, entries_before);  // no new key over the one that could not be read
    EXPECT_EQ(std::filesystem::exists(f.token_bin()), c.saved_before);
    if (c.saved_before) {
      EXPECT_EQ(f.file(), file_before);
    }
    EXPECT_FALSE(std::filesystem::exists(f.home.app_data() / "token.bin.ny"));

    // Once the keyring answers and is open again, the earlier login is there.
    f.keys->reachable = true;
    f.keys->locked = false;
    auto loaded = load_refresh_token(f.h, kGraphRefreshLabel);
    // One comparison serves both kinds of case: the earlier token if one was saved, otherwise the
    // text for not being signed in.
    EXPECT_EQ(loaded.ok() ? *loaded : loaded.error(),
              c.saved_before ? "earlier" : "Inte inloggad. (graph-förnyelse)");
  }
}

// With the key gone the file is unreadable, so removing the key first ends the login even if the
// file were to stay behind.
TEST(SavedLogin, SignOutRemovesTheKeyFirstThenTheFileThenTheSlots) {
  Fixture f;
  ASSERT_TRUE(save_refresh_token(f.h, kToken).ok());
  f.auth.graph_slot = GraphSession{"access", "oid", "namn", "e@x", BootClock::now()};
  f.auth.api_slot = ApiSession{"api", BootClock::now()};
  bool file_there_when_key_removed = false;
  // The hook runs inside remove, while the keyring's mutex is held. It may look at the file
  // system, but calling the keyring's own methods from it would deadlock.
  f.keys->on_remove = [&] { file_there_when_key_removed = std::filesystem::exists(f.token_bin()); };
  // Drops the calls made by the save, so that only those of the sign-out are compared.
  f.keys->calls.clear();

  sign_out(f.h);
  EXPECT_EQ(f.auth.login_counter.load(), 1u);
  // Sign-out makes this one keyring call: no lookup, and no unlock that could prompt the user.
  EXPECT_EQ(f.keys->calls, std::vector<std::string>{"remove"});
  EXPECT_TRUE(file_there_when_key_removed);
  EXPECT_TRUE(f.keys->entries.empty());
  EXPECT_FALSE(std::filesystem::exists(f.token_bin()));
  EXPECT_FALSE(f.auth.graph_slot);
  EXPECT_FALSE(f.auth.api_slot);
  EXPECT_EQ(load_refresh_token(f.h, kGraphRefreshLabel).error(), "Inte inloggad. (graph-förnyelse)");

  // Signed out already, and with the keyring gone: still no failure.
  f.keys->reachable = false;
  // The keyring now answers remove with an error, yet the counter must still go up.
  sign_out(f.h);
  EXPECT_EQ(f.auth.login_counter.load(), 2u);
}

TEST(SavedLogin, ASaveThatASignOutOvertookWritesNothing) {
  Fixture f;
  // The counter is read before the sign-out, as by a sign-in that began earlier. The sign-out
  // raises it, so the save below carries an outdated value.
  uint64_t counter = f.auth.login_counter.load();
  sign_out(f.h);
  auto saved = save_refresh_token_if_current(f.h, kToken, counter);
  // Being overtaken is not an error: the result is ok and holds false. No key is made either, so
  // the keyring stays empty.
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(*saved);
  EXPECT_FALSE(std::filesystem::exists(f.token_bin()));
  EXPECT_TRUE(f.keys->entries.empty());

  auto current = save_refresh_token_if_current(f.h, kToken, f.auth.login_counter.load());
  ASSERT_TRUE(current.ok());
  EXPECT_TRUE(*current);
  EXPECT_TRUE(std::filesystem::exists(f.token_bin()));
}

TEST(SavedLogin, RandomTokensAndTheirAlphabet) {
  EXPECT_EQ(random_token(32).size(), 43u);
  // 16 bytes are 128 bits, which take 22 characters and leave 4 bits unused in the last.
  EXPECT_EQ(random_token(16).size(), 22u);
  EXPECT_NE(random_token(32), random_token(32));
  // The first three bytes split into the 6-bit values 62, 63, 62, 63, the two places where this
  // alphabet differs from standard base64. The zero byte gives AA, whose last 4 bits are unused;
  // AB sets one of them.
  const unsigned char bytes[] = {0xfb, 0xff, 0xbf, 0x00};
  EXPECT_EQ(base64url_encode(bytes, 4), "-_-_AA");
  auto back = base64url_decode("-_-_AA");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, std::vector<unsigned char>(bytes, bytes + 4));
  EXPECT_FALSE(base64url_decode("-_-_AB").ok());  // stray bits
  EXPECT_FALSE(base64url_decode("+/+/").ok());    // the standard alphabet is not this one
  // A single character carries 6 bits, too few for a byte.
  EXPECT_FALSE(base64url_decode("A").ok());
}

}  // namespace
}  // namespace vimra::auth
