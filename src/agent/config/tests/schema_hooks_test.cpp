// The output hooks the schema classes already have, against the initial
// codes and texts the agent relies on.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "management/schema/notification_context.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace vorm::schema_hooks_test {

std::string Row(int code, const std::string& text) {
  return std::to_string(code) + " " + text + ";";
}

template <class T>
T Written(struct soap* context) {
  T object;
  object.soap = context;
  object.set(context);
  return object;
}

TEST(SchemaHooks, FreshObjectsWriteTheirInitialCodes) {
  pelmar_notificationProxy proxy;
  vorn::SetupNotificationContext(&proxy);
  struct soap* s = &proxy;
  struct Case {
    const char* name;
    std::function<std::string()> written;
    const char* expected;
  } cases[] = {
      {"Progress",
       [&] {
         auto o = Written<agentdata__Progress>(s);
         return Row(o.objectStatusCode, o.objectStatus) + Row(o.statusCode, o.status);
       },
       "4 UNKNOWN;5 UNKNOWN;"},
      {"ExtendedLogFileInfo",
       [&] {
         auto o = Written<agentdata__ExtendedLogFileInfo>(s);
         return Row(o.formatCode, o.format);
       },
       "0 TEXT;"},
      {"Environment",
       [&] {
         auto o = Written<agentdata__Environment>(s);
         return Row(o.osTypeCode, o.osType);
       },
       "24 UNKNOWN;"},
      {"OperatorAction",
       [&] {
         auto o = Written<agentdata__OperatorAction>(s);
         return Row(o.severityCode, o.severity) + Row(o.messageTypeCode, o.messageType) +
                Row(o.defaultChoiceCode, o.defaultChoice) +
                Row(static_cast<int>(o.choiceCodes.size() + o.optionCodes.size()), "lists");
       },
       "6 UNKNOWN;3 UNKNOWN;23 UNKNOWN;0 lists;"},
      {"MailServerSettings",
       [&] {
         auto o = Written<agentdata__MailServerSettings>(s);
         return Row(o.typeCode, o.type) + Row(o.connectionModeCode, o.connectionMode) +
                Row(o.authenticationMethodCode, o.authenticationMethod);
       },
       "0 SMTP;0 PLAIN;0 AUTOMATIC;"},
      {"Credentials",
       [&] {
         auto o = Written<agentdata__Credentials>(s);
         return Row(o.methodCode, o.method) + Row(o.consumerCode, o.consumer);
       },
       "4 UNKNOWN;11 UNKNOWN;"},
      {"MAPIVerifyOptions",
       [&] {
         auto o = Written<agentdata__MAPIVerifyOptions>(s);
         return Row(o.verifyTypeCode, o.verifyType);
       },
       "4 UNKNOWN;"},
      {"DirectConsoleConnection",
       [&] {
         auto o = Written<agentdata__DirectConsoleConnection>(s);
         return Row(o.listenerModeCode, o.listenerMode) + Row(o.notifyModeCode, o.notifyMode) +
                Row(o.port, "port");
       },
       "0 SSL_LOCAL;0 SSL_LOCAL;8021 port;"},
      {"JobProcessing",
       [&] {
         auto o = Written<agentdata__JobProcessing>(s);
         return Row(o.compressionLevelCode, o.compressionLevel) +
                Row(o.nameEncodingCode, o.nameEncoding);
       },
       "10 UNKNOWN;0 UTF8;"},
      {"RestoreOptions",
       [&] {
         auto o = Written<agentdata__RestoreOptions>(s);
         return Row(o.existingFileActionCode, o.existingFileAction);
       },
       "6 UNSET;"},
      {"JobEncryption",
       [&] {
         auto o = Written<agentdata__JobEncryption>(s);
         return Row(o.methodCode, o.method);
       },
       "10 UNKNOWN;"},
      {"Field",
       [&] {
         auto o = Written<agentdata__Field>(s);
         return Row(o.typeCode, o.type);
       },
       "5 UNKNOWN;"},
      {"ObjectEntryInfo",
       [&] {
         auto o = Written<agentdata__ObjectEntryInfo>(s);
         return Row(o.typeCode, o.type);
       },
       "69 UNKNOWN;"},
      {"CertificateThumbprint",
       [&] {
         auto o = Written<agentdata__CertificateThumbprint>(s);
         return Row(o.certificateAlgorithmCode, o.certificateAlgorithm);
       },
       "3 UNKNOWN;"},
      {"KitSignature",
       [&] {
         auto o = Written<agentdata__KitSignature>(s);
         return Row(o.algorithmCode, o.algorithm);
       },
       "3 UNKNOWN;"},
      {"DeviceInfo",
       [&] {
         auto o = Written<agentdata__DeviceInfo>(s);
         return Row(o.typeCode, o.type);
       },
       "8 UNKNOWN;"},
      {"JobLogSettings",
       [&] {
         auto o = Written<agentdata__JobLogSettings>(s);
         return Row(o.levelCode, o.level) + Row(o.formatCode, o.format);
       },
       "5 UNKNOWN;5 UNKNOWN;"},
      {"FileLockManagerSettings",
       [&] {
         auto o = Written<agentdata__FileLockManagerSettings>(s);
         return Row(o.cacheFileLocationCode, o.cacheFileLocation) +
                Row(o.abortOptionsCode, o.abortOptions);
       },
       "3 UNKNOWN;3 UNKNOWN;"},
      {"SafesetInfo",
       [&] {
         auto o = Written<agentdata__SafesetInfo>(s);
         return Row(o.backupTypeCode, o.backupType) + Row(o.mediaTypeCode, o.mediaType) +
                Row(o.statusCode, o.status);
       },
       "5 UNKNOWN;5 UNKNOWN;7 UNKNOWN;"},
      {"NotificationConfiguration",
       [&] {
         auto o = Written<agentdata__NotificationConfiguration>(s);
         return Row(o.callTypeCode, o.callType);
       },
       "20 UNKNOWN;"},
      {"Process",
       [&] {
         auto o = Written<agentdata__Process>(s);
         return Row(o.commandCode, o.command);
       },
       "7 UNKNOWN;"},
      {"JobStatus",
       [&] {
         auto o = Written<agentdata__JobStatus>(s);
         return Row(o.typeCode, o.type) + Row(o.resultCode, o.result);
       },
       "3 UNKNOWN;0 UNKNOWN;"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written(), c.expected) << c.name;
}

TEST(SchemaHooks, DateTimeWithTimeZoneStartsAsTheNullDate) {
  const agentdata__DateTimeWithTimeZone date;
  EXPECT_EQ(date.dateTime, "0000-00-00T00:00:00.00+00:00");
  EXPECT_EQ(date.timeZoneName, "timezone not set");
  EXPECT_FALSE(date.isDaylightSaving);
}

}  // namespace vorm::schema_hooks_test
