// An archive of 2 GiB whose one entry lies at its end: the program reads
// what it needs where it lies, so neither the export nor the import holds
// the file, on any platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestUtil.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The last `count` bytes of a file.
Bytes LastBytes(const std::string& path, size_t count) {
  std::ifstream file(test::FsPath(path), std::ios::binary);
  file.seekg(-static_cast<std::streamoff>(count), std::ios::end);
  Bytes bytes(count);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  return bytes;
}

TEST(LargeArchiveTest, EntryAtTheEndOfTwoGiBExportsAndImportsInBoundedMemory) {
  if (test::kSanitized) GTEST_SKIP() << "peak memory is measured in the release build";
  constexpr int64_t kPeakLimitKiB = 1536 * 1024;  // 1.5 GiB
  test::TempDir dir;
  const std::string arc = dir / "large.arc", out = dir / "out";
  const Bytes content = test::ToBytes("BIN: the one entry, after two gigabytes of nothing");
  const Bytes stream = test::Deflate(content);
  const uint64_t size = (uint64_t{2040} << 20);
  const uint32_t offset = static_cast<uint32_t>(size - stream.size());
  {
    // Sparse: the gap between the table and the entry costs no disk.
    std::ofstream file(test::FsPath(arc), std::ios::binary);
    const Bytes head = test::Concat({test::ArcHeader(1), test::ArcRecord(test::ToBytes("e"),
                                                                           static_cast<uint32_t>(stream.size()), offset, 0,
                                                                           static_cast<uint32_t>(content.size()))});
    file.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  ASSERT_EQ(fs::file_size(test::FsPath(arc)), size);

  const test::RunResult exported = test::Run({"-e", arc, out});
  EXPECT_EQ(exported.exitCode, 0) << exported.out << exported.err;
  EXPECT_EQ(test::ReadFileBytes(out + "/e.bin"), content);
  EXPECT_GT(exported.peakKiB, 0);
  EXPECT_LT(exported.peakKiB, kPeakLimitKiB);

  // Nothing edited: the rebuild is the archive again, its gap copied through.
  const test::RunResult imported = test::Run({"-i", arc, out});
  EXPECT_EQ(imported.exitCode, 0) << imported.out << imported.err;
  EXPECT_LT(imported.peakKiB, kPeakLimitKiB);
  ASSERT_EQ(fs::file_size(test::FsPath(arc + ".NEW")), size);
  EXPECT_EQ(LastBytes(arc + ".NEW", stream.size() + 16), LastBytes(arc, stream.size() + 16));
}

}  // namespace
}  // namespace korvath
