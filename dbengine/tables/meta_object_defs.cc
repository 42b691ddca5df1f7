/*
 * Holds named metadata definitions, each with an object ID, in an owning ordered list that can be
 * copied, reordered, searched and written to a stream. An entry is stored as its short-string name
 * followed by a 32-bit ID, and the list writes its count before the entries. Loading clears the
 * list and creates each entry through AddNew. The base list raises in AddNew, so only a list type
 * that supplies AddNew can load a non-empty stream.
 */
#include "dbengine/tables/meta_object_defs.h"

#include <cassert>

#include "dbengine/platform/ansi_charset.h"
#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/hdb_stream.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

void THDBMetaObjectDef::Assign(const THDBMetaObjectDef& other) {
  Name = other.Name;
  ObjectID = other.ObjectID;
}

void THDBMetaObjectDef::LoadFromStream(THDBStream& stream) {
  Name = stream.ReadShortString();
  ObjectID = stream.ReadValue<std::int32_t>();
}

void THDBMetaObjectDef::SaveToStream(THDBStream& stream) const {
  stream.WriteShortString(Name);
  stream.WriteValue<std::int32_t>(ObjectID);
}

std::unique_ptr<THDBMetaObjectDef> THDBMetaObjectDef::Clone() const {
  auto copy = std::make_unique<THDBMetaObjectDef>();
  copy->Assign(*this);
  return copy;
}

void THDBMetaObjectDefs::Add(std::unique_ptr<THDBMetaObjectDef> def) {
  assert(def);
  items_.push_back(std::move(def));
}

THDBMetaObjectDef& THDBMetaObjectDefs::AddNew() {
  RaiseHDB(Errors::MethodNotOverridden, "InternalAddCreated", ClassName());
}

void THDBMetaObjectDefs::LoadFromStream(THDBStream& stream) {
  // Cleared first, so a load replaces the list rather than appending to it.
  Clear();
  std::int32_t count = stream.ReadCount(MinStoredRecordSize());
  // Each new entry reads its own fields in the order SaveToStream wrote them.
  for (std::int32_t i = 0; i < count; ++i) AddNew().LoadFromStream(stream);
}

void THDBMetaObjectDefs::SaveToStream(THDBStream& stream) const {
  stream.WriteValue<std::int32_t>(Count());
  for (const auto& def : items_) def->SaveToStream(stream);
}

void THDBMetaObjectDefs::Assign(const THDBMetaObjectDefs& other) {
  // Without this guard, Clear would empty the source before anything was copied.
  if (&other == this) return;
  Clear();
  for (const auto& def : other.items_) {
    CheckAssignable(*def);
    // Unnamed definitions (constraints whose names are generated later) never collide.
    if (!def->Name.empty() && FindByName(def->Name) >= 0) RaiseHDB(Errors::DuplicateDefinitionName, def->Name);
    // Each entry is cloned, so the two lists share no definitions.
    items_.push_back(def->Clone());
  }
}

void THDBMetaObjectDefs::Delete(int index) {
  assert(index >= 0 && index < Count());
  items_.erase(items_.begin() + index);
}

void THDBMetaObjectDefs::Insert(int index, std::unique_ptr<THDBMetaObjectDef> def) {
  assert(def && index >= 0 && index <= Count());
  items_.insert(items_.begin() + index, std::move(def));
}

void THDBMetaObjectDefs::Move(int from, int to) {
  assert(from >= 0 && from < Count() && to >= 0 && to < Count());
  if (from == to) return;
  // The item is erased before it is inserted into the shortened list, so it ends up at index `to`:
  // moving 1 to 3 in [A,B,C,D] gives [A,C,D] and then [A,C,D,B].
  std::unique_ptr<THDBMetaObjectDef> def = std::move(items_[from]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(def));
}

int THDBMetaObjectDefs::FindByName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (platform::AnsiSameText(items_[i]->Name, name)) return i;
  return -1;
}

int THDBMetaObjectDefs::FindByObjectID(std::int32_t objectID) const {
  // Asked for every constraint of every record written: the list itself, not Count().
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->ObjectID == objectID) return static_cast<int>(i);
  return -1;
}

}  // namespace hdb
