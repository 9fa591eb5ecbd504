#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

// The language catalogue: a folder of ".lng" files, one per language.
//
// File layout (all numbers unsigned little-endian; a text is a 16-bit length
// L and L bytes, cut at the first zero byte):
//   u32 version (0: file not used)
//   text language name ("en-US"; compared without regard to case)
//   text second header text
//   text third header text            (version 0 and 1 only)
//   { text key, text value } ...,     (version 2 and later)
//   text "EndOfFormat"                (version 2 and later)
//   u16 reserved
//   { u16 message number, text } ...  up to the end of the file
namespace I18NTranslation {

// What the catalogue keeps of one language file.
struct LanguageEntry {
  std::string language;
  std::string secondText;
  std::string thirdText;
  std::string path;
  bool isDefault = false;
  std::map<std::string, std::string> formats;
};

// Texts indexed by the low 16 bits of the message number.
class MessageArray {
 public:
  static constexpr int kInitialSlots = 10000;
  static constexpr int kGrowth = 1000;

  virtual ~MessageArray() = default;
  std::string Get(int number) const;
  void Set(int number, const std::string& text);
  void Grow();
  int SlotCount() const { return m_slotCount; }

 private:
  std::vector<std::string> m_texts;
  int m_slotCount = kInitialSlots;
};

// Reads the language files of one folder. Not thread-safe; used while a
// catalogue loads.
class MessageLoader {
 public:
  explicit MessageLoader(std::string folder) : m_folder(std::move(folder)) {}
  virtual ~MessageLoader() = default;

  // The "*.lng" files of the folder and its subfolders, in name order.
  std::vector<std::string> ListFiles() const;
  // One entry per readable file whose version is not 0.
  std::vector<LanguageEntry> ListLanguages() const;
  // The file's version (0 when it cannot be read) and its header.
  unsigned ReadEntry(const std::string& path, LanguageEntry& entry) const;
  // Adds the file's message records; stops quietly at the first bad record.
  void LoadFile(const std::string& path, MessageArray& table) const;

 private:
  std::string m_folder;
};

// The catalogue of the current language. Load once, then share: lookups
// only read and may run on several threads.
class MessageAccess {
 public:
  MessageAccess() = default;
  MessageAccess(const MessageAccess&) = delete;
  MessageAccess& operator=(const MessageAccess&) = delete;
  virtual ~MessageAccess() = default;

  // Lists the folder's languages and loads the current one: the language of
  // the first file named "default", else "en-US". Never throws for missing
  // or unreadable files (then every text is "").
  void Load(const std::string& folder);
  std::string GetText(int number) const;
  std::string GetFormat(const std::string& key) const;
  const LanguageEntry* FindCurrentEntry() const;
  void Reload();

  // Lower case once loaded.
  const std::string& CurrentLanguage() const { return m_currentLanguage; }
  const std::vector<LanguageEntry>& Languages() const { return m_languages; }
  const std::string& Folder() const { return m_folder; }

 private:
  std::string m_folder;
  std::string m_currentLanguage;
  std::unique_ptr<MessageLoader> m_loader;
  std::unique_ptr<MessageArray> m_table;
  std::vector<LanguageEntry> m_languages;
};

}  // namespace I18NTranslation
