#pragma once

// Operator requests: a text and a comma-separated answer list put to the
// person who looks after the agent; the result is the chosen answer's index,
// or -1 when no answer was obtained.

// True when the process has no console (then requests go to the local
// operator-request service).
bool hasNoConsole();
int askOperator(int kind, const char* text, const char* answers, int defaultIndex, bool translate);
int sendOperatorRequest(int kind, const char* text, const char* answers, int defaultIndex);
int promptOperatorAtConsole(int kind, const char* text, const char* answers, int defaultIndex);
