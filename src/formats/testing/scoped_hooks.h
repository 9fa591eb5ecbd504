#pragma once
// Installers of the file formats' process-wide test hooks for a test's
// duration; each puts back the default at the end.

#include <memory>
#include <utility>

#include "formats/event_record_file.h"
#include "formats/record_file.h"
#include "formats/stored_secret.h"
#include "formats/synch_set.h"

namespace formats::testing {

// The process's event model; puts back the one installed before.
class ScopedEventModel {
 public:
  explicit ScopedEventModel(std::shared_ptr<csl::EventModel> model)
      : previous_(csl::SetEventModel(std::move(model))) {}
  ~ScopedEventModel() { csl::SetEventModel(std::move(previous_)); }
  ScopedEventModel(const ScopedEventModel&) = delete;
  ScopedEventModel& operator=(const ScopedEventModel&) = delete;

 private:
  std::shared_ptr<csl::EventModel> previous_;
};

// Runs `hook` once a record file's new content is synced, before it replaces
// the file.
class ScopedBeforeReplaceHook {
 public:
  explicit ScopedBeforeReplaceHook(void (*hook)()) {
    csl::record_file_testing::setBeforeReplaceHook(hook);
  }
  ~ScopedBeforeReplaceHook() { csl::record_file_testing::setBeforeReplaceHook(nullptr); }
  ScopedBeforeReplaceHook(const ScopedBeforeReplaceHook&) = delete;
  ScopedBeforeReplaceHook& operator=(const ScopedBeforeReplaceHook&) = delete;
};

// Tests set the stored secrets' salt clock, clear-text observer and cipher
// id as they go; the real clock, no observer and the usual id come back at
// the end.
class ScopedStoredSecretHooks {
 public:
  ScopedStoredSecretHooks() = default;
  ~ScopedStoredSecretHooks() {
    stored_secret_testing::setSaltClock({});
    stored_secret_testing::setClearTextObserver({});
    stored_secret_testing::setTaskDataCipherId(0);
  }
  ScopedStoredSecretHooks(const ScopedStoredSecretHooks&) = delete;
  ScopedStoredSecretHooks& operator=(const ScopedStoredSecretHooks&) = delete;
};

// The namer of vault synch sets; puts back the one installed before.
class ScopedVaultSynchFileNamer {
 public:
  explicit ScopedVaultSynchFileNamer(VaultSynchFileNamer namer)
      : previous_(setVaultSynchFileNamer(namer)) {}
  ~ScopedVaultSynchFileNamer() { setVaultSynchFileNamer(previous_); }
  ScopedVaultSynchFileNamer(const ScopedVaultSynchFileNamer&) = delete;
  ScopedVaultSynchFileNamer& operator=(const ScopedVaultSynchFileNamer&) = delete;

 private:
  VaultSynchFileNamer previous_;
};

}  // namespace formats::testing
