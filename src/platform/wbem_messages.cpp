// Message texts of the codes WMI callers meet, standing in for the message
// tables of the WMI utilities module and of the system. Each text ends with
// the line end the tables give.

#include <cstdint>
#include <utility>

#include "platform/wbem.h"

namespace platform {

namespace wbem_messages {

struct MessageEntry {
  std::uint32_t code;
  const char* text;
};

const MessageEntry kWmiModuleTexts[] = {
    {0x80041001, "Generic failure \r\n"},
    {0x80041002, "Not found \r\n"},
    {0x80041003, "Access denied \r\n"},
    {0x80041005, "Type mismatch \r\n"},
    {0x80041008, "Invalid parameter \r\n"},
    {0x8004100C, "Not supported \r\n"},
    {0x8004100E, "Invalid namespace \r\n"},
    {0x8004100F, "Invalid object \r\n"},
    {0x80041010, "Invalid class \r\n"},
    {0x80041017, "Invalid query \r\n"},
    {0x80041018, "Invalid query language \r\n"},
    {0x8004102E, "Invalid method \r\n"},
    {0x8004103A, "Invalid object path \r\n"},
    {0x80041045, "The server is too busy to complete the operation. \r\n"},
    {0x80041064, "User credentials cannot be used for local connections \r\n"},
};

const MessageEntry kSystemTexts[] = {
    {0x80070005, "Access is denied.\r\n"},
    {0x8007000E, "Not enough memory resources are available to complete this operation.\r\n"},
    {0x80070057, "The parameter is incorrect.\r\n"},
    {0x80004002, "No such interface supported\r\n"},
    {0x80004005, "Unspecified error\r\n"},
    {0x80040154, "Class not registered\r\n"},
    {0x80010108, "The object invoked has disconnected from its clients.\r\n"},
    {0x800706BA, "The RPC server is unavailable.\r\n"},
    {0x800706BB, "The RPC server is too busy to complete this operation.\r\n"},
    {0x80020005, "Type mismatch.\r\n"},
    {0x8002000A, "Out of present range.\r\n"},
    {0x8002000B, "Invalid index.\r\n"},
};

template <std::size_t N>
bool FindText(const MessageEntry (&table)[N], HRESULT code, std::string& text) {
  for (const MessageEntry& entry : table) {
    if (entry.code == static_cast<std::uint32_t>(code)) {
      text = entry.text;
      return true;
    }
  }
  return false;
}

}  // namespace wbem_messages

bool FormatMessageText(HRESULT code, MessageSource source, std::string& text) {
  text.clear();
  return source == MessageSource::WmiModule
             ? wbem_messages::FindText(wbem_messages::kWmiModuleTexts, code, text)
             : wbem_messages::FindText(wbem_messages::kSystemTexts, code, text);
}

}  // namespace platform
