#pragma once
// Reading a table file as any tool would, for tests: rows of a query, and the
// whole content of a file for "nothing was written" checks.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/utf8_path.h"

namespace vartelo::testing {

// Every row of a query, columns joined with '|'. Opened for writing so that a
// journal left by a killed process is rolled back first, as any user would.
inline std::vector<std::string> queryRows(const std::filesystem::path& file, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(utf8OfPath(file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << file;
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i) row += '|';
                const auto* text = sqlite3_column_text(stmt, i);
                if (text) row += reinterpret_cast<const char*>(text);
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Every row of every table and index definition of a table file, as text: what
// a "nothing was written" check compares. Its bytes would not do: a commit
// waits in the log, and a checkpoint rewrites the file without a change.
inline std::vector<std::string> tableContent(const std::filesystem::path& file) {
    std::vector<std::string> all = queryRows(file, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    for (const auto& table :
         queryRows(file, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        all.push_back("-- " + table);
        for (auto& row : queryRows(file, "SELECT * FROM \"" + table + "\" ORDER BY rowid")) all.push_back(std::move(row));
    }
    return all;
}

}  // namespace vartelo::testing
