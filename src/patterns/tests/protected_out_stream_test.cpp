#include "patterns/win/protected_out_stream.h"

#include <gtest/gtest.h>

#include "memory_text.h"
#include "patterns/base64_encoder.h"
#include "patterns/memory_stream.h"
#include "patterns/testing/error_test_util.h"
#include "platform/data_protection.h"
#include "platform/testing/temp_folder.h"

namespace patterns::win {
namespace {

using patterns::testing::CatchPlibText;
using platform::testing::TempFolder;

using test::Text;

TEST(ProtectedOutStreamTest, ChainRoundTripAndFailures) {
  TempFolder temp;
  platform::DataProtection keys(temp / "keys");
  platform::DataProtection other_keys(temp / "other");
  for (const std::string& secret :
       {std::string(), std::string("password"), std::string("\r\n\0x", 4)}) {
    MemoryStream encoded;
    Base64Encoder encoder(encoded);
    ProtectedOutStream protect(encoder, keys);
    protect.Write(secret.data(), secret.size());
    const std::string text = Text(encoded);
    EXPECT_FALSE(text.empty());

    MemoryStream restored;
    UnprotectedOutStream unprotect(restored, keys);
    Base64Decoder decoder(unprotect);
    decoder.Write(text.data(), text.size());
    EXPECT_EQ(Text(restored), secret);

    MemoryStream elsewhere;
    UnprotectedOutStream foreign(elsewhere, other_keys);
    Base64Decoder foreign_decoder(foreign);
    // The text names the key that does not match.
    EXPECT_EQ(CatchPlibText([&] { foreign_decoder.Write(text.data(), text.size()); }),
              "Failed to unprotect data; The data is invalid for the machine key in '" +
                  (temp / "other") + "'");
  }
  MemoryStream sink;
  UnprotectedOutStream unprotect(sink, keys);
  EXPECT_EQ(CatchPlibText([&] { unprotect.Write("", 0); }),
            "Failed to unprotect data; The data is invalid for the machine key in '" +
                (temp / "keys") + "'");
  ProtectedOutStream protect(sink, keys);
  const char byte = 0;
  EXPECT_EQ(CatchPlibText([&] { protect.Write(&byte, std::uint64_t{1} << 32); }),
            "Failed to protect data; The parameter is incorrect");
  EXPECT_EQ(sink.GetSize(), 0u);
}

}  // namespace
}  // namespace patterns::win
