#pragma once
// A fresh data directory per test under the test's own TMPDIR, removed after.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "store/record_table_store.h"
#include "store/utf8_path.h"
#include "tests/store/table_rows.h"

namespace vartelo::testing {

inline std::filesystem::path makeTempDir() {
    static std::atomic<int> counter{0};
    static const unsigned run = std::random_device{}();
    const auto base = std::filesystem::temp_directory_path() /
                      ("vartelo-store-" + std::to_string(run) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    return base;
}

class StoreTest : public ::testing::Test {
protected:
    StoreTest() : m_root(makeTempDir()), m_dataDir(m_root / "data"), store(m_dataDir) {}
    ~StoreTest() override { std::filesystem::remove_all(m_root); }

    std::filesystem::path m_root;
    std::filesystem::path m_dataDir;
    RecordTableStore store;
};

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A table file's bytes and those of its write-ahead log, where its newest
// commits wait for a checkpoint: what a scan for text in the clear reads.
inline std::string tableBytes(const std::filesystem::path& path) {
    std::filesystem::path wal = path;
    wal += "-wal";
    return fileBytes(path) + fileBytes(wal);
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Direct SQL on a table file, as a command-line tool or a damaged install would
// leave it; bypasses the store on purpose.
inline void execSql(const std::filesystem::path& file, const std::string& sql) {
    std::filesystem::create_directories(file.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(utf8OfPath(file).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

}  // namespace vartelo::testing
