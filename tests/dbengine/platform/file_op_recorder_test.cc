// The recorder and fault injector under the file layer, and the power-cut images built
// from its record: the operations a test sees are the ones the layer makes, a fault
// lands on the operation it names, and an image holds what a disk may hold.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "dbengine/platform/posix_file.h"
#include "file_op_recorder.h"
#include "temp_dir.h"

namespace {

namespace pf = hdb::platform;
using hdbtest::Bytes;
using hdbtest::FileOpRecorder;
using hdbtest::PowerCutImage;
using hdbtest::TCutMode;

class FileOpRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hdbtest::WriteWholeFile(path_, Bytes(1024, 'a'));
    int err = 0;
    fd_ = pf::OpenExisting(path_, pf::OpenAccess::ReadWrite, err);
    ASSERT_NE(fd_, pf::InvalidHandle);
  }
  void TearDown() override {
    int err = 0;
    pf::CloseHandle(fd_, err);
  }
  bool Write(char c, std::int64_t at, std::size_t n, int& err) {
    const std::string bytes(n, c);
    return pf::WriteAt(fd_, bytes.data(), n, at, err);
  }

  hdbtest::TempDir dir_;
  std::string path_ = FileOpRecorder::Canonical(dir_.File("Data.hdb"));
  int fd_ = -1;
};

TEST_F(FileOpRecorderTest, RecordsWhatEachOperationStores) {
  FileOpRecorder record({path_});
  int err = 0;
  ASSERT_TRUE(Write('b', 0, 600, err));
  const pf::WritePiece pieces[] = {{"xy", 2}, {"z", 1}};
  ASSERT_TRUE(pf::WriteGatheredAt(fd_, pieces, 2, 2000, err));
  ASSERT_TRUE(pf::Flush(fd_, err));
  ASSERT_TRUE(pf::Truncate(fd_, 700, err));
  // Another file's operations are not watched.
  hdbtest::TempDir other;
  const int otherFd = pf::CreateAlways(other.File("x"), err);
  ASSERT_TRUE(pf::WriteAt(otherFd, "q", 1, 0, err));
  pf::CloseHandle(otherFd, err);

  const auto& ops = record.Ops();
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].Op, pf::FileOp::Write);
  EXPECT_EQ(ops[0].File, path_);
  EXPECT_EQ(ops[0].Data, Bytes(600, 'b'));
  EXPECT_EQ(ops[1].Position, 2000);
  EXPECT_EQ(ops[1].Data, (Bytes{'x', 'y', 'z'}));
  EXPECT_EQ(ops[2].Op, pf::FileOp::Flush);
  EXPECT_EQ(ops[3].Op, pf::FileOp::Truncate);
  EXPECT_EQ(ops[3].Position, 700);
  EXPECT_EQ(*record.Initial().at(path_), Bytes(1024, 'a'));
}

// A fault lands on the Nth operation of its kind, once or from then on; a write cut
// half way stores its first bytes and says so.
TEST_F(FileOpRecorderTest, FailsTheNthOperationOfAKind) {
  struct Case {
    const char* name;
    pf::FileOp kind;
    int err;
    bool from;
    std::vector<bool> expected;  // outcome of write, flush, write, flush, write, flush
  };
  const Case cases[] = {
      {"second flush, once", pf::FileOp::Flush, EIO, false, {true, true, true, false, true, true}},
      {"second flush on", pf::FileOp::Flush, EIO, true, {true, true, true, false, true, false}},
      {"first write on", pf::FileOp::Write, ENOSPC, true, {true, true, false, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileOpRecorder record({path_});
    record.FaultAt(1, FileOpRecorder::Fail(c.err), c.kind, c.from);
    std::vector<bool> got;
    for (int i = 0; i < 3; ++i) {
      int err = 0;
      got.push_back(Write('c', 10 * i, 10, err));
      EXPECT_EQ(err, got.back() ? 0 : c.err);
      got.push_back(pf::Flush(fd_, err));
      EXPECT_EQ(err, got.back() ? 0 : c.err);
    }
    EXPECT_EQ(got, c.expected);
  }
  FileOpRecorder record({path_});
  record.FaultAt(0, {100, false, ENOSPC});
  int err = 0;
  EXPECT_FALSE(Write('d', 0, 600, err));
  ASSERT_EQ(record.Ops().size(), 1u);
  EXPECT_EQ(record.Ops()[0].Data.size(), 100u);
  EXPECT_EQ(hdbtest::ReadWholeFile(path_)->at(99), 'd');
  EXPECT_EQ(hdbtest::ReadWholeFile(path_)->at(100), 'a');
}

// After a cut, the file holds what its last flush made durable and some of the later
// writes: all of them (a kill), none, or a subset whose last one may be torn.
TEST_F(FileOpRecorderTest, PowerCutImagesHoldTheFlushedWritesAndSomeLaterOnes) {
  FileOpRecorder record({path_});
  int err = 0;
  ASSERT_TRUE(Write('b', 0, 100, err));
  ASSERT_TRUE(pf::Flush(fd_, err));
  ASSERT_TRUE(Write('c', 100, 100, err));
  ASSERT_TRUE(Write('d', 0, 1500, err));
  ASSERT_TRUE(pf::Truncate(fd_, 4096, err));
  const std::size_t all = record.Ops().size();

  const Bytes killed = *PowerCutImage(record, all, TCutMode::Kill, 1).Files().at(path_);
  EXPECT_EQ(killed, *hdbtest::ReadWholeFile(path_));
  Bytes flushed(1024, 'a');
  std::fill_n(flushed.begin(), 100, 'b');
  EXPECT_EQ(*PowerCutImage(record, all, TCutMode::LastFlush, 1).Files().at(path_), flushed);
  // Cut before the flush: nothing was durable.
  EXPECT_EQ(*PowerCutImage(record, 1, TCutMode::LastFlush, 1).Files().at(path_), Bytes(1024, 'a'));

  bool sawTorn = false, sawSubset = false;
  for (std::uint32_t seed = 0; seed < 64; ++seed) {
    const Bytes image = *PowerCutImage(record, 4, TCutMode::SubsetTorn, seed).Files().at(path_);
    ASSERT_TRUE(image.size() == 1024 || image.size() == 1500) << image.size();
    // Every byte is the flushed one or one a later write stored there.
    for (std::size_t i = 0; i < image.size(); ++i) {
      const char b = static_cast<char>(image[i]);
      const bool ok = b == 'd' || (i < 100 && b == 'b') || (i >= 100 && i < 200 && b == 'c') ||
                      (i >= 100 && i < 1024 && b == 'a') || (i >= 1024 && b == 0);
      ASSERT_TRUE(ok) << "byte " << i << " of seed " << seed;
    }
    if (image[0] == 'd' && image[1023] != 'd') sawTorn = true;
    if (image.size() == 1500 && image[1499] == 'd' && image[150] == 'd') sawSubset = true;
  }
  EXPECT_TRUE(sawTorn);
  EXPECT_TRUE(sawSubset);
}

// A rename carries the file's bytes to the new name; until its folder is flushed a cut
// may undo it, both names at once.
TEST_F(FileOpRecorderTest, PowerCutImagesUndoARenameNoFolderFlushKept) {
  const std::string copy = FileOpRecorder::Canonical(dir_.File("Data.hdb.tmp"));
  hdbtest::WriteWholeFile(copy, Bytes(100, 'n'));
  FileOpRecorder record({path_, copy});
  int err = 0;
  ASSERT_TRUE(pf::RenameFile(copy, path_, err));
  const std::size_t renamed = record.Ops().size();
  ASSERT_TRUE(pf::SyncFolderOf(path_, err));
  ASSERT_EQ(record.Ops().size(), renamed + 1);

  const auto killed = PowerCutImage(record, renamed, TCutMode::Kill, 1).Files();
  EXPECT_EQ(*killed.at(path_), Bytes(100, 'n'));
  EXPECT_FALSE(killed.at(copy).has_value());
  std::set<bool> undone;
  for (std::uint32_t seed = 0; seed < 32; ++seed) {
    const auto files = PowerCutImage(record, renamed, TCutMode::LastFlush, seed).Files();
    const bool back = *files.at(path_) == Bytes(1024, 'a');
    if (back) {
      EXPECT_TRUE(!files.at(copy) || *files.at(copy) == Bytes(100, 'n'));
    } else {
      EXPECT_EQ(*files.at(path_), Bytes(100, 'n'));
      EXPECT_FALSE(files.at(copy).has_value());
    }
    undone.insert(back);
  }
  EXPECT_EQ(undone.size(), 2u);
  // Once the folder is flushed the rename stays.
  const auto kept = PowerCutImage(record, renamed + 1, TCutMode::LastFlush, 3).Files();
  EXPECT_EQ(*kept.at(path_), Bytes(100, 'n'));
}

}  // namespace
