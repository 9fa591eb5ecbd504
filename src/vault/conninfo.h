#pragma once
// The vault connection parameters of one session: fixed-size fields, texts
// zero-terminated. Filled from the task data of one vault slot
// (vault/session/prs.h) and handed to the session client.
#include <cstdint>

inline constexpr int32_t kStorageServerProgram = 600000001;
inline constexpr int32_t kConnInfoMaxServiceNumbers = 10;
// conninfo::flags
inline constexpr uint32_t kConnInfoSimulateNoData = 1;
inline constexpr uint32_t kConnInfoQuietConnectFailure = 2;

struct conninfo {
  char server[128];  // address list, then the address that answered
  char account[51];
  char user[51];
  char taskName[513];
  char vaultTaskName[513];  // the task's name on the vault
  // In clear; after a login at protocol level 3 or more the 102 hexadecimal
  // digits of the enciphered block.
  char password[103];
  char transport[51];  // "TCP"; "NULL" makes a null session
  char protocol[51];   // "BRTP"
  int32_t currentServiceNumber;
  int32_t serviceNumbers[kConnInfoMaxServiceNumbers];
  int32_t serviceNumberCount;  // 0: port 807
  int32_t value1[2];
  int32_t clientTimeout;  // seconds; 0 keeps the client's own
  int32_t value2;
  int32_t rpcProgram;
  int32_t rpcVersion;  // 0: the newest at connect
  char text2[51];
  int32_t retryPeriod;  // seconds
  int32_t retryDelay;   // seconds
  int32_t dialUp;
  int32_t value3[2];
  char dialUpEntry[257];
  char dialUpUser[51];
  char dialUpPassword[51];
  char taskIdString[39];  // the task's identifier at the vault
  char computerName[39];
  char taskVaultIdString[39];  // the vault identifier recorded for the task
  char vaultId[39];
  char computerId[39];
  char taskComputerIdString[39];  // the computer identifier recorded for the task
  bool encrypted;
  bool forceTls;
  uint32_t flags;
  uint64_t values64[6];
};

// Copies every field; returns the destination.
conninfo* copyConnectionInfo(conninfo* destination, const conninfo* source);
// Overwrites the two password fields with zeros.
void wipeConnectionSecrets(conninfo* info);
