// Queues job statuses the way the coordinator does after a failed call, for
// the end-to-end tests: "ostravel_status_pusher <folder> <count>" pushes up
// to <count> statuses (jobId "job-0001", ...) into <folder>, one for each
// line it reads from its input, and prints "pushed N" after each, so a test
// can kill it mid-way at a push of its choosing.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "csl/v_date_time.h"
#include "management/schema/notification_context.h"
#include "messaging/persistent_queue.h"
#include "patterns/memory_stream.h"
#include "patterns/win/file_storage.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <count>\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[2]);
  patterns::win::FileStorage storage(argv[1]);
  tavro::PersistentQueue queue(static_cast<patterns::AdvancedStorageInterface&>(storage));
  std::string go;
  for (int n = 1; n <= count && std::getline(std::cin, go); ++n) {
    pelmar_notificationProxy context;
    vorn::SetupNotificationContext(&context);
    agentdata__JobStatus status;
    status.soap = &context;
    char id[16];
    std::snprintf(id, sizeof id, "job-%04d", n);
    status.jobId = id;
    status.typeCode = 0;    // BACKUP
    status.resultCode = 7;  // IN_PROGRESS
    isotime start{};
    parseDateTimeText(&start, "14-MAR-2026 10:00:00.00 +0000");
    status.dateTimeValue.emplace(VDateTime(start));
    std::ostringstream xml;
    status.writeXml(xml);
    const std::string text = xml.str();
    patterns::ArrayStream<char> in(text.data(), text.size());
    queue.push(in);
    std::printf("pushed %d\n", n);
    std::fflush(stdout);
  }
  return 0;
}
