#pragma once
// Names a console may send as a log name, over a planted folder: which stay
// inside it and which must be refused. Shared by the path rule's own tests
// and by the handlers that apply it.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"

namespace ovccl_test {

struct LogNameCase {
  const char* name;
  bool inside;
};

// Relative to the folder PlantLogFolder fills.
inline const std::vector<LogNameCase>& LogNameCases() {
  static const std::vector<LogNameCase> cases = {
      {"a.XLOG", true},
      {"sub\\a.XLOG", true},
      {"sub/a.XLOG", true},
      {"missing.XLOG", true},     // absent, but inside: existence is asked later
      {"inner.XLOG", true},       // a link that stays inside
      {"..\\..\\etc\\passwd", false},
      {"../../x", false},
      {"/etc/passwd", false},
      {"C:x", false},
      {"a\n.XLOG", false},
      {"outside\\secret", false},  // a link to a folder outside
      {"outside", false},
      {"dangling", false},         // a link whose target is not there
      {"", false},
      {"sub\\\\a.XLOG", false},
      {".\\a.XLOG", false},
      {"sub\\", false},
  };
  return cases;
}

// <folder>/logs holds a.XLOG, sub/a.XLOG, inner.XLOG -> a.XLOG, outside ->
// <folder>/other (holding "secret") and dangling -> <folder>/gone. Returns
// the logs folder.
inline std::string PlantLogFolder(const platform::testing::TempFolder& root) {
  namespace fs = std::filesystem;
  const fs::path logs = fs::path(root.path()) / "logs";
  fs::create_directories(logs / "sub");
  fs::create_directories(fs::path(root.path()) / "other");
  platform::testing::Put((logs / "a.XLOG").string(), "line one\n");
  platform::testing::Put((logs / "sub" / "a.XLOG").string(), "line one\n");
  platform::testing::Put(root / "other/secret", "not a log\n");
  fs::create_symlink("a.XLOG", logs / "inner.XLOG");
  fs::create_directory_symlink(fs::path(root.path()) / "other", logs / "outside");
  fs::create_symlink(fs::path(root.path()) / "gone", logs / "dangling");
  return logs.string();
}

}  // namespace ovccl_test
