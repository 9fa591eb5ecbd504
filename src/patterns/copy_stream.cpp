#include "patterns/copy_stream.h"

#include <memory>

namespace patterns {

void CopyStream(InStreamInterface& source, OutStreamInterface& target) {
  constexpr std::uint64_t kPiece = 32768;
  auto buffer = std::make_unique<std::uint8_t[]>(kPiece);
  std::uint64_t n = 0;
  do {
    n = source.Read(buffer.get(), kPiece);
    target.Write(buffer.get(), n);
  } while (n == kPiece);
}

void SkipStream(InStreamInterface& stream, std::uint64_t count) {
  if (auto* seekable = dynamic_cast<SeekableStreamInterface*>(&stream)) {
    seekable->Seek(static_cast<std::int64_t>(count), SeekOrigin::Current);
    return;
  }
  constexpr std::uint64_t kPiece = 4096;
  auto buffer = std::make_unique<std::uint8_t[]>(kPiece);
  while (count > kPiece) {
    stream.Read(buffer.get(), kPiece);
    count -= kPiece;
  }
  if (count != 0) stream.Read(buffer.get(), count);
}

}  // namespace patterns
