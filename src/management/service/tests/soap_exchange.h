#pragma once

// One SOAP exchange with a served handler: curl posts the body element,
// xmllint reads the answer kept in the test's folder.

#include <fstream>
#include <string>

#include "management/schema/testkit/shell_output.h"
#include "management/schema/testkit/test_management_server.h"

namespace vorm::service_testing {

class SoapExchange {
 public:
  SoapExchange(testkit::ServingThread& server, std::string folder)
      : server_(server), folder_(std::move(folder)) {}

  // Posts <op>body</op>; the answer is kept until the next post.
  void Post(const std::string& op, const std::string& body) {
    const std::string request = folder_ + "/exchange-request.xml";
    std::ofstream(request, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:ad=\"urn:agent-management-data-structures\"><e:Body><m:"
        << op << " xmlns:m=\"urn:pelmar-management\">" << body << "</m:" << op
        << "></e:Body></e:Envelope>";
    server_.RunClient("curl -s -o " + Answer() +
                      " -H 'Content-Type: text/xml; charset=utf-8' --data-binary @" + request +
                      " " + server_.Url());
  }
  // An XPath 1.0 expression over the answer, its result as text.
  std::string Query(const std::string& expression) const {
    return testkit::ShellOutput("xmllint --xpath \"" + expression + "\" " + Answer() +
                                " 2>/dev/null");
  }
  std::string Status() const {
    return Query("string(//*[local-name()='result']/*[local-name()='status'])");
  }
  // The top result's message parameters joined by '|'.
  std::string Params() const {
    return testkit::ShellOutput(
        "xmllint --xpath \"/*/*/*/*[local-name()='result']/*[local-name()='messageParams']/"
        "text()\" " +
        Answer() + " 2>/dev/null | paste -sd'|'");
  }
  bool Fault() const { return Query("count(//*[local-name()='Fault'])") != "0"; }
  std::string Answer() const { return folder_ + "/exchange-answer.xml"; }

 private:
  testkit::ServingThread& server_;
  std::string folder_;
};

}  // namespace vorm::service_testing
