#pragma once
// Runs a call that must raise a framework error and gives back its facility,
// number and parameter texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "patterns/plib_error.h"

namespace patterns::testing {

struct ErrorInfo {
  std::string facility;  // the four-character tag
  int number = 0;
  std::vector<std::string> params;
};

inline ErrorInfo InfoOf(const VI18NError& e) {
  ErrorInfo info;
  if (const I18NMessage::Message* m = e.GetMessage()) {
    info.facility = m->GetFacility();
    info.number = m->GetNumber();
    for (const auto& p : m->GetParameters()) info.params.push_back(p.GetText());
  }
  return info;
}

template <typename F>
ErrorInfo CatchError(F&& call) {
  try {
    call();
  } catch (const VI18NError& e) {
    return InfoOf(e);
  }
  ADD_FAILURE() << "no framework error was raised";
  return {};
}

// The single text parameter of a message 8383 error of facility 117.
template <typename F>
std::string CatchPlibText(F&& call) {
  ErrorInfo info = CatchError(std::forward<F>(call));
  EXPECT_EQ(info.facility, "PLIB");
  EXPECT_EQ(info.number, msg::kFreeText);
  EXPECT_EQ(info.params.size(), 1u);
  return info.params.empty() ? std::string() : info.params[0];
}

template <typename F>
std::string CatchLogicError(F&& call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  ADD_FAILURE() << "no logic error was raised";
  return {};
}

}  // namespace patterns::testing
