#pragma once
// The configuration service handed to plug-ins: task-data values over a
// task data of its own. Not locked: one user at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "formats/task_data.h"
#include "ovccl/encoding.h"
#include "plugins/plugin_interface.h"

class CfgServiceAgentImpl : public Plugins::ICfgService {
 public:
  CfgServiceAgentImpl();

  // Mode 3: the string setters take UTF-8 and store the ANSI code page's
  // bytes; a text that has none raises std::runtime_error.
  void setMode(std::int32_t mode) { mode_ = mode; }
  std::int32_t mode() const { return mode_; }

  // The job task data that the redirecting setter writes to; null: none
  // (the value is then dropped). Process-wide, thread-safe.
  static void installJobTaskData(std::shared_ptr<VTaskData> taskData);

  VTaskData& GetTaskData() override { return taskData_; }
  int GetString(int key, char* buffer, std::uint32_t& length) override;
  int GetStringText(int key, std::string& value) override;
  int GetEncryptedString(int key, char* buffer, std::uint32_t& length) override;
  int GetEncryptedStringText(int key, std::string& value) override;
  int GetChoiceMask(int key, std::int32_t& value, char* buffer, std::uint32_t& length) override;
  int GetChoiceIndex(int key, std::int32_t& value, char* buffer, std::uint32_t& length) override;
  int GetInt(int key, std::int32_t& value, char* buffer, std::uint32_t& length) override;
  int GetBool(int key, bool& value, char* buffer, std::uint32_t& length) override;
  int SetString(int key, const std::string& value) override;
  int SetStringRedirected(int key, const std::string& value, bool toJobTaskData) override;
  int SetEncryptedString(int key, const std::string& value) override;
  int SetChoiceMask(int key, std::int32_t mask) override;
  int SetChoiceIndex(int key, std::int32_t index) override;
  int SetInt(int key, std::int32_t value) override;
  int SetBool(int key, bool value) override;
  int DeleteKey(int key) override;
  int Load(const std::string& fileName) override;
  int CopyFrom(const VTaskData& other) override;
  int LoadFromBuffer(const IoBuffer* buffer) override;

 private:
  int store(VTaskData& target, int key, const std::string& value);

  VTaskData taskData_;
  std::int32_t mode_ = 1;
  ovccl::Encoding encoding_{false, 8};
};
