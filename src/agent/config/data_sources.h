#pragma once
// The data sources this agent knows: whether each is ready, browseable and
// searchable, and the option fields a job of that kind carries with the
// task-data keys that store them. One process-wide table, built on first
// use and never changed after; read from any thread without a lock.
#include <cstdint>
#include <map>
#include <memory>

class agentdata__DataSource;

namespace vorm {

class DataSources {
 public:
  // Data-source codes with a fixed role.
  static constexpr int32_t kEndOfTable = 25;
  static constexpr int32_t kAllDataSources = 30;
  static constexpr int32_t kUnknownDataSource = 32;
  static constexpr int32_t kNoPlugin = 24;

  // Built exactly once, also when several threads ask first together; a
  // build that throws is tried again by the next call.
  static DataSources& instance();

  // Clears the table and fills it from the built-in tables.
  void load();
  // The entry of a data-source code, valid for the life of the process;
  // null when the table has none.
  const agentdata__DataSource* detailsFor(int32_t code) const;
  // Plug-in code to data-source code (32 when unknown), and back (24).
  int32_t code2value(int32_t pluginCode) const;
  int32_t value2code(int32_t dataSource) const;

  DataSources(const DataSources&) = delete;
  DataSources& operator=(const DataSources&) = delete;

 private:
  DataSources();
  ~DataSources();

  std::map<int32_t, std::unique_ptr<agentdata__DataSource>> table_;
};

}  // namespace vorm
