#include "coordinator/workers/host_information_service.h"

#include <gtest/gtest.h>

#include "coordinator/workers/tests/worker_test_support.h"

namespace agent::testing {
namespace {

class HostInformationServiceTest : public WorkerServiceFixture {
 protected:
  patterns::testing::TestLifetime lifetime_;
};

TEST_F(HostInformationServiceTest, AnswersOfTheWorkerAreReturnedAndTraced) {
  struct Case {
    const char* host;
    const char* scenario;
    bool expected;
  };
  const Case cases[] = {
      {"hv1", R"({"accessibility": true})", true},
      {"hv2", R"({"accessibility": false})", false},
  };
  coordinator::HostInformationService service(*coordinator_, lifetime_, trace_, 5);
  for (const Case& c : cases) {
    auto& worker = Worker(c.host, c.scenario);
    trace_.lines.clear();
    try {
      EXPECT_EQ(service.testSnapshotAccessibility(c.host, "snapshot-of-" + std::string(c.host)),
                c.expected);
    } catch (const VI18NError& error) {
      ADD_FAILURE() << error.GetMessage()->ToString();
    }
    EXPECT_TRUE(worker.WaitFor({R"("kind": "HostInformationRequestMessage")", R"("type": 0)",
                                std::string(R"("contents": "snapshot-of-)") + c.host + "\""}));
    ASSERT_EQ(trace_.lines.size(), 1u);
    EXPECT_EQ(trace_.lines[0],
              std::make_pair(3, std::string("Test for VSS snapshot accessibility on host '") +
                                    c.host + " returned " + (c.expected ? "1" : "0")));
  }
}

TEST_F(HostInformationServiceTest, SilenceAndUnknownHostsAreErrors) {
  coordinator::HostInformationService service(*coordinator_, lifetime_, trace_, 1);
  auto& worker = Worker("hv1", R"({"accessibility": null})");
  try {
    service.testSnapshotAccessibility("hv1", "blob");
    ADD_FAILURE() << "no time-out";
  } catch (const VI18NError& error) {
    EXPECT_EQ(tavro::test::ErrorText(error),
              "Timed out waiting for snapshot accessibility response from hv1.");
  }
  EXPECT_TRUE(worker.WaitFor({R"("kind": "HostInformationRequestMessage")"}));
  // The broker's own error reaches the caller unchanged.
  try {
    service.testSnapshotAccessibility("nobody", "blob");
    ADD_FAILURE() << "no error";
  } catch (const VI18NError& error) {
    ASSERT_NE(error.GetMessage(), nullptr);
    EXPECT_EQ(error.GetMessage()->GetNumber(), msg::kNoSuchClient);
  }
}

}  // namespace
}  // namespace agent::testing
