#include "disk/file_lock_mgr.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/library_loader.h"
#include "platform/service_control.h"
#include "platform/vss_library.h"

namespace {

TEST(FileLockMgr, SnapshotLibraryStandInHasItsEightEntryPoints) {
  platform::ModuleHandle module = platform::LoadLibrary("OVVSS.DLL");
  ASSERT_NE(module, nullptr);
  for (const char* name :
       {"createVssBrowseObject", "deleteVssBrowseObject", "createVssBackupObject",
        "CreateVssBackupNotDecoratedObject", "deleteVssBackupObject", "createVssRestoreObject",
        "CreateVssRestoreNotDecoratedObject", "deleteVssRestoreObject"})
    EXPECT_NE(platform::GetProcAddress(module, name), nullptr) << name;
  platform::FreeLibrary(module);
}

TEST(FileLockMgr, VssManagerListsAndRefusesToSnapshot) {
  std::unique_ptr<VFileLockMgr> manager = std::make_unique<VFileLockMgrVSS>();
  EXPECT_EQ(manager->getTypeName(), "VSS");
  EXPECT_EQ(manager->getVendorName(), "Volume Shadow Copy Service");
  EXPECT_EQ(manager->getVersion(), "");
  EXPECT_EQ(manager->getFeatures(), 0);
  EXPECT_TRUE(manager->isAvailable());
  EXPECT_FALSE(manager->isActive());
  EXPECT_EQ(manager->getCacheFileLocation("C:\\cache", 100), "");
  int code = 7;
  std::string text;
  EXPECT_FALSE(manager->pollError(code, text));

  // Nothing before a backup object exists.
  EXPECT_TRUE(manager->forwardQuery(1, 2, 3));
  EXPECT_FALSE(manager->addVolume("C:\\"));
  EXPECT_FALSE(manager->startSnapshot(nullptr));

  ASSERT_TRUE(manager->prepare(0));
  auto* vss = static_cast<VFileLockMgrVSS*>(manager.get());
  for (const char* refused : {"\\\\server\\share\\dir", "data\\file", "$SYSST$:\\x"})
    EXPECT_FALSE(manager->addVolume(refused)) << refused;
  EXPECT_TRUE(vss->volumes().empty());
  EXPECT_TRUE(manager->addVolume("C:\\"));
  EXPECT_TRUE(manager->addVolume("d:\\data"));
  EXPECT_EQ(vss->volumes(), (std::vector<std::string>{"C:\\", "d:\\data"}));

  // No snapshot is ever made here.
  EXPECT_FALSE(manager->startSnapshot(nullptr));
  EXPECT_EQ(platform::GetLastError(), 50);
  EXPECT_FALSE(manager->isActive());
  EXPECT_TRUE(manager->stopSnapshot());
  EXPECT_TRUE(manager->forwardQuery(1, 2, 3));
}

}  // namespace
