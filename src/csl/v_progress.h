#pragma once
// VProgress: the status reporter through which long operations show progress
// lines and messages. Callers accept a null reporter. The job-support folder
// implements it; this header only declares what callers use.
#include <cstdint>
#include <string>
#include <vector>

#include "csl/i18n_message.h"

class VProgress {
 public:
  using Parameter = I18NMessage::Parameter;

  virtual ~VProgress() = default;

  // Starts a progress line for an object.
  virtual void BeginObject(const std::string& name, int value, uint64_t total) = 0;
  // Shows an empty progress line; also ends an object's line.
  virtual void ClearLine() = 0;
  // The translated text of a catalogue message without parameters.
  virtual void ShowMessage(int number) = 0;
  virtual void ShowMessage3(int number, const Parameter& p1, const Parameter& p2,
                            const Parameter& p3) = 0;
  // A translated progress message with up to three parameters.
  virtual void showMessage(int number, const std::vector<Parameter>& parameters, bool flag) = 0;
  // True once the user cancelled.
  virtual bool IsCancelled() = 0;
};
