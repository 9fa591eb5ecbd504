#include "agent/config/status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "agent/config/pelmar_exception.h"

namespace vorm {
namespace {

// The vocabulary as published: names by code, message numbers as ranges
// ("first-last: first message"), and the codes expecting 1, 2 or 3 arguments.
const char* const kNames =
    "0 OK, 1 UNKNOWN_ERROR, 2 UNSUPPORTED_VORM_CALL, 3 INVALID_OPERATION_FOR_PLATFORM, 4 "
    "CANNOT_QUERY_SYSTEM_STATE_OPTIONS, 5 SIGNATURE_MISMATCH, 6 BAD_PARAMETER_VALUE, 7 "
    "AGENT_FEATURE_NOT_IMPLEMENTED, 8 AGENT_FEATURE_UNKNOWN, 9 UNKNOWN_OPEN_FILE_MANAGER, 10 "
    "NO_OPEN_FILE_MANAGERS_INSTALLED, 11 NO_VIRTUAL_SERVERS, 12 NOT_CLUSTER_AGENT, 13 "
    "SYSTEM_INFO_INCOMPLETE, 15 CANNOT_LOAD_AGENT_CONFIGURATION, 16 "
    "CANNOT_SAVE_AGENT_CONFIGURATION, 17 "
    "CANNOT_CONVERT_TO_ANSI, 18 CANNOT_CONVERT_TO_UTF8, 19 UNKNOWN_API, 20 UNSUPPORTED_API, 21 "
    "API_VERSION_MISMATCH, 22 UNSUPPORTED_VORN_CALL, 23 INVALID_AGENT_PATH_REQUEST_TYPE, 24 "
    "CANNOT_LOAD_SERIALIZED_OBJECT, 25 CANNOT_SAVE_SERIALIZED_OBJECT, 26 "
    "UNSUPPORTED_API_FOR_DATASOURCE, "
    "27 CANNOT_WRITE_PRIVATE_KEY, 28 FAILED_PRIVATE_KEY_ASSIGNMENT, 29 INSUFFICIENT_MEMORY, 30 "
    "CANNOT_WRITE_CERTIFICATE, 31 CANNOT_OPEN_CERTIFICATE_FILE, 230 DATASETS_NOT_SUPPORTED, 231 "
    "NO_DATASETS_DEFINED, 232 DATASET_NOT_FOUND, 233 CANNOT_SAVE_DATASET, 234 "
    "CANNOT_SAVE_DUPLICATE_DATASET, 235 CANNOT_CREATE_DATASET, 236 CANNOT_DELETE_DATASET, 237 "
    "CANNOT_DELETE_DATASET_IN_USE, 245 MAIL_CONNECT_FAILURE, 246 MAIL_AUTH_FAILURE, 247 "
    "MAIL_SEND_FAILURE, 250 CREDENTIAL_METHOD_UNSUPPORTED, 251 CREDENTIAL_CONSUMER_UNSUPPORTED, "
    "252 "
    "INVALID_CREDENTIALS, 253 CREDENTIAL_CONNECTION_ERROR, 254 "
    "CREDENTIAL_INSUFFICIENT_PERMISSIONS, 255 "
    "CREDENTIAL_GENERAL_FAILURE, 256 INSTANCE_OFFLINE, 280 UNAUTHORIZED_API_ACCESS, 300 "
    "INVALID_FILTERS, "
    "301 BROWSE_MISSING_PAGE_NUMBER, 302 BROWSE_SET_SIZE_INVALID, 303 BROWSE_OPERATION_INVALID, "
    "304 "
    "CATALOG_NO_MORE_ENTRIES, 305 CATALOG_CORRUPT, 306 CATALOG_NO_MATCH, 307 CANNOT_OPEN_CATALOG, "
    "350 "
    "NO_VIRTUAL_MAPPED_DEVICES, 351 UNKNOWN_DEVICE_TYPE, 352 UNSUPPORTED_DEVICE_TYPE, 353 "
    "REMOTE_DEVICE_REQUIRES_CREDENTIALS, 354 NO_DEVICES_AVAILABLE, 400 INVALID_LOG_TYPE, 402 "
    "LOG_FILE_NAME_MISSING, 403 LOG_FILE_DOES_NOT_EXIST, 404 LOG_FILE_LOAD_ERROR, 405 "
    "CANNOT_LOAD_LOG_FILE_LIST, 450 NO_OBJECTS_AVAILABLE, 451 BROWSE_ERROR, 500 "
    "PROCESS_NO_LONGER_EXISTS, 501 JOB_STARTED_WITH_WARNINGS, 502 START_JOB_UNKNOWN_OPERATION, 503 "
    "UNKNOWN_OPERATOR_ACTION_SELECTION, 504 CANNOT_GET_OPERATOR_ACTION, 505 "
    "CANNOT_SET_OPERATOR_ACTION, "
    "506 CANNOT_GET_PROCESS_INFORMATION, 507 CANNOT_GET_PROCESS_PROGRESS, 508 START_JOB_FAILED, "
    "510 "
    "START_JOB_INVALID_PARAMETERS, 511 STOP_PROCESS_FAILED, 512 START_PROCESS_UNKNOWN_OPERATION, "
    "513 "
    "START_PROCESS_FAILED, 514 START_PROCESS_INVALID_PARAMETERS, 515 PROCESS_LIMITATION_EXCEEDED, "
    "600 "
    "UNKNOWN_JOB_ID, 601 JOB_ID_MISMATCH, 602 JOB_DOES_NOT_EXIST, 603 JOB_NOT_PROVIDED, 604 "
    "NO_JOB_STATUS, 605 JOB_NEVER_RUN, 606 JOB_STATUS_TYPE_INVALID, 607 "
    "CANNOT_REGISTER_JOB_TO_VAULT, "
    "608 JOB_PARTIALLY_DELETED, 609 CANNOT_LOAD_JOB_LIST, 610 CANNOT_LOAD_JOB_CONFIG, 611 "
    "CANNOT_SAVE_JOB_CONFIG, 612 CANNOT_SAVE_RESTORE_OPTIONS, 613 CANNOT_SAVE_BACKUP_OPTIONS, 614 "
    "JOB_ALREADY_EXISTS, 615 CANNOT_PARSE_BACKUP_SELECTION_SPECIFICATION, 616 "
    "FAILED_BASE64_ENCODE, 700 "
    "JOB_SAFESET_DOES_NOT_EXIST, 701 CATALOG_NOT_FOUND, 702 CANNOT_LOAD_SAFESET_LIST, 750 "
    "SCHEDULE_BAD_CRON_BLOCK, 751 SCHEDULE_UNKNOWN_OPERATION_TYPE, 752 "
    "SCHEDULE_UNKNOWN_COMPRESSION, 753 "
    "SCHEDULE_UNKNOWN_BACKUP_TYPE, 754 SCHEDULE_UNKNOWN_RETENTION, 755 LOAD_JOB_SCHEDULE_FAILED, "
    "756 "
    "SAVE_JOB_SCHEDULE_FAILED, 757 REMOVE_JOB_SCHEDULE_FAILED, 758 CANNOT_OPEN_SCHEDULE, 759 "
    "LOAD_SCHEDULE_FAILED, 760 SCHEDULE_BAD_JOB_NAME, 761 SCHEDULE_FILE_MISSING, 762 "
    "SCHEDULE_BAD_ENTRY_SKIPPED_ON_LOAD, 800 CANNOT_CONNECT_TO_VAULT, 804 "
    "CANNOT_REGISTER_AGENT_TO_VAULT, 805 CANNOT_REREGISTER_AGENT_TO_VAULT, 806 VAULT_NOT_FOUND, "
    "807 "
    "NO_JOB_FILES_ON_VAULT, 808 NO_JOBS_FOR_COMPUTER, 809 INVALID_VAULT_VERSION, 810 "
    "VAULT_JOB_DOWNLOAD_FAILURE, 811 INVALID_VAULT_SETTINGS, 812 VAULT_JOB_INVALID, 813 "
    "VAULT_CATALOG_DOWNLOAD_FAILED, 814 AGENT_NOT_REGISTERED_TO_VAULT, 815 CANNOT_REMOVE_VAULT, "
    "816 "
    "NO_VAULT_SLOTS, 817 CANNOT_SAVE_VAULT, 818 CANNOT_REMOVE_VAULT_WITH_JOBS, 819 "
    "CANNOT_LOAD_VAULT_CONFIG, 820 CANNOT_LOAD_VAULT_FEATURES, 821 "
    "CANNOT_REREGISTER_AS_DIFFERENT_AGENT_TYPE, 822 INCOMPATIBLE_VAULT_JOB_CONFIG, 824 "
    "VAULT_JOB_IS_MISSING, 825 AGENT_DISK_IS_FULL, 1000 HOST_OR_CLUSTER_DOES_NOT_EXIST, 1001 "
    "HOST_DRIVE_DOES_NOT_EXIST, 1002 HYPERV_NODE_DOES_NOT_EXIST, 10000 UNKNOWN_PLUGIN, 10001 "
    "UNSUPPORTED_PLUGIN, 10002 PLUGIN_NOT_CONFIGURED, 10003 DATA_SOURCE_NOT_INSTALLED, 10004 "
    "MAPI_PROFILE_VERIFY_FAILED, 10005 MAPI_PROFILE_VERIFY_INSUFFICIENT, 10006 PLUGIN_NOT_SET, "
    "100000 "
    "PANIC_NO_CLUSTER_SUPPORT, 100001 PANIC_SSL_CONTEXT_CREATE_FAILED, 100700 "
    "ERROR_OPENING_SYNCHSET, "
    "100701 ERROR_CLOSING_SYNCHSET, 100750 SCHEDULE_FILE_COMMENT_LINE, 100751 "
    "SCHEDULE_FILE_EMPTY_LINE ";
const char* const kMessages =
    "0: 7415; 1-13: 7525; 15-22: 7540; 23: 8189; 24-25: 8575; 26: 9043; 27-31: 9094; 230-232: "
    "8269; "
    "233-235: 8273; 236-237: 8283; 245-247: 8085; 250-252: 7548; 253: 9038; 254-255: 9040; 256: "
    "10046; "
    "280: 9042; 300-307: 7551; 350-354: 7559; 400: 7564; 402-405: 7565; 450-451: 7569; 500-508: "
    "7571; "
    "510-511: 7580; 512-514: 8285; 515: 10089; 600-606: 7582; 607: 7422; 608-610: 7591; 611-613: "
    "7424; "
    "614: 7598; 615: 9349; 616: 9366; 700-701: 7599; 702: 7427; 750-756: 7602; 757: 7428; 758-759: "
    "7610; "
    "760: 7429; 761-762: 7613; 800: 7615; 804-817: 7619; 818-820: 7430; 821: 8416; 822: 8440; 824: "
    "10388; 825: 10392; 1000: 9735; 1001: 9744; 1002: 9793; 10000: 7636; 10001: 7660; 10002-10003: "
    "7637; "
    "10004-10005: 7661; 10006: 9323; 100000-100001: 7639; 100700-100701: 7641; 100750-100751: "
    "7643 ";
const char* const kOneArgument =
    "2 6 7 8 9 15 22 23 232 233 235 236 250 251 351 352 354 400 403 404 405 500 502 503 507 511 "
    "512 "
    "600 605 608 610 "
    "611 612 613 702 751 752 753 754 806 807 808 819 820 10000 10001 10002 10003";
const char* const kTwoArguments = "237 245 601 604 606 700 701 812 813 821";
const char* const kThreeArguments = "246 247 810 822 824 825";

struct Expected {
  std::string name;
  int message = 0;
  int arguments = 0;
};

std::map<int, Expected> publishedTable() {
  std::map<int, Expected> table;
  std::string names(kNames);
  for (char& c : names) {
    if (c == ',') c = ' ';
  }
  std::istringstream n(names);
  int code;
  std::string name;
  while (n >> code >> name) table[code].name = name;
  std::string messages(kMessages);
  std::istringstream m(messages);
  std::string range;
  while (std::getline(m, range, ';')) {
    int first = 0, last = 0, message = 0;
    if (std::sscanf(range.c_str(), " %d-%d: %d", &first, &last, &message) != 3) {
      std::sscanf(range.c_str(), " %d: %d", &first, &message);
      last = first;
    }
    for (int c = first; c <= last; ++c) table[c].message = message + (c - first);
  }
  int count = 1;
  for (const char* list : {kOneArgument, kTwoArguments, kThreeArguments}) {
    std::istringstream a(list);
    while (a >> code) table[code].arguments = count;
    ++count;
  }
  return table;
}

TEST(StatusTest, EveryCodeOfTheVocabularyWithBothSigns) {
  const auto table = publishedTable();
  ASSERT_EQ(table.size(), 156u);
  ASSERT_EQ(static_cast<int>(table.size()), Status::kVocabularySize);
  for (const auto& [code, e] : table) {
    SCOPED_TRACE(code);
    ASSERT_FALSE(e.name.empty());
    ASSERT_NE(e.message, 0);
    for (int signedCode : {code, -code}) {
      EXPECT_EQ(Status::to_str(signedCode), e.name);
      EXPECT_EQ(statusCodeMessageId(signedCode), e.message);
      EXPECT_EQ(Status::argument_count(signedCode), e.arguments);
    }
    EXPECT_EQ(statusCodeFromMessageId(e.message), -code);
  }
}

TEST(StatusTest, CodesOutsideTheVocabulary) {
  struct Row {
    int32_t code;
    const char* name;
  };
  const Row rows[] = {
      {-199999, "INVALID_ERROR_CODE_199999"},
      {199999, "INVALID_WARNING_CODE_199999"},
      {-200000, "INVALID_FOREIGN_ERROR_200000"},
      {200000, "INVALID_FOREIGN_WARNING_200000"},
      {401, "INVALID_WARNING_CODE_401"},
      {-401, "INVALID_ERROR_CODE_401"},
      {509, "INVALID_WARNING_CODE_509"},
      {14, "INVALID_WARNING_CODE_14"},
      {-2147483647 - 1, "INVALID_FOREIGN_ERROR_2147483648"},
      {2147483647, "INVALID_FOREIGN_WARNING_2147483647"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(Status::to_str(r.code), r.name);
    EXPECT_EQ(statusCodeMessageId(r.code), 8437);
    EXPECT_EQ(Status::argument_count(r.code), 0);
  }
  EXPECT_EQ(Status::to_str(0), "OK");
  EXPECT_EQ(Status::to_str(-6), "BAD_PARAMETER_VALUE");
  EXPECT_EQ(statusCodeMessageId(-510), 7580);
  EXPECT_EQ(statusCodeFromMessageId(7580), -510);
  EXPECT_EQ(statusCodeFromMessageId(8437), -1);
  EXPECT_EQ(statusCodeFromMessageId(7525), -1);
  EXPECT_EQ(statusCodeFromMessageId(7415), 0);
  EXPECT_EQ(statusCodeFromMessageId(-1), -1);
  EXPECT_EQ(Status::argument_count(-825), 3);
  EXPECT_EQ(Status::argument_count(-6), 1);
  EXPECT_EQ(Status::argument_count(-510), 0);
  EXPECT_EQ(-Status::SIGNATURE_MISMATCH, -5);
  EXPECT_EQ(Status::to_str(PelmarException(-Status::AGENT_DISK_IS_FULL,
                                           std::vector<std::string>{"a", "b", "c"})),
            "AGENT_DISK_IS_FULL");
}

// A console shows a status with its message's text and the status's
// parameters: the shipped text must have a place for each, and no more.
TEST(StatusTest, EachMessageTextHoldsItsStatusParameters) {
  std::ifstream catalogue(OSTRAVEL_SOURCE_DIR "/src/csl/catalogue/en-US.txt");
  ASSERT_TRUE(catalogue);
  std::map<int, std::string> texts;
  std::string line;
  while (std::getline(catalogue, line)) {
    std::istringstream fields(line);
    int number = 0;
    if (!(fields >> number)) continue;
    std::string text;
    std::getline(fields >> std::ws, text);
    if (!text.empty() && text[0] == '@') text = text.substr(text.find(' ') + 1);
    texts[number] = text;
  }
  for (const auto& [code, expected] : publishedTable()) {
    SCOPED_TRACE(expected.name);
    const int arguments = Status::argument_count(code);
    const std::string& text = texts[statusCodeMessageId(code)];
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(text.find("{" + std::to_string(i)) != std::string::npos, i < arguments) << text;
    }
  }
}

}  // namespace
}  // namespace vorm
