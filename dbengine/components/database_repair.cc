#include "dbengine/components/database_repair.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "dbengine/components/component_error_messages.h"
#include "dbengine/cursor/blob_stream.h"
#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/cursor/open_databases.h"
#include "dbengine/platform/posix_file.h"
#include "dbengine/storage/disk_database.h"
#include "dbengine/storage/free_space_check.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/storage/table_list_file.h"
#include "dbengine/tables/constraint_defs.h"
#include "dbengine/tables/data_types.h"
#include "dbengine/tables/disk_table_data.h"
#include "dbengine/tables/navigation_request.h"
#include "dbengine/tables/null_bitmap.h"
#include "dbengine/tables/value_reading.h"

namespace hdb {

namespace {

namespace fs = std::filesystem;

// The constraints to hand to the new table: a unique or primary constraint that its
// index yields is made again by the new table from that index, so only the others go.
void OwnConstraints(const THDBConstraintDefs& all, const THDBIndexDefs& indexes, const std::string& tableName,
                    THDBConstraintDefs& own) {
  for (int i = 0; i < all.Count(); ++i) {
    const THDBConstraintDef& c = all[i];
    if (c.ConstraintKind == ckUnique || c.ConstraintKind == ckPrimaryKey) {
      const auto& u = static_cast<const THDBConstraintDefUnique&>(c);
      const int index = indexes.FindByName(u.IndexRef.Name);
      if (index >= 0 && THDBConstraintDefUnique::FromIndex(indexes[index], tableName)->Name == c.Name) continue;
    }
    own.Add(c.Clone());
  }
}

std::string RecordText(RecordID id) {
  return "record (" + std::to_string(id.PageNo) + ", " + std::to_string(id.SlotNo) + ")";
}

// Makes the folder's last change of a name survive a power loss.
void SyncFolder(const std::string& fileName) {
  int err = 0;
  if (!platform::SyncFolderOf(fileName, err))
    throw std::runtime_error("the folder of " + fileName + " cannot be flushed: " + platform::SystemErrorText(err));
}

class Copier {
 public:
  Copier(const std::string& fileName, const THDBRepairOptions& options, THDBRepairReport& report)
      : fileName_(fileName), options_(options), report_(report) {}

  void Run() {
    source_.DatabaseName = "Repair";
    source_.DatabaseFileName = fileName_;
    source_.Exclusive = true;
    {
      THDBLockGuard<THDBRecursiveMutex> guard(THDBOpenDatabases::Instance().Lock());
      if (THDBOpenDatabases::Instance().Find(source_)) throw std::runtime_error("the database is in use");
    }
    source_.SetConnected(true);
    CheckSpace();

    // Every table of the original must open before anything is made: a table whose
    // definition cannot be read would be lost by the copy.
    std::vector<std::string> names;
    source_.GetTableNames(names);
    std::vector<std::unique_ptr<THDBLocalCursor>> sources;
    for (std::size_t entry = 0; entry < names.size(); ++entry) {
      const std::string& name = names[entry];
      copyNames_.push_back(CopyNameOf(name, entry));
      auto cursor = std::make_unique<THDBLocalCursor>(source_);
      cursor->TableName = name;
      cursor->ReadOnly = true;
      try {
        cursor->OpenTable();
      } catch (const EHDBException& e) {
        throw std::runtime_error("table '" + name + "' cannot be opened: " + e.what());
      }
      total_ += cursor->GetRecordCount();
      sources.push_back(std::move(cursor));
    }

    const std::string copyName = RepairCopyName(fileName_);
    std::error_code ec;
    fs::remove(copyName, ec);
    THDBLocalSession maker;
    maker.DatabaseName = "Repair";
    maker.DatabaseFileName = copyName;
    maker.PageSize = options_.PageSize > 0 ? options_.PageSize : source_.PageSize;
    maker.ExtentPageCount = options_.ExtentPageCount > 0 ? options_.ExtentPageCount : source_.ExtentPageCount;
    maker.MaxConnections = options_.MaxConnections > 0 ? options_.MaxConnections : source_.MaxConnections;
    maker.CreateDatabase();
    target_.DatabaseName = "Repair";
    target_.DatabaseFileName = copyName;
    target_.Exclusive = true;
    target_.SetConnected(true);

    for (std::size_t i = 0; i < sources.size(); ++i) CopyTable(*sources[i], copyNames_[i]);
    sources.clear();
    VerifyCopy();
    // The copy is on the disk before any name points at it.
    target_.DatabaseData()->Flush();
    target_.SetConnected(false);
    // The original stays open, and so claimed, until the copy has taken its name.
    // From then on the repair is done: what fails after it is said, not raised, since
    // "nothing was changed" would no longer be true.
    PutInPlace(copyName);
    try {
      source_.SetConnected(false);
    } catch (const std::exception& e) {
      report_.AfterPlace += std::string("the original could not be closed: ") + e.what() + "\n";
    }
  }

 private:
  void CheckSpace() {
    std::error_code ec;
    const fs::path path = fs::absolute(fileName_, ec);
    const std::uintmax_t need = fs::file_size(path, ec);
    if (ec) return;
    const fs::space_info space = fs::space(path.parent_path(), ec);
    if (!ec && space.available < need) RaiseHDB(Errors::NotEnoughDiskSpace);
  }

  void Report(const std::string& table, bool force) {
    const int percent = total_ > 0 ? static_cast<int>(std::min<std::int64_t>(copied_ * 100 / total_, 100)) : 100;
    if (!force && percent == lastPercent_) return;
    lastPercent_ = percent;
    if (options_.Progress) options_.Progress(percent, table);
  }

  // The name the copy gives a table. A table list entry whose name cannot be asked for
  // (empty, or running on into zero bytes, as a damaged length byte makes it) keeps
  // what comes before its first zero byte, or, when nothing does, is named after its
  // entry; the change is reported.
  std::string CopyNameOf(const std::string& name, std::size_t entry) {
    std::string copy = name.substr(0, name.find('\0'));
    if (!copy.empty() && copy == name) return copy;
    const std::string what = "Table list entry " + std::to_string(entry + 1) + ": its name " +
                             (name.empty() ? std::string("is empty") : "holds a zero byte after '" + copy + "'");
    if (copy.empty()) {
      copy = "Table" + std::to_string(entry + 1);
      auto taken = [&](const std::string& n) {
        return std::any_of(copyNames_.begin(), copyNames_.end(), [&](const std::string& c) { return TableNamesMatch(c, n); }) ||
               TableNamesMatch(n, name) || source_.TableExists(n);
      };
      while (taken(copy)) copy += "_";
    }
    report_.Warnings += what + "; the table is saved as '" + copy + "'\n";
    return copy;
  }

  void CopyTable(THDBLocalCursor& in, const std::string& name) {
    THDBRepairTableReport& table = report_.Tables.emplace_back();
    table.Name = name;
    table.Counted = in.GetRecordCount();
    Report(name, true);
    THDBDiskTableData* data = in.Table();
    if (data)
      for (const std::string& problem : data->CheckTable(in.Session))
        report_.Warnings += "Table '" + name + "': " + problem + "\n";

    THDBLocalCursor out(target_);
    out.TableName = name;
    THDBConstraintDefs constraints;
    OwnConstraints(in.ConstraintDefs, in.IndexDefs, in.TableName, constraints);
    out.CreateTable(in.TableFields, in.IndexDefs, constraints);
    out.OpenTable();
    if (out.DataSize != in.DataSize) throw std::runtime_error("the copy of table '" + name + "' has another layout");

    std::vector<std::uint8_t> from = in.AllocRecordBuffer();
    std::vector<std::uint8_t> to = out.AllocRecordBuffer();
    std::vector<std::int32_t> blobFields;
    for (int i = 0; i < in.TableFields.Count(); ++i)
      if (IsBlobBaseType(in.TableFields[i].BaseType)) blobFields.push_back(i);

    // The record in `from` (memory form) goes into the copy.
    auto copyOne = [&](RecordID id) {
      out.InitRecordBuffer(to.data(), false);
      std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(in.DataSize), to.begin());
      out.CurrentRecord = to.data();
      for (std::int32_t field : blobFields) {
        // The slot names the original's value; the copy gets the bytes themselves.
        const bool present = !NullBitmap::IsNull(from.data(), field);
        const std::int32_t offset = out.TableFields[field].MemoryOffset;
        std::fill(to.begin() + offset, to.begin() + offset + out.TableFields[field].MemoryDataSize, 0);
        NullBitmap::SetNull(to.data(), field);
        if (!present) continue;
        std::vector<std::uint8_t> bytes;
        try {
          in.CurrentRecord = from.data();
          THDBLocalBLOBStream& reader = in.OpenBlob(field, false);
          bytes.resize(static_cast<std::size_t>(reader.Size()));
          reader.Read(bytes.data(), reader.Size());
          in.CloseBlob(field);
        } catch (const EHDBException& e) {
          if (!options_.Salvage) throw;
          in.FreeBlobs(false);
          // The record is saved without the value that is lost.
          report_.Warnings += "Table '" + name + "': " + RecordText(id) + ": field " + in.TableFields[field].Name +
                              " cannot be read and stays empty: " + e.what() + "\n";
          continue;
        }
        out.CurrentRecord = to.data();
        THDBLocalBLOBStream& writer = out.OpenBlob(field, true);
        writer.SetSize(0);
        writer.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      }
      out.CurrentRecord = to.data();
      out.WriteRecord(true);
      if (out.LastResult != 0) {
        const std::string why = out.LastErrorText.empty() ? WriteResultText(out.LastResult) : out.LastErrorText;
        if (!options_.Salvage) throw std::runtime_error("a record of table '" + name + "' cannot be stored: " + why);
        out.FreeBlobs(false);
        table.Refused.push_back(RecordText(id) + ": " + why);
        return;
      }
      ++table.Saved;
      ++copied_;
      Report(name, false);
    };

    out.BeginBatchUpdate();
    if (options_.Salvage && data) {
      std::vector<RecordID> cut;
      data->SalvageRecords(
          in.Session,
          [&](RecordID id, const std::uint8_t* record) {
            // A value without a reading would make the copy unreadable where the
            // original was: the record is left out, and named.
            for (int i = 0; i < in.TableFields.Count(); ++i) {
              const std::string problem = UnreadableFieldValue(in.TableFields[i], i, record);
              if (problem.empty()) continue;
              table.Refused.push_back(RecordText(id) + ": " + problem);
              return;
            }
            std::copy(record, record + in.DataSize, from.begin());
            in.SetBufferRecordID(from.data(), id, BookmarkCurrent);
            copyOne(id);
          },
          table.UnreadablePages, cut);
      for (RecordID id : cut) table.Refused.push_back(RecordText(id) + ": the file ends before it");
    } else {
      in.SetToBegin();
      for (;;) {
        in.CurrentRecord = from.data();
        const std::uint8_t r = in.GetRecord(gmNext);
        if (r == grEOF) break;
        if (r != grOK) throw std::runtime_error("a record of table '" + name + "' cannot be read");
        copyOne(in.Position);
      }
    }
    out.EndBatchUpdate();
    out.CloseTable();
    in.CloseTable();
  }

  // The copy must be sound before it may replace anything: its free-space maps, and
  // every table with the records that went into it.
  void VerifyCopy() {
    std::vector<std::string> problems = CheckFreeSpaceMaps(*target_.DatabaseData()->PageManager());
    for (const THDBRepairTableReport& table : report_.Tables) {
      THDBLocalCursor check(target_);
      check.TableName = table.Name;
      check.ReadOnly = true;
      check.OpenTable();
      for (const std::string& p : check.Table()->CheckTable(check.Session))
        problems.push_back("table '" + table.Name + "': " + p);
      if (check.GetRecordCount() != table.Saved)
        problems.push_back("table '" + table.Name + "' holds " + std::to_string(check.GetRecordCount()) +
                           " records, " + std::to_string(table.Saved) + " were copied");
      check.CloseTable();
    }
    if (!problems.empty()) throw std::runtime_error("the copy is not consistent: " + problems.front());
  }

  // Through the file layer, whose hook the crash tests use to stop or fail a rename.
  static void Rename(const std::string& from, const std::string& to) {
    int err = 0;
    if (!platform::RenameFile(from, to, err))
      throw fs::filesystem_error("the copy cannot take the original's place", from, to,
                                 std::error_code(err, std::generic_category()));
  }

  // A complete file stands under the original's name at every moment, and each step
  // reaches the disk before the next: the backup is a second name of the original (a
  // hard link), then the copy is renamed over the original's name. A repair that stops
  // in between leaves the original under both names, which the next repair takes as
  // no backup of its own and does again.
  void PutInPlace(const std::string& copyName) {
    std::error_code ec;
    if (!options_.BackupName.empty()) {
      if (fs::exists(options_.BackupName, ec)) {
        platform::RemoveFile(options_.BackupName);
        SyncFolder(options_.BackupName);
      }
      fs::create_hard_link(fileName_, options_.BackupName, ec);
      if (ec) throw std::runtime_error("the original cannot be kept as " + options_.BackupName + ": " + ec.message());
      SyncFolder(options_.BackupName);
    }
    try {
      Rename(copyName, fileName_);
    } catch (const fs::filesystem_error& e) {
      // The original keeps its name; its second one goes (the copy is removed by the caller).
      if (!options_.BackupName.empty()) platform::RemoveFile(options_.BackupName);
      throw std::runtime_error(std::string("the copy cannot take the original's place: ") + e.code().message());
    }
    try {
      SyncFolder(fileName_);
    } catch (const std::exception& e) {
      report_.AfterPlace += std::string(e.what()) + "; a power loss now may bring the original back under its name\n";
    }
  }

  std::string fileName_;
  const THDBRepairOptions& options_;
  THDBRepairReport& report_;
  THDBLocalSession source_;
  THDBLocalSession target_;
  // The name each table of the original has in the copy, in table list order.
  std::vector<std::string> copyNames_;
  std::int64_t total_ = 0;
  std::int64_t copied_ = 0;
  int lastPercent_ = -1;
};

}  // namespace

void RepairDatabaseFile(const std::string& fileName, const THDBRepairOptions& options, THDBRepairReport& report) {
  std::string failure;
  report = {};
  try {
    Copier copier(fileName, options, report);
    copier.Run();
    return;
  } catch (const EHDBException& e) {
    if (e.NativeError() == Errors::NotEnoughDiskSpace.Code) {
      std::error_code ec;
      fs::remove(RepairCopyName(fileName), ec);
      throw;
    }
    failure = e.what();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::error_code ec;
  fs::remove(RepairCopyName(fileName), ec);
  RaiseHDB(Errors::RepairFailed, fileName, failure);
}

std::string RepairDatabaseFile(const std::string& fileName, const THDBRepairOptions& options) {
  THDBRepairReport report;
  RepairDatabaseFile(fileName, options, report);
  return report.Warnings;
}

}  // namespace hdb
