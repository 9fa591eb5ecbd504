#pragma once
// A test fixture with a fresh temporary folder of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/testing/temp_folder.h"

namespace csl::testing {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<platform::testing::TempFolder>();
    dir_ = folder_->path();
  }
  void TearDown() override { folder_.reset(); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;

 private:
  std::unique_ptr<platform::testing::TempFolder> folder_;
};

}  // namespace csl::testing
