#pragma once

#include <cstdint>
#include <string>

#include "csl/i18n_message.h"
#include "patterns/xlog_writer_interface.h"
#include "plugins/plugin_log_service.h"

namespace patterns {
class I18NMessageSerializerInterface;
}

namespace agent {

// Routes the older code's logging (serialised message texts) into an XLog
// writer. The serializer and writer are not owned and must outlive it.
class LegacyLogWriterAdapter : public Plugins::ILogService,
                               public patterns::XLogWriterInterface,
                               public I18NMessage::Logger {
 public:
  LegacyLogWriterAdapter(patterns::I18NMessageSerializerInterface& serializer,
                         patterns::XLogWriterInterface& writer)
      : I18NMessage::Logger(1), serializer_(serializer), writer_(writer) {}

  void Log(const VError&) override {}
  void Log(const char* text, std::int32_t type, std::uint32_t flags) override;
  I18NMessage::Logger* GetLogger() override { return this; }

  void Write(const I18NMessage::Message& message) override { writer_.Write(message); }

  // 1 when the text was read and written, 0 when anything failed.
  int Log(const std::string& text, int severity, int flags) override;

 private:
  patterns::I18NMessageSerializerInterface& serializer_;
  patterns::XLogWriterInterface& writer_;
};

}  // namespace agent
