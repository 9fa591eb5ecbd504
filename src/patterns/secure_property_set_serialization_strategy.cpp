#include "patterns/secure_property_set_serialization_strategy.h"

#include <mutex>
#include <set>
#include <vector>

#include "csl/message_ids.h"
#include "csl/severity.h"
#include "csl/v_error.h"
#include "patterns/base64_encoder.h"
#include "patterns/memory_stream.h"
#include "patterns/plib_error.h"
#include "patterns/xlog_writer_interface.h"

namespace patterns {
namespace {

// Takes the stream's bytes as the new element and empties the stream.
SecureString TakeBytes(MemoryStream& memory) {
  auto& buffer = memory.GetBuffer();
  SecureString bytes(buffer.data(), buffer.size());
  WipeMemory(buffer.data(), buffer.size());
  memory.Reset();
  return bytes;
}

// True the first time in this process a file is named: the key does not
// change while the process runs, so a second warning says nothing new, and
// the readers of a folder of files each make a strategy of their own.
bool FirstReportOf(const std::string& file) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> lock(mutex);
  return reported.insert(file).second;
}

}  // namespace

bool SecurePropertySetSerializationStrategy::OnSerialize(const std::string&, PropertyValue& value) {
  if (const std::vector<SecureString>* kept = value.Kept()) {
    // Already in stored form: written back as it was read.
    value = PropertyValue(kept->data(), kept->size());
    return true;
  }
  if (value.Kind() != SecureStringValue) return true;
  MemoryStream memory;
  Base64Encoder encoder(memory);
  std::shared_ptr<OutStreamInterface> protect = protecting_(encoder);
  std::vector<SecureString> texts;
  for (std::uint64_t i = 0; i < value.Count(); ++i) {
    const SecureString& secret = value.GetSecureString(i);
    protect->Write(secret.data(), secret.size());
    texts.push_back(TakeBytes(memory));
  }
  value = PropertyValue(texts.data(), texts.size());
  return true;
}

bool SecurePropertySetSerializationStrategy::OnDeserialize(const std::string& source,
                                                           const std::string& name,
                                                           PropertyValue& value) {
  if (value.Kind() != SecureStringValue) return true;
  std::vector<SecureString> stored;
  for (std::uint64_t i = 0; i < value.Count(); ++i) stored.push_back(value.GetSecureString(i));
  try {
    MemoryStream memory;
    std::shared_ptr<OutStreamInterface> unprotect = unprotecting_(memory);
    Base64Decoder decoder(*unprotect);
    std::vector<SecureString> secrets;
    for (std::uint64_t i = 0; i < value.Count(); ++i) {
      const SecureString& text = value.GetSecureString(i);
      decoder.Write(text.data(), text.size());
      secrets.push_back(TakeBytes(memory));
    }
    value = PropertyValue(secrets.data(), secrets.size());
  } catch (const VI18NError& error) {
    value = PropertyValue::KeptSecret(std::move(stored));
    const bool settings = !settingsFile_.empty();
    const std::string& file = settings ? settingsFile_ : source;
    if (settings ? reported_.exchange(true) : !file.empty() && !FirstReportOf(file)) return true;
    const std::string text =
        file.empty()
            ? "Failed to decrypt property '" + name + "':"
            : "Failed to decrypt property '" + name + "' of the " +
                  (settings ? "settings file" : "file") + " '" + file +
                  "'; its secrets that do not decipher are kept in the file as they are stored "
                  "and read as empty until the agent runs with the machine key they were stored "
                  "under (further ones are not logged):";
    log_.Write(I18NMessage::Message(msg::kFreeText, "PLIB", csl::kSeverityWarning,
                                    I18NMessage::Parameter(text)));
    if (const I18NMessage::Message* cause = error.GetMessage()) log_.Write(*cause);
  }
  return true;
}

}  // namespace patterns
