// The engine's view of a store file a tool made or changed: a session connected to it
// and a cursor open on dsTable, for the tests that find the pages they damage or read
// what a verb left. The cursor closes before the session disconnects.
#pragma once

#include <string>

#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "store/service_table.h"

namespace hdbtest {

struct StoreCursor {
  StoreCursor(const std::string& file, const std::string& sessionName) {
    session.DatabaseName = sessionName;
    session.DatabaseFileName = file;
    session.SetConnected(true);
    cursor.TableName = store::ServiceTableName;
    cursor.OpenTable();
  }
  hdb::THDBLocalSession session;
  hdb::THDBLocalCursor cursor{session};
};

}  // namespace hdbtest
