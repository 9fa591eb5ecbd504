#include "vault/volume_trailer.h"

#include <cstring>

#include "cipher/crc.h"

namespace volume_trailer {

int tagSize(uint32_t tag) {
  if ((tag & 0xFF000000u) != 0) return 4;
  if ((tag & 0x00FF0000u) != 0) return 3;
  if ((tag & 0x0000FF00u) != 0) return 2;
  return 1;
}

bool impliesLength(uint32_t tag, int size) {
  const bool nibbleSet = (tag & 0xF000u) == 0xF000u;
  const bool bit6 = (tag & 0x40u) != 0;
  switch (size) {
    case 4:
      return nibbleSet;
    case 3:
      return (tag & 0x400000u) != 0 ? bit6 : nibbleSet;
    default:
      return bit6;
  }
}

int significantBytes(uint64_t value) {
  int n = 1;
  while (n < 8 && (value >> (8 * n)) != 0) ++n;
  return n;
}

void put(TaggedFieldWriter* writer, unsigned char byte) {
  *writer->cursor++ = byte;
  --writer->room;
}

}  // namespace volume_trailer

int copyFieldBytes(TaggedFieldWriter* writer, uint64_t length, const void* data) {
  if (length > writer->room) return 0;
  std::memcpy(writer->cursor, data, length);
  writer->cursor += length;
  writer->room -= length;
  return 1;
}

int writeFieldDateTime(TaggedFieldWriter* writer, uint64_t length, const void* data) {
  if (length != kTrailerTimeSize || writer->room < kTrailerTimeSize) return 0;
  const isotime& t = *static_cast<const isotime*>(data);
  const uint16_t year = static_cast<uint16_t>(t.year);
  const unsigned char bytes[kTrailerTimeSize] = {static_cast<unsigned char>(t.zone),
                                                 static_cast<unsigned char>(t.zone >> 8),
                                                 static_cast<unsigned char>(year),
                                                 static_cast<unsigned char>(year >> 8),
                                                 t.month,
                                                 t.day,
                                                 t.hour,
                                                 t.minute,
                                                 t.second,
                                                 t.hundredths,
                                                 t.tenThousandths,
                                                 t.millionths,
                                                 static_cast<unsigned char>(t.reserved),
                                                 static_cast<unsigned char>(t.reserved >> 8),
                                                 static_cast<unsigned char>(t.reserved >> 16),
                                                 static_cast<unsigned char>(t.reserved >> 24)};
  return copyFieldBytes(writer, sizeof bytes, bytes);
}

int writeTaggedField(TaggedFieldWriter* writer, uint32_t tag, FieldDataWriter dataWriter,
                     uint64_t length, const void* data) {
  using namespace volume_trailer;
  unsigned char* const start = writer->cursor;
  const uint64_t room = writer->room;
  const uint32_t checksum = writer->checksum;
  const auto fail = [&] {
    writer->cursor = start;
    writer->room = room;
    writer->checksum = checksum;
    writer->limit = static_cast<uint32_t>(writer->total);
    return 0;
  };

  const int tagBytes = tagSize(tag);
  if (static_cast<uint64_t>(tagBytes) > writer->room) return fail();
  for (int i = tagBytes - 1; i >= 0; --i) put(writer, static_cast<unsigned char>(tag >> (8 * i)));

  uint64_t dataLeft = length;
  if (!impliesLength(tag, tagBytes)) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (length == 0 || (length == 1 && bytes != nullptr && bytes[0] == 0)) {
      if (writer->room < 1) return fail();
      put(writer, 0x00);
      dataLeft = 0;
    } else if (length == 1 && bytes != nullptr && bytes[0] < 64) {
      if (writer->room < 1) return fail();
      put(writer, static_cast<unsigned char>(bytes[0] | 0xC0));
      dataLeft = 0;
    } else if (length < 128) {
      if (writer->room < 1) return fail();
      put(writer, static_cast<unsigned char>(length));
    } else {
      const int n = significantBytes(length);
      if (writer->room < static_cast<uint64_t>(n) + 1) return fail();
      put(writer, static_cast<unsigned char>((n - 1) | 0x80));
      for (int i = 0; i < n; ++i) put(writer, static_cast<unsigned char>(length >> (8 * i)));
    }
  }
  if (dataWriter != nullptr && dataLeft > 0) {
    if (dataLeft > writer->room || dataWriter(writer, dataLeft, data) != 1) return fail();
  }

  const uint64_t written = static_cast<uint64_t>(writer->cursor - start);
  writer->total += written;
  if (writer->limit == 0) {
    if (writer->checksumState != nullptr)
      writer->checksum = crc_update(writer->checksumState, start, static_cast<uint32_t>(written),
                                    writer->checksum);
  } else if (writer->total >= writer->limit) {
    // A record that failed before is written again from its start.
    writer->cursor -= writer->total;
    writer->room += writer->total;
    writer->limit = 0;
  }
  return 1;
}

int writeVolumeTrailer(TaggedFieldWriter* writer, uint64_t* result) {
  using namespace volume_trailer;
  writer->total = 0;
  if (writer->limit == 0) writer->checksum = writer->checksumState != nullptr ? 0xFFFFFFFFu : 0;
  const unsigned char marker[2] = {static_cast<unsigned char>(kTrailerMarker & 0xFF),
                                   static_cast<unsigned char>(kTrailerMarker >> 8)};
  bool written =
      writeTaggedField(writer, kTrailerMarkerTag, copyFieldBytes, sizeof marker, marker) == 1 &&
      writeTaggedField(writer, kTrailerTimeTag, writeFieldDateTime, kTrailerTimeSize,
                       &writer->trailerTime) == 1;
  if (written) {
    const uint32_t value = writer->checksum;
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    written = writeTaggedField(writer, kTrailerChecksumTag, copyFieldBytes,
                               static_cast<uint64_t>(significantBytes(value)), bytes) == 1;
  }
  if (!written) {
    std::memset(writer->cursor, 0, writer->room);
    writer->cursor += writer->room;
    writer->total += writer->room;
    writer->room = 0;
    if (result != nullptr) *result = writer->total;
    return 0;
  }
  if (result != nullptr) *result = writer->total;
  return 1;
}
