// The temporary file of a writer belongs to it until it is renamed: another
// writer of the same target, in this process or another run, never takes it
// for a leftover. One that nobody holds was left by a run that was cut off.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "util/TempFiles.h"

namespace korvath {
namespace {

TEST(TempFileLockTest, HeldFileIsNeverTakenLeftOneIsReplaced) {
  test::TempDir dir;
  const std::string target = dir / "a.bin";
  {
    platform::FileWriter first(target);
    first.Write("first", 5);
    EXPECT_EQ(test::ErrorOf([&] { platform::SaveFile(target, "second", 6); }),
              "Cannot create file \"" + target + "\". " + platform::kHeldByAnotherRunText);
    first.Write(" and more", 9);
    first.Commit();
  }
  EXPECT_EQ(test::ReadFileBytes(target), test::ToBytes("first and more"));

  test::WriteFileText(target + platform::kTempSuffix, "left by a run that was cut off");
  platform::SaveFile(target, "third", 5);
  EXPECT_EQ(test::ReadFileBytes(target), test::ToBytes("third"));
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"a.bin"});
}

}  // namespace
}  // namespace korvath
