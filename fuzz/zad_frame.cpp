// The console tunnel's frame reader over received bytes, then what the
// agent decodes of each message: redirects, FAILURE, BYE, AMPERROR texts
// and the inner frame of a GZIP_MESSAGE.
//
// Input: the bytes the proxy sends, frame after frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "console/zad_message.h"

namespace {

// A polling read with nothing left would block; a waiting one fails, as a
// connection that closes does.
class InputSource : public ZAD::FrameSource {
 public:
  InputSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool stopping() const override { return false; }
  int receive(uint8_t* buffer, int length, bool waitAll) override {
    if (at_ == size_ && !waitAll) return ZAD::WouldHaveBlocked;
    if (size_ - at_ < static_cast<size_t>(length)) throw ZAD::Failed;
    std::memcpy(buffer, data_ + at_, static_cast<size_t>(length));
    at_ += static_cast<size_t>(length);
    return 0;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void decode(ZAD::Message& message) {
  if (auto* error = dynamic_cast<ZAD::ZadErrorMessage*>(&message)) {
    error->code();
    error->text();
  }
  ZAD::payloadText(message.msgPayload);
  auto* gzip = dynamic_cast<ZAD::GzipMessage*>(&message);
  if (gzip == nullptr) return;
  const std::vector<uint8_t> inner = gzip->uncompressMsg();
  const std::vector<uint8_t> payload(inner.begin() + 5, inner.end());
  ZAD::Message::createmessage(gzip->getcontainedmessagetype(), payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputSource source(data, size);
  try {
    while (std::unique_ptr<ZAD::Message> message = ZAD::readFrame(source)) {
      try {
        decode(*message);
      } catch (const std::runtime_error&) {
      }
    }
  } catch (const std::runtime_error&) {
  } catch (ZAD::NetworkStatus) {
  }
  return 0;
}
