// Typed access to the settings of a VTaskData: values by type, choice
// lists, deletion and copying, credentials and the merge of carried-over
// settings.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "formats/parse_unsigned64_text.h"
#include "formats/task_data.h"
#include "formats/task_key_table.h"
#include "ovccl/string_utils.h"

namespace task_data_access {
constexpr const char* kParsFacility = "PARS";
constexpr int kSeverityWarning = 2;
constexpr const char* kBooleanWords = "/TRUE/FALSE/YES/NO/0/1";

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool allDigits(const std::string& text, size_t from = 0) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The choices of a row's type ("/A/B" -> A, B), upper-cased.
std::vector<std::string> upperChoices(const TaskKeyDefinition& row) {
  std::vector<std::string> choices;
  ovccl::split(upper(row.type + (row.type[0] == '\0' ? 0 : 1)), '/', choices);
  return choices;
}

int choiceIndex(const std::vector<std::string>& choices, const std::string& piece) {
  auto it = std::find(choices.begin(), choices.end(), piece);
  return it == choices.end() ? -1 : static_cast<int>(it - choices.begin());
}

// The upper-cased choices of the key's row and its converted value (also
// copied to the optional text); false when the key is absent.
bool readChoiceValue(const VTaskData& data, int key, std::vector<std::string>& choices,
                     std::string& raw, std::string* text) {
  if (text != nullptr) text->clear();
  const TaskKeyDefinition* row =
      findValidTaskKeyDefinition(key, data.formatVersion, data.kindMask, false);
  if (row != nullptr) choices = upperChoices(*row);
  if (data.GetValue(key, raw) == 0) return false;
  if (text != nullptr) *text = raw;
  return true;
}

void traceRefusal(const char* function, int line, const std::string& text) {
  if (!csl::TraceCategory::WyvCPARSE) return;
  csl::OVTrace t;
  t.Begin(__FILE__, function, line) << text.c_str();
}

}  // namespace task_data_access

bool VTaskData::convertsValue(int key) const {
  if (rawValues != 0 || formatVersion <= 108) return false;
  TaskKeyDefinition row;
  if (!findTaskKeyDefinition(key, row)) return false;
  return row.type[0] == '\0' || row.type[1] != 'R';
}

bool VTaskData::IsValidValue(int key, const std::string& value) const {
  const TaskKeyDefinition* row = findValidTaskKeyDefinition(key, formatVersion, kindMask, true);
  if (row == nullptr || row->type[0] == '\0') return false;
  const std::string type = row->type;
  const std::string text = task_data_access::upper(value);
  if (type == "#B") return std::strstr(task_data_access::kBooleanWords, text.c_str()) != nullptr;
  if (type == "#I") {
    const size_t from = (!text.empty() && text[0] == '-') ? 1 : 0;
    return text.size() > from && task_data_access::allDigits(text, from);
  }
  if (type == "#N") return task_data_access::allDigits(text);
  if (type == "#P" || type == "#R" || type == "#S") return true;
  if (type[0] == '#') return false;
  const std::vector<std::string> choices = task_data_access::upperChoices(*row);
  if (text.find(',') != std::string::npos) {
    std::vector<std::string> pieces;
    ovccl::split(text, ',', pieces);
    return std::all_of(pieces.begin(), pieces.end(), [&](const std::string& p) {
      return task_data_access::choiceIndex(choices, p) >= 0;
    });
  }
  return task_data_access::choiceIndex(choices, text) >= 0;
}

int VTaskData::SetRawValue(int key, const std::string& value) {
  if (!IsValidValue(key, value)) return 0;
  if (VTDEntry* entry = findEntryMutable(key)) {
    entry->value = value;
    return 1;
  }
  appendEntry(VTDEntry(key, value, formatVersion, kindMask));
  return 1;
}

int VTaskData::SetRawValueCString(int key, const char* value) {
  return SetRawValue(key, value == nullptr ? "" : value);
}

int VTaskData::GetRawValue(int key, std::string& value) const {
  value.clear();
  const VTDEntry* entry = findEntry(key);
  if (entry == nullptr) return 0;
  value = entry->value;
  return 1;
}

int VTaskData::GetValue(int key, std::string& value) const {
  if (GetRawValue(key, value) == 0) return 0;
  if (convertsValue(key)) value = readEncoding.toUTF8(value);
  return 1;
}

int VTaskData::GetValueVString(int key, VSharedString& value) const {
  std::string text;
  const int result = GetValue(key, text);
  value = text;
  return result;
}

int VTaskData::SetValue(int key, const std::string& value) {
  return SetRawValue(key, convertsValue(key) ? writeEncoding.fromUTF8(value) : value);
}

int VTaskData::SetValueVString(int key, const VSharedString& value) {
  return SetValue(key, value.ToStdString());
}
int VTaskData::SetValueCString(int key, const char* value) {
  return SetValue(key, value == nullptr ? "" : value);
}

bool VTaskData::GetInt(int key, int32_t& value, std::string* text) const {
  value = 0;
  if (text != nullptr) text->clear();
  std::string raw;
  if (GetValue(key, raw) == 0) return false;
  if (text != nullptr) *text = raw;
  if (raw.empty()) return true;
  const size_t from = raw[0] == '-' ? 1 : 0;
  if (raw.size() == from || !task_data_access::allDigits(raw, from)) return false;
  int32_t parsed = 0;
  auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), parsed);
  if (ec != std::errc() || ptr != raw.data() + raw.size()) return false;
  value = parsed;
  return true;
}

bool VTaskData::GetUInt64(int key, uint64_t& value) const {
  value = 0;
  std::string raw;
  if (GetValue(key, raw) == 0) return false;
  if (!task_data_access::allDigits(raw)) return false;
  return parseUnsigned64Text(value, raw);
}

bool VTaskData::GetBool(int key, bool& value, bool defaultValue, std::string* text) const {
  value = defaultValue;
  if (text != nullptr) text->clear();
  std::string raw;
  if (GetValue(key, raw) == 0) return false;
  if (text != nullptr) *text = raw;
  const std::string word = task_data_access::upper(raw);
  if (word == "YES" || word == "TRUE" || word == "1") {
    value = true;
    return true;
  }
  if (word == "NO" || word == "FALSE" || word == "0") {
    value = false;
    return true;
  }
  return false;
}

int VTaskData::SetInt(int key, int32_t value) { return SetValue(key, std::to_string(value)); }
int VTaskData::SetBool(int key, bool value) { return SetValue(key, value ? "True" : "False"); }

int VTaskData::GetChoiceMask(int key, int32_t& mask, std::string* text) const {
  mask = -1;
  std::vector<std::string> choices;
  std::string raw;
  if (!task_data_access::readChoiceValue(*this, key, choices, raw, text)) return 0;
  if (raw.empty()) return -1;
  std::vector<std::string> pieces;
  ovccl::split(task_data_access::upper(raw), ',', pieces);
  if (pieces.empty()) return -1;
  int32_t bits = 0;
  for (const std::string& piece : pieces) {
    const int index = task_data_access::choiceIndex(choices, piece);
    if (index < 0 || index > 30) return -2;
    bits |= int32_t{1} << index;
  }
  mask = bits;
  return 1;
}

int VTaskData::GetChoiceIndex(int key, int32_t& index, std::string* text) const {
  index = -1;
  std::vector<std::string> choices;
  std::string raw;
  if (!task_data_access::readChoiceValue(*this, key, choices, raw, text)) return 0;
  const int found = task_data_access::choiceIndex(choices, task_data_access::upper(raw));
  if (raw.empty() || found < 0) return -1;
  index = found;
  return 1;
}

int VTaskData::SetChoiceMask(int key, int32_t mask) {
  std::string value;
  for (int bit = 0; bit < 32; ++bit) {
    if ((static_cast<uint32_t>(mask) & (1u << bit)) == 0) continue;
    std::string name;
    getTaskKeyChoiceName(key, bit, name, formatVersion, kindMask);
    if (!value.empty()) value += ",";
    value += name;
  }
  return SetValue(key, value);
}

int VTaskData::SetChoiceIndex(int key, int32_t index) {
  std::string name;
  if (getTaskKeyChoiceName(key, index, name, formatVersion, kindMask) == 0) return 0;
  return SetValue(key, name);
}

int VTaskData::SetStringMap(const std::map<std::string, std::string>& map) {
  if (map.empty()) {
    task_data_access::traceRefusal("VTaskData::SetStringMap", __LINE__,
                                   "ERROR: Failed to set string map. Empty map key ");
    return 0;
  }
  std::string text;
  for (const auto& [name, value] : map) {
    if (name.empty()) {
      task_data_access::traceRefusal("VTaskData::SetStringMap", __LINE__,
                                     "ERROR: Failed to set string map. Empty map key ");
      return -1;
    }
    if (!text.empty()) text += ",";
    text += "\"" + name + "\"=\"" + value + "\"";
  }
  const int result = SetValue(kTaskKeyVolumeMountMap, text);
  return result <= 0 ? result : static_cast<int>(map.size());
}

bool VTaskData::DeleteKey(int first, int last) {
  size_t before = entries_.size();
  if (first == last) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const VTDEntry& e) { return e.key == first; });
    if (it != entries_.end()) entries_.erase(it);
  } else {
    std::erase_if(entries_, [&](const VTDEntry& e) { return e.key >= first && e.key <= last; });
  }
  const bool removed = entries_.size() != before;
  if (removed) rebuildIndex();
  task_data_access::traceRefusal("VTaskData::DeleteKey", __LINE__,
                                 std::string("ret[") + (removed ? "true" : "false") + "]");
  return removed;
}

bool VTaskData::RemoveKey(int key) { return DeleteKey(key, key); }

bool VTaskData::DeleteKeyRange(int first, int last, int lowestDigit, int highestDigit) {
  const size_t before = entries_.size();
  std::erase_if(entries_, [&](const VTDEntry& e) {
    const int digit = e.key % 10;
    return e.key >= first && e.key <= last + highestDigit && digit >= lowestDigit &&
           digit <= highestDigit;
  });
  if (entries_.size() == before) return false;
  rebuildIndex();
  return true;
}

bool VTaskData::DeleteIndexedKeys(int first, int last) { return DeleteKeyRange(first, last, 0, 9); }

bool VTaskData::CopyIndexedKeys(VTaskData& target, int lowestDigit, int highestDigit) const {
  bool copied = false;
  for (const VTDEntry& e : entries_) {
    const int digit = e.key % 10;
    if (e.key < kTaskKeyServerFirst || e.key > kTaskKeyServerLast || digit < lowestDigit ||
        digit > highestDigit) {
      continue;
    }
    target.SetValue(e.key, e.value);
    copied = true;
  }
  return copied;
}

void VTaskData::ClearCredentials() {
  bool keepEncryptionPassword = true;
  std::string encryption;
  if (GetValue(kTaskKeyBackupEncType, encryption) != 0) {
    keepEncryptionPassword = task_data_access::upper(encryption) == "NONE";
  }
  for (VTDEntry& e : entries_) {
    if ((e.flags & kTaskKeyCredential) == 0 || e.value.empty()) continue;
    if (e.key == kTaskKeyEncPassword && keepEncryptionPassword) continue;
    e.value.clear();
  }
}

std::vector<MissingCredential> VTaskData::GetMissingCredentials() const {
  std::vector<MissingCredential> missing;
  for (const VTDEntry& e : entries_) {
    if ((e.flags & kTaskKeyCredential) == 0 || (e.flags & kTaskKeyOptionalCredential) != 0 ||
        !e.value.empty()) {
      continue;
    }
    TaskKeyDefinition row;
    if (!findTaskKeyDefinition(e.key, row)) continue;
    MissingCredential item;
    item.key = e.key;
    formatTaskKeyName(e.key, item.name, formatVersion, kindMask);
    item.displayName = row.displayName;
    missing.push_back(std::move(item));
  }
  return missing;
}

bool VTaskData::HasMissingCredentials() const { return !GetMissingCredentials().empty(); }

void VTaskData::LogMissingCredentials() const {
  const std::vector<MissingCredential> missing = GetMissingCredentials();
  if (missing.empty()) return;
  I18NMessage::LogMessage(msg::kTaskCredentialsIncomplete, task_data_access::kParsFacility,
                          task_data_access::kSeverityWarning,
                          I18NMessage::Parameter(GetTaskName()));
  for (const MissingCredential& item : missing) {
    I18NMessage::LogMessage(msg::kTaskSettingEmpty, task_data_access::kParsFacility,
                            task_data_access::kSeverityWarning, I18NMessage::Parameter(item.name),
                            I18NMessage::Parameter(item.displayName));
  }
  I18NMessage::LogMessage(msg::kTaskCredentialsAdvice, task_data_access::kParsFacility,
                          task_data_access::kSeverityWarning);
}

void VTaskData::MergeEntry(const VTDEntry& entry) {
  // Stores never append a key that is held, so one entry at most has it.
  if (VTDEntry* held = findEntryMutable(entry.key)) {
    held->Assign(entry);
  } else {
    appendEntry(entry);
  }
}

void VTaskData::MergeCarriedOverEntries(const VTaskData& source) {
  constexpr uint32_t kCarried = kTaskKindJob | kTaskKeyCarriedOver;
  for (const VTDEntry& e : source.entries_) {
    if ((e.flags & kCarried) == kCarried) MergeEntry(e);
  }
}
