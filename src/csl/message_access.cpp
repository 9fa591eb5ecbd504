#include "csl/message_access.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace I18NTranslation {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEndOfFormat = "EndOfFormat";

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A bounded little-endian reader over a whole file; every read checks the
// remaining length and names what it was reading when it runs out.
class Reader {
 public:
  explicit Reader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path);
  }
  bool AtEnd() const { return m_pos >= m_bytes.size(); }
  uint32_t U32(const char* what) { return static_cast<uint32_t>(Unsigned(4, what)); }
  uint16_t U16(const char* what) { return static_cast<uint16_t>(Unsigned(2, what)); }
  std::string Text(const char* what) {
    const size_t length = U16(what);
    Need(length, what);
    std::string text = m_bytes.substr(m_pos, length);
    m_pos += length;
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
  }

 private:
  void Need(size_t count, const char* what) const {
    if (m_bytes.size() - m_pos < count)
      throw std::out_of_range(std::string("end of file in ") + what);
  }
  uint64_t Unsigned(size_t size, const char* what) {
    Need(size, what);
    uint64_t value = 0;
    for (size_t i = size; i > 0; --i)
      value = (value << 8) | static_cast<unsigned char>(m_bytes[m_pos + i - 1]);
    m_pos += size;
    return value;
  }

  std::string m_bytes;
  size_t m_pos = 0;
};

unsigned readHeader(Reader& reader, LanguageEntry& entry) {
  const unsigned version = reader.U32("version");
  entry.language = reader.Text("language name");
  entry.secondText = reader.Text("second header text");
  if (version <= 1) entry.thirdText = reader.Text("third header text");
  if (version >= 2) {
    entry.formats.clear();
    for (std::string key = reader.Text("format key"); key != kEndOfFormat;
         key = reader.Text("format key")) {
      entry.formats[key] = reader.Text("format value");
    }
  }
  reader.U16("reserved");
  return version;
}

}  // namespace

std::string MessageArray::Get(int number) const {
  const auto slot = static_cast<size_t>(static_cast<uint32_t>(number) & 0xFFFF);
  return slot < m_texts.size() ? m_texts[slot] : std::string();
}

void MessageArray::Set(int number, const std::string& text) {
  const int slot = static_cast<int>(static_cast<uint32_t>(number) & 0xFFFF);
  if (m_texts.empty()) m_texts.resize(static_cast<size_t>(m_slotCount));
  while (slot >= m_slotCount) Grow();
  m_texts[static_cast<size_t>(slot)] = text;
}

void MessageArray::Grow() {
  m_slotCount += kGrowth;
  if (!m_texts.empty()) m_texts.resize(static_cast<size_t>(m_slotCount));
}

std::vector<std::string> MessageLoader::ListFiles() const {
  std::vector<std::string> files;
  std::error_code ec;
  if (m_folder.empty() || !fs::is_directory(m_folder, ec)) return files;
  fs::recursive_directory_iterator it(m_folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    if (lowerCase(it->path().extension().string()) == ".lng") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<LanguageEntry> MessageLoader::ListLanguages() const {
  std::vector<LanguageEntry> entries;
  for (const std::string& path : ListFiles()) {
    LanguageEntry entry;
    if (ReadEntry(path, entry) != 0) entries.push_back(std::move(entry));
  }
  return entries;
}

unsigned MessageLoader::ReadEntry(const std::string& path, LanguageEntry& entry) const {
  entry = LanguageEntry();
  entry.path = path;
  if (path.empty()) return 0;
  entry.isDefault = lowerCase(fs::path(path).stem().string()) == "default";
  try {
    Reader reader(path);
    return readHeader(reader, entry);
  } catch (const std::exception&) {
    return 0;
  }
}

void MessageLoader::LoadFile(const std::string& path, MessageArray& table) const {
  if (path.empty()) return;
  try {
    Reader reader(path);
    LanguageEntry scratch;
    readHeader(reader, scratch);
    while (!reader.AtEnd()) {
      const int number = reader.U16("message number");
      table.Set(number, reader.Text("message text"));
    }
  } catch (const std::exception&) {
    // A record cut short ends the texts; the ones before it stay.
  }
}

void MessageAccess::Load(const std::string& folder) {
  m_folder = folder;
  m_loader = std::make_unique<MessageLoader>(folder);
  m_languages = m_loader->ListLanguages();
  m_currentLanguage = "en-US";
  for (const LanguageEntry& entry : m_languages) {
    if (entry.isDefault) {
      m_currentLanguage = entry.language;
      break;
    }
  }
  Reload();
}

std::string MessageAccess::GetText(int number) const {
  return m_table ? m_table->Get(number) : std::string();
}

std::string MessageAccess::GetFormat(const std::string& key) const {
  const LanguageEntry* entry = FindCurrentEntry();
  if (entry == nullptr) return "";
  const auto it = entry->formats.find(key);
  return it == entry->formats.end() ? std::string() : it->second;
}

const LanguageEntry* MessageAccess::FindCurrentEntry() const {
  for (const LanguageEntry& entry : m_languages) {
    if (lowerCase(entry.language) == m_currentLanguage) return &entry;
  }
  return nullptr;
}

void MessageAccess::Reload() {
  m_table.reset();
  // Kept in lower case once, so lookups never write.
  m_currentLanguage = lowerCase(m_currentLanguage);
  const LanguageEntry* entry = FindCurrentEntry();
  if (entry == nullptr || m_loader == nullptr) return;
  auto table = std::make_unique<MessageArray>();
  m_loader->LoadFile(entry->path, *table);
  m_table = std::move(table);
}

}  // namespace I18NTranslation
