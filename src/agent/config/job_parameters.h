#pragma once
// The plug-in options and accounts of a job source as the job file and the
// parameter files keep them under numbered keys, the option pairs of a
// job's customInfo, and the small job-definition helpers the loader and the
// saver share. No state of their own: any thread, on the caller's objects.
#include <cstdint>
#include <string>
#include <vector>

class VTaskData;
class agentdata__CustomObject;
class agentdata__JobConfig;
class agentdata__JobSource;
class agentdata__PairList;
struct soap;

namespace vorm {

inline constexpr int kParameterScopeJob = 0;
inline constexpr int kParameterScopeBackup = 1;
inline constexpr int kParameterScopeRestore = 2;
inline constexpr int kNameEncodingAnsi = 1;

// Appends the accounts of the source's data source. Without withPasswords
// every password stays empty: documents for the console never carry them.
void readPasswords(VTaskData& taskData, agentdata__JobSource& source, bool withPasswords);
// One record when the user key holds a name.
void readCredentials(VTaskData& taskData, agentdata__JobSource& source, int32_t consumer,
                     int userKey, int passwordKey, int domainKey, bool withPasswords);
// Appends the option pairs the job keys of the data source's fields hold.
// A repeated-list value of an ANSI job is converted to UTF-8 (a conversion
// error raises std::runtime_error).
void readParameters(VTaskData& taskData, agentdata__JobSource& source, int nameEncoding);
// Stores the option pairs under the keys of the scope; the keys of fields
// the scope does not carry are removed.
void writeParameters(VTaskData& taskData, const agentdata__JobSource& source, int scope,
                     int nameEncoding);
void clearRestoreCredentials(VTaskData& taskData, int dataSource);

// Merges the pairs into the first PairList object of customInfo (pairs of
// the same name are kept side by side), or appends a new one.
void addToCustomInfoPairList(std::vector<agentdata__CustomObject>& customInfo,
                             const agentdata__PairList& pairs, struct soap* soap);
// Stores (option, "true"/"false"); false after a traced failure.
bool EnableApplicationAwarenessHelper(std::vector<agentdata__CustomObject>& customInfo,
                                      const std::string& option, bool enabled);
// The two application-awareness switches of a job definition.
bool storeVsphereApplicationAwareness(agentdata__JobConfig& job, bool enable);
bool storeVolumeImageApplicationAwareness(agentdata__JobConfig& job, bool enable);
// Installs the two switches above into the job definition's operations,
// keeping the job registration that is installed. Called once at start.
void installApplicationAwarenessOperations();

// Whether jobs of the job type may be created: the end-of-life plug-ins are
// refused (logged) unless the registry value "EnableEOFPlugins" is above 0.
bool IsPluginSupported(int jobType);
// The server alone for the default instance, else "server\instance".
std::string sqlInstanceName(const std::string& server, const std::string& instance);

}  // namespace vorm
