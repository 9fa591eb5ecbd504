#include "vault/lvr/synch_run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "csl/facility.h"
#include "csl/file_name_descriptor.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/ov_trace.h"
#include "csl/severity.h"
#include "csl/v_date_time.h"
#include "csl/v_progress.h"
#include "formats/synch_set.h"
#include "vault/lvr/synch_list.h"
#include "vault/lvr/synch_match.h"
#include "vault/lvr/vault_validation.h"
#include "vault/session/ss_client.h"
#include "vault/session/ss_procedures.h"

namespace synch_run_detail {

using Parameter = I18NMessage::Parameter;

// The client's build identification, as the vault logs know it.
constexpr const char* kBuildIdentification = "8.60.8791 Nov 30 2017 03:12:46";

const char* rsyn() { return GetFacilityName(facility::kRsyn); }

void log(int number, int severity) { I18NMessage::LogMessage(number, rsyn(), severity); }

void show(VProgress* progress, int number) {
  if (progress != nullptr) progress->showMessage(number, {}, false);
}

bool formatStartTime(const synchreq& request) {
  char text[64] = {};
  return formatDateTimeText(text, request.startTime, true) == 1;
}

// What a run holds that must go on every exit: its own session (then the
// request's session is put back) and its own log.
class RunResources {
 public:
  explicit RunResources(synchreq& request) : request_(request), given_(request.session) {}
  ~RunResources() {
    disconnect();
    request_.session = given_;
    closeLog();
  }
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;

  bool own() const { return given_ == nullptr; }
  SsSession* given() const { return given_; }
  SsSession*& session() { return session_; }

  bool openLog() {
    request_.logopt.handle = std::fopen(request_.logopt.filename.c_str(), "a");
    return request_.logopt.handle != nullptr;
  }
  void closeLog() {
    if (request_.logopt.handle == nullptr) return;
    std::fclose(static_cast<FILE*>(request_.logopt.handle));
    request_.logopt.handle = nullptr;
  }
  void disconnect() {
    if (!own() || session_ == nullptr) return;
    ss_disconnect(session_, nullptr);
    session_ = nullptr;
  }

 private:
  synchreq& request_;
  SsSession* const given_;
  SsSession* session_ = nullptr;
};

int32_t cancelled(synchreq& request, RunResources& resources) {
  resources.disconnect();
  show(request.progress, msg::kResynchProgressCancelled);
  log(msg::kCancelledByUser, csl::kSeverityFatal);
  resources.closeLog();
  return 0;
}

int32_t failed(synchreq& request, RunResources& resources) {
  resources.disconnect();
  request.session = resources.given();
  show(request.progress, msg::kResynchProgressFailed);
  log(msg::kResynchFailed, csl::kSeverityFatal);
  resources.closeLog();
  return -1;
}

}  // namespace synch_run_detail

int32_t synch_with_server(synchreq* request, const VaultTimings& timings) {
  using namespace synch_run_detail;
  if (request == nullptr) return -1;
  synchreq& r = *request;
  RunResources resources(r);

  VSynchSet loaded;
  if (loaded.Open(r.workdir, r.safeset, false) < 1) return failed(r, resources);
  loaded.Close(false);

  if (r.progress != nullptr) {
    if (r.progress->IsCancelled()) return cancelled(r, resources);
    show(r.progress, msg::kResynchProgressStarted);
  }
  if (resources.own()) {
    if (r.logopt.create != 0 && !resources.openLog()) return failed(r, resources);
    I18NMessage::LogMessage(msg::kVersion, rsyn(), csl::kSeverityInformation,
                            Parameter(kBuildIdentification));
    if (!formatStartTime(r)) return failed(r, resources);
    I18NMessage::LogMessage(msg::kResynchStarted, rsyn(), csl::kSeverityInformation,
                            Parameter(VDateTime(r.startTime)));
    I18NMessage::LogMessage(msg::kResynchTask, rsyn(), csl::kSeverityInformation,
                            Parameter(std::string(r.safeset)));
  }
  if (r.coninf.server[0] == '\0') return failed(r, resources);

  SsSession*& session = resources.session();
  if (resources.own()) {
    isotime serverTime{};
    session = ss_connect(&r.coninf, &serverTime, nullptr, r.progress, 10, &r, nullptr, timings);
    if (session == nullptr) return failed(r, resources);
    r.session = session;
    const bool valid = vmValidate(&r, true);
    r.session = resources.given();
    if (!valid) return failed(r, resources);
    if (ss_assign(session, r.workdir.c_str(), csl::kNameSpaceWindows) < 1)
      return failed(r, resources);
  } else {
    session = resources.given();
  }

  std::vector<VSynchEntry> serverList;
  if (RetrieveServerSynchList(&r, session, serverList) < 1) return failed(r, resources);
  if (SynchFileToMatchServer(&r, &session, loaded, serverList, true) < 1)
    return failed(r, resources);
  r.session = resources.given();
  serverList.clear();

  if (resources.own()) {
    ss_dassgn(session);
    resources.disconnect();
    VDateTime::SetToNow(&r.startTime);
    if (!formatStartTime(r)) return failed(r, resources);
    I18NMessage::LogMessage(msg::kResynchEnded, rsyn(), csl::kSeverityInformation,
                            Parameter(VDateTime(r.startTime)));
    resources.closeLog();
  }
  if (r.progress != nullptr) {
    if (r.progress->IsCancelled()) return cancelled(r, resources);
    show(r.progress, msg::kResynchProgressFinished);
  }
  return 1;
}
