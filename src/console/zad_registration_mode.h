#pragma once
// The process-wide registration mode: set before the command-line
// registration with the console connects, never cleared. The tunnel then
// registers (REGISTER) instead of connecting an agent id, and refuses a
// proxy certificate not signed with SHA-256 and RSA.

namespace ZAD {

bool isRegistrationMode();
void setRegistrationMode();

namespace testing {
// Sets the mode for a test's duration and restores it.
class ScopedRegistrationMode {
 public:
  explicit ScopedRegistrationMode(bool on);
  ~ScopedRegistrationMode();
  ScopedRegistrationMode(const ScopedRegistrationMode&) = delete;
  ScopedRegistrationMode& operator=(const ScopedRegistrationMode&) = delete;

 private:
  bool previous_;
};
}  // namespace testing

}  // namespace ZAD
