// The update the notification service announced, kept as "update.xml" in
// the configuration folder until the management console asks for it.

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "agent/config/pelmar_exception.h"
#include "agent/config/settings_files.h"
#include "agent/config/xml_document.h"
#include "management/schema/notification_context.h"
#include "ovccl/path_utils.h"
#include "platform/atomic_file.h"
#include "soapH.h"
#include "soappelmar_notificationProxy.h"

namespace update_summary_file {

constexpr int kCannotLoad = -24;
constexpr int kCannotSave = -25;
constexpr const char* kDefaultName = "update.xml";

// A summary without a context of its own is read or written through a
// proxy's context made for the one call.
class Context {
 public:
  explicit Context(struct soap* own) : context_(own) {
    if (context_ != nullptr) return;
    proxy_ = std::make_unique<pelmar_notificationProxy>();
    vorn::SetupNotificationContext(proxy_.get());
    context_ = proxy_.get();
  }
  struct soap* get() const {
    return context_;
  }

 private:
  std::unique_ptr<pelmar_notificationProxy> proxy_;
  struct soap* context_;
};

}  // namespace update_summary_file

// The XML is not checked: what parses is taken, the rest stays reset.
int agentdata__UpdateSummary::load(const hw_string& path) {
  using namespace update_summary_file;
  const std::string file = path.empty() ? std::string(kDefaultName) : path;
  // What a writer that died left beside the file, once per process.
  platform::SweepFolderOnceOf(file);
  if (!ovccl::fileExists(file)) return kCannotLoad;
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) throw vorm::PelmarException(kCannotLoad);
  std::string text;
  if (!vorm::ReadSettingsText(file, text)) throw vorm::PelmarException(kCannotLoad);

  Context context(soap);
  agentdata__UpdateSummary read;
  read.soap_default(context.get());
  std::istringstream stream(text);
  // A damaged file is no summary: taking it as an empty one would tell the
  // console that nothing is offered.
  if (!vorm::ReadXmlDocument(read, stream, vorm::kXmlDocumentMbMode))
    throw vorm::PelmarException(kCannotLoad);
  *this = read;
  return 0;
}

// Written whole beside the file and renamed over it: a failed save leaves
// the previous summary.
int agentdata__UpdateSummary::save(const hw_string& path) {
  using namespace update_summary_file;
  const std::string file = path.empty() ? std::string(kDefaultName) : path;
  Context context(soap);
  struct soap* const own = soap;
  soap = context.get();
  std::ostringstream text;
  const bool written =
      vorm::WriteXmlDocument(*this, text, "UpdateSummary", vorm::kXmlDocumentMbMode);
  soap = own;
  if (!written) throw vorm::PelmarException(kCannotSave);
  platform::AtomicWriteOptions options;
  options.keepExistingMode = true;
  if (const int code = platform::WriteFileAtomically(file, text.str(), options); code != 0) {
    vorm::LogSettingsWriteFailure(file, code);
    throw vorm::PelmarException(kCannotSave);
  }
  return 0;
}
