#include "agent/browse/data_object_reader.h"

#include <algorithm>
#include <sstream>

#include "agent/browse/device_manager.h"
#include "csl/v_file_name.h"

namespace vorm {
namespace object_reading {

// Part number of the first volume element of a file name.
constexpr int kPartVolume = 6;
// The device list of the top level of file-system browsing: drives.
constexpr int32_t kDeviceKindFixedDisk = 1;
// At most this many entries are reserved ahead: a page size comes from the
// console.
constexpr uint64_t kReservedEntries = 1000;

template <class Number>
bool parseDecimal(const std::string& text, Number& out) {
  if (text.empty()) {
    out = 0;
    return true;
  }
  std::istringstream stream(text);
  Number value{};
  stream >> value;
  if (stream.fail()) return false;
  out = value;
  return true;
}

}  // namespace object_reading

DataObjectReader::DataObjectReader(int32_t type, AgentInfo* info)
    : dataSourceType(type), agentInfo(info) {}

DataObjectReader::~DataObjectReader() = default;

bool DataObjectReader::getNextItem(std::vector<agentdata__ObjectEntryInfo>& items,
                                   uint64_t pageSize) {
  // The schema classes have no move: each entry is built where it stays,
  // and the room for a page is taken at once, not by regrowing copies.
  items.reserve(std::min<uint64_t>(pageSize, object_reading::kReservedEntries));
  while (items.size() < pageSize) {
    items.emplace_back();
    bool got = false;
    try {
      got = getNextItem(items.back());
    } catch (...) {
      items.pop_back();
      throw;
    }
    if (!got) {
      items.pop_back();
      break;
    }
  }
  return !items.empty();
}

bool DataObjectReader::getLiveObjects(std::vector<agentdata__BrowseLiveObject>&, std::string&) {
  return false;
}

void DataObjectReader::getLocationParts(const std::string& location,
                                        std::vector<agentdata__ObjectSpec>& parts) {
  parts.clear();
  VFileName name(location);
  agentdata__ObjectSpec& volume = parts.emplace_back();
  volume.name = name.GetPart(object_reading::kPartVolume).ToStdString();
  volume.displayName = volume.name + ":";
  const int count = name.CountComponents();
  for (int i = 1; i <= count; ++i) {
    agentdata__ObjectSpec& part = parts.emplace_back();
    part.name = name.GetComponents(i, false, false, false).ToStdString();
    part.displayName = part.name;
  }
}

std::string DataObjectReader::getSeparator() { return "\\"; }

bool DataObjectReader::loadDevices() {
  if (!devices) devices = std::make_shared<std::vector<agentdata__DeviceInfo>>();
  browse::DeviceManager manager(nullptr, *agentInfo);
  return manager.list({object_reading::kDeviceKindFixedDisk}, *devices) == 0;
}

bool parseDecimalInt32(const std::string& text, int32_t& out) {
  return object_reading::parseDecimal(text, out);
}

bool parseDecimalUInt64(const std::string& text, uint64_t& out) {
  return object_reading::parseDecimal(text, out);
}

}  // namespace vorm
