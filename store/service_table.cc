/*
 * Builds the definitions of dsTable and creates it. ServiceTableDefinitions fills the three lists,
 * CreateServiceTable hands them to a cursor on a connected session, and CreateServiceDatabase
 * makes the file, connects and creates the table.
 */
#include "store/service_table.h"

#include <memory>

#include "dbengine/cursor/cursor.h"
#include "dbengine/cursor/local_session.h"
#include "dbengine/tables/constraint_defs.h"
#include "dbengine/tables/data_types.h"
#include "dbengine/tables/field_defs.h"
#include "dbengine/tables/index_defs.h"

namespace store {

void ServiceTableDefinitions(hdb::THDBFieldDefs& fields, hdb::THDBIndexDefs& indexes,
                             hdb::THDBConstraintDefs& constraints) {
  // Clearing first lets the lists be reused without duplicating entries.
  fields.Clear();
  indexes.Clear();
  constraints.Clear();
  fields.AddField(ServiceFieldNames[FieldFG], hdb::dtString, VinLength);
  fields.AddField(ServiceFieldNames[FieldDAT], hdb::dtDate);
  fields.AddField(ServiceFieldNames[FieldMLG], hdb::dtLargeInt);
  fields.AddField(ServiceFieldNames[FieldTHND], hdb::dtWord);
  fields.AddField(ServiceFieldNames[FieldNHND], hdb::dtString, AgentNumberLength);
  fields.AddField(ServiceFieldNames[FieldSSTAT], hdb::dtWord);
  // Run after the last field is added, so the offsets cover all six fields.
  fields.RecalcOffsets();

  hdb::THDBIndexDef& index = indexes.AddNew();
  index.Name = ServiceIndexName;
  index.SetColumns({ServiceFieldNames[FieldFG], ServiceFieldNames[FieldDAT]}, {"", ""}, {"", ""});

  // One NOT NULL constraint per name in ServiceFieldNames, six in all.
  for (const char* name : ServiceFieldNames) {
    auto required = std::make_unique<hdb::THDBConstraintDefNotNull>();
    required->FieldRef.Name = name;
    constraints.Add(std::move(required));
  }
}

void CreateServiceTable(hdb::THDBLocalSession& session) {
  hdb::THDBFieldDefs fields;
  hdb::THDBIndexDefs indexes;
  hdb::THDBConstraintDefs constraints;
  ServiceTableDefinitions(fields, indexes, constraints);
  hdb::THDBLocalCursor maker(session);
  maker.TableName = ServiceTableName;
  maker.CreateTable(fields, indexes, constraints);
}

void CreateServiceDatabase(hdb::THDBLocalSession& session, const std::string& path) {
  session.DatabaseFileName = path;
  session.CreateDatabase();
  // CreateServiceTable needs the session connected to the new file.
  session.SetConnected(true);
  CreateServiceTable(session);
}

}  // namespace store
