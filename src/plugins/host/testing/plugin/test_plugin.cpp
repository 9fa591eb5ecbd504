// The scriptable test plug-in. Its script, read at load from the file that
// OSTRAVEL_TEST_PLUGIN_SCRIPT names, holds one directive a line:
//   claim <root>                 the name space it owns ("$EXCHMAPI$")
//   kind <n>                     its object kind
//   segment <type>               catalogue segment type of each path level
//   file-segment <type>          the type of the file part
//   special <0|1>                catalogue names need no stream file
//   raw <0|1>                    raw processing needed
//   search-path <path>           the search path of every owned name
//   item <name>|<display>|<type>[|<browseable>|<selectable>|<size>]
//                                an entry the browse objects replay (flags 0/1)
//   result <n>                   verifyCredentials and getLiveObjects answer
//   live <name>|<id>|<type>      a live object
//   resolve <name>=<value>       what the restore-application object resolves
//   throw <operation> <plugin|i18n|other>
//   server-name <name>           the server an Exchange plug-in reports
//   state <n>                    its state
//   task-prefix <text>           put in front of paths it converts
//   record <file>                calls, configuration keys and credentials go here
//   show-key <key>               also record the key's value at initialisation
//   live-object                  starts a live object of getLiveObjectList
//   live-prop <name>=<value>     a property of it ("\0" in the value is a NUL)
// Calls are recorded as one line each. testPluginLiveBrowses() counts the
// browse objects alive.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "formats/task_data.h"
#include "plugins/plugin_interface.h"

namespace {

struct Script {
  std::vector<std::string> roots;
  int kind = 0;
  std::vector<int> segments;
  int fileSegment = -1;
  bool special = false;
  bool raw = false;
  std::string searchPath;
  std::vector<Plugins::BrowseItem> items;
  int result = 0;
  std::vector<Plugins::LiveObjectInfo> live;
  std::map<std::string, std::string> resolved;
  std::map<std::string, std::string> throws;
  std::string recordFile;
  std::string serverName;
  int state = -1;
  std::string taskPrefix;
  std::vector<int> shownKeys;
  std::vector<Plugins::LiveObject> liveList;
  bool hasLiveList = false;
};

Script script;
std::atomic<int> liveBrowses{0};

std::vector<std::string> fields(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) out.push_back(part);
  return out;
}

void readScript() {
  script = Script();
  const char* path = std::getenv("OSTRAVEL_TEST_PLUGIN_SCRIPT");
  if (path == nullptr) return;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "live-object") {
      script.hasLiveList = true;
      script.liveList.emplace_back();
    }
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string word = line.substr(0, blank);
    const std::string rest = line.substr(blank + 1);
    if (word == "claim") script.roots.push_back(rest);
    if (word == "kind") script.kind = std::atoi(rest.c_str());
    if (word == "segment") script.segments.push_back(std::atoi(rest.c_str()));
    if (word == "file-segment") script.fileSegment = std::atoi(rest.c_str());
    if (word == "special") script.special = rest == "1";
    if (word == "raw") script.raw = rest == "1";
    if (word == "search-path") script.searchPath = rest;
    if (word == "result") script.result = std::atoi(rest.c_str());
    if (word == "record") script.recordFile = rest;
    if (word == "server-name") script.serverName = rest;
    if (word == "state") script.state = std::atoi(rest.c_str());
    if (word == "task-prefix") script.taskPrefix = rest;
    if (word == "item") {
      auto f = fields(rest, '|');
      f.resize(6);
      Plugins::BrowseItem item;
      item.names.push_back({f[0], 0});
      if (!f[1].empty()) item.names.push_back({f[1], 1});
      item.type = std::atoi(f[2].c_str());
      item.browseable = f[3] == "1";
      item.selectable = f[4] == "1";
      item.size = std::strtoull(f[5].c_str(), nullptr, 10);
      script.items.push_back(item);
    }
    if (word == "show-key") script.shownKeys.push_back(std::atoi(rest.c_str()));
    if (word == "live-prop" && !script.liveList.empty()) {
      const size_t equals = rest.find('=');
      std::string value = equals == std::string::npos ? "" : rest.substr(equals + 1);
      for (size_t at = value.find("\\0"); at != std::string::npos; at = value.find("\\0", at + 1))
        value.replace(at, 2, 1, '\0');
      script.liveList.back().emplace_back(rest.substr(0, equals), value);
    }
    if (word == "live") {
      auto f = fields(rest, '|');
      f.resize(3);
      Plugins::LiveObjectInfo object;
      object.name = f[0];
      object.id = f[1];
      object.type = f[2];
      script.live.push_back(object);
    }
    if (word == "resolve") {
      const size_t equals = rest.find('=');
      script.resolved[rest.substr(0, equals)] =
          equals == std::string::npos ? "" : rest.substr(equals + 1);
    }
    if (word == "throw") {
      auto f = fields(rest, ' ');
      f.resize(2);
      script.throws[f[0]] = f[1];
    }
  }
}

void record(const std::string& line) {
  if (script.recordFile.empty()) return;
  std::ofstream out(script.recordFile, std::ios::app);
  out << line << '\n';
}

// Records the call and raises what the script asks of it.
void call(const std::string& operation) {
  record(operation);
  auto found = script.throws.find(operation);
  if (found == script.throws.end()) return;
  if (found->second == "plugin") throw Plugins::PluginException("scripted " + operation);
  if (found->second == "i18n") {
    throw Plugins::I18NPluginException(
        I18NMessage::Message(msg::kFileNotFound, I18NMessage::Parameter(operation)));
  }
  throw 42;
}

void recordConfiguration(const std::shared_ptr<Plugins::ICfgService>& configuration) {
  if (!configuration) {
    record("configuration none");
    return;
  }
  std::string keys;
  for (const auto& entry : configuration->GetTaskData().entries())
    keys += " " + std::to_string(entry.key);
  record("configuration" + keys);
  for (int key : script.shownKeys) {
    std::string value;
    configuration->GetStringText(key, value);
    record("key " + std::to_string(key) + "=" + value);
  }
}

bool owns(const std::string& name) {
  for (const auto& root : script.roots) {
    if (name.compare(0, root.size(), root) == 0 &&
        (name.size() == root.size() || name[root.size()] == ':' || name[root.size()] == '\\'))
      return true;
  }
  return false;
}

class TestBrowse final : public Plugins::IBrowse {
 public:
  TestBrowse() { ++liveBrowses; }
  ~TestBrowse() override { --liveBrowses; }
  int initializeForMode(int mode, std::shared_ptr<Plugins::ICfgService> configuration,
                        std::shared_ptr<Plugins::ILogService>) override {
    call("initializeForMode " + std::to_string(mode));
    recordConfiguration(configuration);
    return 0;
  }
  int initializeForCatalog(const std::string& catalogPath,
                           std::shared_ptr<Plugins::ICfgService> configuration,
                           std::shared_ptr<Plugins::ILogService>, int browseMode) override {
    call("initializeForCatalog " + catalogPath + " " + std::to_string(browseMode));
    recordConfiguration(configuration);
    return 0;
  }
  int initialize(std::shared_ptr<Plugins::ICfgService> configuration,
                 std::shared_ptr<Plugins::ILogService>, int flag) override {
    call("initialize " + std::to_string(flag));
    recordConfiguration(configuration);
    return 0;
  }
  const Plugins::BrowseItem* nextEntries(bool first, const std::string& location) override {
    call("nextEntries " + location);
    if (first) next_ = 0;
    return next_ < script.items.size() ? &script.items[next_++] : nullptr;
  }
  void close() override { call("close"); }
  void setRequest(void*) override { call("setRequest"); }
  std::int32_t verifyCredentials(std::shared_ptr<const Plugins::CredentialsInfo> credentials,
                                 int) override {
    call("verifyCredentials");
    recordCredentials(credentials);
    return script.result;
  }
  std::int32_t getLiveObjects(const std::string& queryType, const Plugins::OptionPairs& options,
                              std::shared_ptr<const Plugins::CredentialsInfo> credentials,
                              std::vector<Plugins::LiveObjectInfo*>& objects, int) override {
    call("getLiveObjects " + queryType);
    for (const auto& [name, value] : options) record("option " + name + "=" + value);
    recordCredentials(credentials);
    for (const auto& object : script.live) objects.push_back(new Plugins::LiveObjectInfo(object));
    return script.result;
  }
  void releaseLiveObjectList(Plugins::LiveObjectList* list, const std::string&) override {
    call("releaseLiveObjectList");
    delete list;
  }
  void releaseLiveObjects(std::vector<Plugins::LiveObjectInfo*>& objects) override {
    call("releaseLiveObjects");
    for (auto* object : objects) delete object;
    objects.clear();
  }
  bool getLiveObjectList(Plugins::LiveObjectList*& list, std::string& rootId) override {
    call("getLiveObjectList");
    list = new Plugins::LiveObjectList();
    if (script.hasLiveList) {
      *list = script.liveList;
      rootId = "root";
      return true;
    }
    for (const auto& object : script.live)
      list->push_back({{"name", object.name}, {"id", object.id}, {"type", object.type}});
    rootId = "root";
    return true;
  }

 private:
  void recordCredentials(const std::shared_ptr<const Plugins::CredentialsInfo>& credentials) {
    if (!credentials) {
      record("credentials none");
      return;
    }
    std::string line = "credentials " + credentials->userName + "|" + credentials->domain + "|" +
                       credentials->password;
    for (const auto& [key, value] : credentials->customValues) line += "|" + key + "=" + value;
    record(line);
  }

  size_t next_ = 0;
};

class TestRestoreApplication final : public Plugins::IRestoreApplication {
 public:
  void setLogService(int, std::shared_ptr<Plugins::ILogService>, int) override {
    call("setLogService");
  }
  void resolve(const std::vector<std::string>& names,
               std::map<std::string, std::string>& values) override {
    call("resolve");
    for (const auto& name : names) {
      auto found = script.resolved.find(name);
      if (found != script.resolved.end()) values[name] = found->second;
    }
  }
  void setRequest(void*) override { call("setRequest"); }
};

class TestFactory final : public Plugins::IPluginFactory {
 public:
  void setupTrace(std::shared_ptr<Plugins::ICfgService> configuration,
                  std::shared_ptr<Plugins::ILogService> log) override {
    call(std::string("setupTrace") + (log ? " log" : " nolog"));
    recordConfiguration(configuration);
  }
  Plugins::IBrowse* newBrowse() override {
    call("newBrowse");
    return new TestBrowse();
  }
  Plugins::IBrowse* newRestoreBrowse() override {
    call("newRestoreBrowse");
    return new TestBrowse();
  }
  Plugins::IRestoreApplication* newRestoreApplication() override {
    call("newRestoreApplication");
    return new TestRestoreApplication();
  }
  void deleteBrowse(Plugins::IBrowse* browse) override {
    call("deleteBrowse");
    delete browse;
  }
  void releaseRestoreApplication(Plugins::IRestoreApplication* application) override {
    call("releaseRestoreApplication");
    delete application;
  }
};

struct TestItem {};

class TestServices final : public Plugins::IPluginServices {
 public:
  bool claimsName(const std::string& name, std::string& root, std::string& first) override {
    if (!owns(name)) return false;
    const size_t colon = name.find(':');
    root = name.substr(0, colon);
    first.clear();
    const size_t start = name.find('\\');
    if (start != std::string::npos) {
      const size_t end = name.find('\\', start + 1);
      first = name.substr(start + 1, end == std::string::npos ? end : end - start - 1);
    }
    return true;
  }
  int objectKind(const std::string& name, bool& recognised) override {
    call("objectKind");
    recognised = owns(name);
    return recognised ? script.kind : 0;
  }
  bool searchPathForObjectName(const std::string&, std::string& path) override {
    call("searchPathForObjectName");
    path = script.searchPath;
    return !path.empty();
  }
  bool objectNameForFoundFile(const std::string& base, const std::string& found,
                              std::string& name) override {
    call("objectNameForFoundFile");
    name = base + "|" + found;
    return true;
  }
  void catalogSegmentTypes(const std::string& name, std::vector<int>& types) override {
    call("catalogSegmentTypes");
    // One type per directory below the root, then the file part's.
    size_t levels = 0;
    for (char c : name) levels += c == '\\' ? 1 : 0;
    for (size_t i = 0; i + 1 < levels && !script.segments.empty(); ++i)
      types.push_back(script.segments[std::min(i, script.segments.size() - 1)]);
    if (script.fileSegment >= 0) types.push_back(script.fileSegment);
  }
  void catalogMoveSegmentTypes(const std::string& name, std::vector<int>& types) override {
    call("catalogMoveSegmentTypes");
    catalogSegmentTypes(name, types);
  }
  bool isSpecialPath(const std::string&) override {
    call("isSpecialPath");
    return script.special;
  }
  bool isRawProcessingNeeded(const std::string&, int mode) override {
    call("isRawProcessingNeeded " + std::to_string(mode));
    return script.raw;
  }
  bool rawOpenFile(const std::string& path, const std::string&,
                   Plugins::RawRestoreItem*& item) override {
    call("rawOpenFile " + path);
    item = reinterpret_cast<Plugins::RawRestoreItem*>(new TestItem());
    return true;
  }
  bool rawOpenStream(Plugins::RawRestoreItem*, const void*, bool& handled) override {
    call("rawOpenStream");
    handled = true;
    return true;
  }
  bool rawWriteStream(Plugins::RawRestoreItem*, const void*, std::uint32_t count,
                      std::uint32_t& written, bool& handled) override {
    call("rawWriteStream " + std::to_string(count));
    written = count;
    handled = true;
    return true;
  }
  bool rawCloseStream(Plugins::RawRestoreItem*, bool& handled) override {
    call("rawCloseStream");
    handled = true;
    return true;
  }
  bool rawCloseFile(Plugins::RawRestoreItem* item, bool& handled) override {
    call("rawCloseFile");
    delete reinterpret_cast<TestItem*>(item);
    handled = true;
    return true;
  }
  std::string serverName() override {
    call("serverName");
    return script.serverName;
  }
  int state(bool& known) override {
    call("state");
    known = script.state >= 0;
    return script.state;
  }
  void convertSelections(const std::vector<std::string>& paths, const std::string& server,
                         std::vector<std::string>& converted) override {
    call("convertSelections " + server);
    for (const auto& path : paths) converted.push_back(script.taskPrefix + path);
  }
  std::string taskPath(const std::string& path, int form) override {
    call("taskPath " + std::to_string(form));
    return script.taskPrefix + path;
  }
};

TestFactory factory;
TestServices services;

}  // namespace

extern "C" __attribute__((visibility("default"))) Plugins::IPluginFactory* getFactory() {
  readScript();
  call("getFactory");
  return &factory;
}

extern "C" __attribute__((visibility("default"))) Plugins::IPluginServices* getServices() {
  return &services;
}

extern "C" __attribute__((visibility("default"))) int testPluginLiveBrowses() {
  return liveBrowses.load();
}
