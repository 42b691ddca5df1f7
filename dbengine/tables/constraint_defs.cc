/*
 * Reads, writes, copies and resolves a table's constraint definitions. The list reads a count,
 * then per record a kind byte that picks the concrete class through Create, and lets that object
 * read the rest. Saving writes the kind byte itself before each record's own SaveToStream, so
 * loading and saving must keep the same field order. Assign and Clone copy a definition level by
 * level, and each Clone builds its own class so that a copy keeps its kind. Names and ids are
 * filled in by name: FromIndex and GenerateMissingNames make names, and ResolveReferences looks up
 * field and index ObjectIDs from them.
 */
#include "dbengine/tables/constraint_defs.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "dbengine/platform/system_services.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/field_defs.h"
#include "dbengine/tables/hdb_stream.h"
#include "dbengine/tables/index_defs.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

namespace {

// A reference name as B (= length + 1) followed by the length byte and the characters.
// The one-byte B of not null and check records holds lengths up to 254.
template <class BType>
void WriteRefName(THDBStream& stream, std::string_view name) {
  // The cap keeps B within its type: for a one-byte B, 254 characters give B = 255. A longer name
  // is cut to the cap, not refused. Example: "ab" is written as B = 3, then 2, 'a', 'b'.
  constexpr std::size_t maxLength = sizeof(BType) == 1 ? 254 : 255;
  std::size_t length = std::min(name.size(), maxLength);
  stream.WriteValue<BType>(static_cast<BType>(length + 1));
  stream.WriteValue<std::uint8_t>(static_cast<std::uint8_t>(length));
  if (length) stream.WriteBuffer(name.data(), length);
}

// B always counts the length byte and at most 255 characters, and the length byte
// always says B - 1: any other B, or a length byte that disagrees, is damage (taken as
// read, it would put the rest of the record out of step).
template <class BType>
std::string ReadRefName(THDBStream& stream) {
  // Taken before B is read, so that a damage report covers the whole item, B included.
  const std::size_t at = stream.Position();
  std::int64_t b = static_cast<std::int64_t>(stream.ReadValue<BType>());
  // Remaining counts what follows B; a B below 1, above 256 or beyond it is raised before anything
  // is allocated or read.
  if (b < 1 || b > 256 || static_cast<std::size_t>(b) > stream.Remaining()) stream.RaiseDamagedSize(b);
  std::string bytes(static_cast<std::size_t>(b), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  // b - 1 always fits the length byte because b is at most 256; the length byte is dropped from
  // the returned name.
  if (static_cast<std::uint8_t>(bytes[0]) != b - 1) stream.RaiseDamagedItem(at, sizeof(BType) + bytes.size());
  return bytes.substr(1);
}

// What every stored constraint takes at least, whatever its kind (known or not): the
// kind byte and the prefix of an empty name. A key column of a unique constraint takes
// its id and an empty name.
constexpr std::size_t MinConstraintRecordSize = 1 + 1 + 4;
// Both minimums are handed to ReadCount as the fewest bytes that one counted item can take.
constexpr std::size_t MinConstraintColumnSize = 4 + 4 + 1;

// Example: prefix "C_PK" with columns id and code gives "C_PK$id$code"; no columns give the prefix
// alone. FromIndex and GenerateMissingNames both use it, so they give the same name for the same
// columns.
std::string DerivedName(std::string_view prefix, const std::vector<THDBObjectRef>& columns) {
  std::string name(prefix);
  for (const THDBObjectRef& c : columns) name += "$" + c.Name;
  return name;
}

}  // namespace

void THDBConstraintDef::Assign(const THDBMetaObjectDef& other) {
  THDBMetaObjectDef::Assign(other);
  // A reference dynamic_cast throws std::bad_cast when other is not a constraint. The kind check
  // is only an assert; ConstraintKind itself is const and is never copied.
  const auto& o = dynamic_cast<const THDBConstraintDef&>(other);
  assert(o.ConstraintKind == ConstraintKind);
  FirstRef = o.FirstRef;
  TableRef = o.TableRef;
}

// Builds a plain THDBConstraintDef of the same kind; every subclass overrides Clone so that a copy
// keeps its class.
std::unique_ptr<THDBMetaObjectDef> THDBConstraintDef::Clone() const {
  auto copy = std::make_unique<THDBConstraintDef>(ConstraintKind);
  copy->Assign(*this);
  return copy;
}

// The kind byte read before each stored record picks the class here, so an unknown kind raises
// before any of its record is read.
std::unique_ptr<THDBConstraintDef> THDBConstraintDef::Create(std::uint8_t kind) {
  switch (kind) {
    case ckPrimaryKey:
      return std::make_unique<THDBConstraintDefPrimary>();
    case ckUnique:
      return std::make_unique<THDBConstraintDefUnique>();
    case ckNotNull:
      return std::make_unique<THDBConstraintDefNotNull>();
    case ckCheck:
      return std::make_unique<THDBConstraintDefCheck>();
    default:
      RaiseHDB(Errors::UnknownConstraintType, kind);
  }
}

void THDBConstraintDefNotNull::Assign(const THDBMetaObjectDef& other) {
  THDBConstraintDef::Assign(other);
  FieldRef = dynamic_cast<const THDBConstraintDefNotNull&>(other).FieldRef;
}

// The read order must mirror SaveToStream: prefix, three ids, then three names with a one-byte B.
// The check subclass reads its bounds after this.
void THDBConstraintDefNotNull::LoadFromStream(THDBStream& stream) {
  THDBMetaObjectDef::LoadFromStream(stream);
  FirstRef.ObjectID = stream.ReadValue<std::int32_t>();
  TableRef.ObjectID = stream.ReadValue<std::int32_t>();
  FieldRef.ObjectID = stream.ReadValue<std::int32_t>();
  FirstRef.Name = ReadRefName<std::uint8_t>(stream);
  TableRef.Name = ReadRefName<std::uint8_t>(stream);
  FieldRef.Name = ReadRefName<std::uint8_t>(stream);
}

void THDBConstraintDefNotNull::SaveToStream(THDBStream& stream) const {
  THDBMetaObjectDef::SaveToStream(stream);
  stream.WriteValue<std::int32_t>(FirstRef.ObjectID);
  stream.WriteValue<std::int32_t>(TableRef.ObjectID);
  stream.WriteValue<std::int32_t>(FieldRef.ObjectID);
  WriteRefName<std::uint8_t>(stream, FirstRef.Name);
  WriteRefName<std::uint8_t>(stream, TableRef.Name);
  WriteRefName<std::uint8_t>(stream, FieldRef.Name);
}

std::unique_ptr<THDBMetaObjectDef> THDBConstraintDefNotNull::Clone() const {
  auto copy = std::make_unique<THDBConstraintDefNotNull>();
  copy->Assign(*this);
  return copy;
}

void THDBConstraintDefCheck::Assign(const THDBMetaObjectDef& other) {
  // The not-null base copies the field reference; a check constraint adds only its two bounds.
  THDBConstraintDefNotNull::Assign(other);
  const auto& o = dynamic_cast<const THDBConstraintDefCheck&>(other);
  MinValue = o.MinValue;
  MaxValue = o.MaxValue;
}

void THDBConstraintDefCheck::LoadFromStream(THDBStream& stream) {
  THDBConstraintDefNotNull::LoadFromStream(stream);
  MinValue.LoadFromStream(stream);
  MaxValue.LoadFromStream(stream);
}

void THDBConstraintDefCheck::SaveToStream(THDBStream& stream) const {
  THDBConstraintDefNotNull::SaveToStream(stream);
  MinValue.SaveToStream(stream);
  MaxValue.SaveToStream(stream);
}

std::unique_ptr<THDBMetaObjectDef> THDBConstraintDefCheck::Clone() const {
  auto copy = std::make_unique<THDBConstraintDefCheck>();
  copy->Assign(*this);
  return copy;
}

void THDBConstraintDefUnique::Assign(const THDBMetaObjectDef& other) {
  THDBConstraintDef::Assign(other);
  const auto& o = dynamic_cast<const THDBConstraintDefUnique&>(other);
  IndexRef = o.IndexRef;
  Columns = o.Columns;
}

void THDBConstraintDefUnique::LoadFromStream(THDBStream& stream) {
  THDBMetaObjectDef::LoadFromStream(stream);
  FirstRef.ObjectID = stream.ReadValue<std::int32_t>();
  TableRef.ObjectID = stream.ReadValue<std::int32_t>();
  IndexRef.ObjectID = stream.ReadValue<std::int32_t>();
  FirstRef.Name = ReadRefName<std::int32_t>(stream);
  TableRef.Name = ReadRefName<std::int32_t>(stream);
  IndexRef.Name = ReadRefName<std::int32_t>(stream);
  std::int32_t count = stream.ReadCount(MinConstraintColumnSize);
  // Cleared so that loading into a used object replaces its columns instead of adding to them.
  Columns.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    THDBObjectRef c;
    c.ObjectID = stream.ReadValue<std::int32_t>();
    c.Name = ReadRefName<std::int32_t>(stream);
    Columns.push_back(std::move(c));
  }
}

void THDBConstraintDefUnique::SaveToStream(THDBStream& stream) const {
  THDBMetaObjectDef::SaveToStream(stream);
  stream.WriteValue<std::int32_t>(FirstRef.ObjectID);
  stream.WriteValue<std::int32_t>(TableRef.ObjectID);
  stream.WriteValue<std::int32_t>(IndexRef.ObjectID);
  WriteRefName<std::int32_t>(stream, FirstRef.Name);
  WriteRefName<std::int32_t>(stream, TableRef.Name);
  WriteRefName<std::int32_t>(stream, IndexRef.Name);
  stream.WriteValue<std::int32_t>(static_cast<std::int32_t>(Columns.size()));
  for (const THDBObjectRef& c : Columns) {
    stream.WriteValue<std::int32_t>(c.ObjectID);
    WriteRefName<std::int32_t>(stream, c.Name);
  }
}

std::unique_ptr<THDBMetaObjectDef> THDBConstraintDefUnique::Clone() const {
  auto copy = std::make_unique<THDBConstraintDefUnique>();
  copy->Assign(*this);
  return copy;
}

// FirstRef stays empty, and every id but the index's stays -1, TableRef's included; only names are
// set, for ResolveReferences to turn into ids.
std::unique_ptr<THDBConstraintDefUnique> THDBConstraintDefUnique::FromIndex(const THDBIndexDef& index,
                                                                           std::string_view tableName) {
  std::unique_ptr<THDBConstraintDefUnique> c;
  if (index.IsPrimary)
    c = std::make_unique<THDBConstraintDefPrimary>();
  else
    c = std::make_unique<THDBConstraintDefUnique>();
  c->TableRef.Name = std::string(tableName);
  c->IndexRef = {index.Name, index.ObjectID};
  for (const THDBIndexColumn& column : index.Columns) c->Columns.push_back({column.Name, -1});
  c->Name = DerivedName(index.IsPrimary ? "C_PK" : "C_Unique", c->Columns);
  return c;
}

// Primary reuses the unique record layout, Assign and streaming; only Clone differs, so that a
// copy keeps kind 0.
std::unique_ptr<THDBMetaObjectDef> THDBConstraintDefPrimary::Clone() const {
  auto copy = std::make_unique<THDBConstraintDefPrimary>();
  copy->Assign(*this);
  return copy;
}

void THDBConstraintDefs::LoadFromStream(THDBStream& stream) {
  // Cleared first; a raise part way through leaves the constraints read before it in the list.
  Clear();
  std::int32_t count = stream.ReadCount(MinConstraintRecordSize);
  for (std::int32_t i = 0; i < count; ++i) {
    std::unique_ptr<THDBConstraintDef> c = THDBConstraintDef::Create(stream.ReadValue<std::uint8_t>());
    c->LoadFromStream(stream);
    Add(std::move(c));
  }
}

void THDBConstraintDefs::SaveToStream(THDBStream& stream) const {
  // The kind byte is written here, not by the record, because LoadFromStream must read it before
  // it can pick the class to load into.
  stream.WriteValue<std::int32_t>(Count());
  for (int i = 0; i < Count(); ++i) {
    stream.WriteValue<std::uint8_t>(Constraint(i).ConstraintKind);
    Constraint(i).SaveToStream(stream);
  }
}

void THDBConstraintDefs::CheckAssignable(const THDBMetaObjectDef& def) const {
  std::uint8_t kind = dynamic_cast<const THDBConstraintDef&>(def).ConstraintKind;
  // Kinds 0, 2, 3 and 4 pass. The reference cast throws std::bad_cast for a definition that is not
  // a constraint.
  if (kind == ckForeignKey || kind > ckCheck) RaiseHDB(Errors::ConstraintAssignNotImplemented);
}

// Lookups go by name and overwrite any stored id. The first name not found raises, and the
// constraints before it keep the ids already resolved.
void THDBConstraintDefs::ResolveReferences(const THDBFieldDefs& fields, const THDBIndexDefs& indexes) {
  for (int i = 0; i < Count(); ++i) {
    THDBConstraintDef& c = Constraint(i);
    switch (c.ConstraintKind) {
      case ckPrimaryKey:
      case ckUnique: {
        bool primary = c.ConstraintKind == ckPrimaryKey;
        auto& u = static_cast<THDBConstraintDefUnique&>(c);
        int index = indexes.FindByName(u.IndexRef.Name);
        if (index < 0) RaiseHDB(primary ? Errors::PrimaryIndexNotFound : Errors::UniqueIndexNotFound, u.IndexRef.Name);
        u.IndexRef.ObjectID = indexes.Get(index).ObjectID;
        for (THDBObjectRef& column : u.Columns) {
          int field = fields.FindByName(column.Name);
          if (field < 0) RaiseHDB(primary ? Errors::PrimaryFieldNotFound : Errors::UniqueFieldNotFound, column.Name);
          column.ObjectID = fields.Field(field).ObjectID;
        }
        break;
      }
      case ckNotNull:
      case ckCheck: {
        auto& n = static_cast<THDBConstraintDefNotNull&>(c);
        int field = fields.FindByName(n.FieldRef.Name);
        if (field < 0) RaiseHDB(Errors::ConstraintFieldNotFound, n.FieldRef.Name);
        n.FieldRef.ObjectID = fields.Field(field).ObjectID;
        break;
      }
      default:
        RaiseHDB(Errors::ConstraintResolveNotImplemented);
    }
  }
}

void THDBConstraintDefs::GenerateMissingNames(std::string_view tableName) {
  for (int i = 0; i < Count(); ++i) {
    THDBConstraintDef& c = Constraint(i);
    // Named constraints are skipped before the kind switch, so only an unnamed constraint of kind
    // 1 or of kind 5 and above raises.
    if (!c.Name.empty()) continue;
    std::string base;
    switch (c.ConstraintKind) {
      case ckPrimaryKey:
      case ckUnique:
        base = DerivedName(c.ConstraintKind == ckPrimaryKey ? "C_PK" : "C_Unique",
                           static_cast<THDBConstraintDefUnique&>(c).Columns);
        break;
      case ckNotNull:
      case ckCheck:
        base = std::string("$") + (c.ConstraintKind == ckNotNull ? "C_NotNull" : "C_Check") + "$" +
               std::string(tableName) + "$" + static_cast<THDBConstraintDefNotNull&>(c).FieldRef.Name;
        break;
      default:
        RaiseHDB(Errors::ConstraintNameNotImplemented);
    }
    std::string name = base;
    while (FindByName(name) >= 0) name = base + std::to_string(platform::RandomBelow(65535));
    c.Name = std::move(name);
  }
}

int THDBConstraintDefs::FindByIndex(std::int32_t indexObjectID) const {
  for (int i = 0; i < Count(); ++i) {
    const THDBConstraintDef& c = Constraint(i);
    // Only unique and primary constraints carry an index reference; the first match wins.
    if ((c.ConstraintKind == ckPrimaryKey || c.ConstraintKind == ckUnique) &&
        static_cast<const THDBConstraintDefUnique&>(c).IndexRef.ObjectID == indexObjectID)
      return i;
  }
  return -1;
}

}  // namespace hdb
