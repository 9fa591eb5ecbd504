#include "disk/encrypted_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>

#include "csl/message_ids.h"
#include "csl/testing/recording_logger.h"
#include "csl/v_error.h"
#include "platform/testing/temp_folder.h"

namespace {

using csl::testing::LoggedNumbers;
using csl::testing::RecordingLogger;
using csl::testing::ScopedGlobalLogger;

// Raw functions over an in-memory export: pieces of random sizes, up to
// three times the caller's buffer.
struct FakeRaw {
  std::string source;
  std::string imported;
  uint32_t maxPiece = 1;
  std::atomic<uint32_t> lastResult{0xFFFFFFFF};
  int opened = 0;
  int closed = 0;

  RawEncryptedFileApi Api() {
    RawEncryptedFileApi api;
    api.open = [this](const std::string&, uint32_t, void** raw) {
      ++opened;
      *raw = this;
      return 0u;
    };
    api.read = [this](RawEncryptedFileApi::ExportCallback callback, void* context, void*) {
      std::mt19937 random(7);
      std::uniform_int_distribution<uint32_t> size(1, maxPiece);
      for (size_t at = 0; at < source.size();) {
        const uint32_t piece =
            std::min<uint32_t>(size(random), static_cast<uint32_t>(source.size() - at));
        const uint32_t result =
            callback(reinterpret_cast<const uint8_t*>(source.data() + at), context, piece);
        if (result != 0) {
          lastResult = result;
          return result;
        }
        at += piece;
      }
      lastResult = 0;
      return 0u;
    };
    api.write = [this](RawEncryptedFileApi::ImportCallback callback, void* context, void*) {
      uint8_t chunk[1000];
      for (;;) {
        uint32_t length = sizeof chunk;
        const uint32_t result = callback(chunk, context, &length);
        if (result != 0) return result;
        if (length == 0) return 0u;
        imported.append(reinterpret_cast<char*>(chunk), length);
      }
    };
    api.close = [this](void*) { ++closed; };
    return api;
  }
};

class ScopedRawApi {
 public:
  explicit ScopedRawApi(RawEncryptedFileApi api)
      : previous_(NTFSEncryptedFile::SetRawApi(std::move(api))) {}
  ~ScopedRawApi() { NTFSEncryptedFile::SetRawApi(previous_); }

 private:
  RawEncryptedFileApi previous_;
};

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(EncryptedFile, WithoutRawFunctionsNothingOpens) {
  try {
    NTFSEncryptedFile file("C:\\secret.txt", false);
    ADD_FAILURE() << "opened without raw functions";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kEncryptedSetupFailed);
  }
}

// The raw open answers a Win32 code: its own text is told, not the text of
// the errno of the same number (32 would read as a broken pipe).
TEST(EncryptedFile, ARefusedRawOpenTellsItsWin32Reason) {
  FakeRaw raw;
  RawEncryptedFileApi api = raw.Api();
  api.open = [](const std::string&, uint32_t, void**) { return 32u; };
  ScopedRawApi scoped(api);
  RecordingLogger logger;
  ScopedGlobalLogger installed(&logger);
  NTFSEncryptedFile file("/tmp/encrypted", false);
  try {
    file.openFile(true);
    ADD_FAILURE() << "opened";
  } catch (const VI18NError& error) {
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kSystemErrorNumbered);
    const std::string text = error.GetTranslatedText();
    EXPECT_NE(text.find("32"), std::string::npos) << text;
    EXPECT_NE(text.find("being used by another process"), std::string::npos) << text;
  }
}

TEST(EncryptedFile, PulledBytesEqualTheExportWhateverThePieces) {
  constexpr uint32_t kBuffer = 4096;
  for (size_t size : {size_t{3}, size_t{kBuffer}, size_t{100000}}) {
    FakeRaw raw;
    raw.source = RandomBytes(size, static_cast<unsigned>(size));
    raw.maxPiece = 3 * kBuffer;
    ScopedRawApi scoped(raw.Api());
    std::string pulled;
    int calls = 0;
    {
      NTFSEncryptedFile file("/tmp/encrypted", false);
      file.openFile(true);
      bool more = true;
      char buffer[kBuffer];
      while (more) {
        uint32_t read = 0;
        file.ReadRaw(buffer, kBuffer, &read, &more);
        ++calls;
        pulled.append(buffer, read);
        if (more) {
          EXPECT_EQ(read, kBuffer) << size;  // only the last one is short
        }
      }
    }
    EXPECT_EQ(pulled, raw.source) << size;
    // The call during which the export ends returns the rest, with no more.
    EXPECT_EQ(static_cast<size_t>(calls), (size + kBuffer - 1) / kBuffer) << size;
    EXPECT_EQ(raw.lastResult.load(), 0u);
    EXPECT_EQ(raw.closed, 1);
  }
}

TEST(EncryptedFile, WritesHandEachBufferToTheImport) {
  FakeRaw raw;
  ScopedRawApi scoped(raw.Api());
  const std::string data = RandomBytes(50000, 11);
  {
    NTFSEncryptedFile file("/tmp/encrypted", false);
    file.WriteRaw(nullptr, 0);  // nothing started yet: nothing happens
    file.openFile(false);
    for (size_t at = 0; at < data.size(); at += 3333)
      file.WriteRaw(data.data() + at,
                    static_cast<uint32_t>(std::min<size_t>(3333, data.size() - at)));
    file.WriteRaw(nullptr, 0);
  }
  EXPECT_EQ(raw.imported, data);
}

TEST(EncryptedFile, CloseWhileTheWorkerWaitsStopsIt) {
  RecordingLogger logger;
  ScopedGlobalLogger scoped(&logger);
  FakeRaw raw;
  raw.source = RandomBytes(100000, 3);
  raw.maxPiece = 100;
  ScopedRawApi api(raw.Api());
  {
    NTFSEncryptedFile file("/tmp/encrypted", false);
    file.openFile(true);
    char buffer[1000];
    uint32_t read = 0;
    bool more = false;
    file.ReadRaw(buffer, sizeof buffer, &read, &more);
    ASSERT_TRUE(more);
  }  // the worker waits for the next buffer here
  EXPECT_EQ(raw.lastResult.load(), NTFSEncryptedFile::kErrorCancelled);
  EXPECT_EQ(raw.closed, 1);
  EXPECT_EQ(LoggedNumbers(logger), "");
}

TEST(EncryptedFile, ManyFilesOneAfterAnother) {
  // Many short passes: each starts and ends its worker (a ThreadSanitizer
  // build checks the hand-over).
  for (int i = 0; i < 1000; ++i) {
    FakeRaw raw;
    raw.source = RandomBytes(static_cast<size_t>(i % 50) * 37 + 1, static_cast<unsigned>(i));
    raw.maxPiece = 300;
    ScopedRawApi scoped(raw.Api());
    NTFSEncryptedFile file("/tmp/encrypted", false);
    file.openFile(true);
    std::string pulled;
    bool more = true;
    char buffer[256];
    while (more) {
      uint32_t read = 0;
      file.ReadRaw(buffer, sizeof buffer, &read, &more);
      pulled.append(buffer, read);
    }
    ASSERT_EQ(pulled, raw.source) << i;
  }
}

}  // namespace
