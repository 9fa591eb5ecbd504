#include "host/legacy_log_writer_adapter.h"

#include "patterns/i18n_message_serializer.h"
#include "patterns/memory_stream.h"

namespace agent {

int LegacyLogWriterAdapter::Log(const std::string& text, int, int) {
  try {
    patterns::ArrayStream<char> in(text.data(), text.size());
    I18NMessage::Message message;
    serializer_.Deserialize(in, message);
    writer_.Write(message);
    return 1;
  } catch (...) {
    return 0;
  }
}

void LegacyLogWriterAdapter::Log(const char* text, std::int32_t, std::uint32_t flags) {
  if (text == nullptr) return;
  Log(std::string(text), 1, static_cast<int>(flags & 0xFF));
}

}  // namespace agent
