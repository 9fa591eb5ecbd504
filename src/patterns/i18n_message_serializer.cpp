#include "patterns/i18n_message_serializer.h"

#include <jansson.h>

#include <cstdlib>
#include <string>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/message_parser.h"
#include "csl/utf8.h"
#include "csl/v_date_time.h"
#include "patterns/bad_data_exception.h"
#include "patterns/json_handle.h"
#include "patterns/number_text.h"
#include "patterns/plib_error.h"
#include "patterns/stream_interface.h"
#include "patterns/text_writer.h"

namespace patterns {

namespace {

[[noreturn]] void ThrowBadContent(int number, std::initializer_list<ErrorArg> args) {
  throw BadDataException(MakeError(kPlibFacility, number, args));
}

// Invalid byte sequences become U+FFFD, so that the rest of the text is kept
// (jansson refuses invalid UTF-8 outright).
std::string ValidUtf8(const std::string& text) {
  if (csl::isValidUtf8(text)) return text;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + length <= text.size() && csl::isValidUtf8(std::string_view(text).substr(i, length))) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

Json String(const std::string& text) {
  const std::string valid = ValidUtf8(text);
  return Checked(json_stringn(valid.data(), valid.size()));
}

void SetMember(json_t* object, const char* name, Json value) {
  if (json_object_set_new(object, name, value.release()) != 0) throw std::bad_alloc();
}

Json ToJson(const I18NMessage::Message& message) {
  Json object = Checked(json_object());
  SetMember(object.get(), "Id", Checked(json_integer(message.GetNumber())));
  SetMember(object.get(), "Component", String(message.GetFacility()));
  SetMember(object.get(), "Function", String(message.GetFunction()));
  SetMember(object.get(), "Username", String(message.GetUser()));
  SetMember(object.get(), "Severity", Checked(json_integer(message.GetSeverity())));
  SetMember(object.get(), "Time", String(message.GetTime().ToIsoString()));
  SetMember(object.get(), "Origin", String(message.GetOrigin()));
  if (message.GetParameters().empty()) return object;
  Json array = Checked(json_array());
  for (const I18NMessage::Parameter& parameter : message.GetParameters()) {
    Json element;
    if (parameter.GetType() == I18NMessage::kParamMessage) {
      element = parameter.GetMessage() != nullptr ? ToJson(*parameter.GetMessage())
                                                  : ToJson(I18NMessage::Message());
    } else if (parameter.GetType() == I18NMessage::kParamNumber) {
      try {
        element = Checked(json_integer(StoiText(parameter.GetText())));
      } catch (const std::out_of_range&) {
        // System error codes are unsigned: keep the value rather than lose
        // the whole message.
        element = String(parameter.GetText());
      }
    } else {
      element = String(parameter.GetText());
    }
    if (json_array_append_new(array.get(), element.release()) != 0) throw std::bad_alloc();
  }
  SetMember(object.get(), "Parameters", std::move(array));
  return object;
}

const json_t* Member(const json_t* object, const char* name, json_type type, int number) {
  const json_t* value = json_is_object(object) ? json_object_get(object, name) : nullptr;
  if (value == nullptr || json_typeof(value) != type) ThrowBadContent(number, {name});
  return value;
}

std::string StringMember(const json_t* object, const char* name) {
  const json_t* value = Member(object, name, JSON_STRING, msg::kJsonMemberNotText);
  return std::string(json_string_value(value), json_string_length(value));
}

int IntegerMember(const json_t* object, const char* name) {
  return static_cast<int>(
      json_integer_value(Member(object, name, JSON_INTEGER, msg::kJsonMemberNotInteger)));
}

I18NMessage::Message FromJson(const json_t* object) {
  const int id = IntegerMember(object, "Id");
  const std::string component = StringMember(object, "Component");
  const std::string function = StringMember(object, "Function");
  const std::string user = StringMember(object, "Username");
  const int severity = IntegerMember(object, "Severity");
  const std::string time = StringMember(object, "Time");
  const std::string origin = StringMember(object, "Origin");
  const json_t* parameters = json_object_get(object, "Parameters");
  if (parameters != nullptr && !json_is_array(parameters)) {
    ThrowBadContent(msg::kJsonMemberNotList, {"Parameters"});
  }

  I18NMessage::Message message(id, component, severity);
  message.SetFunction(function);
  message.SetUser(user);
  message.SetOrigin(origin);
  message.SetTime(VDateTime(isoTextToDateTime(time)));
  for (std::size_t i = 0; parameters != nullptr && i < json_array_size(parameters); ++i) {
    const json_t* element = json_array_get(parameters, i);
    switch (json_typeof(element)) {
      case JSON_STRING:
        message.AddParameter(std::string(json_string_value(element), json_string_length(element)));
        break;
      case JSON_INTEGER:
        message.AddParameter(static_cast<int>(json_integer_value(element)));
        break;
      case JSON_OBJECT:
        message.AddParameter(I18NMessage::MessageParameter(FromJson(element)));
        break;
      default:
        ThrowBadContent(msg::kJsonBadParameter, {static_cast<int>(i), "Parameters"});
    }
  }
  return message;
}

}  // namespace

XMLI18NMessageSerializer::XMLI18NMessageSerializer()
    : parser_(std::make_unique<I18NMessage::MessageParser>()) {}

XMLI18NMessageSerializer::~XMLI18NMessageSerializer() = default;

void XMLI18NMessageSerializer::Serialize(const I18NMessage::Message& message,
                                         OutStreamInterface& out) {
  const std::string text = message.ToString();
  out.Write(text.data(), text.size());
}

void XMLI18NMessageSerializer::Deserialize(InStreamInterface& in, I18NMessage::Message& message) {
  const std::string text = TextReader(in).ReadToEnd();
  std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<I18NMessage::Message> parsed(parser_->FromString(text.c_str()));
  if (parsed.get() != &message) message.CopyFrom(parsed.get());
}

void JSONI18NMessageSerializer::Serialize(const I18NMessage::Message& message,
                                          OutStreamInterface& out) {
  Json object = ToJson(message);
  std::unique_ptr<char, decltype(&std::free)> text(json_dumps(object.get(), JSON_COMPACT),
                                                   &std::free);
  if (!text) throw std::bad_alloc();
  out.Write(text.get(), std::char_traits<char>::length(text.get()));
}

void JSONI18NMessageSerializer::Deserialize(InStreamInterface& in, I18NMessage::Message& message) {
  const std::string text = TextReader(in).ReadToEnd();
  json_error_t error;
  Json root(json_loadb(text.data(), text.size(), 0, &error));
  if (!root) ThrowBadContent(msg::kJsonUnreadable, {error.line, error.column});
  I18NMessage::Message read = FromJson(root.get());
  message.CopyFrom(&read);
}

}  // namespace patterns
