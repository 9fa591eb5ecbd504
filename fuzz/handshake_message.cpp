// The vault handshake's six messages read from received frames (the client
// reads 2, 4 and 6; the vault's side 1, 3 and 5), then written back.
//
// Input: a message-number byte, then the frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vault/handshake_messages.h"

namespace {

std::unique_ptr<DataBlock> Message(uint8_t number) {
  switch (number % 6) {
    case 0:
      return std::make_unique<Message1>(nullptr);
    case 1:
      return std::make_unique<Message2>(nullptr);
    case 2:
      return std::make_unique<Message3>(nullptr);
    case 3:
      return std::make_unique<Message4>(nullptr);
    case 4:
      return std::make_unique<Message5>(nullptr);
    default:
      return std::make_unique<Message6>(nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  std::unique_ptr<DataBlock> message = Message(data[0]);
  // The transport hands over exactly the frame's bytes.
  const std::vector<unsigned char> frame(data + 1, data + size);
  if (!message->read(frame.data(), static_cast<int>(frame.size()))) return 0;
  std::vector<unsigned char> out(static_cast<size_t>(message->getBufferSize()));
  message->write(out.data());
  return 0;
}
