/* A fake Exchange MAPI library whose MAPI objects are real: the tests script
   how many profile checks pass and which version text comes back, and read
   what the verification was given. Every entry point the agent binds is
   here, so the library binds as usable. */
#include <stdint.h>
#include <string.h>

#define STUB(name) \
  int exchmapi_##name(void) { return 0; }

typedef struct {
  int severity;
  int facility;
  int number;
  const char* text;
} FakeLogObject;

static int object;
static int objects;
static int createFails;
static int passedChecks;
static int32_t successFlag;
static char versionText[64];
static char given[512];

void fake_mapi_script(int fails, int passed, int success, const char* version) {
  createFails = fails;
  passedChecks = passed;
  successFlag = success;
  strncpy(versionText, version, sizeof versionText - 1);
  given[0] = '\0';
}
const char* fake_mapi_given(void) { return given; }
int fake_mapi_live_objects(void) { return objects; }

const char* exchmapi_get_plugin_version_impl(void) { return "4201332"; }

void* exchmapi_create_object_impl(void) {
  if (createFails) return NULL;
  ++objects;
  return &object;
}
int exchmapi_is_exchange_object_created_impl(void) { return 1; }
void exchmapi_delete_object_impl(void* handle) {
  if (handle == &object) --objects;
}

int exchmapi_verify_profile_impl(void* handle, const char* server, const char* empty,
                                 const char* profile, const char* user, const char* domain,
                                 const char* password, int32_t* success, int32_t* passed) {
  (void)handle;
  (void)empty;
  given[0] = '\0';
  const char* parts[] = {server, profile, user, domain, password};
  for (int i = 0; i < 5; ++i) {
    if (i > 0) strncat(given, "|", sizeof given - strlen(given) - 1);
    strncat(given, parts[i], sizeof given - strlen(given) - 1);
  }
  *success = successFlag;
  *passed = passedChecks;
  return 0;
}

const char* exchmapi_get_version_impl(void* handle) {
  (void)handle;
  return versionText;
}

STUB(dispatch_impl)
STUB(isvalidcontext_impl)
STUB(raw_dsk_error_impl)
STUB(raw_sidf_search_impl)
STUB(raw_bck_access_impl)
STUB(raw_bck_opensubstream_impl)
STUB(raw_bck_read_impl)
STUB(set_backup_options_impl)
STUB(set_restore_options_impl)
STUB(info_refresh_impl)
STUB(browse_structure_impl)
STUB(browse_servers_impl)
STUB(free_excllist_impl)

int exchmapi_get_log_objects_impl(void* handle, int kind, const FakeLogObject** queued,
                                  int* count) {
  (void)handle;
  (void)kind;
  *queued = NULL;
  *count = 0;
  return 0;
}
void exchmapi_clear_log_objects_impl(void* handle, int kind) {
  (void)handle;
  (void)kind;
}
