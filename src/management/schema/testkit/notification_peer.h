#pragma once

// Test kit: the Python stand-in of the console's notification service
// (tests/peers/notification_peer.py) on 127.0.0.1, port 0, for one test. It
// records every request in a temporary folder and answers from canned files.

#include <memory>
#include <string>

class xsd__base64Binary;

namespace csl_test {
class PeerProcess;
}

namespace vorm::testkit {

class NotificationPeer {
 public:
  // Starts the peer and waits for its port; throws std::runtime_error when it
  // does not start.
  NotificationPeer();
  ~NotificationPeer();
  NotificationPeer(const NotificationPeer&) = delete;
  NotificationPeer& operator=(const NotificationPeer&) = delete;

  // "http://127.0.0.1:<port>/"
  const std::string& Endpoint() const { return endpoint_; }
  const std::string& Folder() const { return folder_; }

  // The answer to every later call of the operation: the Body's content, or
  // a whole envelope starting with "<?xml". Until dropped again.
  void Reply(const std::string& operation, const std::string& xml) const;
  void DropReply(const std::string& operation) const;

  // Requests recorded so far; request n (from 1): its SOAPAction, its body,
  // the body's file.
  int RequestCount() const;
  std::string Action(int n) const;
  std::string Body(int n) const;
  std::string BodyPath(int n) const;
  // The hex of what Python's base64 decodes from the text of the `index`-th
  // (from 1) element named `localName` in request n.
  std::string Base64Hex(int n, const std::string& localName, int index = 1) const;

 private:
  std::string folder_;
  std::string endpoint_;
  std::unique_ptr<csl_test::PeerProcess> process_;
};

// The path of the peer script, for its helper commands.
std::string NotificationPeerScript();

// Bytes as lower-case hex, the form the peer's helpers print.
std::string ToHex(const std::string& bytes);
// The base64 text of the bytes, made by Python's base64.
std::string PythonBase64(const std::string& bytes);
// A binary block's bytes.
std::string BytesOf(const xsd__base64Binary& value);
// Replaces a binary block's bytes by a copy of these.
void SetBytes(xsd__base64Binary& target, const std::string& bytes);

}  // namespace vorm::testkit
