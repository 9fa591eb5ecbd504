#include "coordinator/core/schedule_inventory.h"

#include "coordinator/core/plain_name.h"
#include "csl/i18n_message.h"
#include "csl/message_ids.h"
#include "csl/v_error.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/json_property_set_serializer.h"
#include "patterns/memory_stream.h"
#include "patterns/storage_interface.h"
#include "patterns/xlog_writer_interface.h"

namespace agent {

namespace {
constexpr const char* kSuffix = ".schedule.cfg";
}

ScheduleSpecification ScheduleSpecification::fromText(const std::string& text) {
  ScheduleSpecification spec;
  if (!text.empty()) spec.parsed = parseScheduleSpec(spec.mask, text.c_str()) == 1;
  return spec;
}

std::string ScheduleSpecification::text() const { return scheduleSpecText(mask); }

}  // namespace agent

namespace agent::coordinator {

class ScheduleInventory::ScheduleEnumerator {
 public:
  ScheduleEnumerator(ScheduleInventory& inventory, patterns::NameEnumeratorPtr names)
      : inventory_(&inventory), names_(std::move(names)) {}
  ScheduleEnumerator(const ScheduleEnumerator& other)
      : inventory_(other.inventory_), names_(other.names_->Clone()), current_(other.current_) {}

  bool MoveNext() {
    while (names_->MoveNext()) {
      const std::string& name = names_->Current();
      const std::size_t at = name.find(kSuffix);
      if (at == std::string::npos) continue;
      const std::string id = name.substr(0, at);
      std::shared_ptr<TaskSchedule> schedule;
      try {
        schedule = inventory_->get(id);
      } catch (const VI18NError& error) {
        inventory_->xlog_.Write(
            I18NMessage::Message(msg::kScheduleUnreadable, "NONE", 1, I18NMessage::Parameter(id)));
        if (error.GetMessage() != nullptr) inventory_->xlog_.Write(*error.GetMessage());
        continue;
      }
      if (!schedule) continue;
      current_ = std::make_shared<std::pair<const std::string, TaskSchedule>>(id, *schedule);
      return true;
    }
    return false;
  }
  std::pair<const std::string, TaskSchedule>& Current() { return *current_; }

 private:
  ScheduleInventory* inventory_;
  patterns::NameEnumeratorPtr names_;
  std::shared_ptr<std::pair<const std::string, TaskSchedule>> current_;
};

ScheduleInventory::ScheduleInventory(TaskSerializerInterface& taskSerializer,
                                     patterns::PropertySetSerializerInterface& serializer,
                                     patterns::TransactionalStorageInterface& storage,
                                     patterns::XLogWriterInterface& xlog,
                                     patterns::ExceptionStrategyInterface* observerExceptions)
    : taskSerializer_(taskSerializer),
      serializer_(serializer),
      storage_(storage),
      xlog_(xlog),
      observers_(observerExceptions) {}

std::shared_ptr<TaskSchedule> ScheduleInventory::get(const std::string& id) {
  checkPlainName(id, "schedule id");
  auto in = storage_.OpenResource(id + kSuffix);
  if (!in) return nullptr;
  return read(*in);
}

std::shared_ptr<TaskSchedule> ScheduleInventory::read(patterns::InStreamInterface& in) {
  patterns::InMemoryPropertySet set;
  serializer_.Deserialize(in, set);

  auto schedule = std::make_shared<TaskSchedule>();
  schedule->enabled = patterns::ReadBool(set, "Enabled");
  if (set.Find("Entries") != nullptr) {
    auto entries = patterns::ReadPropertySetList(set, "Entries");
    while (entries->MoveNext())
      schedule->entries.push_back(ScheduleSpecification::fromText(
          patterns::ReadString(entries->Current(), "ScheduleEntry")));
  }
  if (const patterns::PropertyValue* group = set.Find("Group"))
    patterns::ConvertToString("Group", schedule->group, *group);
  if (const patterns::PropertyValue* priority = set.Find("Priority"))
    patterns::ConvertToInteger("Priority", schedule->priority, *priority);
  schedule->task = taskSerializer_.deserialize(patterns::ReadPropertySet(set, "Task"));
  return schedule;
}

ScheduleEnumeratorPtr ScheduleInventory::enumerate() {
  using Pair = std::pair<const std::string, TaskSchedule>;
  return std::make_unique<patterns::Enumerator<Pair>::EnumeratorAdapter<ScheduleEnumerator>>(
      *this, storage_.EnumerateResources());
}

void ScheduleInventory::save(const std::string& id, const TaskSchedule& schedule) {
  checkPlainName(id, "schedule id");
  observers_.notify(
      [&](ScheduleInventoryObserverInterface& o) { o.onScheduleSaving(*this, id, schedule); });

  patterns::InMemoryPropertySet set;
  patterns::WriteBool(set, "Enabled", schedule.enabled);
  std::vector<patterns::PropertySetPtr> entries;
  for (const ScheduleSpecification& spec : schedule.entries) {
    auto entry = std::make_shared<patterns::InMemoryPropertySet>();
    patterns::WriteString(*entry, "ScheduleEntry", spec.text());
    entries.push_back(std::move(entry));
  }
  if (entries.empty())
    set.Set("Entries", patterns::PropertyValue());
  else
    patterns::WritePropertySetList(set, "Entries", entries.data(), entries.size());
  patterns::WriteString(set, "Group", schedule.group);
  patterns::WriteInteger(set, "Priority", schedule.priority);
  patterns::PropertySetInterface& task = patterns::CreateChildPropertySet(set, "Task");
  if (schedule.task) taskSerializer_.serialize(*schedule.task, task);

  // Uncommitted bytes are rolled back by the writer: the old file stays.
  auto out = storage_.CreateTransactedResource(id + kSuffix);
  serializer_.Serialize(set, *out);
  out->Commit();

  observers_.notify(
      [&](ScheduleInventoryObserverInterface& o) { o.onScheduleSaved(*this, id, schedule); });
}

bool ScheduleInventory::remove(const std::string& id) {
  checkPlainName(id, "schedule id");
  observers_.notify(
      [&](ScheduleInventoryObserverInterface& o) { o.onScheduleRemoving(*this, id); });
  if (!storage_.DeleteResource(id + kSuffix)) return false;
  observers_.notify([&](ScheduleInventoryObserverInterface& o) { o.onScheduleRemoved(*this, id); });
  return true;
}

std::optional<std::string> ScheduleInventory::storedBytes(const std::string& id) {
  checkPlainName(id, "schedule id");
  return patterns::ReadResourceBytes(storage_, id + kSuffix);
}

void ScheduleInventory::restoreBytes(const std::string& id, const std::string& bytes) {
  checkPlainName(id, "schedule id");
  std::shared_ptr<TaskSchedule> schedule;
  try {
    patterns::ArrayStream<char> in(bytes.data(), bytes.size());
    schedule = read(in);
  } catch (const VI18NError&) {
  }
  if (schedule)
    observers_.notify(
        [&](ScheduleInventoryObserverInterface& o) { o.onScheduleSaving(*this, id, *schedule); });
  patterns::WriteResourceBytes(storage_, id + kSuffix, bytes);
  if (schedule)
    observers_.notify(
        [&](ScheduleInventoryObserverInterface& o) { o.onScheduleSaved(*this, id, *schedule); });
}

void ScheduleInventory::attach(const std::weak_ptr<ScheduleInventoryObserverInterface>& observer) {
  observers_.add(observer);
}

void ScheduleInventory::detach(const std::weak_ptr<ScheduleInventoryObserverInterface>& observer) {
  observers_.remove(observer);
}

}  // namespace agent::coordinator
