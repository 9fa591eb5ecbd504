#pragma once
// Preparing a multi-job restore request: every entry is filled from the
// request's public options, entries restoring the same job and safeset with
// equivalent options are folded into one, and each remaining entry is
// checked before a restore job is started for it. Not thread-safe: one
// request is prepared by one thread.
#include <vector>

class agentdata__CustomObject;
class agentdata__Result;
class agentdata__jobRestoreEntry;
class agentdata__startJobsRestoreRequest;

namespace vorm {

// Fills the values the entry leaves unset from the request's public options.
// Throws PelmarException -510 when a custom object is not a pair list.
void applyPublicOptions(const agentdata__startJobsRestoreRequest& request,
                        agentdata__jobRestoreEntry& entry);

// Appends one "PairList" object with the public pairs whose field no pair of
// the target carries (fields compared exactly). Throws PelmarException -510
// when a public or target custom object is not a pair list.
void mergePublicCustomInfo(const std::vector<agentdata__CustomObject>& publicInfo,
                           std::vector<agentdata__CustomObject>& target);

// Folds entries of the same job (ignoring case) and safeset with equivalent
// options into the first of them: its first data source takes their include
// and exclude selectors. Entries without data sources never fold.
void mergeEntriesOfSameJob(agentdata__startJobsRestoreRequest& request);

// Sets the result's status to 0 or -6 (BAD_PARAMETER_VALUE) and returns
// whether the entry can be started.
bool validateRestoreEntry(const agentdata__jobRestoreEntry& entry, agentdata__Result& result);

}  // namespace vorm
