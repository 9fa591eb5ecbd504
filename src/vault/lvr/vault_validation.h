#pragma once
// Vault validation and configuration upload over a request's open session,
// and the alias name of the computer at the vault a task uses. Messages are
// of facility UTIL. One thread at a time per request and session.
#include <string>

struct req;

// True when the request's computer and task are valid at the vault, and
// when the session has no RPC client; false otherwise (logged as UTIL 5213
// and 5214). `log` allows the informational messages 5210 to 5212.
bool vmValidate(req* request, bool log);

// Sends each configuration file the vault asks for (and "pelmar.cfg"
// always) in chunks of 4096 bytes, task-data files without their
// "Enc_Password". Runs only over a session that ss_connect set up on a
// verified TLS connection. True when every file was sent; false logs UTIL
// 5228, or 5229 with the file that failed.
bool vmUpload(req* request);

// The alias name (task-data key "Server<n>.Computername") of the computer at
// the vault that the task's "Backup.Destination" ("Server<n>", any case)
// names. With taskDataLoaded the keys come from the job's task-data layers,
// else from "<directory>/<task>.wyvc" and "<directory>/Global.wyvc".
// Failures throw VI18NError* UTIL 5230 to 5235 (the catcher owns it).
bool GetComputerAliasNameByTaskName(const std::string& directory, const std::string& taskName,
                                    std::string& alias, bool taskDataLoaded);
bool GetComputerAliasName(const std::string& directory, int serverNumber, std::string& alias,
                          bool taskDataLoaded);
