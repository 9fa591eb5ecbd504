#pragma once

// Aliases for the hand-written members of the generated management classes.
// The gSOAP interface headers declare them extern, so the generated code
// leaves them alone; this header passes through to the generated stub.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "csl/v_date_time.h"

namespace csl {
class Record;
}  // namespace csl

namespace vorm {
class AgentInfo;
class PelmarException;
}  // namespace vorm

// Job options, status, configuration, settings and events.
class VTaskData;
class agentdata__JobProcessing;

using hw_string = std::string;
using hw_int32 = std::int32_t;
using hw_int32_list = std::vector<std::int32_t>;
using hw_agent_info = vorm::AgentInfo*;
using hw_pelmar_exception = vorm::PelmarException;
using hw_event_record = csl::Record;
// A date value owned by its object; absent until set or read.
using hw_date_value = std::optional<VDateTime>;

// Job options, status, configuration, settings and events.
using hw_task_data = VTaskData;
using hw_job_processing_list = std::vector<agentdata__JobProcessing>;

// Live browsing, catalogue search and multi-job restore; schema lists.
class agentdata__JobInfo;
class agentdata__JobLogSettings;
using hw_job_info_list = std::vector<agentdata__JobInfo>;
using hw_job_log_settings = agentdata__JobLogSettings;
using hw_string_list = std::vector<std::string>;

// Agent connection document and process parameters.
#include <memory>

class agentdata__DirectConsoleConnection;
class agentdata__Dataset;
class agentdata__ScanParameters;

using hw_direct_console_list = std::vector<agentdata__DirectConsoleConnection>;
// A copy an assignment made: freed with the last object sharing it.
using hw_owned_dataset = std::shared_ptr<agentdata__Dataset>;
using hw_owned_scan = std::shared_ptr<agentdata__ScanParameters>;

// Stand-alone XML documents of schema objects.
#include <iosfwd>

using hw_istream = std::istream;
using hw_ostream = std::ostream;

// Agent key material: OpenSSL objects owned by the caller.
struct evp_pkey_st;
struct x509_st;

struct OpenSslObjectFree {
  void operator()(evp_pkey_st* key) const;
  void operator()(x509_st* certificate) const;
};
using hw_private_key = std::unique_ptr<evp_pkey_st, OpenSslObjectFree>;
using hw_certificate = std::unique_ptr<x509_st, OpenSslObjectFree>;

// Event records: owned copies of the log settings of a job event read back.
using hw_job_log_settings_list = std::vector<agentdata__JobLogSettings>;
