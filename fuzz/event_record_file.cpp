// The unsent-events file ("events.unsent") loaded under its lock, the old
// events purged and the file rewritten. The management side's event model
// is not built here: a stand-in gives each event the date text found in its
// line ("DateTime=<text>;"), so the purge reads outside text too.
#include "formats/event_record_file.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "csl/v_error.h"
#include "formats/interprocess_mutex.h"
#include "fuzz/fuzz_support.h"

namespace {

class DateOnlyModel : public csl::EventModel {
 public:
  csl::EventFields JobEventFields(const csl::Record& record) override {
    return Fields(record, "JobEvent");
  }
  csl::EventFields UpgradeEventFields(const csl::Record& record) override {
    return Fields(record, "AutoUpgradeEvent");
  }
  int UploadJobEvent(pelmar_notificationProxy*, const csl::Record&, int& resultCode) override {
    resultCode = 0;
    return 0;
  }
  int UploadAutoUpgradeEvent(pelmar_notificationProxy*, const csl::Record&,
                             int& resultCode) override {
    resultCode = 0;
    return 0;
  }

 private:
  static csl::EventFields Fields(const csl::Record& record, const char* key) {
    csl::EventFields fields;
    const std::string* text = record.FindValue(key);
    if (text == nullptr) return fields;
    const size_t at = text->find("DateTime=");
    if (at == std::string::npos) return fields;
    const size_t end = text->find(';', at);
    fields.dateTimeText = text->substr(at + 9, end == std::string::npos ? end : end - at - 9);
    return fields;
  }
};

struct Setup {
  std::string path = fuzz::ScratchFolder() + "/events.unsent";
  Setup() { csl::SetEventModel(std::make_shared<DateOnlyModel>()); }
  ~Setup() {
    shm_unlink(csl::InterprocessMutex::SharedObjectName(csl::RecordFile::MutexName(path)).c_str());
  }
};

isotime FixedNow() {
  isotime now{};
  now.year = 2024;
  now.month = 3;
  now.day = 15;
  now.hour = 12;
  return now;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  fuzz::WriteFile(setup.path, std::string(reinterpret_cast<const char*>(data), size));
  try {
    csl::EventRecordFile file(setup.path);
    file.SetClock(FixedNow);
    if (!file.GetRecordFile()->InitializeLock()) abort();
    file.LoadLocked();
  } catch (VError* error) {
    std::unique_ptr<VError> owned(error);
  }
  return 0;
}
