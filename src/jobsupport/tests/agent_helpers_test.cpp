#include "jobsupport/agent_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "csl/testing/temp_folder_test.h"

namespace agent_helpers_test {

using Clock = std::chrono::steady_clock;

TEST(ConditionalWaitTest, StopEndsAWaitForGoodAndInterruptOnlyOnce) {
  csl::ConditionalWait wait;
  EXPECT_TRUE(wait.Wait(0));
  wait.Interrupt();  // nobody waits: no later effect
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = wait.Wait(3600) ? 1 : 0; });
  // An Interrupt before the waiter entered passes it by: repeat until one
  // reaches it. Each returns only once no waiter is left.
  while (result == -1) wait.Interrupt();
  waiter.join();
  EXPECT_EQ(result, 1);

  result = -1;
  const auto start = Clock::now();
  std::thread stopped([&] { result = wait.Wait(3600) ? 1 : 0; });
  wait.Stop();
  stopped.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_FALSE(wait.Wait(3600));
  EXPECT_TRUE(wait.IsStopped());
}

class HashSignatureTest : public csl::testing::TempFolderTest {};

TEST_F(HashSignatureTest, TheDigestIsSha256sumInUpperCase) {
  for (size_t size : {size_t{0}, size_t{1048576}, size_t{1048577}}) {
    SCOPED_TRACE(size);
    const std::string file = path("data" + std::to_string(size));
    {
      std::ofstream out(file, std::ios::binary);
      for (size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 7919) >> 3));
    }
    std::string expected;
    FILE* pipe = popen(("sha256sum " + file).c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[256] = {};
    ASSERT_TRUE(fgets(line, sizeof(line), pipe));
    pclose(pipe);
    expected.assign(line, 64);
    std::transform(expected.begin(), expected.end(), expected.begin(), ::toupper);
    csl::HashSignature signature(std::make_shared<csl::SHA256>());
    std::string hash;
    ASSERT_TRUE(signature.GetFileHash(file, hash));
    EXPECT_EQ(hash, expected);
  }
  csl::HashSignature signature(std::make_shared<csl::SHA256>());
  std::string hash = "unchanged";
  EXPECT_FALSE(signature.GetFileHash(path("missing"), hash));
  EXPECT_EQ(hash, "unchanged");
}

}  // namespace agent_helpers_test
