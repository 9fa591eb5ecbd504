#pragma once
// I18N messages as bytes: the shared client library's XML text form, or a
// compact JSON object (the form that crosses the broker).

#include <memory>
#include <mutex>

namespace I18NMessage {
class Message;
class MessageParser;
}  // namespace I18NMessage

namespace patterns {

class InStreamInterface;
class OutStreamInterface;

class I18NMessageSerializerInterface {
 public:
  virtual void Serialize(const I18NMessage::Message& message, OutStreamInterface& out) = 0;
  // Reads the stream to its end; the message is replaced only on success.
  virtual void Deserialize(InStreamInterface& in, I18NMessage::Message& message) = 0;

 protected:
  ~I18NMessageSerializerInterface() = default;
};

// Text that is not a serialised message reads back as the library's
// fallback message; never fails on bad text. Deserialize is serialised
// through a mutex (the parser keeps state); Serialize takes no lock.
class XMLI18NMessageSerializer : public I18NMessageSerializerInterface {
 public:
  XMLI18NMessageSerializer();
  void Serialize(const I18NMessage::Message& message, OutStreamInterface& out) override;
  void Deserialize(InStreamInterface& in, I18NMessage::Message& message) override;
  virtual ~XMLI18NMessageSerializer();

 private:
  std::mutex mutex_;
  std::unique_ptr<I18NMessage::MessageParser> parser_;
};

// Members "Id", "Component", "Function", "Username", "Severity", "Time",
// "Origin" and, when there are any, "Parameters". Stateless; thread-safe.
// Bad content raises BadDataException (facility 117, 9989 to 9993).
class JSONI18NMessageSerializer : public I18NMessageSerializerInterface {
 public:
  void Serialize(const I18NMessage::Message& message, OutStreamInterface& out) override;
  void Deserialize(InStreamInterface& in, I18NMessage::Message& message) override;
};

}  // namespace patterns
