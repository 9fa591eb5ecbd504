// The job and upgrade events' date with its zone: taken now, or read from an
// event record of the older one-item-per-field form.

#include "csl/v_date_time.h"
#include "formats/record_file.h"
#include "ovccl/escaping.h"
#include "soapH.h"

namespace {

struct DateItems {
  const char* dateTime;
  const char* zoneName;
  const char* daylight;
};
constexpr DateItems kMainDate = {"DateTimeString", "DateTimeTimeZoneName",
                                 "DateTimeIsDaylightSaving"};
constexpr DateItems kMissedSince = {"MissedSinceTimeDateTime", "MissedSinceTimeTimeZoneName",
                                    "MissedSinceTimeIsDaylightSaving"};

}  // namespace

void agentdata__DateTimeWithTimeZone::setToNow() {
  // Read so that the flag and the zone name belong to one state, also
  // across a daylight-saving change.
  const LocalTimeInfo now = getCurrentLocalTimeInfo();
  dateTime = ovccl::dateTimeToString(now.time.m_time);
  timeZoneName = now.zoneName;
  isDaylightSaving = now.daylight;
}

void agentdata__DateTimeWithTimeZone::fromEventRecord(const hw_event_record& record,
                                                      bool mainDate) {
  const DateItems& items = mainDate ? kMainDate : kMissedSince;
  if (const std::string* value = record.FindValue(items.dateTime)) dateTime = *value;
  if (const std::string* value = record.FindValue(items.zoneName)) timeZoneName = *value;
  if (const std::string* value = record.FindValue(items.daylight)) {
    // Exact: any other spelling leaves the flag as it was.
    if (*value == "true") isDaylightSaving = true;
    if (*value == "false") isDaylightSaving = false;
  }
}
