/* A fake Exchange library: every entry point the agent binds, named with
   FAKE_PREFIX. The version is fixed per build; log objects are queued by the
   tests through fake_queue_log. */
#include <stddef.h>
#include <string.h>

#define JOIN2(a, b) a##b
#define JOIN(a, b) JOIN2(a, b)
#define ENTRY(name) JOIN(FAKE_PREFIX, name)
#define STUB(name) \
  int ENTRY(name)(void) { return 0; }

typedef struct {
  int severity;
  int facility;
  int number;
  const char* text;
} FakeLogObject;

enum { kMaxQueued = 8 };
static FakeLogObject queued[kMaxQueued];
static int queuedCount;
static char texts[kMaxQueued][128];

const char* ENTRY(get_plugin_version_impl)(void) { return FAKE_VERSION; }
STUB(is_exchange_object_created_impl)
STUB(dispatch_impl)
STUB(isvalidcontext_impl)
STUB(raw_dsk_error_impl)
STUB(raw_sidf_search_impl)
STUB(raw_bck_access_impl)
STUB(raw_bck_opensubstream_impl)
STUB(raw_bck_read_impl)
STUB(set_backup_options_impl)
STUB(set_restore_options_impl)
STUB(create_object_impl)
STUB(delete_object_impl)
STUB(info_refresh_impl)
STUB(get_version_impl)
#ifdef FAKE_FULL_VERSION
STUB(get_full_version_impl)
#endif
#ifndef FAKE_LACKS_BROWSE
STUB(browse_structure_impl)
#endif
#ifdef FAKE_PROFILE_CHECK
STUB(verify_profile_impl)
#endif
STUB(browse_servers_impl)
STUB(free_excllist_impl)

/* The queued log objects of a kind; the array stays valid until cleared. */
int ENTRY(get_log_objects_impl)(void* object, int kind, const FakeLogObject** objects, int* count) {
  (void)object;
  (void)kind;
  *objects = queued;
  *count = queuedCount;
  return 0;
}

void ENTRY(clear_log_objects_impl)(void* object, int kind) {
  (void)object;
  (void)kind;
  queuedCount = 0;
}

void fake_queue_log(int severity, int facility, int number, const char* text) {
  if (queuedCount == kMaxQueued) return;
  strncpy(texts[queuedCount], text, sizeof texts[0] - 1);
  queued[queuedCount].severity = severity;
  queued[queuedCount].facility = facility;
  queued[queuedCount].number = number;
  queued[queuedCount].text = texts[queuedCount];
  ++queuedCount;
}
