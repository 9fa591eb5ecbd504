#pragma once
// The progress service of plug-in style components over the job's progress
// reporter (not owned; null shows nothing and is never cancelled).
#include "csl/v_progress.h"
#include "plugins/plugin_interface.h"

class ProgressServiceImpl final : public Plugins::IProgressService {
 public:
  explicit ProgressServiceImpl(VProgress* progress) : progress_(progress) {}

  void beginObject(const std::string& name, std::uint64_t total) override {
    if (progress_ != nullptr) progress_->BeginObject(name, 0, total);
  }
  void clearLine() override {
    if (progress_ != nullptr) progress_->ClearLine();
  }
  void showMessage(int number, const std::vector<I18NMessage::Parameter>& parameters) override {
    if (progress_ != nullptr) progress_->showMessage(number, parameters, false);
  }
  bool isCancelled() override { return progress_ != nullptr && progress_->IsCancelled(); }

 private:
  VProgress* progress_;
};
