#include "management/schema/notification_context.h"

#include <sys/socket.h>

#include "management/schema/base_support.h"
#include "stdsoap2.h"

namespace vorn {

void SetupNotificationContext(struct soap* soap) {
  soap_set_namespaces(soap, vorm::notificationNamespaces);
  soap->socket_flags = MSG_NOSIGNAL;
}

}  // namespace vorn
