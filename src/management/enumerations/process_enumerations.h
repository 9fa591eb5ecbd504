#pragma once

// Processes, operator actions and schedules. Converters between
// names and codes; see enumeration_table.h for the rules they share.

#include <cstdint>
#include <string>
#include <vector>

namespace vorm {

// The command of an agent process.
struct ProcessCommand {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The state of an agent process.
struct ProcessStatus {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The state of the object being processed.
struct ObjectStatus {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The severity of an operator question.
struct OperatorSeverity {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The form of an operator question's text.
struct OperatorMessageType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The answers to an operator question.
struct OperatorChoice {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
  static std::vector<std::int32_t> from_str_list(std::vector<std::string> names);
  struct to_str_adaptor {
    std::string operator()(const std::int32_t& code) const { return to_str(code); }
  };
  static std::vector<std::string> to_str_list(const std::vector<std::int32_t>& codes);
};

// The display options of an operator question.
struct OperatorPromptOption {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
  static std::vector<std::int32_t> from_str_list(std::vector<std::string> names);
  struct to_str_adaptor {
    std::string operator()(const std::int32_t& code) const { return to_str(code); }
  };
  static std::vector<std::string> to_str_list(const std::vector<std::int32_t>& codes);
};

// The depth of a MAPI verification.
struct MAPIVerifyType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// The five checks of a MAPI verification.
struct MAPIVerifyCheck {
  static std::string to_str(const std::int32_t& code);
};

// The kind of a schedule's cycle.
struct ScheduleCycleType {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
  static std::vector<std::string> names();
};

// What a schedule entry runs.
struct ScheduleOperation {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
  static std::vector<std::string> names();
};

// Whether the scheduler runs. Any other text reads as 0, ACTIVE: a handler
// that applies a state sent by the console checks the text itself and
// refuses others.
struct SchedulerState {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

// What a restore does with a file that already exists.
struct ExistingFileAction {
  static std::int32_t from_str(std::string text);
  static std::string to_str(const std::int32_t& code);
};

}  // namespace vorm
