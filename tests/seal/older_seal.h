/*
 * Rewrites one card table file in place into the first sealing scheme, so tests can start from a
 * folder as that scheme left it. It reads every row's seq, number and secret, then, inside one
 * BEGIN IMMEDIATE transaction, creates the card_seal and card_hash tables with their index and
 * delete trigger. Each number and secret is replaced by sealColumnBoundCardText under its own
 * column name, each plain number's hash is stored by seq, and a single marker row with version 1
 * and the key's check text is written before COMMIT. A second call on the same file fails at
 * CREATE TABLE.
 */
#pragma once
// A card table as the first version of the sealing left it: values bound to
// their column only ("v1:"), the marker at scheme version 1, the number
// hashes beside the rows.

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <vector>

#include "store/card_seal.h"
#include "store/sqlite_db.h"

namespace vartelo::testing {

inline void sealColumnBound(const std::filesystem::path& file, const std::string& numberColumn,
                            const std::string& secretColumn, const CardKey& key) {
    auto db = sqlite::Database::open(file, 5000);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db.exec("BEGIN IMMEDIATE"));
    const std::string number = sqlite::quoteIdentifier(numberColumn);
    const std::string secret = sqlite::quoteIdentifier(secretColumn);
    std::vector<std::tuple<long long, std::string, std::string>> rows;
    // Every row is collected and the read statement reset before any schema change or UPDATE, so
    // no write runs while the scan over records is still open.
    auto read = db.prepare("SELECT seq, " + number + ", " + secret + " FROM records");
    while (read.step() == sqlite::Statement::Step::Row) rows.emplace_back(read.integer(0), read.text(1), read.text(2));
    read.reset();
    ASSERT_TRUE(db.exec("CREATE TABLE card_seal(version INTEGER NOT NULL, keyCheck TEXT NOT NULL)"));
    ASSERT_TRUE(db.exec("CREATE TABLE card_hash(seq INTEGER PRIMARY KEY, hash INTEGER NOT NULL)"));
    ASSERT_TRUE(db.exec("CREATE INDEX card_hash_by_hash ON card_hash(hash)"));
    // The trigger removes a row's hash whenever the row is deleted from records, which keeps
    // card_hash keyed only by live seq values.
    ASSERT_TRUE(
        db.exec("CREATE TRIGGER card_hash_gone AFTER DELETE ON records "
                "BEGIN DELETE FROM card_hash WHERE seq = old.seq; END"));
    auto update = db.prepare("UPDATE records SET " + number + " = ?, " + secret + " = ? WHERE seq = ?");
    auto hash = db.prepare("INSERT INTO card_hash(seq, hash) VALUES(?, ?)");
    for (const auto& [seq, plainNumber, plainSecret] : rows) {
        update.reset();
        update.bind(1, sealColumnBoundCardText(key, numberColumn, plainNumber))
            .bind(2, sealColumnBoundCardText(key, secretColumn, plainSecret))
            .bind(3, seq);
        ASSERT_TRUE(update.run());
        hash.reset();
        // The hash is taken from the plain number under the same key. With the index on hash, a
        // card can then be found by its number without opening every sealed row.
        hash.bind(1, seq).bind(2, cardNumberHash(key, plainNumber));
        ASSERT_TRUE(hash.run());
    }
    auto marker = db.prepare("INSERT INTO card_seal(version, keyCheck) VALUES(1, ?)");
    marker.bind(1, key.checkText());
    ASSERT_TRUE(marker.run());
    ASSERT_TRUE(db.exec("COMMIT"));
}

}  // namespace vartelo::testing
