#include "csl/thread_runnable.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace {

// The thread keeps its exit code here until it is joined.
struct OwnedThread {
  std::thread thread;
  unsigned int exitCode = 0;
};

}  // namespace

unsigned int runnableThreadEntry(csl::ThreadRunnable* runnable) { return runnable->Run(); }

bool startRunnableThread(csl::ThreadRunnable* runnable, RunnableThreadHandle* record) {
  if (runnable == nullptr || record == nullptr) return false;
  *record = RunnableThreadHandle{};
  auto* owned = new OwnedThread();
  std::promise<uint32_t> started;
  std::future<uint32_t> identifier = started.get_future();
  try {
    owned->thread = std::thread([runnable, owned, &started] {
      started.set_value(static_cast<uint32_t>(syscall(SYS_gettid)));
      owned->exitCode = runnableThreadEntry(runnable);
    });
  } catch (...) {
    delete owned;
    *record = RunnableThreadHandle{};
    return false;
  }
  record->identifier = identifier.get();
  record->handle = owned;
  return true;
}

unsigned int joinRunnableThread(RunnableThreadHandle* record) {
  if (record == nullptr || record->handle == nullptr) return 0;
  auto* owned = static_cast<OwnedThread*>(record->handle);
  owned->thread.join();
  const unsigned int code = owned->exitCode;
  delete owned;
  *record = RunnableThreadHandle{};
  return code;
}

bool isDotOrDotDotW(const std::u16string& text) { return text == u"." || text == u".."; }

bool isDotOrDotDotW(const wchar_t* text) {
  if (text == nullptr || text[0] != L'.') return false;
  return text[1] == 0 || (text[1] == L'.' && text[2] == 0);
}
