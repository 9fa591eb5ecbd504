#pragma once

namespace I18NMessage {
class Message;
}

namespace patterns {

// Structured log writer. Writing never fails for the caller.
class XLogWriterInterface {
 public:
  virtual void Write(const I18NMessage::Message& message) = 0;

 protected:
  ~XLogWriterInterface() = default;
};

// Discards every message.
class NullXLogWriter : public XLogWriterInterface {
 public:
  void Write(const I18NMessage::Message&) override {}
};

}  // namespace patterns
