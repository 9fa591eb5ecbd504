#pragma once

#include <cstdint>
#include <string>

// The status vocabulary of the management layer: 0 OK, a negative code an
// error, a positive code the same condition as a warning. Codes of 200000
// and more in magnitude are foreign. All functions are pure and thread-safe.
//
// X(magnitude, name, message number, argument count)
#define VORM_STATUS_TABLE(X)                                   \
  X(0, OK, 7415, 0)                                            \
  X(1, UNKNOWN_ERROR, 7525, 0)                                 \
  X(2, UNSUPPORTED_VORM_CALL, 7526, 1)                         \
  X(3, INVALID_OPERATION_FOR_PLATFORM, 7527, 0)                \
  X(4, CANNOT_QUERY_SYSTEM_STATE_OPTIONS, 7528, 0)             \
  X(5, SIGNATURE_MISMATCH, 7529, 0)                            \
  X(6, BAD_PARAMETER_VALUE, 7530, 1)                           \
  X(7, AGENT_FEATURE_NOT_IMPLEMENTED, 7531, 1)                 \
  X(8, AGENT_FEATURE_UNKNOWN, 7532, 1)                         \
  X(9, UNKNOWN_OPEN_FILE_MANAGER, 7533, 1)                     \
  X(10, NO_OPEN_FILE_MANAGERS_INSTALLED, 7534, 0)              \
  X(11, NO_VIRTUAL_SERVERS, 7535, 0)                           \
  X(12, NOT_CLUSTER_AGENT, 7536, 0)                            \
  X(13, SYSTEM_INFO_INCOMPLETE, 7537, 0)                       \
  X(15, CANNOT_LOAD_AGENT_CONFIGURATION, 7540, 1)              \
  X(16, CANNOT_SAVE_AGENT_CONFIGURATION, 7541, 0)              \
  X(17, CANNOT_CONVERT_TO_ANSI, 7542, 0)                       \
  X(18, CANNOT_CONVERT_TO_UTF8, 7543, 0)                       \
  X(19, UNKNOWN_API, 7544, 0)                                  \
  X(20, UNSUPPORTED_API, 7545, 0)                              \
  X(21, API_VERSION_MISMATCH, 7546, 0)                         \
  X(22, UNSUPPORTED_VORN_CALL, 7547, 1)                        \
  X(23, INVALID_AGENT_PATH_REQUEST_TYPE, 8189, 1)              \
  X(24, CANNOT_LOAD_SERIALIZED_OBJECT, 8575, 0)                \
  X(25, CANNOT_SAVE_SERIALIZED_OBJECT, 8576, 0)                \
  X(26, UNSUPPORTED_API_FOR_DATASOURCE, 9043, 0)               \
  X(27, CANNOT_WRITE_PRIVATE_KEY, 9094, 0)                     \
  X(28, FAILED_PRIVATE_KEY_ASSIGNMENT, 9095, 0)                \
  X(29, INSUFFICIENT_MEMORY, 9096, 0)                          \
  X(30, CANNOT_WRITE_CERTIFICATE, 9097, 0)                     \
  X(31, CANNOT_OPEN_CERTIFICATE_FILE, 9098, 0)                 \
  X(230, DATASETS_NOT_SUPPORTED, 8269, 0)                      \
  X(231, NO_DATASETS_DEFINED, 8270, 0)                         \
  X(232, DATASET_NOT_FOUND, 8271, 1)                           \
  X(233, CANNOT_SAVE_DATASET, 8273, 1)                         \
  X(234, CANNOT_SAVE_DUPLICATE_DATASET, 8274, 0)               \
  X(235, CANNOT_CREATE_DATASET, 8275, 1)                       \
  X(236, CANNOT_DELETE_DATASET, 8283, 1)                       \
  X(237, CANNOT_DELETE_DATASET_IN_USE, 8284, 2)                \
  X(245, MAIL_CONNECT_FAILURE, 8085, 2)                        \
  X(246, MAIL_AUTH_FAILURE, 8086, 3)                           \
  X(247, MAIL_SEND_FAILURE, 8087, 3)                           \
  X(250, CREDENTIAL_METHOD_UNSUPPORTED, 7548, 1)               \
  X(251, CREDENTIAL_CONSUMER_UNSUPPORTED, 7549, 1)             \
  X(252, INVALID_CREDENTIALS, 7550, 0)                         \
  X(253, CREDENTIAL_CONNECTION_ERROR, 9038, 0)                 \
  X(254, CREDENTIAL_INSUFFICIENT_PERMISSIONS, 9040, 0)         \
  X(255, CREDENTIAL_GENERAL_FAILURE, 9041, 0)                  \
  X(256, INSTANCE_OFFLINE, 10046, 0)                           \
  X(280, UNAUTHORIZED_API_ACCESS, 9042, 0)                     \
  X(300, INVALID_FILTERS, 7551, 0)                             \
  X(301, BROWSE_MISSING_PAGE_NUMBER, 7552, 0)                  \
  X(302, BROWSE_SET_SIZE_INVALID, 7553, 0)                     \
  X(303, BROWSE_OPERATION_INVALID, 7554, 0)                    \
  X(304, CATALOG_NO_MORE_ENTRIES, 7555, 0)                     \
  X(305, CATALOG_CORRUPT, 7556, 0)                             \
  X(306, CATALOG_NO_MATCH, 7557, 0)                            \
  X(307, CANNOT_OPEN_CATALOG, 7558, 0)                         \
  X(350, NO_VIRTUAL_MAPPED_DEVICES, 7559, 0)                   \
  X(351, UNKNOWN_DEVICE_TYPE, 7560, 1)                         \
  X(352, UNSUPPORTED_DEVICE_TYPE, 7561, 1)                     \
  X(353, REMOTE_DEVICE_REQUIRES_CREDENTIALS, 7562, 0)          \
  X(354, NO_DEVICES_AVAILABLE, 7563, 1)                        \
  X(400, INVALID_LOG_TYPE, 7564, 1)                            \
  X(402, LOG_FILE_NAME_MISSING, 7565, 0)                       \
  X(403, LOG_FILE_DOES_NOT_EXIST, 7566, 1)                     \
  X(404, LOG_FILE_LOAD_ERROR, 7567, 1)                         \
  X(405, CANNOT_LOAD_LOG_FILE_LIST, 7568, 1)                   \
  X(450, NO_OBJECTS_AVAILABLE, 7569, 0)                        \
  X(451, BROWSE_ERROR, 7570, 0)                                \
  X(500, PROCESS_NO_LONGER_EXISTS, 7571, 1)                    \
  X(501, JOB_STARTED_WITH_WARNINGS, 7572, 0)                   \
  X(502, START_JOB_UNKNOWN_OPERATION, 7573, 1)                 \
  X(503, UNKNOWN_OPERATOR_ACTION_SELECTION, 7574, 1)           \
  X(504, CANNOT_GET_OPERATOR_ACTION, 7575, 0)                  \
  X(505, CANNOT_SET_OPERATOR_ACTION, 7576, 0)                  \
  X(506, CANNOT_GET_PROCESS_INFORMATION, 7577, 0)              \
  X(507, CANNOT_GET_PROCESS_PROGRESS, 7578, 1)                 \
  X(508, START_JOB_FAILED, 7579, 0)                            \
  X(510, START_JOB_INVALID_PARAMETERS, 7580, 0)                \
  X(511, STOP_PROCESS_FAILED, 7581, 1)                         \
  X(512, START_PROCESS_UNKNOWN_OPERATION, 8285, 1)             \
  X(513, START_PROCESS_FAILED, 8286, 0)                        \
  X(514, START_PROCESS_INVALID_PARAMETERS, 8287, 0)            \
  X(515, PROCESS_LIMITATION_EXCEEDED, 10089, 0)                \
  X(600, UNKNOWN_JOB_ID, 7582, 1)                              \
  X(601, JOB_ID_MISMATCH, 7583, 2)                             \
  X(602, JOB_DOES_NOT_EXIST, 7584, 0)                          \
  X(603, JOB_NOT_PROVIDED, 7585, 0)                            \
  X(604, NO_JOB_STATUS, 7586, 2)                               \
  X(605, JOB_NEVER_RUN, 7587, 1)                               \
  X(606, JOB_STATUS_TYPE_INVALID, 7588, 2)                     \
  X(607, CANNOT_REGISTER_JOB_TO_VAULT, 7422, 0)                \
  X(608, JOB_PARTIALLY_DELETED, 7591, 1)                       \
  X(609, CANNOT_LOAD_JOB_LIST, 7592, 0)                        \
  X(610, CANNOT_LOAD_JOB_CONFIG, 7593, 1)                      \
  X(611, CANNOT_SAVE_JOB_CONFIG, 7424, 1)                      \
  X(612, CANNOT_SAVE_RESTORE_OPTIONS, 7425, 1)                 \
  X(613, CANNOT_SAVE_BACKUP_OPTIONS, 7426, 1)                  \
  X(614, JOB_ALREADY_EXISTS, 7598, 0)                          \
  X(615, CANNOT_PARSE_BACKUP_SELECTION_SPECIFICATION, 9349, 0) \
  X(616, FAILED_BASE64_ENCODE, 9366, 0)                        \
  X(700, JOB_SAFESET_DOES_NOT_EXIST, 7599, 2)                  \
  X(701, CATALOG_NOT_FOUND, 7600, 2)                           \
  X(702, CANNOT_LOAD_SAFESET_LIST, 7427, 1)                    \
  X(750, SCHEDULE_BAD_CRON_BLOCK, 7602, 0)                     \
  X(751, SCHEDULE_UNKNOWN_OPERATION_TYPE, 7603, 1)             \
  X(752, SCHEDULE_UNKNOWN_COMPRESSION, 7604, 1)                \
  X(753, SCHEDULE_UNKNOWN_BACKUP_TYPE, 7605, 1)                \
  X(754, SCHEDULE_UNKNOWN_RETENTION, 7606, 1)                  \
  X(755, LOAD_JOB_SCHEDULE_FAILED, 7607, 0)                    \
  X(756, SAVE_JOB_SCHEDULE_FAILED, 7608, 0)                    \
  X(757, REMOVE_JOB_SCHEDULE_FAILED, 7428, 0)                  \
  X(758, CANNOT_OPEN_SCHEDULE, 7610, 0)                        \
  X(759, LOAD_SCHEDULE_FAILED, 7611, 0)                        \
  X(760, SCHEDULE_BAD_JOB_NAME, 7429, 0)                       \
  X(761, SCHEDULE_FILE_MISSING, 7613, 0)                       \
  X(762, SCHEDULE_BAD_ENTRY_SKIPPED_ON_LOAD, 7614, 0)          \
  X(800, CANNOT_CONNECT_TO_VAULT, 7615, 0)                     \
  X(804, CANNOT_REGISTER_AGENT_TO_VAULT, 7619, 0)              \
  X(805, CANNOT_REREGISTER_AGENT_TO_VAULT, 7620, 0)            \
  X(806, VAULT_NOT_FOUND, 7621, 1)                             \
  X(807, NO_JOB_FILES_ON_VAULT, 7622, 1)                       \
  X(808, NO_JOBS_FOR_COMPUTER, 7623, 1)                        \
  X(809, INVALID_VAULT_VERSION, 7624, 0)                       \
  X(810, VAULT_JOB_DOWNLOAD_FAILURE, 7625, 3)                  \
  X(811, INVALID_VAULT_SETTINGS, 7626, 0)                      \
  X(812, VAULT_JOB_INVALID, 7627, 2)                           \
  X(813, VAULT_CATALOG_DOWNLOAD_FAILED, 7628, 2)               \
  X(814, AGENT_NOT_REGISTERED_TO_VAULT, 7629, 0)               \
  X(815, CANNOT_REMOVE_VAULT, 7630, 0)                         \
  X(816, NO_VAULT_SLOTS, 7631, 0)                              \
  X(817, CANNOT_SAVE_VAULT, 7632, 0)                           \
  X(818, CANNOT_REMOVE_VAULT_WITH_JOBS, 7430, 0)               \
  X(819, CANNOT_LOAD_VAULT_CONFIG, 7431, 1)                    \
  X(820, CANNOT_LOAD_VAULT_FEATURES, 7432, 1)                  \
  X(821, CANNOT_REREGISTER_AS_DIFFERENT_AGENT_TYPE, 8416, 2)   \
  X(822, INCOMPATIBLE_VAULT_JOB_CONFIG, 8440, 3)               \
  X(824, VAULT_JOB_IS_MISSING, 10388, 3)                       \
  X(825, AGENT_DISK_IS_FULL, 10392, 3)                         \
  X(1000, HOST_OR_CLUSTER_DOES_NOT_EXIST, 9735, 0)             \
  X(1001, HOST_DRIVE_DOES_NOT_EXIST, 9744, 0)                  \
  X(1002, HYPERV_NODE_DOES_NOT_EXIST, 9793, 0)                 \
  X(10000, UNKNOWN_PLUGIN, 7636, 1)                            \
  X(10001, UNSUPPORTED_PLUGIN, 7660, 1)                        \
  X(10002, PLUGIN_NOT_CONFIGURED, 7637, 1)                     \
  X(10003, DATA_SOURCE_NOT_INSTALLED, 7638, 1)                 \
  X(10004, MAPI_PROFILE_VERIFY_FAILED, 7661, 0)                \
  X(10005, MAPI_PROFILE_VERIFY_INSUFFICIENT, 7662, 0)          \
  X(10006, PLUGIN_NOT_SET, 9323, 0)                            \
  X(100000, PANIC_NO_CLUSTER_SUPPORT, 7639, 0)                 \
  X(100001, PANIC_SSL_CONTEXT_CREATE_FAILED, 7640, 0)          \
  X(100700, ERROR_OPENING_SYNCHSET, 7641, 0)                   \
  X(100701, ERROR_CLOSING_SYNCHSET, 7642, 0)                   \
  X(100750, SCHEDULE_FILE_COMMENT_LINE, 7643, 0)               \
  X(100751, SCHEDULE_FILE_EMPTY_LINE, 7644, 0)

namespace vorm {

class PelmarException;

namespace Status {

enum Code : int32_t {
#define VORM_STATUS_ENUM(code, name, message, args) name = code,
  VORM_STATUS_TABLE(VORM_STATUS_ENUM)
#undef VORM_STATUS_ENUM
};

inline constexpr int kVocabularySize = 156;
inline constexpr int32_t kForeignMagnitude = 200000;

// The symbolic name; generated names for codes outside the vocabulary.
std::string to_str(int32_t code);
std::string to_str(const PelmarException& exception);
// 0 to 3: how many arguments the status's message expects.
int argument_count(int32_t code);

}  // namespace Status

int statusCodeMessageId(int32_t code);
// Always the negative code; 0 for message 7415, -1 for unknown numbers.
int32_t statusCodeFromMessageId(int messageId);

}  // namespace vorm
