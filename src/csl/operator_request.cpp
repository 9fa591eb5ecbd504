#include "csl/operator_request.h"

#include <unistd.h>

#include "csl/i18n_message.h"

// Neither the operator-request service client nor the console dialogue is
// part of this library yet: a request is never answered (-1, logged as the
// failed request SYST 4772).
bool hasNoConsole() { return isatty(STDIN_FILENO) == 0; }

int sendOperatorRequest(int kind, const char* text, const char* answers, int defaultIndex) {
  (void)kind;
  (void)text;
  (void)answers;
  (void)defaultIndex;
  I18NMessage::LogMessage(4772, "SYST", 3);
  return -1;
}

int promptOperatorAtConsole(int kind, const char* text, const char* answers, int defaultIndex) {
  return sendOperatorRequest(kind, text, answers, defaultIndex);
}

int askOperator(int kind, const char* text, const char* answers, int defaultIndex, bool translate) {
  (void)translate;
  return hasNoConsole() ? sendOperatorRequest(kind, text, answers, defaultIndex)
                        : promptOperatorAtConsole(kind, text, answers, defaultIndex);
}
