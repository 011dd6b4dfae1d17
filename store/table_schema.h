#pragma once
// The SQLite layout of the four tables: `records` with its fields, and what a
// table carries beside it (the lookups of the delivery path are indexed, and
// 已发卡密.edb keeps where each delivered order stands).

#include <string>
#include <vector>

#include "store/record_table_store.h"

namespace vartelo {

struct SchemaObject {
    std::string name;
    std::string createSql;  // idempotent (IF NOT EXISTS), except for a column's
    // Run once, right after createSql, when the object was missing: carries
    // what an older layout kept over into the new object.
    std::string fillSql;
    // Set when the object is a column added to this table of the file: name is
    // the column, and createSql (its ALTER TABLE) runs only while it is missing.
    std::string columnOf;
};

std::string createRecordsSql(const TableSpec& spec);
std::vector<SchemaObject> extraSchemaOf(const TableSpec& spec);
// The local delivery time of a 发货时间 text ("2013年7月9日10时5分3秒", trailing
// zero parts left out) as a sortable "2013-07-09 10:05:03"; NULL when the text
// is not one. textSql is an SQL expression (a column, a parameter).
std::string sortableTimeSql(const std::string& textSql);

// Records a freshly created table starts with.
std::vector<std::vector<std::string>> initialRowsOf(const TableSpec& spec);

// The configuration entry that holds the messenger client's path.
inline constexpr const char* kClientPathEntry = "阿里旺旺核心文件路径";

}  // namespace vartelo
