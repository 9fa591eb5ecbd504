#pragma once
// Small helpers of the older agent code: GUID texts, a local time stamp for
// unique names, case-blind map insertion and the shared-string element of
// its object arrays.

#include <map>
#include <string>
#include <utility>

#include "csl/ov_trace.h"
#include "csl/v_object.h"
#include "csl/v_shared_string.h"
#include "ovccl/string_utils.h"
#include "platform/random_guid.h"

// The registry text form: braces around the upper-case hexadecimal groups
// (38 characters).
std::string guidToText(const platform::GuidBytes& guid);
std::wstring guidToWideText(const platform::GuidBytes& guid);

// Now (with the shared time skew) in the local zone as
// "YYYY-MM-DD-hh-mm-ss"; an unknown zone counts as UTC. The offset it used
// becomes the process's last known one (storedLocalZoneOffset).
std::string localTimestampText();

// Appends a wide text to a trace record in the narrow encoding; a text that
// does not convert appends "?" instead, as a trace never fails its caller.
csl::OVTrace& appendWideString(csl::OVTrace& trace, const std::wstring& text);

// Inserts into a map whose keys compare without regard to case: the element
// of the key and whether it was new (an existing value is kept).
template <typename Value>
std::pair<typename std::map<std::string, Value, ovccl::string::CaseInsensitiveCompare>::iterator,
          bool>
insertIgnoreCase(std::map<std::string, Value, ovccl::string::CaseInsensitiveCompare>& map,
                 const std::string& key, const Value& value) {
  return map.emplace(key, value);
}

// One shared string as an element of the older code's object arrays.
class VSTR : public VObject {
 public:
  explicit VSTR(const char* text) : text_(text) {}
  const VSharedString& text() const { return text_; }

 private:
  VSharedString text_;
};
