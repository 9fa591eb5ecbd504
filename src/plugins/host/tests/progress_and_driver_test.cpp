#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "csl/message_ids.h"
#include "plugins/host/cbfs_driver_status.h"
#include "plugins/host/progress_service_impl.h"

namespace {

class RecordingProgress final : public VProgress {
 public:
  void BeginObject(const std::string& name, int, uint64_t total) override {
    calls.push_back("begin " + name + " " + std::to_string(total));
  }
  void ClearLine() override { calls.push_back("clear"); }
  void ShowMessage(int) override {}
  void ShowMessage3(int, const Parameter&, const Parameter&, const Parameter&) override {}
  void showMessage(int number, const std::vector<Parameter>& parameters, bool) override {
    calls.push_back("message " + std::to_string(number) + " " + parameters.at(0).GetText());
  }
  bool IsCancelled() override { return cancelled; }
  std::vector<std::string> calls;
  bool cancelled = false;
};

TEST(ProgressServiceImpl, ForwardsToTheReporterAndAcceptsNone) {
  RecordingProgress progress;
  ProgressServiceImpl service(&progress);
  service.beginObject("db1", 100);
  service.showMessage(msg::kFileNotFound, {I18NMessage::Parameter(std::string("x"))});
  service.clearLine();
  EXPECT_FALSE(service.isCancelled());
  progress.cancelled = true;
  EXPECT_TRUE(service.isCancelled());
  EXPECT_EQ(progress.calls,
            (std::vector<std::string>{
                "begin db1 100", "message " + std::to_string(msg::kFileNotFound) + " x", "clear"}));
  ProgressServiceImpl none(nullptr);
  none.beginObject("db1", 1);
  none.clearLine();
  EXPECT_FALSE(none.isCancelled());
}

class ScriptedDriver final : public CbfsDriverQuery {
 public:
  bool markedForDeletion() override { return deleted; }
  std::optional<CbfsModuleStatus> moduleStatus(const std::string& productId, int module) override {
    EXPECT_EQ(productId, "9E10D849-3AB2-4D37-80E9-AA78DFB8D853");
    EXPECT_EQ(module, 2);
    return status;
  }
  bool deleted = false;
  std::optional<CbfsModuleStatus> status;
};

TEST(CbfsDriverStatus, StatusFromTheKitsAnswers) {
  EXPECT_EQ(getCbfsDriverStatus(), 0);  // no kit on this platform
  auto driver = std::make_shared<ScriptedDriver>();
  installCbfsDriverQuery(driver);
  struct Case {
    bool deleted;
    std::optional<CbfsModuleStatus> status;
    int expected;
  } cases[] = {
      {false, std::nullopt, 0},
      {false, CbfsModuleStatus{false, 0x60001, 0xB4006F, 4}, 0},
      {false, CbfsModuleStatus{true, 0x60001, 0xB4006F, 4}, 1},
      {false, CbfsModuleStatus{true, 0x60001, 0xB4006F, 1}, 2},
      {false, CbfsModuleStatus{true, 0x60001, 0xB40070, 4}, 3},
      {false, CbfsModuleStatus{true, 0x60002, 0xB4006F, 4}, 3},
      {true, CbfsModuleStatus{true, 0x60001, 0xB4006F, 4}, 4},
  };
  for (const auto& c : cases) {
    driver->deleted = c.deleted;
    driver->status = c.status;
    EXPECT_EQ(getCbfsDriverStatus(), c.expected);
  }
  installCbfsDriverQuery(nullptr);
  EXPECT_EQ(getCbfsDriverStatus(), 0);
}

}  // namespace
