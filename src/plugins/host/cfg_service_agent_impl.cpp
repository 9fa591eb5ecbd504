#include "plugins/host/cfg_service_agent_impl.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

std::mutex jobTaskDataMutex;
std::shared_ptr<VTaskData> jobTaskData;

// The value's length plus one goes to `length`; a given buffer gets at most
// `length` bytes, always terminated.
int answer(int result, const std::string& value, char* buffer, std::uint32_t& length) {
  if (result <= 0) return result;
  const std::uint32_t room = length;
  length = static_cast<std::uint32_t>(value.size() + 1);
  if (buffer != nullptr && room > 0) {
    const size_t count = std::min<size_t>(room - 1, value.size());
    std::memcpy(buffer, value.data(), count);
    buffer[count] = '\0';
  }
  return result;
}

}  // namespace

CfgServiceAgentImpl::CfgServiceAgentImpl() = default;

void CfgServiceAgentImpl::installJobTaskData(std::shared_ptr<VTaskData> taskData) {
  std::lock_guard<std::mutex> lock(jobTaskDataMutex);
  jobTaskData = std::move(taskData);
}

int CfgServiceAgentImpl::GetString(int key, char* buffer, std::uint32_t& length) {
  std::string value;
  return answer(taskData_.GetValue(key, value), value, buffer, length);
}

int CfgServiceAgentImpl::GetStringText(int key, std::string& value) {
  return taskData_.GetValue(key, value);
}

int CfgServiceAgentImpl::GetEncryptedString(int key, char* buffer, std::uint32_t& length) {
  std::string value;
  return answer(taskData_.GetEncryptedValue(key, value), value, buffer, length);
}

int CfgServiceAgentImpl::GetEncryptedStringText(int key, std::string& value) {
  return taskData_.GetEncryptedValue(key, value);
}

int CfgServiceAgentImpl::GetChoiceMask(int key, std::int32_t& value, char* buffer,
                                       std::uint32_t& length) {
  std::string text;
  const int result = taskData_.GetChoiceMask(key, value, &text);
  return answer(result, text, buffer, length);
}

int CfgServiceAgentImpl::GetChoiceIndex(int key, std::int32_t& value, char* buffer,
                                        std::uint32_t& length) {
  std::string text;
  const int result = taskData_.GetChoiceIndex(key, value, &text);
  return answer(result, text, buffer, length);
}

int CfgServiceAgentImpl::GetInt(int key, std::int32_t& value, char* buffer, std::uint32_t& length) {
  std::string text;
  const int result = taskData_.GetInt(key, value, &text) ? 1 : 0;
  return answer(result, text, buffer, length);
}

int CfgServiceAgentImpl::GetBool(int key, bool& value, char* buffer, std::uint32_t& length) {
  std::string text;
  const int result = taskData_.GetBool(key, value, false, &text) ? 1 : 0;
  return answer(result, text, buffer, length);
}

int CfgServiceAgentImpl::store(VTaskData& target, int key, const std::string& value) {
  // Converted once here: the task data must not convert the ANSI bytes again.
  if (mode_ == 3) return target.SetRawValue(key, encoding_.fromUTF8(value));
  return target.SetValue(key, value);
}

int CfgServiceAgentImpl::SetString(int key, const std::string& value) {
  return store(taskData_, key, value);
}

int CfgServiceAgentImpl::SetStringRedirected(int key, const std::string& value,
                                             bool toJobTaskData) {
  if (!toJobTaskData) return store(taskData_, key, value);
  std::lock_guard<std::mutex> lock(jobTaskDataMutex);
  return jobTaskData ? store(*jobTaskData, key, value) : 0;
}

int CfgServiceAgentImpl::SetEncryptedString(int key, const std::string& value) {
  return taskData_.SetEncryptedValue(key, VSharedString(value));
}

int CfgServiceAgentImpl::SetChoiceMask(int key, std::int32_t mask) {
  return taskData_.SetChoiceMask(key, mask);
}

int CfgServiceAgentImpl::SetChoiceIndex(int key, std::int32_t index) {
  return taskData_.SetChoiceIndex(key, index);
}

int CfgServiceAgentImpl::SetInt(int key, std::int32_t value) {
  return taskData_.SetInt(key, value);
}

int CfgServiceAgentImpl::SetBool(int key, bool value) { return taskData_.SetBool(key, value); }

int CfgServiceAgentImpl::DeleteKey(int key) { return taskData_.RemoveKey(key) ? 1 : 0; }

int CfgServiceAgentImpl::Load(const std::string& fileName) {
  return taskData_.LoadFromFile(fileName);
}

int CfgServiceAgentImpl::CopyFrom(const VTaskData& other) {
  taskData_ = other;
  return 1;
}

int CfgServiceAgentImpl::LoadFromBuffer(const IoBuffer* buffer) {
  return taskData_.LoadFromBuffer(buffer);
}
