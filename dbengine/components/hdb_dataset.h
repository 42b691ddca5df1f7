// THDBDataSet, what a table component is made of below its table-specific parts: the
// dataset state machine (inactive, browse, edit, insert, set-key, calc-fields, filter,
// new-value, old-value), the active record buffer, the field objects, navigation, the
// insert / edit / post / cancel / delete cycle, bookmarks, the filter properties and
// the cursor behind all of it. Each step hands the cursor the right record buffer and
// turns the cursor's result codes into errors.
//
// A record buffer has the cursor's layout (null flags and field data, the RecordID, the
// bookmark flag byte: 0 current, 1 before first, 2 after last, 3 inserted), followed by
// the calculated fields' area. The dataset keeps one active record; the cursor is set
// to it before every relative step, so the two never drift apart.
//
// Switching a filter on goes to its first record without reading it: the record is read
// when the view is first looked at, so a filtered count reads none.
//
// A step along an index in browse state (single-user, no calculated fields, no filter)
// asks the cursor for the index's fields only: they come from the index entry, and the
// rest of the record is read from the table when a field outside the index, the whole
// buffer or an edit asks for it. The step's change stamp tells whether the table is
// still as the step saw it then.
//
// The dataset owns its cursor (unless handed one), its buffers, and all its field
// objects. It is used by one thread; the cursor takes the engine's locks.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/hdb_field.h"
#include "dbengine/storage/record_id.h"

namespace hdb {

class THDBCursor;
class THDBDatabase;

enum THDBDataSetState : std::uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
};

// Filter options: bit 0 case-insensitive string comparisons, bit 1 no prefix match
// for a constant ending in '*'.
enum THDBFilterOption : std::uint8_t {
  foCaseInsensitive = 1,
  foNoPartialCompare = 2,
};

using THDBBookmark = RecordID;

// A field definition of a dataset: what the table has (from the cursor) or what a
// persistent field asks for.
struct THDBFieldDefItem {
  std::string Name;
  THDBDatasetFieldType DataType = ftString;
  std::int32_t Size = 0;
  bool Required = false;
  std::int32_t FieldNo = 0;  // 1-based
};

class THDBDataSet {
 public:
  using Event = std::function<void(THDBDataSet&)>;

  THDBDataSet();
  THDBDataSet(const THDBDataSet&) = delete;
  THDBDataSet& operator=(const THDBDataSet&) = delete;
  virtual ~THDBDataSet();

  // ---- connection ----
  const std::string& DatabaseName() const { return databaseName_; }
  // "Cannot perform this operation on an open dataset" while open.
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  // What was asked for while closed; while open, whether the dataset can be changed
  // (a read-only database or file makes it read-only).
  bool ReadOnly() const { return Active() ? effectiveReadOnly_ : readOnly_; }
  void SetReadOnly(bool value);
  // The form that holds the component, if any (its database is preferred).
  const void* Owner = nullptr;
  THDBDatabase* Database() const { return database_; }
  THDBCursor* Cursor() const { return cursor_; }

  // ---- open / close ----
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  THDBDataSetState State() const { return state_; }

  // ---- fields ----
  // A persistent field object (kept across open and close), owned by the dataset.
  template <class T, class... Args>
  T& CreateField(const std::string& name, Args&&... args) {
    auto field = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *field;
    AddField(std::move(field), name);
    return ref;
  }
  void AddField(std::unique_ptr<THDBField> field, const std::string& name);
  std::int32_t FieldCount() const { return static_cast<std::int32_t>(fields_.size()); }
  THDBField& Fields(std::int32_t index) const { return *fields_[static_cast<std::size_t>(index)]; }
  // nullptr when none (case-insensitive).
  THDBField* FindField(const std::string& name) const;
  // "Field '%s' not found" when none.
  THDBField& FieldByName(const std::string& name) const;
  const std::vector<THDBFieldDefItem>& FieldDefs() const { return fieldDefs_; }
  std::vector<THDBFieldDefItem>& FieldDefs() { return fieldDefs_; }

  // ---- navigation ----
  void GoFirst();
  void GoLast();
  void GoNext();
  void GoPrior();
  // After GoFirst (and on an empty view) / after a step past the last record.
  bool IsAtStart() const {
    SettleFirst();
    return bof_;
  }
  bool IsAtEnd() const {
    SettleFirst();
    return eof_;
  }
  bool IsEmpty() const {
    SettleFirst();
    return !hasRecord_;
  }
  // Passing records while open, 0 while closed.
  std::int64_t RecordCount() const;
  // 1-based; -1 when there is no current record.
  std::int64_t RecNo() const;
  void SetRecNo(std::int64_t n);

  // ---- bookmarks ----
  // The RecordID of the current record ("Cannot perform this operation on a closed
  // dataset" while closed).
  THDBBookmark GetBookmark() const;
  // "Record not found" when the record is gone or does not pass the filter.
  void GotoBookmark(const THDBBookmark& bookmark);
  bool BookmarkValid(const THDBBookmark& bookmark) const;
  // -1, 0, 1 in the order of the current index.
  int CompareBookmarks(const THDBBookmark& a, const THDBBookmark& b) const;

  // ---- the edit cycle ----
  void BeginInsert();
  void BeginEdit();
  void PostRecord();
  void CancelRecord();
  void DeleteCurrent();
  // Whether a field was written since the edit, insert or key entry began.
  bool Modified() const { return modified_; }
  // Brings the dataset back to browse: a pending edit or insert is posted when
  // modified and cancelled otherwise; a pending key entry is committed.
  void CheckBrowseMode();

  // ---- filter ----
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& text);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value);
  std::uint8_t FilterOptions() const { return filterOptions_; }
  void SetFilterOptions(std::uint8_t options);
  using FilterRecordEvent = std::function<void(THDBDataSet&, bool& accept)>;
  const FilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  void SetOnFilterRecord(FilterRecordEvent handler);

  // ---- events ----
  Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  Event BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost;
  Event BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  Event OnNewRecord, OnCalcFields, OnStateChange;

  // Where errors raised by OnFilterRecord go (the program's general error handler);
  // process-wide, without one they are dropped.
  static void SetApplicationErrorHandler(std::function<void(std::exception_ptr)> handler);

  // ---- used by the field objects ----
  bool GetFieldData(const THDBField& field, void* value) const;
  // !GetFieldData, without copying the value.
  bool IsFieldNull(const THDBField& field) const;
  // Where a stored field's value lies in the current buffer, with the bytes its table
  // field holds: what GetFieldData would copy, for a reader that needs no copy. nullptr
  // when the value is NULL or there is none, and for calculated, BLOB and date-time
  // fields (read those through GetFieldData).
  const std::uint8_t* FieldBytes(const THDBField& field, std::size_t& bytes) const;
  void SetFieldData(THDBField& field, const void* value);
  std::string GetBlobData(const THDBField& field) const;
  void SetBlobData(THDBField& field, const std::string& bytes);
  // Runs fn with the dataset temporarily in the state (the old-value state reads the
  // record as it was when editing began).
  template <class F>
  auto InState(THDBDataSetState state, F fn) {
    StateGuard guard(*this, state);
    return fn();
  }

 protected:
  // ---- what the table component supplies ----
  // Opens the cursor (and everything it needs), leaving cursor_ set.
  virtual void OpenCursor() = 0;
  // Frees the cursor and releases the database.
  virtual void CloseCursor() = 0;
  // The buffer of the set-key state (none by default).
  virtual std::uint8_t* KeyStateBuffer() const { return nullptr; }
  // Refuses a field write in set-key state that the key does not take.
  virtual void CheckKeyField(const THDBField& field) const {}
  // Commits (post) or restores (cancel) the key being entered.
  virtual void EndKeyEntry(bool commit) {}

  // ---- for the table component ----
  void SetCursor(THDBCursor* cursor, std::unique_ptr<THDBCursor> owned);
  void FreeCursor();
  void SetDatabase(THDBDatabase* database) { database_ = database; }
  // After the cursor has opened: field definitions from the cursor, default field
  // objects when there are no persistent ones, binding, buffer sizes.
  void InitFields();
  // The field definitions persistent fields add when the table has none of that name.
  void AddPersistentFieldDefs();
  // Hands the filter to the cursor when Filtered, else clears it.
  void ApplyFilterToCursor();
  void SetState(THDBDataSetState state);
  // Re-reads the current record from the cursor's position (after an index change or a
  // search); the view becomes empty when there is none.
  void RefreshCurrent();
  // Makes the record at the cursor's position the current one (after a key search).
  void ShowCursorRecord();
  // GoNext to the first record whose fields in `fields` (bit i: field i, below 64) do
  // not all hold the current record's values; `columns` leading columns of the cursor's
  // index are those fields, which lets a step inside the leaf copy pass them at once.
  void GoNextPast(std::int32_t columns, std::uint64_t fields);
  // Goes to the first record in the view's order when a filter switched on left that
  // to the first look at it (before anything that changes the order).
  void SettleFirst() const {
    if (firstPending_) const_cast<THDBDataSet*>(this)->First();
  }
  // Points the cursor at the active record (before every relative step).
  inline void SyncCursor() const;
  void SetModified(bool value) { modified_ = value; }
  void SetAtEnds(bool bof, bool eof) {
    bof_ = bof;
    eof_ = eof;
  }
  void SetReadOnlyState(bool value) { effectiveReadOnly_ = value; }
  void CheckActive() const;
  void Fire(const Event& event) {
    if (event) event(*this);
  }
  std::size_t CursorRecordSize() const { return cursorRecordSize_; }

 private:
  class StateGuard {
   public:
    StateGuard(THDBDataSet& ds, THDBDataSetState state) : ds_(ds), saved_(ds.state_) { ds.state_ = state; }
    ~StateGuard() { ds_.state_ = saved_; }
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

   private:
    THDBDataSet& ds_;
    THDBDataSetState saved_;
  };

  void DoOpen();
  void DoClose();
  void First();
  void Last();
  // The filter text and record callback to the cursor, as when Filtered is on.
  void HandFilterToCursor();
  void ClearCursorFilter();
  // GoFirst with the read of the first record left to the first look at the view.
  void PendFirst();
  std::uint8_t* ActiveRecord() {
    ReadWholeRecord();
    return active_.data();
  }
  // Whether the next relative step may fill only the fields of the cursor's index.
  inline bool KeyOnlySteps() const;
  // Completes an active record of which a step filled only the index's fields.
  void ReadWholeRecord();
  // GoNext's or GoPrior's step from the active record; whether a record was reached.
  // pastColumns: StepInCopy's.
  bool StepFromActive(std::uint8_t mode, std::int32_t pastColumns = 0);
  // GoNext's, GoNextPast's and GoPrior's frame around `step` (whether it reached a
  // record): nothing at the end it goes towards, both ends on an empty view, else the
  // step between the scroll events, at that end when it reached none.
  template <typename Step>
  inline void ScrollBy(bool forward, Step step);
  // The active record holds only the fields the cursor's last step filled.
  inline void NotePartialRecord(std::uint64_t fields);
  // Reads record `id` into buffer through the cursor's GetRecord(gmCurrent), the cursor
  // put back as it was (also when the read raises); the cursor's answer.
  std::uint8_t ReadRecordAt(RecordID id, std::uint8_t* buffer) const;
  // Whether two record buffers hold the same values in the fields of partialFields_.
  bool SameStepFields(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t fields) const;
  // Fetches into fetch_ with the cursor's GetRecord(mode); on success it becomes the
  // active record. Returns the cursor's answer. pastColumns: THDBStepMode's.
  std::uint8_t Fetch(std::uint8_t mode, bool check, std::int32_t pastColumns = 0);
  void CalculateFields(std::uint8_t* buffer);
  // The buffer of the current state; reading field `fieldIndex` (or, with -1, anything
  // else of the buffer) completes an active record the last step filled only in part.
  std::uint8_t* StateBuffer(std::int32_t fieldIndex = -1) const;
  void CheckRequiredFields();
  void CheckCanModify() const;
  void RaiseLastResult();
  bool RecordFilter(const std::uint8_t* candidate);
  void InstallRecordCallback();
  void FreeDefaultFields();

  std::string databaseName_;
  std::string sessionName_;
  bool readOnly_ = false;
  bool effectiveReadOnly_ = false;
  THDBDatabase* database_ = nullptr;
  THDBCursor* cursor_ = nullptr;
  std::unique_ptr<THDBCursor> ownedCursor_;

  THDBDataSetState state_ = dsInactive;
  std::vector<std::unique_ptr<THDBField>> fields_;
  std::vector<bool> defaultField_;
  std::vector<THDBFieldDefItem> fieldDefs_;

  std::size_t cursorRecordSize_ = 0;
  std::size_t calcAreaSize_ = 0;
  std::vector<std::uint8_t> active_;
  std::vector<std::uint8_t> fetch_;
  // The record before an insert began (restored by cancel).
  std::vector<std::uint8_t> beforeInsert_;
  bool hadRecordBeforeInsert_ = false;
  // The record GoNextPast passes the equals of.
  std::vector<std::uint8_t> passed_;
  // The copy taken when editing began.
  std::vector<std::uint8_t> oldRecord_;
  bool hasOldRecord_ = false;
  // The candidate of the record callback (filter state) and the buffer being computed
  // (calc-fields state).
  std::uint8_t* filterBuffer_ = nullptr;
  std::uint8_t* calcBuffer_ = nullptr;
  bool hasRecord_ = false;
  // The active record holds only the fields of index partialIndex_ (bit i of
  // partialFields_: field i), filled at the table's change stamp partialStamp_.
  bool partial_ = false;
  std::uint64_t partialFields_ = 0;
  std::int32_t partialStamp_ = 0;
  std::int32_t partialIndex_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  // A filter switched on (or changed while on) goes to its first record, which is read
  // only when something looks at the view: a field, a step, the ends, the bookmark, the
  // record number, an edit, a change of index or of the filter. A count needs none of
  // it. While set, the active record, hasRecord_, bof_ and eof_ mean nothing.
  bool firstPending_ = false;

  std::string filterText_;
  bool filtered_ = false;
  std::uint8_t filterOptions_ = 0;
  FilterRecordEvent onFilterRecord_;
};

}  // namespace hdb
