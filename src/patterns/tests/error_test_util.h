#pragma once
// Runs a call that must raise a framework error and gives back its facility,
// number and parameter texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patterns/plib_error.h"

namespace patterns::testing {

struct ErrorInfo {
  int facility = 0;
  int number = 0;
  std::vector<std::string> params;
};

inline ErrorInfo InfoOf(const PendingI18NError& e) {
  ErrorInfo info{e.Facility(), e.Number(), {}};
  for (const auto& arg : e.Args()) {
    std::visit(
        [&info](const auto& v) {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
            info.params.push_back(v);
          else
            info.params.push_back(std::to_string(v));
        },
        arg.value);
  }
  return info;
}

template <typename F>
ErrorInfo CatchError(F&& call) {
  try {
    call();
  } catch (const PendingI18NError& e) {
    return InfoOf(e);
  }
  ADD_FAILURE() << "no framework error was raised";
  return {};
}

// The single text parameter of a message 8383 error of facility 117.
template <typename F>
std::string CatchPlibText(F&& call) {
  ErrorInfo info = CatchError(std::forward<F>(call));
  EXPECT_EQ(info.facility, kPlibFacility);
  EXPECT_EQ(info.number, kFreeTextMessage);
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
