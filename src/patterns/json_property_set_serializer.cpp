#include "patterns/json_property_set_serializer.h"

#include <jansson.h>

#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/severity.h"
#include "patterns/bad_data_exception.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_handle.h"
#include "patterns/plib_error.h"
#include "patterns/text_writer.h"

namespace patterns {
namespace {

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};

class Writer {
 public:
  explicit Writer(PropertySetSerializationStrategyInterface& strategy) : strategy_(strategy) {}

  Json Object(const PropertyReaderInterface& set) {
    Json object = Checked(json_object());
    auto entries = set.Enumerate();
    while (entries->MoveNext()) {
      const PropertyLocator& entry = entries->Current();
      PropertyValue value(entry.value);
      if (!strategy_.OnSerialize(entry.name, value)) continue;
      Json member = Member(entry.name, value);
      std::string name = entry.name;
      if (value.Kind() == SecureStringValue) {
        name += '$';
      } else if (name.empty()) {
        throw std::out_of_range("invalid string position");
      } else if (name.back() == '$') {
        ThrowBadData("Unable to serialize the property set because the property name '" + name +
                     "' ends with a reserved character.");
      }
      // A name jansson refuses would silently vanish from the file.
      if (json_object_set_new(object.get(), name.c_str(), member.release()) != 0 ||
          name.find('\0') != std::string::npos) {
        ThrowBadData("Unable to serialize the property name '" + name +
                     "' because it is not valid UTF-8 text.");
      }
    }
    return object;
  }

 private:
  Json Member(const std::string& name, const PropertyValue& value) {
    if (value.Kind() == BlobValue) ThrowBadData("Can't store this type of property as JSON.");
    if (value.Kind() == NullValue) return Checked(json_null());
    if (value.Count() == 1) return Element(name, value, 0);
    // Any other kind without elements fails in the element access.
    if (value.Count() == 0) value.CheckElement(value.Kind(), 0);
    Json array = Checked(json_array());
    for (std::uint64_t i = 0; i < value.Count(); ++i) {
      if (json_array_append_new(array.get(), Element(name, value, i).release()) != 0)
        throw std::bad_alloc();
    }
    return array;
  }

  Json Element(const std::string& name, const PropertyValue& value, std::uint64_t i) {
    switch (value.Kind()) {
      case IntegerValue:
        return Checked(json_integer(value.GetInteger(i)));
      case BoolValue:
        return Checked(value.GetBool(i) ? json_true() : json_false());
      case StringValue:
        return String(name, value.GetString(i));
      case SecureStringValue:
        return String(name, std::string(value.GetSecureString(i).view()));
      case PropertySetValue:
        return Object(*value.GetPropertySet(i));
    }
    ThrowBadData("Can't store this type of property as JSON.");
  }

  static Json String(const std::string& name, const std::string& text) {
    json_t* s = text.find('\0') == std::string::npos ? json_string(text.c_str()) : nullptr;
    if (s == nullptr) {
      ThrowBadData("Unable to serialize the property '" + name +
                   "' because its text is not valid UTF-8 or holds a zero byte.");
    }
    return Json(s);
  }

  PropertySetSerializationStrategyInterface& strategy_;
};

class Reader {
 public:
  Reader(PropertySetSerializationStrategyInterface& strategy, std::string source)
      : strategy_(strategy), source_(std::move(source)) {}

  // `section` names the top-level member being filled (empty at the top).
  void Fill(json_t* object, PropertySetInterface& set, const std::string& section = std::string()) {
    const char* key = nullptr;
    json_t* member = nullptr;
    json_object_foreach(object, key, member) {
      std::string name = key;
      bool secure = false;
      if (!name.empty() && name.back() == '$') {
        name.pop_back();
        secure = true;
      }
      PropertyValue value = Value(member, secure, section.empty() ? name : section);
      if (!strategy_.OnDeserialize(source_, name, value)) continue;
      // A name the writer refuses would make every later save fail.
      if (value.Kind() != SecureStringValue && (name.empty() || name.back() == '$')) {
        WarnUnwritableName(section, key);
        continue;
      }
      set.Set(name, std::move(value));
    }
  }

 private:
  static std::int32_t Integer(json_t* value) {
    const json_int_t n = json_integer_value(value);
    if (n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max())
      ThrowBadData("Can't store this value in a property set");
    return static_cast<std::int32_t>(n);
  }

  static std::string Text(json_t* value) {
    return std::string(json_string_value(value), json_string_length(value));
  }

  static void WarnUnwritableName(const std::string& section, const std::string& key) {
    const std::string text =
        section.empty()
            ? "The member '" + key + "' has a name that cannot be written back; it is ignored."
            : "The section '" + section + "' holds the member '" + key +
                  "', whose name cannot be written back; it is ignored.";
    I18NMessage::Message warning(msg::kFreeText, "PLIB", csl::kSeverityWarning,
                                 I18NMessage::Parameter(text));
    I18NMessage::log_if_set(warning);
  }

  PropertyValue Nested(json_t* object, const std::string& section) {
    auto nested = std::make_shared<InMemoryPropertySet>();
    Fill(object, *nested, section);
    return PropertyValue(PropertySetPtr(std::move(nested)));
  }

  PropertyValue Value(json_t* member, bool secure, const std::string& section) {
    switch (json_typeof(member)) {
      case JSON_NULL:
        return PropertyValue();
      case JSON_TRUE:
        return PropertyValue(true);
      case JSON_FALSE:
        return PropertyValue(false);
      case JSON_INTEGER:
        return PropertyValue(Integer(member));
      case JSON_STRING: {
        std::string text = Text(member);
        if (secure) return PropertyValue(SecureString(text));
        return PropertyValue(std::move(text));
      }
      case JSON_OBJECT:
        return Nested(member, section);
      case JSON_ARRAY:
        return Array(member, secure, section);
      default:
        ThrowBadData("Can't store this value in a property set");
    }
  }

  static bool SameType(json_t* a, json_t* b) {
    return json_typeof(a) == json_typeof(b) || (json_is_boolean(a) && json_is_boolean(b));
  }

  PropertyValue Array(json_t* array, bool secure, const std::string& section) {
    const std::size_t size = json_array_size(array);
    if (size == 0) return PropertyValue();
    json_t* first = json_array_get(array, 0);
    for (std::size_t i = 1; i < size; ++i) {
      if (!SameType(first, json_array_get(array, i))) {
        ThrowBadData(
            "Unable to deserialize property set; the array contains elements of different types.");
      }
    }
    switch (json_typeof(first)) {
      case JSON_OBJECT: {
        std::vector<PropertySetPtr> sets;
        for (std::size_t i = 0; i < size; ++i) {
          auto nested = std::make_shared<InMemoryPropertySet>();
          Fill(json_array_get(array, i), *nested, section);
          sets.push_back(std::move(nested));
        }
        return PropertyValue(sets.data(), sets.size());
      }
      case JSON_STRING: {
        if (secure) {
          std::vector<SecureString> secrets;
          for (std::size_t i = 0; i < size; ++i)
            secrets.emplace_back(Text(json_array_get(array, i)));
          return PropertyValue(secrets.data(), secrets.size());
        }
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < size; ++i) texts.push_back(Text(json_array_get(array, i)));
        return PropertyValue(texts.data(), texts.size());
      }
      case JSON_INTEGER: {
        std::vector<std::int32_t> numbers;
        for (std::size_t i = 0; i < size; ++i) numbers.push_back(Integer(json_array_get(array, i)));
        return PropertyValue(numbers.data(), numbers.size());
      }
      case JSON_TRUE:
      case JSON_FALSE: {
        auto flags = std::make_unique<bool[]>(size);
        for (std::size_t i = 0; i < size; ++i) flags[i] = json_is_true(json_array_get(array, i));
        return PropertyValue(flags.get(), size);
      }
      default:
        ThrowBadData("Can't store arrays of this type in a property set.");
    }
  }

  PropertySetSerializationStrategyInterface& strategy_;
  const std::string source_;
};

// jansson writes "\u001B"; the file format has lower-case digits.
void LowerCaseUnicodeEscapes(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p != '\\' || p[1] == '\0') continue;
    ++p;
    if (*p != 'u') continue;
    for (int i = 0; i < 4 && p[1] != '\0'; ++i, ++p) {
      if (p[1] >= 'A' && p[1] <= 'F') p[1] = static_cast<char>(p[1] - 'A' + 'a');
    }
  }
}

}  // namespace

void JSONPropertySetSerializer::Serialize(const PropertyReaderInterface& set,
                                          OutStreamInterface& out) {
  Json root = Writer(strategy_).Object(set);
  const std::size_t flags = (format_ & kCompact) != 0 ? (JSON_SORT_KEYS | JSON_COMPACT)
                                                      : (JSON_SORT_KEYS | JSON_INDENT(4));
  std::unique_ptr<char, FreeDeleter> text(json_dumps(root.get(), flags));
  if (!text) throw std::bad_alloc();
  LowerCaseUnicodeEscapes(text.get());
  TextWriter(out).Write(text.get());
}

void JSONPropertySetSerializer::Deserialize(InStreamInterface& in, PropertySetInterface& set) {
  const std::string text = TextReader(in).ReadToEnd();
  json_error_t error;
  Json root(json_loads(text.c_str(), 0, &error));
  if (!root) {
    ThrowBadData("Failed to parse JSON data; error on line " + std::to_string(error.line) +
                 " column " + std::to_string(error.column) + ".");
  }
  if (!json_is_object(root.get()))
    ThrowBadData("Unable to deserialize JSON data, it does not contain a JSON object.");
  Reader(strategy_, in.SourceName()).Fill(root.get(), set);
}

}  // namespace patterns
