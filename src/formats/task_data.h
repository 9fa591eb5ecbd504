#pragma once
// Task data: the older agent's settings store. One text file per job
// ("<job>.wyvc"), one for the agent's global settings ("Global.wyvc"), and
// the same text in memory buffers. An object holds the settings of one file
// as an ordered list of entries, each a numbered key with a text value; the
// key table (formats/task_key_table.h) names every key.
//
// Text format: lines ending in CR LF; "//" starts a comment; "name {" opens
// a section and "}" closes it (full names join the sections with "."); a
// setting is "name = value"; a long line continues on lines that begin with
// a double quote, each piece but the last ending in a double quote and "-"
// (the marks are not part of the value). The writer also breaks a line
// between the slashes of "//", and adds an empty last piece where the line
// would otherwise end in the mark or in "{".
//
// Not locked: one thread uses an object at a time. Loading with side
// effects touches process-wide state (the plug-in registry, ORACLE_HOME).
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "csl/v_object.h"
#include "csl/v_shared_string.h"
#include "ovccl/encoding.h"
#include "ovccl/signature.h"

struct IoBuffer;

// One setting.
class VTDEntry {
 public:
  VTDEntry() = default;
  // Flags and name come from the key table (the kind mask and an empty name
  // for a key without a row); the value is trimmed of white space.
  VTDEntry(int key, const std::string& value, int formatVersion, int kindMask);
  VTDEntry(const VTDEntry&) = default;
  VTDEntry& operator=(const VTDEntry&) = default;
  virtual ~VTDEntry() = default;

  // -1, 0 or 1 by the ordering below.
  virtual int Compare(const VTDEntry& other) const;
  virtual VTDEntry& Assign(const VTDEntry& other);
  // By name, byte for byte; by key when either name is empty.
  virtual bool IsEqual(const VTDEntry& other) const;
  virtual bool IsGreater(const VTDEntry& other) const;
  virtual bool IsLess(const VTDEntry& other) const;

  uint32_t flags = 0;
  int32_t formatVersion = 0;
  std::string name;
  int32_t key = 0;
  std::string value;
};

// A credential setting that is empty but must be given.
struct MissingCredential {
  int32_t key = 0;
  std::string name;
  std::string displayName;
};

class VTaskData : public VObject, public ovccl::Signature::SignableObject {
 public:
  static constexpr int64_t kMaxTextSize = 64LL * 1024 * 1024;

  explicit VTaskData(const std::string& fileName = std::string());
  VTaskData(const VSharedString& fileName, int rawValues);
  VTaskData(const char* fileName, int rawValues);
  ~VTaskData() override;
  VTaskData(const VTaskData&) = default;
  VTaskData& operator=(const VTaskData&) = default;

  // --- Loading: adds to the entries held (present keys get the value read).
  // 1 loaded; 0 a line was refused (errorLine/errorText set, PARS 4783
  // logged twice); -1 missing, unreadable or larger than 64 MiB. An empty
  // name means fileName.
  int LoadFromFile(const std::string& name);
  // The same without the messages; sideEffects 0 only inspects the file.
  int LoadFile(const std::string& name, int sideEffects);
  // The bytes of the buffer up to its count or its first zero byte; 1 or 0
  // (LoadFromBuffer logs PARS 4783 twice with fileName). The buffer is only
  // read. A count above 64 MiB gives 0.
  int LoadFromBuffer(const IoBuffer* buffer);
  int LoadBuffer(const IoBuffer* buffer);
  // True when every line was accepted; stops at the first refused line.
  bool Deserialize(const std::string& text, int sideEffects);
  // One line; the section path and a pending continuation carry over.
  bool ParseLine(const std::string& line, int sideEffects);

  // --- Saving.
  // Bytes written (> 0); 0 writing failed; -1 the file could not be opened;
  // -2 nothing to write; -3 no room on the disk. The file (mode 0600) is
  // replaced only once the whole text is on disk: any failure leaves an
  // earlier file as it was.
  int SaveToFile(const std::string& name);
  // Copies the text to the buffer's write position: its length, or 0 (and
  // nothing copied) when the buffer has less room.
  int SaveToBuffer(IoBuffer* buffer);
  // The whole file text; its length, or 0 (text empty) when a setting's
  // key has no name (the file could not be read back).
  int Serialize(std::string& text, int omitHeader);
  // Appends the lines of one entry (section lines included); false (nothing
  // appended) for a key without a name.
  bool UnparseLine(const VTDEntry& entry, std::string& text);

  // SHA-1 of the text without header; new[]-allocated 20 bytes.
  unsigned char* digest() const override;
  // The file name's base name: the job's name in messages.
  std::string GetTaskName() const;

  // --- Typed access (key number first).
  int GetRawValue(int key, std::string& value) const;
  int GetValue(int key, std::string& value) const;
  int GetValueVString(int key, VSharedString& value) const;
  // Decimal digits with one optional leading "-"; false outside 32 bits.
  bool GetInt(int key, int32_t& value, std::string* text = nullptr) const;
  bool GetUInt64(int key, uint64_t& value) const;
  bool GetBool(int key, bool& value, bool defaultValue, std::string* text = nullptr) const;
  // 1 found; 0 key absent; -1 empty or no pieces; -2 a piece is no choice.
  int GetChoiceMask(int key, int32_t& mask, std::string* text = nullptr) const;
  int GetChoiceIndex(int key, int32_t& index, std::string* text = nullptr) const;

  int SetRawValue(int key, const std::string& value);
  int SetRawValueCString(int key, const char* value);
  int SetValue(int key, const std::string& value);
  int SetValueVString(int key, const VSharedString& value);
  int SetValueCString(int key, const char* value);
  int SetInt(int key, int32_t value);
  int SetBool(int key, bool value);
  int SetChoiceMask(int key, int32_t mask);
  int SetChoiceIndex(int key, int32_t index);
  // Stores "name"="value" pairs joined by "," under "Mount.VolumeMountMap".
  int SetStringMap(const std::map<std::string, std::string>& map);
  bool IsValidValue(int key, const std::string& value) const;

  // --- Secrets: a 32-byte stored-secret block (formats/stored_secret.h) kept
  // as 64 upper-case hexadecimal digits.
  // 1 found (a value that is not 64 hexadecimal digits is returned as it
  // stands); 0 absent, or the block cannot be deciphered. Converts from
  // Windows-1252 as the format version says (a failure raises).
  int GetEncryptedValue(int key, std::string& value) const;
  int GetEncryptedValueVString(int key, VSharedString& value) const;
  // 1 stored; 0 refused (nothing stored) when the cipher fails or the key
  // refuses the value. At most 31 bytes are kept.
  int SetEncryptedValue(int key, const VSharedString& value);
  int SetEncryptedValueCString(int key, const char* value);
  // Stores the encipherment of the empty text.
  int ClearEncryptedValue(int key);

  bool DeleteKey(int first, int last);
  bool RemoveKey(int key);
  bool DeleteKeyRange(int first, int last, int lowestDigit, int highestDigit);
  bool DeleteIndexedKeys(int first, int last);
  bool CopyIndexedKeys(VTaskData& target, int lowestDigit, int highestDigit) const;

  void ClearCredentials();
  std::vector<MissingCredential> GetMissingCredentials() const;
  bool HasMissingCredentials() const;
  void LogMissingCredentials() const;

  void MergeEntry(const VTDEntry& entry);
  void MergeCarriedOverEntries(const VTaskData& source);

  // The entries in the order they were added.
  const std::vector<VTDEntry>& entries() const { return entries_; }
  // The first entry of the key, or null.
  const VTDEntry* findEntry(int key) const;

  // Open to callers (see the file comment).
  int32_t kindMask = 1;
  int32_t formatVersion = 860;
  std::string agentVersion = "8.60.8791";
  std::string fileName;
  int32_t errorLine = 0;
  std::string errorText;
  std::string headerText;
  std::string pluginsText;
  int32_t rawValues = 1;
  ovccl::Encoding writeEncoding{false, 1};
  ovccl::Encoding readEncoding{false, 1};

 private:
  VTDEntry* findEntryMutable(int key);
  void appendEntry(VTDEntry entry);
  void rebuildIndex();
  // Whether a value of the key is converted from and to the ANSI code page.
  bool convertsValue(int key) const;
  bool isSecretKey(int key) const;
  // False (text emptied) when an entry's key has no name.
  bool serializeInto(std::string& text, bool omitHeader,
                     std::vector<std::string>& openSections) const;
  bool unparseInto(const VTDEntry& entry, std::string& text,
                   std::vector<std::string>& openSections) const;
  void logLoadFailure(const std::string& name) const;

  std::vector<VTDEntry> entries_;
  // Key -> position of its first entry in entries_.
  std::unordered_map<int32_t, size_t> index_;
  std::string sectionPath_;
  std::string pendingLine_;
  // The last line ended in the continuation mark; pendingLine_ was joined
  // from several lines; a version line was read.
  bool continues_ = false;
  bool pendingJoined_ = false;
  bool versionSeen_ = false;
  std::vector<std::string> openSections_;
  // Set by ParseLine when the last line it saw held a secret value.
  bool lastLineSecret_ = false;
};
