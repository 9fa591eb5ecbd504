#include "ovccl/signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <random>
#include <string>

#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "ovccl/list_file.h"
#include "ovccl/testing/test_support.h"

namespace ovccl {
namespace {

using ovccl_test::TempFolder;

TEST(SignatureTest, PublishedVectors) {
  EXPECT_EQ(Signature::hexDigest(std::string("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Signature::hexDigest(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(
      Signature::hexDigest(std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
      "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  Signature million;
  const std::string chunk(1000, 'a');
  for (int i = 0; i < 1000; ++i) million.update(chunk.data(), static_cast<int>(chunk.size()));
  EXPECT_EQ(million.toString(), "");
  million.finish();
  EXPECT_EQ(million.toString(), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  std::unique_ptr<unsigned char[]> raw(Signature::digest("abc", 3));
  EXPECT_EQ(raw[0], 0xa9);
  EXPECT_EQ(Signature::toHex(raw.get()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(SignatureTest, RandomFilesInSeveralUpdatesMatchSha1sum) {
  TempFolder folder;
  std::mt19937 random(7);
  for (size_t size : {1u, 55u, 56u, 63u, 64u, 65u, 1000u, 100000u}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    const std::string file = folder / "data";
    ovccl_test::writeFile(file, data);
    const std::string expected =
        ovccl_test::runCommand(folder, "sha1sum '" + file + "'", "").output.substr(0, 40);
    Signature signature;
    size_t at = 0;
    while (at < size) {
      const size_t n = std::min<size_t>(size - at, random() % 97);
      signature.update(data.data() + at, static_cast<int>(n));
      at += n;
    }
    signature.update("ignored", -1);
    signature.finish();
    signature.update("late", 4);
    EXPECT_EQ(signature.toString(), expected) << size;
    EXPECT_EQ(Signature::hexDigest(data.data(), static_cast<int>(size)), expected);
  }
}

class Signed : public Signature::SignableObject {
 public:
  explicit Signed(std::string text) : m_text(std::move(text)) {}
  unsigned char* digest() const override {
    return Signature::digest(m_text.data(), static_cast<int>(m_text.size()));
  }

 private:
  std::string m_text;
};

TEST(SignatureTest, SignableObjects) {
  const Signed object("abc");
  EXPECT_EQ(Signature::hexDigest(&object), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Signature::hexDigest(static_cast<const Signature::SignableObject*>(nullptr)),
            "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(ListFileTest, RoundTripWithCrLfOnDisk) {
  TempFolder folder;
  const std::string path = folder / "x.binding";
  ListMap map;
  map["host"] = {"a", "b"};
  map["Empty"] = {};
  map["alpha"] = {"", "z"};
  writeListFile(map, path);
  EXPECT_EQ(ovccl_test::readFile(path), "alpha|,z\r\nEmpty|\r\nhost|a,b\r\n");
  EXPECT_EQ(ovccl_test::runCommand(folder, "od -c '" + path + "' | head -1", "")
                    .output.find("\\r  \\n") != std::string::npos,
            true);
  ListMap back{{"stale", {"x"}}};
  readListFile(back, path);
  EXPECT_EQ(back, map);
  EXPECT_TRUE(back.at("EMPTY").empty());
}

TEST(ListFileTest, ReadingRules) {
  TempFolder folder;
  const std::string path = folder / "FallbackAddresses.config";
  ovccl_test::writeFile(path, "A|1\na|2\nno bar line\nhost|a,,b\r\n|keyless\nlast|x");
  ListMap map;
  readListFile(map, path);
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map.at("a"), std::vector<std::string>{"1"});
  EXPECT_EQ(map.begin()->first, "");
  EXPECT_EQ(map.at("host"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(map.at("last"), std::vector<std::string>{"x"});

  ListMap untouched{{"k", {"v"}}};
  readListFile(untouched, folder / "missing");
  EXPECT_EQ(untouched.size(), 1u);
}

TEST(ListFileTest, FailuresAreUtilErrors) {
  TempFolder folder;
  ListMap map{{"k", {"v"}}};
  try {
    writeListFile(map, folder / "no/such/folder/file");
    ADD_FAILURE() << "no error";
  } catch (const VI18NError& e) {
    ASSERT_TRUE(e.HasMessage());
    EXPECT_EQ(e.GetMessage()->GetFacility(), "UTIL");
    EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kFileCreateFailed);
  }
  try {
    readListFile(map, folder.path());
    ADD_FAILURE() << "no error";
  } catch (const VI18NError& e) {
    EXPECT_EQ(e.GetMessage()->GetNumber(), msg::kFileOpenFailed);
  }
  EXPECT_EQ(map.size(), 1u);
  // A written file replaces the old one whole and leaves no temporary behind.
  const std::string sub = folder / "sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  const std::string path = sub + "/kept";
  ovccl_test::writeFile(path, "old|1,2,3,4,5,6,7,8,9\r\n");
  writeListFile(map, path);
  EXPECT_EQ(ovccl_test::readFile(path), "k|v\r\n");
  EXPECT_EQ(ovccl_test::runCommand(folder, "ls '" + sub + "'", "").output, "kept\n");
}

}  // namespace
}  // namespace ovccl
