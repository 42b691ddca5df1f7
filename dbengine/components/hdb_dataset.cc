/*
 * Shows a table through an engine cursor as a dataset whose fields are bound to the cursor's table
 * fields. The current record lives in active_, and fetch_ receives each read; the two are swapped
 * only when a read succeeds. Each buffer holds the cursor record (cursorRecordSize_ bytes)
 * followed by a calculated area with a flag byte plus data for each calculated field. Index steps
 * may fill only the key fields, giving a partial record. ReadWholeRecord completes it when a field
 * outside the mask, an edit, an insert or a delete needs it. The state (browse, edit, insert,
 * set-key, calc, filter, old or new value) selects the buffer that StateBuffer gives field reads
 * and writes. After a filter change, PendFirst marks a pending move to the first record, and the
 * readers call SettleFirst before they use the record.
 */
#include "dbengine/components/hdb_dataset.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "dbengine/components/component_error_messages.h"
#include "dbengine/components/database_error.h"
#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/blob_stream.h"
#include "dbengine/cursor/cursor.h"
#include "dbengine/platform/ansi_charset.h"
#include "dbengine/storage/byte_layout.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/constraint_defs.h"
#include "dbengine/tables/date_time_codec.h"
#include "dbengine/tables/navigation_request.h"
#include "dbengine/tables/null_bitmap.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

namespace {

// One handler serves all datasets. Only RecordFilter uses it, to report exceptions thrown by the
// record callback, which are otherwise swallowed.
std::function<void(std::exception_ptr)>& ApplicationErrorHandler() {
  static std::function<void(std::exception_ptr)> handler;
  return handler;
}

// The date-time form the engine stores: day number, then milliseconds of the day.
namespace StampLayout {
using Date = le::Field<std::int32_t, 0>;
using Time = le::Field<std::int32_t, 4>;
// Two 32-bit little-endian fields at offsets 0 and 4.
inline constexpr std::size_t Size = 8;
}  // namespace StampLayout

// Field kinds that a persistent field of one type may be bound to.
int TypeFamily(THDBDatasetFieldType t) {
  // Persistent field and table column bind when their families match. ftAutoInc binds to an
  // ftInteger column (both 2); every unlisted type gets 100 + t, a family of its own.
  switch (t) {
    case ftString:
    case ftFixedChar:
    case ftGuid: return 1;
    case ftInteger:
    case ftAutoInc: return 2;
    case ftDateTime:
    case ftTimeStamp: return 3;
    case ftBlob:
    case ftGraphic: return 4;
    case ftMemo:
    case ftFmtMemo: return 5;
    default: return 100 + t;
  }
}

bool IsStringType(THDBDatasetFieldType t) {
  // For these types InitFields also requires the persistent field's Size to equal the declared
  // size.
  return t == ftString || t == ftFixedChar || t == ftGuid || t == ftWideString || t == ftBytes || t == ftVarBytes;
}

std::unique_ptr<THDBField> MakeDefaultField(const THDBFieldDefItem& def) {
  switch (def.DataType) {
    case ftWideString: return std::make_unique<THDBWideStringField>(def.Size);
    case ftSmallint: return std::make_unique<THDBSmallintField>();
    case ftInteger: return std::make_unique<THDBIntegerField>();
    case ftWord: return std::make_unique<THDBWordField>();
    case ftAutoInc: return std::make_unique<THDBAutoIncField>();
    case ftLargeint: return std::make_unique<THDBLargeintField>();
    case ftFloat: return std::make_unique<THDBFloatField>();
    case ftCurrency: return std::make_unique<THDBCurrencyField>();
    case ftBoolean: return std::make_unique<THDBBooleanField>();
    case ftDate: return std::make_unique<THDBDateField>();
    case ftTime: return std::make_unique<THDBTimeField>();
    case ftDateTime:
    case ftTimeStamp: return std::make_unique<THDBDateTimeField>(def.DataType);
    case ftMemo:
    case ftFmtMemo: return std::make_unique<THDBMemoField>();
    case ftBlob:
    case ftGraphic: return std::make_unique<THDBBlobField>(def.DataType);
    // The string field is built with the declared type, which covers the string kinds and any type
    // not listed above.
    default: return std::make_unique<THDBStringField>(def.Size, def.DataType);
  }
}

bool HasNotNullConstraint(const THDBConstraintDefs& constraints, const std::string& field) {
  // The first NOT NULL constraint naming the field, case-insensitively, decides.
  for (int i = 0; i < constraints.Count(); ++i) {
    const THDBConstraintDef& c = constraints[i];
    if (c.ConstraintKind == ckNotNull &&
        platform::AnsiSameText(static_cast<const THDBConstraintDefNotNull&>(c).FieldRef.Name, field))
      return true;
  }
  return false;
}

}  // namespace

void THDBDataSet::SetApplicationErrorHandler(std::function<void(std::exception_ptr)> handler) {
  ApplicationErrorHandler() = std::move(handler);
}

THDBDataSet::THDBDataSet() = default;

// The assert checks only in debug builds.
THDBDataSet::~THDBDataSet() {
  // The table component closes itself first; whatever is left here has no cursor.
  assert(!cursor_ || !Active());
}

// ---- properties ---------------------------------------------------------------------------

void THDBDataSet::SetDatabaseName(const std::string& name) {
  if (Active()) throw EDatabaseError(DatasetTexts::DatasetOpen);
  databaseName_ = name;
}

void THDBDataSet::SetSessionName(const std::string& name) {
  if (Active()) throw EDatabaseError(DatasetTexts::DatasetOpen);
  sessionName_ = name;
}

void THDBDataSet::SetReadOnly(bool value) {
  if (Active()) throw EDatabaseError(DatasetTexts::DatasetOpen);
  readOnly_ = value;
}

void THDBDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError(DatasetTexts::DatasetClosed);
}

void THDBDataSet::CheckCanModify() const {
  if (ReadOnly()) RaiseHDB(Errors::DatasetReadOnly);
}

void THDBDataSet::SetState(THDBDataSetState state) {
  if (state == state_) return;
  state_ = state;
  Fire(OnStateChange);
}

void THDBDataSet::SetCursor(THDBCursor* cursor, std::unique_ptr<THDBCursor> owned) {
  // owned is empty when the dataset does not own the cursor, and cursor_ may point elsewhere. A
  // previously owned cursor is destroyed here.
  ownedCursor_ = std::move(owned);
  cursor_ = cursor;
}

void THDBDataSet::FreeCursor() {
  cursor_ = nullptr;
  ownedCursor_.reset();
}

// ---- fields -------------------------------------------------------------------------------

void THDBDataSet::AddField(std::unique_ptr<THDBField> field, const std::string& name) {
  if (Active()) throw EDatabaseError(DatasetTexts::DatasetOpen);
  // The name check is case-insensitive, through FindField.
  if (FindField(name)) throw EDatabaseError(Format(DatasetTexts::DuplicateFieldName, name));
  field->fieldName_ = name;
  field->dataset_ = this;
  fields_.push_back(std::move(field));
  // defaultField_ runs parallel to fields_. False marks a persistent field, which
  // FreeDefaultFields keeps.
  defaultField_.push_back(false);
}

THDBField* THDBDataSet::FindField(const std::string& name) const {
  for (const auto& f : fields_)
    if (platform::AnsiSameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

THDBField& THDBDataSet::FieldByName(const std::string& name) const {
  THDBField* f = FindField(name);
  if (!f) throw EDatabaseError(Format(DatasetTexts::FieldNotFound, name));
  return *f;
}

void THDBDataSet::AddPersistentFieldDefs() {
  for (const auto& f : fields_) {
    if (f->Calculated()) continue;
    const bool known = std::any_of(fieldDefs_.begin(), fieldDefs_.end(),
                                   [&](const THDBFieldDefItem& d) { return platform::AnsiSameText(d.Name, f->FieldName()); });
    // Only persistent fields without a definition of the same name are added; their field number
    // stays 0.
    if (!known) fieldDefs_.push_back({f->FieldName(), f->DataType(), f->Size(), f->Required, 0});
  }
}

void THDBDataSet::InitFields() {
  assert(cursor_);
  // The definitions are rebuilt from the cursor on each open. FieldNo is 1-based, so column i of
  // the table gets i + 1.
  fieldDefs_.clear();
  const THDBFieldDefs& table = cursor_->TableFields;
  for (int i = 0; i < table.Count(); ++i) {
    const THDBFieldDef& f = table[i];
    THDBFieldDefItem def;
    def.Name = f.Name;
    def.DataType = static_cast<THDBDatasetFieldType>(DeclaredToDatasetType(f.DeclaredType));
    def.Size = IsStringType(def.DataType) ? f.DeclaredSize : 0;
    def.Required = HasNotNullConstraint(cursor_->ConstraintDefs, f.Name);
    def.FieldNo = i + 1;
    fieldDefs_.push_back(def);
  }
  // Default fields are made only when there are no fields at all. With persistent fields, columns
  // without a field stay out of view.
  if (fields_.empty()) {
    for (const THDBFieldDefItem& def : fieldDefs_) {
      auto field = MakeDefaultField(def);
      field->Required = def.Required;
      field->fieldName_ = def.Name;
      field->dataset_ = this;
      fields_.push_back(std::move(field));
      defaultField_.push_back(true);
    }
  }
  calcAreaSize_ = 0;
  for (auto& f : fields_) {
    f->fieldNo_ = 0;
    if (f->Calculated()) {
      // Each calculated slot is a flag byte and at least one data byte. Fields of DataSize 8 and 0
      // get offsets 0 and 9, and an area of 11.
      f->calcOffset_ = calcAreaSize_;
      calcAreaSize_ += 1 + std::max<std::size_t>(f->DataSize(), 1);
      continue;
    }
    auto def = std::find_if(fieldDefs_.begin(), fieldDefs_.end(),
                            [&](const THDBFieldDefItem& d) { return platform::AnsiSameText(d.Name, f->FieldName()); });
    // A persistent field without a column, of another family, or of another string size fails the
    // open; DoOpen then frees the default fields and closes the cursor.
    if (def == fieldDefs_.end()) throw EDatabaseError(Format(DatasetTexts::FieldNotFound, f->FieldName()));
    if (TypeFamily(def->DataType) != TypeFamily(f->DataType()))
      throw EDatabaseError(Format(DatasetTexts::FieldTypeMismatch, f->DisplayName(), FieldTypeName(f->DataType()),
                                  FieldTypeName(def->DataType)));
    if (IsStringType(def->DataType) && f->Size() != def->Size)
      throw EDatabaseError(Format(DatasetTexts::FieldSizeMismatch, f->DisplayName(), f->Size(), def->Size));
    const THDBFieldDef& bound = table[def->FieldNo - 1];
    f->fieldNo_ = def->FieldNo;
    f->baseType_ = bound.BaseType;
    f->memoryOffset_ = static_cast<std::size_t>(bound.MemoryOffset);
    f->memorySize_ = static_cast<std::size_t>(bound.MemoryDataSize);
    // A field is required when it says so or when the table has a NOT NULL constraint on it.
    f->Required = f->Required || def->Required;
  }
  cursorRecordSize_ = cursor_->FullSize;
  // Both buffers get the same size, which Fetch's swap relies on.
  active_.assign(cursorRecordSize_ + calcAreaSize_, 0);
  fetch_.assign(cursorRecordSize_ + calcAreaSize_, 0);
  hasRecord_ = false;
  partial_ = false;
}

void THDBDataSet::FreeDefaultFields() {
  // Walking backwards keeps lower indexes valid after an erase. Persistent fields stay, unbound,
  // until the next InitFields.
  for (std::size_t i = fields_.size(); i-- > 0;) {
    if (defaultField_[i]) {
      fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(i));
      defaultField_.erase(defaultField_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      fields_[i]->fieldNo_ = 0;
    }
  }
}

// ---- open and close -----------------------------------------------------------------------

void THDBDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    DoOpen();
  } else {
    DoClose();
  }
}

void THDBDataSet::DoOpen() {
  Fire(BeforeOpen);
  try {
    OpenCursor();
    // The state is set directly, so OnStateChange fires once after First. A failure closes the
    // cursor (its own error ignored), frees the default fields and rethrows the first error.
    state_ = dsBrowse;
    First();
  } catch (...) {
    state_ = dsInactive;
    try {
      CloseCursor();
    } catch (...) {
    }
    FreeDefaultFields();
    hasRecord_ = false;
    throw;
  }
  Fire(OnStateChange);
  Fire(AfterOpen);
}

void THDBDataSet::DoClose() {
  Fire(BeforeClose);
  std::exception_ptr failure;
  // A failed cancel or cursor close is remembered while the close goes on. It is rethrown after
  // AfterClose, with the dataset already inactive.
  if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) {
    try {
      CancelRecord();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  oldRecord_.clear();
  hasOldRecord_ = false;
  state_ = dsInactive;
  try {
    CloseCursor();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  FreeDefaultFields();
  active_.clear();
  fetch_.clear();
  beforeInsert_.clear();
  hasRecord_ = false;
  firstPending_ = false;
  partial_ = false;
  bof_ = eof_ = true;
  modified_ = false;
  Fire(OnStateChange);
  Fire(AfterClose);
  if (failure) std::rethrow_exception(failure);
}

// ---- record fetch -------------------------------------------------------------------------

void THDBDataSet::CalculateFields(std::uint8_t* buffer) {
  if (calcAreaSize_ == 0) return;
  // The calculated area is zeroed on every fetch, so calculated fields read as null unless
  // OnCalcFields sets them.
  std::memset(buffer + cursorRecordSize_, 0, calcAreaSize_);
  if (!OnCalcFields) return;
  // calcBuffer_ names the buffer being filled (the fetch buffer while Fetch runs), so field writes
  // under dsCalcFields land there. The old value is put back for nested calls.
  StateGuard guard(*this, dsCalcFields);
  std::uint8_t* saved = calcBuffer_;
  calcBuffer_ = buffer;
  try {
    OnCalcFields(*this);
  } catch (...) {
    calcBuffer_ = saved;
    throw;
  }
  calcBuffer_ = saved;
}

inline bool THDBDataSet::KeyOnlySteps() const {
  // Key-only steps are allowed only while nothing needs more than the key: browsing, no calculated
  // fields or handler, an index in use, and no filter of either kind.
  return state_ == dsBrowse && calcAreaSize_ == 0 && !OnCalcFields && cursor_->IndexID != -1 && !filtered_ &&
         !onFilterRecord_;
}

std::uint8_t THDBDataSet::Fetch(std::uint8_t mode, bool check, std::int32_t pastColumns) {
  assert(cursor_ && fetch_.size() == active_.size() && fetch_.size() >= cursorRecordSize_);
  // The cursor reads into fetch_, and only a grOK result swaps it into active_, so a failed step
  // leaves the current record as it was.
  cursor_->CurrentRecord = fetch_.data();
  THDBStepMode how;
  how.KeyOnly = mode != gmCurrent && KeyOnlySteps();
  how.PastColumns = pastColumns;
  const THDBStepResult step = cursor_->Step(mode, how);
  const std::uint8_t r = step.Result;
  if (r == grOK) {
    const bool partial = step.KeyOnlyFields != 0;
    if (!partial) CalculateFields(fetch_.data());
    active_.swap(fetch_);
    hasRecord_ = true;
    firstPending_ = false;
    partial_ = false;
    if (partial) NotePartialRecord(step.KeyOnlyFields);
  } else if (r != grBOF && r != grEOF && check) {
    RaiseHDB(Errors::CannotRetrieveRecord);
  }
  return r;
}

bool THDBDataSet::StepFromActive(std::uint8_t mode, std::int32_t pastColumns) {
  SyncCursor();
  // The step starts from the active record's key should that record have gone (a
  // record filled from an index entry holds the key of that index only).
  if (partial_ && partialIndex_ != cursor_->IndexID) ReadWholeRecord();
  // A key-only step works on active_ in place; nothing is copied to fetch_.
  if (KeyOnlySteps()) {
    // A step the cursor takes inside its copy of the leaf writes only the index's fields
    // and the RecordID, straight into the active record, and nothing when it cannot.
    cursor_->CurrentRecord = active_.data();
    // StepInCopy returns the mask of fields it wrote. Zero means it could not step, and the full
    // Fetch below takes over.
    if (const std::uint64_t fields = cursor_->StepInCopy(mode == gmNext, pastColumns)) {
      NotePartialRecord(fields);
      return true;
    }
  }
  // The fetch buffer starts as a copy of the active record, so the cursor's step has its key and
  // RecordID.
  std::memcpy(fetch_.data(), active_.data(), cursorRecordSize_);
  return Fetch(mode, true, pastColumns) == grOK;
}

inline void THDBDataSet::NotePartialRecord(std::uint64_t fields) {
  partial_ = true;
  partialFields_ = fields;
  // The stamp the step was taken at (its position cache holds it), not the table's now:
  // a change another thread made since the step must show when the rest is read.
  partialStamp_ = cursor_->PositionCache.ChangeStamp;
  // StepFromActive compares this against the current index to know whether the record still holds
  // that index's key.
  partialIndex_ = cursor_->IndexID;
}

void THDBDataSet::ReadWholeRecord() {
  if (!partial_) return;
  if (!hasRecord_) {
    partial_ = false;
    return;
  }
  // The record the active one names, into the fetch buffer (free between steps). A read
  // that raises leaves the record partial, to be read again.
  std::memcpy(fetch_.data(), active_.data(), cursorRecordSize_);
  // ReadRecordAt reads the record by its ID and puts the cursor's position back afterwards.
  const std::uint8_t r = ReadRecordAt(cursor_->BufferRecordID(active_.data()), fetch_.data());
  partial_ = false;
  // After a change of the table since the step, the record in the slot must still be the
  // one stepped to: another may have taken the slot, or the record its index fields.
  const bool changed = cursor_->TableChangeStamp() != partialStamp_;
  // When the table is unchanged, the read is taken as it is. After a change it is taken only if
  // the stepped fields still match.
  if (r == grOK && (!changed || SameStepFields(active_.data(), fetch_.data(), partialFields_))) {
    std::memcpy(active_.data(), fetch_.data(), cursorRecordSize_);
    return;
  }
  // The record is not there: what is left of it is what the index gave (an edit or a
  // delete of it then meets the stored record's difference).
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(cursor_->TableFields.Count()); ++i)
    if (i >= 64 || !((partialFields_ >> i) & 1)) NullBitmap::SetNull(active_.data(), i);
  // Unchanged since the step, the table holds an index entry without its record: a
  // damaged index, as the step would have found had it read the record. Otherwise this
  // process has taken the record away since.
  if (!changed) RaiseHDB(Errors::CannotRetrieveRecordForIndex);
}

std::uint8_t THDBDataSet::ReadRecordAt(RecordID id, std::uint8_t* buffer) const {
  // The cursor's position and record pointer are restored on both paths, so reading a record never
  // moves the dataset.
  const THDBSavedCursorState saved = cursor_->SaveState();
  std::uint8_t* savedRecord = cursor_->CurrentRecord;
  auto putBack = [&] {
    cursor_->CurrentRecord = savedRecord;
    cursor_->RestoreState(saved);
  };
  cursor_->Position = id;
  cursor_->AtBOF = cursor_->AtEOF = false;
  cursor_->CurrentRecord = buffer;
  std::uint8_t r;
  try {
    r = cursor_->GetRecord(gmCurrent);
  } catch (...) {
    putBack();
    throw;
  }
  putBack();
  return r;
}

bool THDBDataSet::SameStepFields(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t fields) const {
  // Only the first 64 fields are compared, and only those in the mask. Nulls match nulls. Strings
  // compare up to their first NUL within the field size, so bytes after the terminator do not
  // count; other types compare bytewise.
  for (std::int32_t i = 0; i < 64 && i < static_cast<std::int32_t>(cursor_->TableFields.Count()); ++i) {
    if (!((fields >> i) & 1)) continue;
    const bool nullA = NullBitmap::IsNull(a, i), nullB = NullBitmap::IsNull(b, i);
    if (nullA != nullB) return false;
    if (nullA) continue;
    const THDBFieldDef& def = cursor_->TableFields[i];
    const auto size = static_cast<std::size_t>(def.MemoryDataSize);
    const std::uint8_t* x = a + def.MemoryOffset;
    const std::uint8_t* y = b + def.MemoryOffset;
    if (def.BaseType == btFixedChar || def.BaseType == btString) {
      const std::size_t n = ::strnlen(reinterpret_cast<const char*>(x), size);
      if (n != ::strnlen(reinterpret_cast<const char*>(y), size) || std::memcmp(x, y, n) != 0) return false;
    } else if (std::memcmp(x, y, size) != 0) {
      return false;
    }
  }
  return true;
}

inline void THDBDataSet::SyncCursor() const {
  assert(cursor_ && hasRecord_);
  // Relative steps and RecNo start from the cursor's position, which is set here from the active
  // record's RecordID.
  cursor_->Position = cursor_->BufferRecordID(active_.data());
  cursor_->AtBOF = false;
  cursor_->AtEOF = false;
}

void THDBDataSet::First() {
  firstPending_ = false;
  cursor_->SetToBegin();
  // An empty view leaves no record, with both bof_ and eof_ true.
  if (Fetch(gmNext, true) != grOK) hasRecord_ = false;
  bof_ = true;
  eof_ = !hasRecord_;
}

void THDBDataSet::Last() {
  firstPending_ = false;
  cursor_->SetToEnd();
  if (Fetch(gmPrior, true) != grOK) hasRecord_ = false;
  eof_ = true;
  bof_ = !hasRecord_;
}

void THDBDataSet::RefreshCurrent() {
  SettleFirst();
  if (!hasRecord_) {
    First();
    return;
  }
  SyncCursor();
  // When the current record has gone (deleted or filtered out), the view falls back to the first
  // record.
  if (Fetch(gmCurrent, false) != grOK) {
    First();
    return;
  }
  bof_ = eof_ = false;
}

void THDBDataSet::ShowCursorRecord() {
  if (Fetch(gmCurrent, true) == grOK) bof_ = eof_ = false;
}

// ---- navigation ---------------------------------------------------------------------------

void THDBDataSet::GoFirst() {
  CheckBrowseMode();
  Fire(BeforeScroll);
  First();
  Fire(AfterScroll);
}

void THDBDataSet::GoLast() {
  CheckBrowseMode();
  Fire(BeforeScroll);
  Last();
  Fire(AfterScroll);
}

template <typename Step>
inline void THDBDataSet::ScrollBy(bool forward, Step step) {
  CheckBrowseMode();
  SettleFirst();
  // atEnd refers to eof_ or bof_. A step already at that end does nothing and fires no scroll
  // events.
  bool& atEnd = forward ? eof_ : bof_;
  if (atEnd) return;
  if (!hasRecord_) {
    bof_ = eof_ = true;
    return;
  }
  Fire(BeforeScroll);
  if (step()) {
    (forward ? bof_ : eof_) = false;
  } else {
    atEnd = true;
  }
  Fire(AfterScroll);
}

void THDBDataSet::GoNext() {
  ScrollBy(true, [&] { return StepFromActive(gmNext); });
}

void THDBDataSet::GoNextPast(std::int32_t columns, std::uint64_t fields) {
  ScrollBy(true, [&] {
    // passed_ keeps the starting record. The loop steps until the masked fields differ from it:
    // with the leading key column's bit, it skips every record sharing that key.
    passed_.assign(active_.begin(), active_.begin() + static_cast<std::ptrdiff_t>(cursorRecordSize_));
    bool reached;
    // A step inside the leaf copy passes the entries of the same leading key at once; the
    // copy's end, or a step the cursor takes, may still stand on one.
    do {
      reached = StepFromActive(gmNext, columns);
    } while (reached && SameStepFields(passed_.data(), active_.data(), fields));
    return reached;
  });
}

void THDBDataSet::GoPrior() {
  ScrollBy(false, [&] { return StepFromActive(gmPrior); });
}

std::int64_t THDBDataSet::RecordCount() const {
  if (!Active() || !cursor_) return 0;
  return cursor_->GetRecordCount();
}

std::int64_t THDBDataSet::RecNo() const {
  // -1 when closed, when there is no record, or while inserting.
  if (Active()) SettleFirst();
  if (!Active() || !hasRecord_ || state_ == dsInsert) return -1;
  SyncCursor();
  return cursor_->GetRecNo();
}

void THDBDataSet::SetRecNo(std::int64_t n) {
  CheckBrowseMode();
  SettleFirst();
  Fire(BeforeScroll);
  cursor_->SetRecNo(n);
  if (Fetch(gmCurrent, true) == grOK) bof_ = eof_ = false;
  Fire(AfterScroll);
}

// ---- bookmarks ----------------------------------------------------------------------------

THDBBookmark THDBDataSet::GetBookmark() const {
  CheckActive();
  SettleFirst();
  // Without a record an empty bookmark is returned.
  if (!hasRecord_) return THDBBookmark{};
  return cursor_->BufferRecordID(active_.data());
}

void THDBDataSet::GotoBookmark(const THDBBookmark& bookmark) {
  CheckBrowseMode();
  SettleFirst();
  Fire(BeforeScroll);
  const THDBSavedCursorState saved = cursor_->SaveState();
  cursor_->Position = bookmark;
  cursor_->AtBOF = false;
  cursor_->AtEOF = false;
  // An unknown bookmark restores the cursor and raises. The active record is untouched, and
  // AfterScroll does not fire.
  if (Fetch(gmCurrent, false) != grOK) {
    cursor_->RestoreState(saved);
    throw EDatabaseError(DatasetTexts::RecordNotFound);
  }
  bof_ = eof_ = false;
  Fire(AfterScroll);
}

bool THDBDataSet::BookmarkValid(const THDBBookmark& bookmark) const {
  // A negative page is rejected without a read. An engine error while reading counts as invalid
  // rather than being raised.
  if (!Active() || bookmark.PageNo < 0) return false;
  std::vector<std::uint8_t> probe(cursorRecordSize_, 0);
  try {
    return ReadRecordAt(bookmark, probe.data()) == grOK;
  } catch (const EHDBException&) {
    return false;
  }
}

int THDBDataSet::CompareBookmarks(const THDBBookmark& a, const THDBBookmark& b) const {
  CheckActive();
  return cursor_->CompareBookmarks(a, b);
}

// ---- the edit cycle -----------------------------------------------------------------------

void THDBDataSet::CheckBrowseMode() {
  CheckActive();
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // An edit or insert with no change is cancelled, not posted, so leaving it writes nothing.
      // Set-key mode always ends through PostRecord.
      if (modified_) {
        PostRecord();
      } else {
        CancelRecord();
      }
      break;
    case dsSetKey:
      PostRecord();
      break;
    default:
      break;
  }
}

void THDBDataSet::RaiseLastResult() {
  const std::int32_t code = cursor_->LastResult;
  // wrErrorText carries the cursor's own text; other codes are mapped through WriteResultText.
  throw EHDBEngineError(code, code == wrErrorText ? cursor_->LastErrorText : std::string(WriteResultText(code)));
}

void THDBDataSet::BeginInsert() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  SettleFirst();
  // A partial record is completed before it is saved, so a cancel restores a whole record.
  ReadWholeRecord();
  // beforeInsert_ and hadRecordBeforeInsert_ let CancelRecord bring back the record shown before
  // the insert.
  beforeInsert_ = active_;
  hadRecordBeforeInsert_ = hasRecord_;
  cursor_->InitRecordBuffer(active_.data(), true);
  std::memset(active_.data() + cursorRecordSize_, 0, calcAreaSize_);
  cursor_->SetBufferRecordID(active_.data(), RecordID{-1, 0xFFFF}, BookmarkInserted);
  cursor_->StartInsert();
  modified_ = false;
  SetState(dsInsert);
  Fire(OnNewRecord);
  Fire(AfterInsert);
}

void THDBDataSet::BeginEdit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (state_ == dsBrowse) SettleFirst();
  // Editing an empty view becomes an insert.
  if (!hasRecord_) {
    BeginInsert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  ReadWholeRecord();
  // The snapshot serves dsOldValue reads and is handed to WriteRecord as the old record.
  oldRecord_ = active_;
  hasOldRecord_ = true;
  cursor_->CurrentRecord = active_.data();
  cursor_->EditRecord();
  // A refused edit drops the snapshot and raises, and the state stays browse.
  if (cursor_->LastResult != wrOK) {
    oldRecord_.clear();
    hasOldRecord_ = false;
    RaiseLastResult();
  }
  modified_ = false;
  SetState(dsEdit);
  Fire(AfterEdit);
}

void THDBDataSet::CheckRequiredFields() {
  // Only bound, non-calculated, required fields are checked.
  for (const auto& f : fields_)
    if (f->Required && !f->Calculated() && f->FieldNo() > 0 && f->IsNull())
      throw EDatabaseError(Format(DatasetTexts::FieldRequired, f->DisplayName()));
}

void THDBDataSet::PostRecord() {
  CheckActive();
  if (state_ == dsSetKey) {
    EndKeyEntry(true);
    SetState(dsBrowse);
    return;
  }
  if (state_ != dsEdit && state_ != dsInsert) RaiseHDB(Errors::DatasetNotInEditMode);
  Fire(BeforePost);
  CheckRequiredFields();
  // ReadOnly is checked after BeforePost and the required fields.
  if (ReadOnly()) RaiseHDB(Errors::DatasetReadOnly);
  const bool insert = state_ == dsInsert;
  cursor_->CurrentRecord = active_.data();
  // An edit passes the snapshot so the engine can compare it with the stored record; an insert
  // passes none. The pointer is cleared before any error is raised.
  cursor_->OldRecord = insert ? nullptr : oldRecord_.data();
  cursor_->WriteRecord(insert);
  cursor_->OldRecord = nullptr;
  // On failure the state and buffers stay as they were, so the caller can correct and post again,
  // or cancel.
  if (cursor_->LastResult != wrOK) RaiseLastResult();
  oldRecord_.clear();
  hasOldRecord_ = false;
  beforeInsert_.clear();
  modified_ = false;
  SetState(dsBrowse);
  // The view shows the stored record (with what the engine assigned); one that the
  // filter does not take stays shown until the next step.
  hasRecord_ = true;
  // The record is read again to show what the engine assigned. When the filter rejects it, the
  // posted buffer stays shown, marked BookmarkCurrent.
  if (Fetch(gmCurrent, false) != grOK)
    cursor_->SetBufferRecordID(active_.data(), cursor_->BufferRecordID(active_.data()), BookmarkCurrent);
  bof_ = eof_ = false;
  Fire(AfterPost);
}

void THDBDataSet::CancelRecord() {
  if (state_ == dsSetKey) {
    EndKeyEntry(false);
    SetState(dsBrowse);
    return;
  }
  if (state_ != dsEdit && state_ != dsInsert) return;
  Fire(BeforeCancel);
  const bool insert = state_ == dsInsert;
  cursor_->CurrentRecord = active_.data();
  cursor_->DiscardRecord(insert);
  if (insert) {
    // Cancelling an insert brings back the previous record and whether there was one.
    active_ = beforeInsert_;
    hasRecord_ = hadRecordBeforeInsert_;
    beforeInsert_.clear();
  } else {
    active_ = oldRecord_;
  }
  oldRecord_.clear();
  hasOldRecord_ = false;
  modified_ = false;
  SetState(dsBrowse);
  // The dataset is already back in browse with its buffers restored when the discard error is
  // raised.
  if (cursor_->LastResult != wrOK) RaiseLastResult();
  Fire(AfterCancel);
}

void THDBDataSet::DeleteCurrent() {
  if (!Active()) RaiseHDB(Errors::DatasetNotOpened);
  if (ReadOnly()) RaiseHDB(Errors::DatasetReadOnly);
  // In insert or set-key mode, a delete only cancels.
  if (state_ == dsInsert || state_ == dsSetKey) {
    CancelRecord();
    return;
  }
  // An edit in progress is abandoned: the record goes as it is stored.
  if (state_ == dsEdit) CancelRecord();
  SettleFirst();
  if (!hasRecord_) throw EDatabaseError(DatasetTexts::DatasetEmpty);
  Fire(BeforeDelete);
  Fire(BeforeScroll);
  ReadWholeRecord();
  cursor_->CurrentRecord = active_.data();
  cursor_->RemoveRecord();
  if (cursor_->LastResult != wrOK) RaiseLastResult();
  // The cursor stands on the record that followed, the one before it, or (the table
  // now empty) before the first. In a filtered view that record need not pass: the
  // view goes on to the next passing one, else to the last.
  hasRecord_ = false;
  // With the cursor at BOF or EOF no record remains. Otherwise the current record is tried, then
  // the next, then the last from the end; unchecked fetches keep failures from raising.
  if (!cursor_->AtBOF && !cursor_->AtEOF && Fetch(gmCurrent, false) != grOK && Fetch(gmNext, false) != grOK) {
    cursor_->SetToEnd();
    Fetch(gmPrior, false);
  }
  // An empty view sets both ends.
  bof_ = eof_ = !hasRecord_;
  Fire(AfterDelete);
  Fire(AfterScroll);
}

// ---- field data ---------------------------------------------------------------------------

std::uint8_t* THDBDataSet::StateBuffer(std::int32_t fieldIndex) const {
  auto* self = const_cast<THDBDataSet*>(this);
  if (state_ == dsBrowse || state_ == dsOldValue) SettleFirst();
  // A partial record is completed when the wanted field is outside its mask. Index -1, used for
  // calculated fields, always completes it. Only the states that read the active or old record do
  // this.
  if (partial_ && (fieldIndex < 0 || fieldIndex >= 64 || !((partialFields_ >> fieldIndex) & 1)) &&
      (state_ == dsBrowse || state_ == dsOldValue || state_ == dsNewValue))
    self->ReadWholeRecord();
  switch (state_) {
    case dsBrowse: return hasRecord_ ? self->active_.data() : nullptr;
    case dsEdit:
    case dsInsert:
    case dsNewValue: return self->active_.data();
    case dsSetKey: return KeyStateBuffer();
    case dsCalcFields: return calcBuffer_;
    // dsFilter answers the candidate record the cursor offers to the record callback.
    case dsFilter: return filterBuffer_;
    case dsOldValue:
      // Old values come from the edit snapshot when there is one, else from the active record.
      if (hasOldRecord_) return self->oldRecord_.data();
      return hasRecord_ ? self->active_.data() : nullptr;
    default: return nullptr;
  }
}

bool THDBDataSet::GetFieldData(const THDBField& field, void* value) const {
  const std::uint8_t* buffer = StateBuffer(field.Calculated() ? -1 : field.FieldNo() - 1);
  if (!buffer) return false;
  if (field.Calculated()) {
    // The record callback's candidate carries no calculated values.
    if (state_ == dsFilter || calcAreaSize_ == 0) return false;
    const std::uint8_t* slot = buffer + cursorRecordSize_ + field.calcOffset_;
    // A zero flag byte marks a null calculated value.
    if (!slot[0]) return false;
    std::memcpy(value, slot + 1, field.DataSize());
    return true;
  }
  const std::int32_t i = field.FieldNo() - 1;
  if (i < 0) return false;
  // For a blob only its null state is reported; GetBlobData reads the bytes.
  if (IsBlobBaseType(field.BaseType())) return !NullBitmap::IsNull(buffer, i);
  if (field.BaseType() == btDateTime) {
    std::uint8_t stamp[StampLayout::Size];
    if (!cursor_->ReadField(i, buffer, stamp)) return false;
    // The stored day number and milliseconds of the day become one double of milliseconds: day 2
    // with 1000 ms gives 2 × MSecsPerDay + 1000.
    const double ms =
        static_cast<double>(StampLayout::Date::Get(stamp)) * MSecsPerDay + StampLayout::Time::Get(stamp);
    le::Store<double>(value, 0, ms);
    return true;
  }
  return cursor_->ReadField(i, buffer, value);
}

const std::uint8_t* THDBDataSet::FieldBytes(const THDBField& field, std::size_t& bytes) const {
  // A bound field's number is one of the cursor's fields, its place read when it was bound.
  const std::int32_t i = field.FieldNo() - 1;
  const std::uint8_t* buffer;
  if (state_ == dsBrowse) SettleFirst();
  // A browse read of a field that the partial mask holds takes active_ directly, so StateBuffer's
  // whole-record read is avoided.
  if (state_ == dsBrowse && hasRecord_ && i >= 0 && (!partial_ || (i < 64 && ((partialFields_ >> i) & 1)))) {
    // Browsing, and the active record holds the field: what StateBuffer would answer.
    buffer = active_.data();
  } else {
    buffer = StateBuffer(field.Calculated() ? -1 : i);
    if (!buffer || field.Calculated()) return nullptr;
  }
  // Blobs, date-times (whose stored form differs), calculated fields, unbound fields and nulls
  // give no raw bytes; callers use GetFieldData for them.
  if (i < 0 || IsBlobBaseType(field.BaseType()) || field.BaseType() == btDateTime) return nullptr;
  if (NullBitmap::IsNull(buffer, i)) return nullptr;
  bytes = field.memorySize_;
  return buffer + field.memoryOffset_;
}

bool THDBDataSet::IsFieldNull(const THDBField& field) const {
  // The same answers as GetFieldData, in its order.
  const std::uint8_t* buffer = StateBuffer(field.Calculated() ? -1 : field.FieldNo() - 1);
  if (!buffer) return true;
  if (field.Calculated()) {
    if (state_ == dsFilter || calcAreaSize_ == 0) return true;
    // Calculated fields read as null in filter state or when there is no calculated area, as in
    // GetFieldData.
    return !buffer[cursorRecordSize_ + field.calcOffset_];
  }
  const std::int32_t i = field.FieldNo() - 1;
  if (i < 0) return true;
  if (IsBlobBaseType(field.BaseType())) return NullBitmap::IsNull(buffer, i);
  return cursor_->IsFieldNull(i, buffer);
}

void THDBDataSet::SetFieldData(THDBField& field, const void* value) {
  switch (state_) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsOldValue: break;
    default: throw EDatabaseError(DatasetTexts::NotEditing);
  }
  // Read-only fields can still be set as search keys and by OnCalcFields.
  if (field.ReadOnly && state_ != dsSetKey && state_ != dsCalcFields)
    throw EDatabaseError(Format(DatasetTexts::FieldReadOnly, field.DisplayName()));
  if (state_ == dsSetKey) CheckKeyField(field);
  if (field.OnValidate) field.OnValidate(field, value);
  std::uint8_t* buffer = StateBuffer();
  if (!buffer) RaiseHDB(Errors::ComponentNilPointer);
  if (field.Calculated()) {
    std::uint8_t* slot = buffer + cursorRecordSize_ + field.calcOffset_;
    // A null value clears the flag and zeroes the data bytes.
    slot[0] = value ? 1 : 0;
    if (value) {
      std::memcpy(slot + 1, value, field.DataSize());
    } else {
      std::memset(slot + 1, 0, field.DataSize());
    }
  } else {
    const std::int32_t i = field.FieldNo() - 1;
    if (i < 0) throw EDatabaseError(Format(DatasetTexts::FieldNotFound, field.FieldName()));
    if (IsBlobBaseType(field.BaseType())) {
      // A blob written through here is emptied whatever value is passed; SetBlobData writes its
      // bytes.
      SetBlobData(field, std::string());
      return;
    }
    if (field.BaseType() == btDateTime && value) {
      const double ms = le::Load<double>(value, 0);
      // floor keeps the time of day non-negative: -1000 ms gives day -1 and time MSecsPerDay -
      // 1000.
      const double days = std::floor(ms / MSecsPerDay);
      std::uint8_t stamp[StampLayout::Size];
      StampLayout::Date::Set(stamp, static_cast<std::int32_t>(days));
      StampLayout::Time::Set(stamp, static_cast<std::int32_t>(ms - days * MSecsPerDay));
      cursor_->WriteField(i, buffer, stamp);
    } else {
      cursor_->WriteField(i, buffer, value);
    }
  }
  // Writes in calc, filter and old-value states neither mark the record modified nor fire
  // OnChange.
  if (state_ != dsCalcFields && state_ != dsFilter && state_ != dsOldValue) {
    modified_ = true;
    if (field.OnChange) field.OnChange(field);
  }
}

std::string THDBDataSet::GetBlobData(const THDBField& field) const {
  std::uint8_t* buffer = StateBuffer();
  const std::int32_t i = field.FieldNo() - 1;
  if (!buffer || i < 0 || NullBitmap::IsNull(buffer, i)) return std::string();
  // The stream reads the record it is given; the cursor may be in the middle of a
  // search of its own (the record callback), so its buffer is put back.
  std::uint8_t* saved = cursor_->CurrentRecord;
  cursor_->CurrentRecord = buffer;
  std::string bytes;
  try {
    THDBLocalBLOBStream& stream = cursor_->OpenBlob(i, false);
    bytes.assign(static_cast<std::size_t>(stream.Size()), '\0');
    stream.Read(bytes.data(), stream.Size());
    cursor_->CloseBlob(i);
  } catch (...) {
    cursor_->CurrentRecord = saved;
    throw;
  }
  cursor_->CurrentRecord = saved;
  return bytes;
}

void THDBDataSet::SetBlobData(THDBField& field, const std::string& bytes) {
  if (state_ != dsEdit && state_ != dsInsert) throw EDatabaseError(DatasetTexts::NotEditing);
  if (field.ReadOnly) throw EDatabaseError(Format(DatasetTexts::FieldReadOnly, field.DisplayName()));
  const std::int32_t i = field.FieldNo() - 1;
  if (i < 0) throw EDatabaseError(Format(DatasetTexts::FieldNotFound, field.FieldName()));
  cursor_->CurrentRecord = active_.data();
  THDBLocalBLOBStream& stream = cursor_->OpenBlob(i, true);
  // The blob is truncated before the write, so the new bytes replace the old ones entirely.
  stream.SetSize(0);
  stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  cursor_->CloseBlob(i);
  modified_ = true;
  if (field.OnChange) field.OnChange(field);
}

// ---- filter -------------------------------------------------------------------------------

void THDBDataSet::HandFilterToCursor() {
  if (!filterText_.empty()) {
    // The options become two flags: foCaseInsensitive sets case-insensitive matching, and partial
    // compares are on unless foNoPartialCompare is set.
    cursor_->SetFilterText(filterText_, (filterOptions_ & foCaseInsensitive) != 0,
                           (filterOptions_ & foNoPartialCompare) == 0);
  } else {
    cursor_->ClearFilter();
  }
  InstallRecordCallback();
}

void THDBDataSet::ClearCursorFilter() {
  cursor_->ClearFilter();
  cursor_->OnFilterRecord = nullptr;
}

void THDBDataSet::ApplyFilterToCursor() {
  if (filtered_) {
    HandFilterToCursor();
  } else {
    ClearCursorFilter();
  }
}

void THDBDataSet::InstallRecordCallback() {
  if (onFilterRecord_) {
    cursor_->OnFilterRecord = [this](const std::uint8_t* candidate) { return RecordFilter(candidate); };
  } else {
    cursor_->OnFilterRecord = nullptr;
  }
  cursor_->ClearRecordBitmap();
}

bool THDBDataSet::RecordFilter(const std::uint8_t* candidate) {
  // With no filter or no handler, every candidate is accepted.
  if (!filtered_ || !onFilterRecord_) return true;
  StateGuard guard(*this, dsFilter);
  std::uint8_t* saved = filterBuffer_;
  // The handler reads the candidate through field reads in dsFilter state. If it throws, the error
  // goes to the application handler, and accept keeps whatever value it held at that point.
  filterBuffer_ = const_cast<std::uint8_t*>(candidate);
  bool accept = true;
  try {
    onFilterRecord_(*this, accept);
  } catch (...) {
    if (ApplicationErrorHandler()) ApplicationErrorHandler()(std::current_exception());
  }
  filterBuffer_ = saved;
  return accept;
}

void THDBDataSet::SetFilter(const std::string& text) {
  // While the dataset is closed the text is only stored.
  if (!Active()) {
    filterText_ = text;
    return;
  }
  CheckBrowseMode();
  filterText_ = text;
  if (filtered_) {
    HandFilterToCursor();
    // A new text only marks a pending move to the first record; the read waits for the next
    // reader. Without Filtered, the text is only stored.
    PendFirst();
  }
}

void THDBDataSet::SetFilterOptions(std::uint8_t options) {
  if (!Active()) {
    filterOptions_ = options;
    return;
  }
  CheckBrowseMode();
  filterOptions_ = options;
  if (filtered_) {
    HandFilterToCursor();
    // A change of options moves to the first record at once, unlike a change of text.
    GoFirst();
  }
}

void THDBDataSet::SetFiltered(bool value) {
  if (!Active()) {
    filtered_ = value;
    return;
  }
  CheckBrowseMode();
  bool settled = false;
  if (value != filtered_) {
    if (value) {
      // A text the cursor refuses leaves Filtered as it was.
      const bool saved = filtered_;
      // The flag is set before the hand-over because InstallRecordCallback's callback consults it.
      // A refused text restores the flag and clears the cursor's filter.
      filtered_ = true;
      try {
        HandFilterToCursor();
      } catch (...) {
        filtered_ = saved;
        ClearCursorFilter();
        throw;
      }
    } else {
      // The first record the filter went to is the one that stays current: read under
      // that filter, it needs no second read.
      settled = firstPending_;
      SettleFirst();
      ClearCursorFilter();
      filtered_ = false;
    }
  }
  // A filter just turned on, or one still on, defers to the first record.
  if (value) {
    PendFirst();
  } else if (settled && hasRecord_) {
    bof_ = eof_ = false;
  } else {
    RefreshCurrent();
  }
}

void THDBDataSet::PendFirst() {
  Fire(BeforeScroll);
  firstPending_ = true;
  Fire(AfterScroll);
}

void THDBDataSet::SetOnFilterRecord(FilterRecordEvent handler) {
  if (!Active()) {
    onFilterRecord_ = std::move(handler);
    return;
  }
  CheckBrowseMode();
  onFilterRecord_ = std::move(handler);
  // A new callback under an active filter goes to the first passing record at once. Without a
  // filter, any cursor filter is cleared.
  if (filtered_) {
    HandFilterToCursor();
    GoFirst();
  } else {
    ClearCursorFilter();
  }
}

}  // namespace hdb
