#include "management/enumerations/process_enumerations.h"

#include "management/enumerations/enumeration_table.h"

namespace vorm {

constexpr enumeration::Row kProcessCommandRows[] = {
    {0, "BACKUP", {"backup"}},
    {1, "RESTORE", {"restore"}},
    {2, "SYNC", {"sync"}},
    {3, "MAPI_VERIFY", {"mapi_verify"}},
    {4, "SELECTION_SCAN", {"selection_scan"}},
    {5, "MOUNT", {"mount"}},
};
constexpr enumeration::Table kProcessCommand{kProcessCommandRows, 7, "UNKNOWN"};

std::int32_t ProcessCommand::from_str(std::string text) {
  return enumeration::FromStr(kProcessCommand, text);
}
std::string ProcessCommand::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kProcessCommand, code);
}

constexpr enumeration::Row kProcessStatusRows[] = {
    {0, "LAUNCH", {"launch"}},
    {1, "OPERATOR_REQUEST", {"operator_request"}},
    {2, "ACTIVE", {"active"}},
    {3, "FINISHED", {"finished"}},
};
constexpr enumeration::Table kProcessStatus{kProcessStatusRows, 5, "UNKNOWN"};

std::int32_t ProcessStatus::from_str(std::string text) {
  return enumeration::FromStr(kProcessStatus, text);
}
std::string ProcessStatus::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kProcessStatus, code);
}

constexpr enumeration::Row kObjectStatusRows[] = {
    {0, "NORMAL", {"normal"}},
    {1, "DEFERRED", {"deferred"}},
    {2, "SKIPPED", {"skipped"}},
};
constexpr enumeration::Table kObjectStatus{kObjectStatusRows, 4, "UNKNOWN"};

std::int32_t ObjectStatus::from_str(std::string text) {
  return enumeration::FromStr(kObjectStatus, text);
}
std::string ObjectStatus::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kObjectStatus, code);
}

constexpr enumeration::Row kOperatorSeverityRows[] = {
    {0, "NONE", {"none"}},       {1, "QUESTION", {"question"}}, {2, "INFORMATION", {"information"}},
    {3, "WARNING", {"warning"}}, {4, "ERROR", {"error"}},
};
constexpr enumeration::Table kOperatorSeverity{kOperatorSeverityRows, 6, "UNKNOWN"};

std::int32_t OperatorSeverity::from_str(std::string text) {
  return enumeration::FromStr(kOperatorSeverity, text);
}
std::string OperatorSeverity::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kOperatorSeverity, code);
}

constexpr enumeration::Row kOperatorMessageTypeRows[] = {
    {0, "RAW_TEXT", {"raw_text"}},
    {1, "XML_MESSAGE", {"xml_message"}},
};
constexpr enumeration::Table kOperatorMessageType{kOperatorMessageTypeRows, 3, "UNKNOWN"};

std::int32_t OperatorMessageType::from_str(std::string text) {
  return enumeration::FromStr(kOperatorMessageType, text);
}
std::string OperatorMessageType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kOperatorMessageType, code);
}

constexpr enumeration::Row kOperatorChoiceRows[] = {
    {0, "OK", {"ok"}},
    {1, "CANCEL", {"cancel"}},
    {2, "YES", {"yes"}},
    {3, "YES_TO_ALL", {"yes to all", "yes_to_all"}},
    {4, "NO", {"no"}},
    {5, "NO_TO_ALL", {"no to all", "no_to_all"}},
    {6, "IGNORE", {"ignore"}},
    {7, "EJECT", {"eject"}},
    {8, "INIT", {"init"}},
    {9, "CONTINUE", {"continue"}},
    {10, "REBOOT_NOW", {"reboot now", "reboot_now"}},
    {11, "REBOOT_LATER", {"reboot later", "reboot_later"}},
    {12, "TAPE", {"tape"}},
    {13, "DISK", {"disk"}},
    {14, "NETWORK", {"network"}},
    {15, "QUIT", {"quit"}},
    {16, "NONE", {"none"}},
    {17, "FILE", {"file"}},
    {18, "DIRECTORY", {"directory"}},
    {19, "SUMMARY", {"summary"}},
    {20, "FULL", {"full"}},
    {21, "BRIEF", {"brief"}},
};
constexpr enumeration::Table kOperatorChoice{kOperatorChoiceRows, 23, "UNKNOWN"};

std::int32_t OperatorChoice::from_str(std::string text) {
  return enumeration::FromStr(kOperatorChoice, text);
}
std::string OperatorChoice::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kOperatorChoice, code);
}
std::vector<std::int32_t> OperatorChoice::from_str_list(std::vector<std::string> names) {
  return enumeration::FromStrList(kOperatorChoice, names);
}
std::vector<std::string> OperatorChoice::to_str_list(const std::vector<std::int32_t>& codes) {
  return enumeration::ToStrList(codes, to_str_adaptor{});
}

constexpr enumeration::Row kOperatorPromptOptionRows[] = {
    {0, "PARANOID_PROMPT", {"paranoid_prompt"}},
    {1, "PASSWORD_BOX", {"password_box"}},
    {2, "EDIT_BOX", {"edit_box"}},
    {3, "DEFERRABLE", {"deferrable"}},
};
constexpr enumeration::Table kOperatorPromptOption{kOperatorPromptOptionRows, 5, "UNKNOWN"};

std::int32_t OperatorPromptOption::from_str(std::string text) {
  return enumeration::FromStr(kOperatorPromptOption, text);
}
std::string OperatorPromptOption::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kOperatorPromptOption, code);
}
std::vector<std::int32_t> OperatorPromptOption::from_str_list(std::vector<std::string> names) {
  return enumeration::FromStrList(kOperatorPromptOption, names);
}
std::vector<std::string> OperatorPromptOption::to_str_list(const std::vector<std::int32_t>& codes) {
  return enumeration::ToStrList(codes, to_str_adaptor{});
}

constexpr enumeration::Row kMAPIVerifyTypeRows[] = {
    {0, "PROFILE", {"profile"}},
    {1, "QUICK", {"quick"}},
    {2, "FULL", {"full"}},
};
constexpr enumeration::Table kMAPIVerifyType{kMAPIVerifyTypeRows, 4, "UNKNOWN"};

std::int32_t MAPIVerifyType::from_str(std::string text) {
  return enumeration::FromStr(kMAPIVerifyType, text);
}
std::string MAPIVerifyType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kMAPIVerifyType, code);
}

constexpr enumeration::Row kMAPIVerifyCheckRows[] = {
    {0, "VERSION", {}}, {1, "SERVER", {}},     {2, "CREDENTIALS", {}},
    {3, "PROFILE", {}}, {4, "PRIVILEGES", {}},
};
constexpr enumeration::Table kMAPIVerifyCheck{kMAPIVerifyCheckRows, enumeration::kNoFromStr,
                                              "UNKNOWN"};

std::string MAPIVerifyCheck::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kMAPIVerifyCheck, code);
}

constexpr enumeration::Row kScheduleCycleTypeRows[] = {
    {0, "WEEKLY", {"weekly"}},
    {1, "MONTHLY", {"monthly"}},
    {2, "CUSTOM", {"custom"}},
};
constexpr enumeration::Table kScheduleCycleType{kScheduleCycleTypeRows, 4, "UNKNOWN"};

std::int32_t ScheduleCycleType::from_str(std::string text) {
  return enumeration::FromStr(kScheduleCycleType, text);
}
std::string ScheduleCycleType::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kScheduleCycleType, code);
}
std::vector<std::string> ScheduleCycleType::names() {
  return enumeration::Names(kScheduleCycleType, 3);
}

constexpr enumeration::Row kScheduleOperationRows[] = {
    {0, "BACKUP", {"backup"}},
    {1, "CUSTOM", {"synch", "custom"}},
};
constexpr enumeration::Table kScheduleOperation{kScheduleOperationRows, 3, "UNKNOWN"};

std::int32_t ScheduleOperation::from_str(std::string text) {
  return enumeration::FromStr(kScheduleOperation, text);
}
std::string ScheduleOperation::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kScheduleOperation, code);
}
std::vector<std::string> ScheduleOperation::names() {
  return enumeration::Names(kScheduleOperation, 2);
}

constexpr enumeration::Row kSchedulerStateRows[] = {
    {0, "ACTIVE", {"active"}},
    {1, "PAUSED", {"paused"}},
};
constexpr enumeration::Table kSchedulerState{kSchedulerStateRows, 0, "ACTIVE"};

std::int32_t SchedulerState::from_str(std::string text) {
  return enumeration::FromStr(kSchedulerState, text);
}
std::string SchedulerState::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kSchedulerState, code);
}

constexpr enumeration::Row kExistingFileActionRows[] = {
    {0, "OVERWRITE_EXISTING", {"overwrite_existing"}},
    {1, "PROMPT_OVERWRITE_EXISTING", {"prompt_overwrite_existing"}},
    {2, "SKIP_INCOMING", {"skip_incoming"}},
    {3, "RENAME_INCOMING", {"rename_incoming"}},
    {4, "RENAME_EXISTING", {"rename_existing"}},
    {6, "UNSET", {"unset"}},
};
constexpr enumeration::Table kExistingFileAction{kExistingFileActionRows, 6, "UNSET"};

std::int32_t ExistingFileAction::from_str(std::string text) {
  return enumeration::FromStr(kExistingFileAction, text);
}
std::string ExistingFileAction::to_str(const std::int32_t& code) {
  return enumeration::ToStr(kExistingFileAction, code);
}

}  // namespace vorm
