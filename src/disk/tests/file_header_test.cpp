#include "disk/file_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Hex(const void* data, size_t length) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<const uint8_t*>(data)[i]);
    text += pair;
  }
  return text;
}

// Both CRC forms of the bytes, from an implementation of their own: the
// reflected form through zlib (start 0 and no inversion is zlib's CRC of
// the bytes XOR zlib's CRC of as many zero bytes), the MSB-first form bit by
// bit.
std::string PythonCrcs(const std::string& hex) {
  const std::string script =
      "import sys, zlib\n"
      "d = bytes.fromhex(sys.argv[1])\n"
      "r = zlib.crc32(d) ^ zlib.crc32(bytes(len(d)))\n"
      "m = 0\n"
      "for b in d:\n"
      "    m ^= b << 24\n"
      "    for _ in range(8):\n"
      "        m = ((m << 1) ^ 0x04C11DB7 if m & 0x80000000 else m << 1) & 0xFFFFFFFF\n"
      "print('%08x %08x' % (r, m))\n";
  const std::string command = "/usr/bin/python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\" " + hex;
  FILE* pipe = popen(command.c_str(), "r");
  char line[64] = {};
  if (pipe == nullptr || fgets(line, sizeof line, pipe) == nullptr) line[0] = 0;
  if (pipe) pclose(pipe);
  std::string text(line);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(FileHeader, HeaderRecordLayoutIsByteExact) {
  fhdr header{};
  header.fhdr_flags = 0x0102;
  header.fhdr_reserved = 0xFFFF;
  header.fhdr_attributes = 0x00000820;
  header.fhdr_creation_time = 0x01D0000012345678;
  header.fhdr_access_time = 0x1112131415161718;
  header.fhdr_write_time = 0x2122232425262728;
  header.fhdr_size_high = 1;
  header.fhdr_size_low = 0x80000000;
  std::strcpy(header.fhdr_alt_file_name, "ABCDEF~1.TXT");
  header.fhdr_data_size_high = 1;
  header.fhdr_data_size_low = 0x80000000;
  EXPECT_EQ(Hex(&header, sizeof header),
            "0201ffff20080000"
            "785634120000d001"
            "1817161514131211"
            "2827262524232221"
            "0100000000000080"
            "4142434445467e312e5458540000"
            "0000"
            "0100000000000080");
}

TEST(FileHeader, ChecksumsOfEachComponentAndPresence) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  FileBasicRecord basic{0x01D0000012345678, 0x01D0000012345679, 0x01D000001234567A, 0, 10, 0, 4096,
                        0x20 | 0x200};
  ItemChecksums sums;
  computeItemChecksums(sums, digits, sizeof digits, basic, nullptr, 0, nullptr, 0, nullptr, 0,
                       false);
  EXPECT_EQ(sums.words[0], 0x2DFD2D88u);  // the reflected vector
  EXPECT_EQ(sums.words[2], 0u);
  EXPECT_EQ(sums.words[3], 0u);
  EXPECT_EQ(sums.words[4], 0u);
  EXPECT_EQ(sums.words[6], kPresenceSecurity | kPresenceData);

  // The basic record is taken with its attributes masked (archive dropped).
  FileBasicRecord masked = basic;
  masked.attributes = 0x200;
  char words[32];
  std::snprintf(words, sizeof words, "%08x %08x", sums.words[1], sums.words[5]);
  EXPECT_EQ(PythonCrcs(Hex(&masked, sizeof masked)), words);
  EXPECT_EQ(PythonCrcs(Hex(digits, sizeof digits)), "2dfd2d88 89a1897f");

  // Each component has its own word and bit; an empty one has CRC 0.
  ItemChecksums all;
  computeItemChecksums(all, nullptr, 0, basic, digits, 9, digits, 9, digits, 9, true);
  EXPECT_EQ(all.words[0], 0u);
  for (int word : {2, 3, 4}) EXPECT_EQ(all.words[word], 0x2DFD2D88u) << word;
  EXPECT_EQ(all.words[6], kPresenceExtendedAttributes | kPresenceStreams | kPresenceObjectId);
}

TEST(FileHeader, ComparisonRules) {
  FileBasicRecord basic{1, 2, 3, 0, 10, 0, 4096, 0x20};
  ItemChecksums before, archiveOnly, touched, noStreams;
  const uint8_t stream[] = {1, 2, 3};
  computeItemChecksums(before, nullptr, 0, basic, nullptr, 0, stream, 3, nullptr, 0, false);
  basic.attributes = 0x80;  // only the archive bit went
  computeItemChecksums(archiveOnly, nullptr, 0, basic, nullptr, 0, stream, 3, nullptr, 0, false);
  basic.lastWriteTime = 4;
  computeItemChecksums(touched, nullptr, 0, basic, nullptr, 0, stream, 3, nullptr, 0, false);
  computeItemChecksums(noStreams, nullptr, 0, basic, nullptr, 0, nullptr, 0, nullptr, 0, false);

  EXPECT_TRUE(basicHeaderUnchanged(&before, &archiveOnly));
  EXPECT_FALSE(basicHeaderUnchanged(&before, &touched));
  EXPECT_NE(before.words[5], touched.words[5]);
  EXPECT_TRUE(checksumComponentUnchanged(&before, &touched, 3, kPresenceStreams));
  EXPECT_FALSE(checksumComponentUnchanged(&touched, &noStreams, 3, kPresenceStreams));
  EXPECT_EQ(noStreams.words[3], 0u);
  // Both words equal (0) but the presence bit differs: changed.
  ItemChecksums emptyStreamWord = touched;
  emptyStreamWord.words[3] = 0;
  EXPECT_FALSE(checksumComponentUnchanged(&emptyStreamWord, &noStreams, 3, kPresenceStreams));
  EXPECT_FALSE(checksumComponentUnchanged(nullptr, &before, 0, kPresenceSecurity));
  EXPECT_FALSE(basicHeaderUnchanged(&before, nullptr));
}

}  // namespace
