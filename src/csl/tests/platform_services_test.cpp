#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "csl/isaac.h"
#include "csl/lockable.h"
#include "csl/log_file.h"
#include "csl/openssl_support.h"
#include "csl/ov_trace.h"
#include "csl/testing/scoped_hooks.h"
#include "csl/testing/test_support.h"
#include "csl/thread_runnable.h"
#include "csl/v_date_time.h"

namespace {

// --- Threads ---------------------------------------------------------------

class Returns : public csl::ThreadRunnable {
 public:
  unsigned int Run() override {
    ran = true;
    return 42;
  }
  std::atomic<bool> ran{false};
};

TEST(RunnableThread, StartsAndReturnsTheExitCode) {
  Returns runnable;
  RunnableThreadHandle record{reinterpret_cast<void*>(1), 7};
  EXPECT_FALSE(startRunnableThread(nullptr, &record));
  EXPECT_EQ(record.identifier, 7u);  // untouched
  EXPECT_FALSE(startRunnableThread(&runnable, nullptr));
  ASSERT_TRUE(startRunnableThread(&runnable, &record));
  EXPECT_NE(record.identifier, 0u);
  EXPECT_EQ(joinRunnableThread(&record), 42u);
  EXPECT_TRUE(runnable.ran);
  EXPECT_EQ(record.handle, nullptr);
  runnable.RequestStop();
  EXPECT_TRUE(runnable.StopRequested());
}

TEST(RunnableThread, DotNames) {
  EXPECT_TRUE(isDotOrDotDotW(L"."));
  EXPECT_TRUE(isDotOrDotDotW(L".."));
  EXPECT_TRUE(isDotOrDotDotW(u".."));
  for (const wchar_t* text : {L"...", L".a", L"", L"a"}) EXPECT_FALSE(isDotOrDotDotW(text));
  EXPECT_FALSE(isDotOrDotDotW(static_cast<const wchar_t*>(nullptr)));
}

// --- OpenSSL ---------------------------------------------------------------

TEST(OpenSSL, CallbackBeforeInitialisationThrows) {
  ASSERT_EQ(openSSLLockCount(), 0) << "runs first in its own process";
  try {
    OpenSSLMutexArray::LockingCallback(CRYPTO_LOCK, 0, __FILE__, __LINE__);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "OpenSSLMutexArray wasn't correctly initialized");
  }
}

TEST(OpenSSL, LocksSerialiseThreads) {
  initOpenSSL();
  const int count = openSSLLockCount();
  ASSERT_GT(count, 0);
  OpenSSLMutexArray::LockingCallback(CRYPTO_LOCK, count - 1, __FILE__, __LINE__);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    OpenSSLMutexArray::LockingCallback(CRYPTO_LOCK, count - 1, __FILE__, __LINE__);
    entered = true;
    OpenSSLMutexArray::LockingCallback(CRYPTO_UNLOCK, count - 1, __FILE__, __LINE__);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);
  OpenSSLMutexArray::LockingCallback(CRYPTO_UNLOCK, count - 1, __FILE__, __LINE__);
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_THROW(OpenSSLMutexArray::LockingCallback(CRYPTO_LOCK, count, __FILE__, __LINE__),
               std::system_error);
}

TEST(OpenSSL, TraceErrorStackEmptiesTheQueue) {
  ERR_put_error(ERR_LIB_SSL, 0, 1, __FILE__, __LINE__);
  ERR_put_error(ERR_LIB_SSL, 0, 2, __FILE__, __LINE__);
  EXPECT_EQ(csl::SSLError::TraceErrorStack("SSL_connect", true), 0);
  EXPECT_EQ(ERR_peek_error(), 0u);
  csl::SSLError::TraceSSLError("SSL_read", 5);
}

// --- ISAAC -----------------------------------------------------------------

TEST(Isaac, PublishedZeroSeedVector) {
  IsaacState state{};
  isaacInit(&state);
  isaacGenerate(&state);
  const uint32_t expected[] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f,
                               0x433f1afb, 0xedec154a, 0xd8370487, 0x46ca4f9a};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(state.results[i], expected[i]) << i;
  isaacGenerate(&state);
  EXPECT_EQ(state.results[255], 0x4bb5af29u);
}

TEST(Isaac, SameSeedSameNumbers) {
  IsaacState a{}, b{};
  for (int i = 0; i < 256; ++i)
    a.results[i] = b.results[i] = static_cast<uint32_t>(i * 2654435761u);
  isaacInit(&a);
  isaacInit(&b);
  EXPECT_EQ(a.count, 256);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(isaacNext(&a), isaacNext(&b));
  IsaacState seeded{};
  EXPECT_TRUE(isaacSeedFromSystem(&seeded));
}

// --- Trace -----------------------------------------------------------------

TEST(Trace, WithoutFormatterNothingIsCounted) {
  csl::OVTrace trace(1);
  trace.Begin("file", "A::B", 3) << " size[" << 5u << "]" << std::endl;
  EXPECT_EQ(trace.LineCount(), 0);
  EXPECT_EQ(trace.Text(), " size[5]\n");
}

class Recorder : public csl::TraceFormatter, public csl::TraceWriter {
 public:
  std::string Header(const char* file, const char* function, int line) override {
    return std::string(file) + ":" + function + ":" + std::to_string(line) + ":";
  }
  std::string Closing() override { return "|"; }
  void Write(const char* text) override { written.push_back(text); }
  std::vector<std::string> written;
};

TEST(Trace, FormatterAndWriterReceiveRecords) {
  Recorder recorder;
  csl::traceFormatter = &recorder;
  csl::traceWriter = &recorder;
  {
    csl::OVTrace trace(1);
    trace.Begin("f", "A::B", 1) << " a[" << -3 << "]";
    trace.appendString(VSharedString(" s")).AppendByteSize(1536);
    trace.Begin("f", "A::C", 2) << "next";
  }
  csl::traceFormatter = nullptr;
  csl::traceWriter = nullptr;
  ASSERT_EQ(recorder.written.size(), 2u);
  EXPECT_EQ(recorder.written[0], "f:A::B:1: a[-3] s1 KB|");
  EXPECT_EQ(recorder.written[1], "f:A::C:2:next|");
}

TEST(Trace, ByteSizeTexts) {
  struct Case {
    uint64_t count;
    int flags, decimals, width;
    const char* text;
  } cases[] = {
      {1536, 0x10, 1, 0, "1.5 KB"},
      {1536, 0x10, 0, 0, "1 KB"},
      {1, 0x10, 0, 0, "1 byte"},
      {0, 0x10, 0, 0, "0 bytes"},
      {1234567, 0x20, 0, 0, "1234567 bytes"},
      {1234567, 0, 0, 0, "1,234,567"},
      {1023 * 1024 + 1023, 0x10, 2, 0, "1,024.00 KB"},
      {1024, 0x10, 0, 8, "    1 KB"},
      {3ull << 30, 0x2, 0, 0, "3,072 MB"},
      {1ull << 60, 0x10, 5, 0, "1.000 EB"},
  };
  for (const Case& c : cases) {
    VSharedString out;
    formatByteSize(c.count, out, c.flags, c.decimals, c.width);
    EXPECT_STREQ(out.c_str(), c.text) << c.count;
  }
  EXPECT_EQ(streamIntToString(-12), "-12");
  EXPECT_EQ(formatStreamText(std::endl), "\n");
  EXPECT_EQ(countedStringToStdString(VSharedString("x")), "x");
}

// --- Locks -----------------------------------------------------------------

TEST(Lockable, TryLockAndGuard) {
  OS::LockableImpl<OS::Traits::CriticalSection> lock("name");
  {
    releaseLockGuard guard(lock);
    EXPECT_TRUE(lock.TryLock(0));  // recursive on the owning thread
    lock.Unlock();
    bool otherGot = true;
    std::thread([&] { otherGot = lock.TryLock(150); }).join();
    EXPECT_FALSE(otherGot);
  }
  bool otherGot = false;
  std::thread([&] {
    otherGot = lock.TryLock(0);
    if (otherGot) lock.Unlock();
  }).join();
  EXPECT_TRUE(otherGot);
}

// --- Plain log files -------------------------------------------------------

class PlainLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("csl_log_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::filesystem::path m_dir;
};

TEST_F(PlainLogFile, OpenEmptiesAndCloseReleases) {
  const std::string path = (m_dir / "register.log").string();
  std::ofstream(path) << "old content";
  LogFileRecord* record = log_open(path.c_str());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->path, path);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  std::fputs("line\n", record->file);
  EXPECT_EQ(log_close(record), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 5u);
  EXPECT_EQ(log_close(nullptr), 0);
  EXPECT_EQ(log_free(nullptr), 0);
}

TEST_F(PlainLogFile, UnopenablePathIsLogged) {
  csl_test::RecordingLogger logger;
  csl_test::ScopedGlobalLogger scoped(&logger);
  const std::string path = (m_dir / "missing" / "x.log").string();
  EXPECT_EQ(log_open(path.c_str()), nullptr);
  ASSERT_EQ(logger.texts.size(), 1u);
  EXPECT_NE(logger.texts[0].find(R"(<M ID="4145" C="LOGS" S="F")"), std::string::npos);
  EXPECT_NE(logger.texts[0].find(path), std::string::npos);
}

int PlusOne() { return 60; }

TEST(LogTimestamp, MonthDayHourMinute) {
  csl::testing::ScopedZoneOffsetProvider zone(&PlusOne);
  const isotime t = csl_test::MakeTime(2014, 3, 5, 8, 7);
  char buffer[13];
  EXPECT_EQ(formatLogTimestamp(buffer, t), 12);
  EXPECT_STREQ(buffer, "Mar05 09:07 ");
  EXPECT_EQ(log_gettimestamp(buffer), 12);
  EXPECT_EQ(std::strlen(buffer), 12u);
}

}  // namespace
