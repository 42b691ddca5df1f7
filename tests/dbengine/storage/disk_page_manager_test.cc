/*
 * Tests the disk page manager against file images built in memory. MakeImage lays out an optional
 * run of foreign bytes, then the header, security block, lock block, a 4-byte object-id counter
 * and zeroed pages; a test writes these to a temporary file and opens it through the fixture's
 * Open helper. The tests check where Open finds the fixed regions, which foreign, cut or damaged
 * files it refuses and with which error number, the needs-repair result, the bytes Create writes,
 * page-range bounds and the byte locks. The lock tests fork children that hold or probe single
 * bytes of the same file, and CountingSleep reports how many waits a refused lock made.
 */
#include "dbengine/storage/disk_page_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "dbengine/platform/system_services.h"
#include "dbengine/storage/hdb_exception.h"
#include "file_offsets.h"
#include "forked_child.h"
#include "storage_test_util.h"
#include "temp_dir.h"

namespace hdb {
namespace {

using hdbtest::ForkedChild;
using hdbtest::TempDir;

// The defaults describe a sound two-page file of 4096-byte pages whose counter is 0.
struct ImageSpec {
  std::size_t prefix = 0;        // foreign bytes before the header
  std::uint16_t pageSize = 4096;
  int pages = 2;
  std::int32_t counter = 0;
  // Runs on the fresh header and security block before they are serialized, so a test can damage
  // one field while every other byte stays valid.
  std::function<void(THDBFileHeader&, THDBSecurityBlock&)> tweak;
};

std::string MakeImage(const ImageSpec& image) {
  // The prefix is filled with 'q', so the header has to be found by searching rather than assumed
  // at offset 0.
  std::string bytes(image.prefix, 'q');
  auto header = THDBFileHeader::Fresh(image.pageSize, 8);
  // The page count matches the zeroed pages appended below, so the image is consistent unless
  // tweak changes it.
  header.SetTotalPageCount(image.pages);
  auto security = THDBSecurityBlock::Fresh();
  if (image.tweak) image.tweak(header, security);
  auto lock = THDBLockBlock::Fresh();
  bytes.append(reinterpret_cast<const char*>(header.Bytes().data()), header.Bytes().size());
  bytes.append(reinterpret_cast<const char*>(security.Bytes().data()), security.Bytes().size());
  bytes.append(reinterpret_cast<const char*>(lock.Bytes().data()), lock.Bytes().size());
  char counter[4];
  // Stored little-endian at the counter's offset, where NextObjectIDCountsInTheFile reads it back.
  le::Store<std::int32_t>(counter, 0, image.counter);
  bytes.append(counter, 4);
  // With the defaults the image is 380 bytes of fixed regions plus 2 x 4096 zero bytes, 8572 in
  // all.
  bytes.append(static_cast<std::size_t>(image.pages) * image.pageSize, '\0');
  return bytes;
}

using hdbtest::CatchHDB;
using hdbtest::ReadFileBytes;
using hdbtest::WriteFileBytes;

class DiskPageManagerTest : public ::testing::Test {
 protected:
  // The lock tests reset and read CountingSleep::Calls() to learn how many waits a retry loop made
  // before giving up.
  hdbtest::CountingSleep sleep_;

  // Open takes multiUser and readOnly by reference and may change them (a read-only file comes
  // back with readOnly true and multiUser false), so both members are reset before each call; the
  // result is the needs-repair flag.
  bool Open(THDBDiskPageManager& pm, bool multiUser = false) {
    multiUser_ = multiUser;
    readOnly_ = false;
    return pm.Open(path_, {}, multiUser_, false, readOnly_);
  }

  TempDir dir_;
  // Must stay declared after dir_: members are initialized in declaration order, and the path
  // comes from the directory.
  std::string path_ = dir_.File("Data.hdb");
  bool multiUser_ = false;
  bool readOnly_ = false;
};

// The parameter is the number of foreign bytes written before the header.
class HeaderPositionTest : public DiskPageManagerTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HeaderPositionTest, RegionsFollowTheHeader) {
  const std::size_t at = GetParam();
  WriteFileBytes(path_, MakeImage({.prefix = at}));
  THDBDiskPageManager pm;
  // A fresh image needs no repair, so Open returns false.
  EXPECT_FALSE(Open(pm));
  const auto hp = static_cast<std::int64_t>(at);
  EXPECT_EQ(pm.HeaderPosition(), hp);
  // Header 76 bytes, security block 280, lock block 20, counter 4; with at = 1000 the pages start
  // at 1380.
  EXPECT_EQ(pm.SecurityBlockPosition(), hp + 76);
  EXPECT_EQ(pm.LockBlockPosition(), hp + 356);
  EXPECT_EQ(pm.ObjectIDCounterPosition(), hp + 376);
  EXPECT_EQ(pm.PagesStart(), hp + 380);
  EXPECT_EQ(pm.PageOffset(0), hp + 380);
  // PageOffset does not check the header's page count: page 3 of a two-page file is at hp + 380 +
  // 12288.
  EXPECT_EQ(pm.PageOffset(3), hp + 380 + 3 * 4096);
  EXPECT_EQ(pm.Header().TotalPageCount(), 2);
  // Each page keeps 40 bytes for itself, leaving 4056 of 4096 for data.
  EXPECT_EQ(pm.PageDataSize(), 4096 - 40);
  EXPECT_EQ(pm.HeaderLockDepth(), 0);
}

// The offsets the tests read and patch files at (file_offsets.h) are the page
// manager's own, for every page size a file can have.
TEST_F(DiskPageManagerTest, TheTestsFileOffsetsAreThePageManagers) {
  for (std::uint16_t pageSize : {MinimumPageSize, hdb::DefaultPageSize, std::uint16_t{16384}}) {
    SCOPED_TRACE(pageSize);
    THDBDiskPageManager pm;
    pm.Create(dir_.File("offsets-" + std::to_string(pageSize) + ".hdb"), {}, 8, pageSize);
    for (PageNo p : {0, 1, 2, 7, 1000}) {
      EXPECT_EQ(hdbtest::PageOffset(p, pageSize), static_cast<std::size_t>(pm.PageOffset(p))) << p;
      // A page's payload runs to the very end of the page, so payload offset plus PageDataSize is
      // the next page's start.
      EXPECT_EQ(hdbtest::PayloadOffset(p, pageSize) + pm.PageDataSize(), hdbtest::PageOffset(p + 1, pageSize)) << p;
    }
    // FileSize(0, ...) is the length of the fixed regions with no pages, which is where page 0
    // begins.
    EXPECT_EQ(hdbtest::FileSize(0, pageSize), static_cast<std::size_t>(pm.PagesStart()));
  }
}

// 0: found by the first read; 1000: found by the search; 9983..9990: the signature or
// its size field straddles the end of the first 10000-byte chunk; 25000: third chunk.
INSTANTIATE_TEST_SUITE_P(Offsets, HeaderPositionTest, ::testing::Values(0, 1000, 9983, 9984, 9990, 25000));

TEST_F(DiskPageManagerTest, ForeignFileFailsWithSignatureFound) {
  // The message reports these sixteen bytes as the found signature, with the NUL shown as '.'.
  std::string bytes = "SQLite format 3";
  bytes.push_back('\0');
  bytes.append(5000, 'x');
  WriteFileBytes(path_, bytes);
  THDBDiskPageManager pm;
  auto e = CatchHDB([&] { Open(pm); });
  EXPECT_EQ(e.NativeError(), 10470);
  EXPECT_EQ(e.Message(), "Invalid file format. Found signature: 'SQLite format 3.', expected: 'HALVARINDATABASE'");
  EXPECT_FALSE(pm.IsOpen());
}

TEST_F(DiskPageManagerTest, EmptyAndTruncatedFilesAreRefused) {
  struct {
    std::string content;
    int code;
  } cases[] = {{"", 10470}, {"HALVARINDATABASE", 20237}, {MakeImage({}).substr(0, 100), 20237}};
  for (const auto& c : cases) {
    WriteFileBytes(path_, c.content);
    THDBDiskPageManager pm;
    EXPECT_EQ(CatchHDB([&] { Open(pm); }).NativeError(), c.code) << c.content.size() << " bytes";
    EXPECT_FALSE(pm.IsOpen());
  }
}

struct RepairCase {
  std::uint8_t state;
  double version;
  bool needsRepair;
};

class NeedsRepairTest : public DiskPageManagerTest, public ::testing::WithParamInterface<RepairCase> {};

// Open's return value is the needs-repair flag.
TEST_P(NeedsRepairTest, FromStateAndVersion) {
  const auto c = GetParam();
  WriteFileBytes(path_, MakeImage({.tweak = [&](THDBFileHeader& h, THDBSecurityBlock&) {
                               h.SetDatabaseState(c.state);
                               h.SetFormatVersion(c.version);
                             }}));
  THDBDiskPageManager pm;
  EXPECT_EQ(Open(pm), c.needsRepair);
}

// State 2 needs no repair at version 7.92 or 2.99. State 1 or 0, or version 2.5 under state 2,
// needs it.
INSTANTIATE_TEST_SUITE_P(States, NeedsRepairTest,
                         ::testing::Values(RepairCase{2, 7.92, false}, RepairCase{1, 7.92, true},
                                           RepairCase{2, 2.5, true}, RepairCase{2, 2.99, false},
                                           RepairCase{0, 7.92, true}));

TEST_F(DiskPageManagerTest, DamagedRegionsAreRefused) {
  WriteFileBytes(path_, MakeImage({.tweak = [](THDBFileHeader&, THDBSecurityBlock& s) {
                               // The security block must state its size as 280; 200 is refused as
                               // damage.
                               SecurityBlockLayout::BlockSize::Set(s.Bytes().data(), 200);
                             }}));
  THDBDiskPageManager pm;
  EXPECT_EQ(CatchHDB([&] { Open(pm); }).NativeError(), 20237);
  EXPECT_FALSE(pm.IsOpen());

  // The flag 0xFF gets its own error, 30447, not the damage error.
  WriteFileBytes(path_, MakeImage({.tweak = [](THDBFileHeader& h, THDBSecurityBlock&) { h.SetEncryptedFlag(0xFF); }}));
  EXPECT_EQ(CatchHDB([&] { Open(pm); }).NativeError(), 30447);
  EXPECT_FALSE(pm.IsOpen());

  // A page size of 0 is refused as damage, 20237.
  WriteFileBytes(path_, MakeImage({.tweak = [](THDBFileHeader& h, THDBSecurityBlock&) { h.SetPageSize(0); }}));
  EXPECT_EQ(CatchHDB([&] { Open(pm); }).NativeError(), 20237);
  EXPECT_FALSE(pm.IsOpen());

  // Pages per EAM page, (PageSize - 40) x 4 x ExtentPageCount, beyond 32-bit page numbers.
  WriteFileBytes(path_, MakeImage({.pageSize = 65535, .tweak = [](THDBFileHeader& h, THDBSecurityBlock&) {
                                 // 65495 x 4 x 8198 = 2,147,712,040, past 2,147,483,647. Create
                                 // below accepts 8197, which gives 2,147,450,060.
                                 h.SetExtentPageCount(8198);
                               }}));
  EXPECT_EQ(CatchHDB([&] { Open(pm); }).NativeError(), 20237);
  EXPECT_FALSE(pm.IsOpen());
}

TEST_F(DiskPageManagerTest, OpenTwiceIsRefused) {
  WriteFileBytes(path_, MakeImage({}));
  THDBDiskPageManager pm;
  Open(pm);
  // A second Open on a manager that is already open fails as "in use" and leaves the first open
  // intact.
  auto e = CatchHDB([&] { Open(pm); });
  EXPECT_EQ(e.NativeError(), 10462);
  EXPECT_EQ(e.Message(), "Error - database file " + path_ + " is in use.");
  EXPECT_TRUE(pm.IsOpen());
}

TEST_F(DiskPageManagerTest, CreateWritesTheFixedRegions) {
  // Create replaces any existing file, so none of these 10000 bytes may remain.
  WriteFileBytes(path_, std::string(10000, 'o'));  // replaced
  THDBDiskPageManager pm;
  pm.Create(path_, {}, 8, 4096);
  pm.Close();
  std::string bytes = ReadFileBytes(path_);
  // A new file holds only the 380 bytes of fixed regions and no pages.
  ASSERT_EQ(bytes.size(), 380u);
  EXPECT_EQ(bytes.substr(0, 16), "HALVARINDATABASE");
  // Header fields are little-endian: the header's own size 76 at 16, the format version 7.92 as a
  // double at 18, the page size at 26 and the extent page count at 28.
  EXPECT_EQ(le::Load<std::int16_t>(bytes.data(), 16), 76);
  EXPECT_EQ(le::Load<double>(bytes.data(), 18), 7.92);
  EXPECT_EQ(le::Load<std::uint16_t>(bytes.data(), 26), 4096);
  EXPECT_EQ(le::Load<std::uint16_t>(bytes.data(), 28), 8);
  EXPECT_EQ(le::Load<std::int32_t>(bytes.data(), 30), 0);
  EXPECT_EQ(le::Load<std::int32_t>(bytes.data(), 34), -1);
  EXPECT_EQ(le::Load<std::int32_t>(bytes.data(), 38), 0);
  // State byte 2 is the value NeedsRepairTest shows as needing no repair.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[42]), 2);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[43]), 0);
  // Each later region begins with its own size, 280 for the security block and 20 for the lock
  // block; the counter at 376 starts at 0.
  EXPECT_EQ(le::Load<std::int16_t>(bytes.data(), 76), 280);
  EXPECT_EQ(le::Load<std::int16_t>(bytes.data(), 356), 20);
  EXPECT_EQ(le::Load<std::int32_t>(bytes.data(), 376), 0);
  EXPECT_EQ(bytes.substr(44, 32), std::string(32, '\0'));

  // A non-empty second argument is refused with 30448, and a 40-byte page size, which would leave
  // no data after the 40 reserved bytes, with 30449. Neither refusal leaves the manager open.
  EXPECT_EQ(CatchHDB([&] { pm.Create(path_, {"secret", 0}, 8, 4096); }).NativeError(), 30448);
  EXPECT_EQ(CatchHDB([&] { pm.Create(path_, {}, 8, 40); }).NativeError(), 30449);
  EXPECT_FALSE(pm.IsOpen());
  // The largest extents whose EAM range still has 32-bit page numbers.
  auto tooLarge = CatchHDB([&] { pm.Create(path_, {}, 8198, 65535); });
  EXPECT_EQ(tooLarge.NativeError(), 30450);
  EXPECT_EQ(tooLarge.Message(), "Invalid extent page count: 8198");
  EXPECT_FALSE(pm.IsOpen());
  // One extent fewer fits, so 8197 is accepted at the largest page size.
  pm.Create(path_, {}, 8197, 65535);
  pm.Close();
}

TEST_F(DiskPageManagerTest, PageAddressingChecks) {
  WriteFileBytes(path_, MakeImage({}));
  THDBDiskPageManager pm;
  Open(pm);
  // A negative page number has no offset and raises 10471.
  auto bad = CatchHDB([&] { pm.PageOffset(-1); });
  EXPECT_EQ(bad.NativeError(), 10471);
  EXPECT_EQ(bad.Message(), "Invalid PageNo = -1");

  char buf[16] = "direct content!";
  // 16 bytes at offset 4080 end exactly at 4096, the last byte a range may reach.
  pm.WritePageRange(buf, 1, 16, 4080);
  char back[16] = {};
  pm.ReadPageRange(back, 1, 16, 4080);
  EXPECT_EQ(std::memcmp(buf, back, 16), 0);
  // Only 15 bytes are compared because the buffer's sixteenth byte is the string's NUL.
  EXPECT_EQ(ReadFileBytes(path_).substr(hdbtest::PageOffset(1) + 4080, 15), "direct content!");

  // One byte further, 4081 + 16 = 4097, goes past the page and is refused. A 2-byte write at 4095
  // likewise ends at 4097 and gets 10477.
  auto r = CatchHDB([&] { pm.ReadPageRange(back, 1, 16, 4081); });
  EXPECT_EQ(r.NativeError(), 10476);
  EXPECT_EQ(r.Message(), "Error - invalid page offset = 4097, page size = 4096");
  EXPECT_EQ(CatchHDB([&] { pm.WritePageRange(buf, 1, 2, 4095); }).NativeError(), 10477);
}

// A direct read of a range the file ends inside (a cut file) holds zero bytes past the
// end, as a page read whole does, never what the caller's buffer held before.
TEST_F(DiskPageManagerTest, ARangeTheFileEndsInsideReadsAsZeroPastTheEnd) {
  WriteFileBytes(path_, MakeImage({}));
  THDBDiskPageManager pm;
  Open(pm);
  char content[8] = "cut her";
  pm.WritePageRange(content, 1, 8, 0);
  // Cuts the file 4 bytes into page 1, so only "cut " of the 8 written bytes remains.
  ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(hdbtest::PageOffset(1) + 4)), 0);
  char back[12];
  // The 0xbe fill shows any byte the read left untouched.
  std::memset(back, 0xbe, sizeof back);
  pm.ReadPageRange(back, 1, sizeof back, 0);
  EXPECT_EQ(std::string(back, 4), "cut ");
  EXPECT_EQ(std::string(back + 4, 8), std::string(8, '\0'));
  std::memset(back, 0xbe, sizeof back);
  // A range starting at 100 lies wholly past the end and reads as all zeros.
  pm.ReadPageRange(back, 1, sizeof back, 100);
  EXPECT_EQ(std::string(back, sizeof back), std::string(sizeof back, '\0'));
}

TEST_F(DiskPageManagerTest, HeaderLockIsReentrant) {
  WriteFileBytes(path_, MakeImage({}));
  THDBDiskPageManager pm;
  Open(pm);
  // The child has its own descriptor, so it sees the parent's byte locks as another process would.
  ForkedChild child([&](ForkedChild& self) {
    // Reports, for each step of the parent, whether the header lock byte is held.
    THDBDatabaseFile f;
    f.OpenFile(path_, 1, THDBDatabaseFile::ShareReadWrite);
    while (self.Receive() == 'q') self.Send(f.IsByteLocked(360) ? 'L' : 'F');
    return 0;
  });
  auto probe = [&] {
    child.Send('q');
    return child.Receive();
  };
  EXPECT_EQ(probe(), 'F');
  // HeaderLock takes byte 360, inside the lock block that starts at 356.
  ASSERT_TRUE(pm.HeaderLock());
  EXPECT_EQ(pm.HeaderLockDepth(), 1);
  EXPECT_EQ(probe(), 'L');
  // A nested HeaderLock only raises the depth; the byte stays held until the depth falls back to
  // 0.
  ASSERT_TRUE(pm.HeaderLock());
  EXPECT_EQ(pm.HeaderLockDepth(), 2);
  pm.HeaderUnlock();
  EXPECT_EQ(pm.HeaderLockDepth(), 1);
  EXPECT_EQ(probe(), 'L');
  pm.HeaderUnlock();
  EXPECT_EQ(pm.HeaderLockDepth(), 0);
  EXPECT_EQ(probe(), 'F');
  child.Send('e');
  EXPECT_EQ(child.Wait(), 0);
}

// A child that holds one byte of the file until told to stop.
class ByteHolder {
 public:
  // The child locks one byte at position and reports by sending. It then blocks until the parent's
  // next message, so the byte stays held for the holder's lifetime; if the lock fails, the child
  // exits with 1 without reporting.
  ByteHolder(const std::string& path, std::int64_t position)
      : child_([path, position](ForkedChild& self) {
          THDBDatabaseFile f;
          f.OpenFile(path, 1, THDBDatabaseFile::ShareReadWrite);
          if (!f.LockByte(1, position)) return 1;
          self.Send();
          self.Receive();
          return 0;
        }) {
    // held_ is true only when the child's first message is 'x'.
    held_ = child_.Receive() == 'x';
  }
  // Releasing the child and waiting for it frees the byte before the next block runs.
  ~ByteHolder() {
    child_.Send();
    child_.Wait();
  }
  bool Held() const { return held_; }

 private:
  ForkedChild child_;
  bool held_ = false;
};

TEST_F(DiskPageManagerTest, LocksHeldByAnotherProcess) {
  WriteFileBytes(path_, MakeImage({}));
  {
    ByteHolder header(path_, 360);
    ASSERT_TRUE(header.Held());
    THDBDiskPageManager pm;
    hdbtest::CountingSleep::Calls() = 0;
    // With byte 360, the header lock, held elsewhere, Open gives up with 20230 after 4499 waits.
    EXPECT_EQ(CatchHDB([&] { Open(pm); }).NativeError(), 20230);
    EXPECT_EQ(hdbtest::CountingSleep::Calls(), 4499);
    EXPECT_FALSE(pm.IsOpen());
  }
  THDBDiskPageManager pm;
  Open(pm);
  {
    ByteHolder header(path_, 360);
    hdbtest::CountingSleep::Calls() = 0;
    // Once the manager is open, GetPageCount fails at once with 20236, without waiting, and leaves
    // no lock depth behind.
    EXPECT_EQ(CatchHDB([&] { pm.GetPageCount(); }).NativeError(), 20236);
    EXPECT_EQ(hdbtest::CountingSleep::Calls(), 0);
    EXPECT_EQ(pm.HeaderLockDepth(), 0);
  }
  EXPECT_EQ(pm.GetPageCount(), 2);
  {
    // Byte 359 guards TablesLock, which waits 199 times before failing with 20210.
    ByteHolder tables(path_, 359);
    hdbtest::CountingSleep::Calls() = 0;
    EXPECT_EQ(CatchHDB([&] { pm.TablesLock(); }).NativeError(), 20210);
    EXPECT_EQ(hdbtest::CountingSleep::Calls(), 199);
  }
  pm.TablesLock();
  pm.TablesUnlock();
  // An unlock without a matching lock is an error, 20211.
  EXPECT_EQ(CatchHDB([&] { pm.TablesUnlock(); }).NativeError(), 20211);
  {
    // Holding the counter's first byte at 376 makes NextObjectID fail with 30401.
    ByteHolder counter(path_, 376);
    auto e = CatchHDB([&] { pm.NextObjectID(); });
    EXPECT_EQ(e.NativeError(), 30401);
    EXPECT_EQ(e.Message(), "Cannot get NextObjectID. File area is Locked.");
  }
}

TEST_F(DiskPageManagerTest, NextObjectIDCountsInTheFile) {
  WriteFileBytes(path_, MakeImage({.counter = 41}));
  THDBDiskPageManager pm;
  Open(pm);
  // Each call adds one to the stored 41 and writes the new value back at 376, as the file read
  // confirms.
  EXPECT_EQ(pm.NextObjectID(), 42);
  EXPECT_EQ(pm.NextObjectID(), 43);
  EXPECT_EQ(le::Load<std::int32_t>(ReadFileBytes(path_).data(), 376), 43);
  pm.Close();
  // A closed manager refuses with 30399.
  EXPECT_EQ(CatchHDB([&] { pm.NextObjectID(); }).NativeError(), 30399);
}

TEST_F(DiskPageManagerTest, ReadOnlyFileHandsOutIdsWithoutWriting) {
  WriteFileBytes(path_, MakeImage({.counter = 41}));
  // Read-only permissions make Open fall back to a read-only, single-user open.
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  const std::string before = ReadFileBytes(path_);
  THDBDiskPageManager pm;
  multiUser_ = true;
  readOnly_ = false;
  pm.Open(path_, {}, multiUser_, false, readOnly_);
  EXPECT_TRUE(readOnly_);
  EXPECT_FALSE(multiUser_);
  EXPECT_TRUE(pm.IsReadOnly());
  for (int i = 0; i < 20; ++i) {
    // The counter is not written, and the test only bounds the ids to 42..10041.
    std::int32_t id = pm.NextObjectID();
    EXPECT_GE(id, 42);
    EXPECT_LT(id, 42 + 10000);
  }
  char page[8];
  pm.ReadPageRange(page, 0, 8, 0);
  pm.Close();
  // Neither the ids nor the page read changed a byte of the file.
  EXPECT_EQ(ReadFileBytes(path_), before);
}

TEST_F(DiskPageManagerTest, ExclusiveOpenIsSingleUser) {
  WriteFileBytes(path_, MakeImage({}));
  THDBDiskPageManager pm;
  bool multiUser = true, readOnly = false;
  // The fourth argument asks for an exclusive open, which turns multi-user off.
  pm.Open(path_, {}, multiUser, true, readOnly);
  EXPECT_FALSE(multiUser);
  EXPECT_TRUE(pm.Exclusive());
  THDBDiskPageManager other;
  // Another manager cannot open the file while it is held exclusively and gets 30364.
  EXPECT_EQ(CatchHDB([&] { Open(other); }).NativeError(), 30364);
}

TEST_F(DiskPageManagerTest, HeaderIOFailureNamesFileAndReason) {
  WriteFileBytes(path_, MakeImage({}));
  THDBDiskPageManager pm;
  Open(pm);
  pm.Close();
  // After Close, header reads and writes fail with their own numbers, 10459 and 10460.
  EXPECT_EQ(CatchHDB([&] { pm.ReadHeader(); }).NativeError(), 10459);
  EXPECT_EQ(CatchHDB([&] { pm.WriteHeader(); }).NativeError(), 10460);

  bool multiUser = false, readOnly = true;
  // Asking for readOnly up front opens the descriptor for reading only, so the header write below
  // fails.
  pm.Open(path_, {}, multiUser, false, readOnly);
  auto e = CatchHDB([&] { pm.WriteHeader(); });
  EXPECT_EQ(e.NativeError(), 10462);
  // The message names the file, the header's position 0 and its 76 bytes, followed by the system's
  // reason for the failed write.
  EXPECT_NE(e.Message().find("Cannot Write to file: '" + path_ + "' Position = 0, Count = 76"), std::string::npos);
  EXPECT_NE(e.Message().find("Bad file descriptor"), std::string::npos);
}

}  // namespace
}  // namespace hdb
