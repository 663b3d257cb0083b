// The hand-over message body: what a later start writes and what the running
// instance accepts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/single_instance.h"

namespace vimra::platform {
namespace {

TEST(InstanceMessageTest, RoundTripKeepsArgumentsAndFolderExactly) {
  const InstanceMessage cases[] = {
      {{}, ""},
      {{"/usr/bin/vimra"}, "/"},
      {{"/usr/bin/vimra", "--ny-idag", "åäö arg"}, "/home/åsa/Skrivbord"},
      {{"vimra", "citat \"x\" och \\ bakåtstreck", "rad\nbrytning\ttab", ""}, "/tmp/\"quoted\""},
      {{"emoji 📅", std::string("nul\0inne", 8), "\x01\x1f"}, "/mapp med mellanslag"},
  };
  for (const InstanceMessage& m : cases) {
    std::string body = encode_instance_message(m);
    SCOPED_TRACE(body);
    auto back = decode_instance_message(body);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->args, m.args);
    EXPECT_EQ(back->cwd, m.cwd);
  }
}

// Other versions of the program read this; the layout must not drift.
TEST(InstanceMessageTest, EncodesTheWireLayout) {
  EXPECT_EQ(encode_instance_message({{"/bin/vimra", "å"}, "/x"}),
            "{\"args\":[\"/bin/vimra\",\"\xC3\xA5\"],\"cwd\":\"/x\"}");
}

// Linux arguments are bytes; a start with a Latin-1 file name must still be
// able to hand over instead of failing in the encoder.
TEST(InstanceMessageTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  InstanceMessage m{{"vimra", "fil-\xE5\xE4\xF6.txt", "\xC3"}, "/hem/\xFF"};
  std::string body;
  ASSERT_NO_THROW(body = encode_instance_message(m));
  auto back = decode_instance_message(body);
  ASSERT_TRUE(back) << back.error();
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(back->args,
            (std::vector<std::string>{"vimra", "fil-" + replacement + replacement + replacement + ".txt",
                                      replacement}));
  EXPECT_EQ(back->cwd, "/hem/" + replacement);
}

TEST(InstanceMessageTest, UnknownKeysAreIgnored) {
  auto m = decode_instance_message(R"({"version":3,"args":["a"],"cwd":"/","extra":{"x":[1]}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->args, std::vector<std::string>{"a"});
  EXPECT_EQ(m->cwd, "/");
}

// A later start is another process: what it sends is read with a bound on
// its nesting, well above what the message needs.
TEST(InstanceMessageTest, NestingIsBounded) {
  auto with_extra = [](size_t depth) {
    return R"({"args":["a"],"cwd":"/","extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(decode_instance_message(with_extra(30)).ok());
  for (size_t depth : {32, 33, 60'000}) {
    auto m = decode_instance_message(with_extra(depth));
    ASSERT_FALSE(m.ok()) << depth;
    EXPECT_EQ(m.error(), "meddelandet är nästlat djupare än 32 nivåer");
  }
}

TEST(InstanceMessageTest, RefusesWhatIsNotAMessage) {
  const char* bodies[] = {
      "",
      "   ",
      "not json",
      R"({"args":["a"],"cwd":"/")",          // cut off
      R"({"args":["a"],"cwd":"/"} trailing)",
      "\"just text\"",
      "[]",
      "null",
      "{}",
      R"({"args":["a"]})",                   // no cwd
      R"({"cwd":"/"})",                      // no args
      R"({"args":"a","cwd":"/"})",           // args not a list
      R"({"args":{"0":"a"},"cwd":"/"})",
      R"({"args":["a",1],"cwd":"/"})",       // a non-text argument
      R"({"args":["a",null],"cwd":"/"})",
      R"({"args":[["a"]],"cwd":"/"})",
      R"({"args":["a"],"cwd":5})",           // cwd not text
      R"({"args":["a"],"cwd":null})",
      R"({"args":["a"],"cwd":["/"]})",
      "{\"args\":[\"\xC3\"],\"cwd\":\"/\"}",  // invalid UTF-8 inside a string
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    Result<InstanceMessage> m = err("not run");
    ASSERT_NO_THROW(m = decode_instance_message(body));
    EXPECT_FALSE(m);
  }
}

}  // namespace
}  // namespace vimra::platform
