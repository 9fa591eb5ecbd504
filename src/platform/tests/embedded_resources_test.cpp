#include "platform/embedded_resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace platform {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EmbeddedResourcesTest, BuildEmbedsFilesByteForByte) {
  const std::string fixtures = OSTRAVEL_SOURCE_DIR "/src/platform/tests/fixtures/";
  for (const auto& [id, file] : {std::pair{7u, "resource_7.bin"}, std::pair{8u, "empty.bin"}}) {
    const auto found = FindEmbeddedResource(id);
    ASSERT_TRUE(found.has_value()) << id;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->data), found->size),
              ReadFile(fixtures + file));
  }
  EXPECT_EQ(FindEmbeddedResource(8)->size, 0u);
}

TEST(EmbeddedResourcesTest, UnknownIdIsNotFoundAndFirstRegistrationWins) {
  EXPECT_FALSE(FindEmbeddedResource(9).has_value());
  static const unsigned char first[] = {1};
  static const unsigned char second[] = {2, 2};
  EmbeddedResourceRegistration one(4711, first, sizeof first);
  EmbeddedResourceRegistration two(4711, second, sizeof second);
  EXPECT_EQ(FindEmbeddedResource(4711)->data, first);
}

}  // namespace
}  // namespace platform
