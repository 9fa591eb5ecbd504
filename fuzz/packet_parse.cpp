// Received vault transport packets: parse with and without the checksum
// check, then read the payload and the header extension.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "csl/v_error.h"
#include "vault/packet.h"

namespace {

class IgnoredAcks : public PacketAckHandler {
 public:
  void throttleOnAck(uint32_t) override {}
  void releaseAckedSentPackets(uint32_t) override {}
  void releaseAckedReceivedPackets() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(Packet::kMaxReceiveLength)) return 0;
  for (uint32_t flags : {0u, PCK_CHECK_CRC}) {
    try {
      Packet packet(data, static_cast<int32_t>(size), flags);
      int32_t length = 0;
      const unsigned char* payload = packet.payload(length);
      volatile unsigned char sink = length > 0 ? payload[length - 1] : 0;
      (void)sink;
      IgnoredAcks acks;
      const HeaderExtension extension(acks, packet.pckHdrLen() - Packet::kHeaderLength,
                                      packet.data() + Packet::kHeaderLength);
      (void)extension;
    } catch (const VI18NConnError&) {
    } catch (const std::invalid_argument&) {
    }
  }
  return 0;
}
