#include "management/schema/testkit/soap_streams.h"

#include <sstream>

#include "stdsoap2.h"

namespace vorm::testkit {

WriteOutcome WriteToString(struct soap* soap, const std::function<int(struct soap*)>& write,
                           bool countFirst) {
  WriteOutcome outcome;
  std::ostringstream out;
  std::ostream* previous = soap->os;
  soap->os = &out;
  soap_mode saved = soap->omode;
  if (countFirst) soap_set_omode(soap, SOAP_IO_LENGTH);
  int error = SOAP_OK;
  if (countFirst) {
    if (soap_begin_count(soap) || write(soap) || soap_end_count(soap)) error = soap->error;
    outcome.counted = soap->count;
  }
  if (!error && (soap_begin_send(soap) || write(soap) || soap_end_send(soap))) error = soap->error;
  soap->os = previous;
  soap->omode = saved;
  outcome.text = out.str();
  outcome.error = error;
  return outcome;
}

int ReadFromString(struct soap* soap, const std::string& text,
                   const std::function<int(struct soap*)>& read) {
  std::istringstream in(text);
  std::istream* previous = soap->is;
  soap->is = &in;
  int error = SOAP_OK;
  if (soap_begin_recv(soap)) {
    error = soap->error;
  } else {
    error = read(soap);
    if (!error && soap_end_recv(soap)) error = soap->error;
  }
  soap->is = previous;
  return error;
}

}  // namespace vorm::testkit
