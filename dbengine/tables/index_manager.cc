#include "dbengine/tables/index_manager.h"

#include "dbengine/storage/hdb_exception.h"
#include "dbengine/tables/table_error_messages.h"

namespace hdb {

THDBBTreeRecordIndex& THDBBaseIndexManager::Index(int i) {
  if (indexes_.size() < static_cast<std::size_t>(defs_.Count())) indexes_.resize(static_cast<std::size_t>(defs_.Count()));
  auto& index = indexes_[static_cast<std::size_t>(i)];
  if (!index || &index->Definition() != &defs_.Get(i)) index = std::make_unique<THDBBTreeRecordIndex>(table_, defs_.Get(i));
  return *index;
}

THDBBTreeRecordIndex& THDBBaseIndexManager::ByObjectID(ObjectID id) {
  // Every step of a walk asks for the same index: the one found last, while its place
  // still holds it for the same definition.
  const int last = lastPosition_;
  if (last >= 0 && last < defs_.Count() && static_cast<std::size_t>(last) < indexes_.size()) {
    const auto& index = indexes_[static_cast<std::size_t>(last)];
    const THDBIndexDef& def = defs_.Get(last);
    if (index && def.ObjectID == id && &index->Definition() == &def) return *index;
  }
  const int i = defs_.FindByObjectID(id);
  if (i < 0) RaiseHDB(Errors::IndexNotFound);
  lastPosition_ = i;
  return Index(i);
}

void THDBBaseIndexManager::Remove(int i) {
  if (static_cast<std::size_t>(i) < indexes_.size()) indexes_.erase(indexes_.begin() + i);
  defs_.Delete(i);
}

}  // namespace hdb
