#include "files/Sha256.h"

#include <gtest/gtest.h>

namespace {

// The FIPS 180-4 examples. Added in pieces of 7 bytes, blocks fill across several additions.
TEST(Sha256, DigestsTheStandardExamples)
{
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [text, hex] : cases) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_EQ(TSha256::Of(text), hex);
    TSha256 pieces;
    for (std::size_t at = 0; at < text.size(); at += 7)
      pieces.Add(std::string_view(text).substr(at, 7));
    EXPECT_EQ(pieces.Hex(), hex);
  }
}

} // namespace
