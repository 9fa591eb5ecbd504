#include "console/zad_registration_mode.h"

#include <atomic>

namespace ZAD {

namespace zad_registration_mode {
std::atomic<bool> g_registrationMode{false};
}  // namespace zad_registration_mode

bool isRegistrationMode() { return zad_registration_mode::g_registrationMode.load(); }

void setRegistrationMode() { zad_registration_mode::g_registrationMode.store(true); }

namespace testing {

ScopedRegistrationMode::ScopedRegistrationMode(bool on)
    : previous_(zad_registration_mode::g_registrationMode.exchange(on)) {}

ScopedRegistrationMode::~ScopedRegistrationMode() {
  zad_registration_mode::g_registrationMode.store(previous_);
}

}  // namespace testing

}  // namespace ZAD
