#include "coordinator/core/version_banner.h"

#include <cstdio>
#include <cstdlib>

#include "csl/i18n_message.h"
#include "csl/v_date_time.h"
#include "patterns/xlog_writer_interface.h"

namespace agent {

namespace {
constexpr int kBannerHeader = 4384;
constexpr int kBannerVersion = 4314;
constexpr int kBannerZone = 10369;
constexpr int kInformation = 1;
constexpr const char* kVersionStamp = "8.60.8791 Nov 30 2017 03:11:20";
}  // namespace

void logStartupBanner(patterns::XLogWriterInterface& xlog) {
  xlog.Write(I18NMessage::Message(kBannerHeader, "NONE", kInformation));
  xlog.Write(I18NMessage::Message(kBannerVersion, "NONE", kInformation,
                                  I18NMessage::Parameter(kVersionStamp)));
  const int offset = refreshLocalZoneOffset();
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset >= 0 ? '+' : '-', std::abs(offset) / 60,
                std::abs(offset) % 60);
  xlog.Write(I18NMessage::Message(kBannerZone, "NONE", kInformation, I18NMessage::Parameter(zone)));
}

}  // namespace agent
