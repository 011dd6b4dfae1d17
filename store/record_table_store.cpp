#include "store/record_table_store.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#include "store/atomic_file.h"
#include "store/card_fields.h"
#include "store/card_seal.h"
#include "store/file_stamp.h"
#include "store/table_schema.h"
#include "store/table_use_impl.h"
#include "store/utf8_path.h"

namespace vartelo {

struct RecordTableStore::KeptConnection {
    sqlite::Database db;
    TableStamp stamp;  // the file and its log as our last use left them
    std::optional<std::vector<long long>> unreadableStock;
};

// What is wrong with a table file before SQLite touches it; nullopt when it may
// be opened (an SQLite file, or no file at all: only a missing table is new).
// An empty file is a table lost by a bad copy or restore, not a new one: taken
// as new, the delivered orders it should list would be delivered again.
std::optional<std::string> damageBeforeOpening(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (ec) return "无法读取（" + ec.message() + "）";
    if (!std::filesystem::is_regular_file(status)) return "不是普通文件";
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return "无法读取（" + ec.message() + "）";
    if (size == 0) return "是空文件（0 字节），数据已丢失";
    static constexpr char kMagic[] = "SQLite format 3";  // 16 bytes with its terminator
    char header[sizeof kMagic] = {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return "无法读取";
    if (!in.read(header, sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return "不是本程序的数据表（文件内容已损坏）";
    return std::nullopt;
}


namespace {

// nullopt when the file is missing, not a plain file or cannot be looked at:
// then nothing kept may be used.
std::optional<TableStamp> stampOf(const std::filesystem::path& file) {
    auto stamp = tableStampOf(file);
    if (!stamp || !stamp->file.exists || !stamp->file.regular) return std::nullopt;
    return stamp;
}

// The file SQLite writes commits to before they reach the table file itself.
std::filesystem::path walOf(const std::filesystem::path& file) {
    std::filesystem::path wal = file;
    wal += "-wal";
    return wal;
}

// Long enough for a command-line tool's short use of the same files to finish,
// short enough that a stuck lock shows as a failed use rather than a hang.
constexpr int kBusyTimeoutMs = 5000;

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The table is usable when `records` has an integer key `seq`, the mark
// `deleted` and every field. Extra columns are tolerated.
bool hasExpectedLayout(sqlite::Database& db, const TableSpec& spec) {
    auto info = db.prepare("PRAGMA table_info(\"records\")");
    bool seqOk = false;
    bool deletedOk = false;
    std::vector<bool> found(spec.fields.size(), false);
    for (;;) {
        const auto step = info.step();
        if (step == sqlite::Statement::Step::Error) return false;
        if (step == sqlite::Statement::Step::Done) break;
        const std::string name = info.text(1);
        const std::string type = info.text(2);
        const bool primaryKey = info.integer(5) != 0;
        if (name == "seq") seqOk = primaryKey && equalsIgnoringCase(type, "INTEGER");
        if (name == "deleted") deletedOk = true;
        for (std::size_t i = 0; i < spec.fields.size(); ++i)
            if (name == spec.fields[i]) found[i] = true;
    }
    return seqOk && deletedOk && std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

// A kept connection whose file changed behind its back is closed without
// letting its log fall on what now stands at the file's name. Its log is
// found by name: a file put in place of ours would take up our commits as its
// own newest pages, so they go into the file they belong to (still open here,
// wherever it was moved) and the log is emptied. A file damaged in place gets
// nothing written into it: its log stays beside it, untouched, for whoever
// puts it right.
void retire(sqlite::Database& db, const TableStamp& was, const std::optional<TableStamp>& now,
            const std::filesystem::path& file) {
    const bool samePlace = now && now->file.device == was.file.device && now->file.inode == was.file.inode;
    if (!samePlace) {
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } else if (damageBeforeOpening(file)) {
        db.closeWithoutCheckpoint();
    }
}

std::optional<long long> objectCount(sqlite::Database& db) {
    auto count = db.prepare("SELECT count(*) FROM sqlite_master");
    if (count.step() != sqlite::Statement::Step::Row) return std::nullopt;
    return count.integer(0);
}

bool schemaObjectExists(sqlite::Database& db, const SchemaObject& object) {
    auto q = object.columnOf.empty() ? db.prepare("SELECT 1 FROM sqlite_master WHERE name = ?1")
                                     : db.prepare("SELECT 1 FROM pragma_table_info(?2) WHERE name = ?1");
    q.bind(1, object.name);
    if (!object.columnOf.empty()) q.bind(2, object.columnOf);
    return q.step() == sqlite::Statement::Step::Row;
}

// A column's ALTER TABLE cannot be repeated; every other object's statement can.
bool addSchemaObject(sqlite::Database& db, const SchemaObject& object, bool wasMissing) {
    if ((wasMissing || object.columnOf.empty()) && !db.exec(object.createSql)) return false;
    return !wasMissing || object.fillSql.empty() || db.exec(object.fillSql);
}

// A fresh file: the table with its fields, its schema objects and, for the
// configuration table, its one entry. Re-checked inside the write transaction
// in case another process provisioned the file meanwhile.
bool provision(sqlite::Database& db, const TableSpec& spec) {
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    const auto count = objectCount(db);
    if (!count) return false;
    if (*count != 0) return tx.commit();
    if (!db.exec(createRecordsSql(spec))) return false;
    for (const auto& object : extraSchemaOf(spec))
        if (!addSchemaObject(db, object, true)) return false;
    for (const auto& row : initialRowsOf(spec)) {
        std::string sql = "INSERT INTO records(";
        std::string params;
        for (std::size_t i = 0; i < row.size(); ++i) {
            sql += (i ? "," : "") + sqlite::quoteIdentifier(spec.fields[i]);
            params += i ? ",?" : "?";
        }
        sql += ") VALUES(" + params + ")";
        auto insert = db.prepare(sql);
        for (std::size_t i = 0; i < row.size(); ++i) insert.bind(static_cast<int>(i) + 1, row[i]);
        if (!insert.run()) return false;
    }
    return tx.commit();
}

// A new table is made whole under a name of its own and only then given its
// place. Made in place, a full disk or a kill during the making left an empty
// or rolled-back file there, which from then on reads (rightly) as a lost
// table and stops delivery for good. False only when no table could be made;
// one another process put in place meanwhile is taken as it is.
bool provisionBeside(const std::filesystem::path& file, const TableSpec& spec) {
    // A name of this making's own: the command-line tool may be making the
    // same table at the same moment.
    std::filesystem::path made = file;
    made += ".new-" + std::to_string(std::random_device{}());
    std::filesystem::path journal = made;
    journal += "-journal";
    std::error_code ec;
    bool ok = false;
    {
        auto db = sqlite::Database::open(made, kBusyTimeoutMs);
        if (db.ok()) {
            db.exec("PRAGMA synchronous=EXTRA");
            db.exec("PRAGMA journal_mode=DELETE");
            ok = provision(db, spec);
        }
    }
    std::string error;
    if (ok && !publishNewFile(made, file, error)) ok = std::filesystem::exists(file, ec);
    std::filesystem::remove(made, ec);
    std::filesystem::remove(journal, ec);
    return ok;
}

// Indexes and side tables that older files lack. A file we cannot write stays
// usable, only slower.
void addMissingSchema(sqlite::Database& db, const TableSpec& spec) {
    const auto objects = extraSchemaOf(spec);
    auto exists = [&db](const SchemaObject& o) { return schemaObjectExists(db, o); };
    if (std::all_of(objects.begin(), objects.end(), exists)) return;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return;
    // Checked again inside the transaction: another process may have added
    // an object meanwhile, and its fill must not run twice.
    for (const auto& object : objects)
        if (!addSchemaObject(db, object, !exists(object))) return;
    tx.commit();
}

// A write of a sealed file touches the row and its hash: one transaction
// for both, unless the caller's transaction already holds them together.
std::unique_ptr<sqlite::Transaction> hashTransaction(TableUse::Impl& d) {
    if (!d.seal || d.db.inTransaction()) return nullptr;
    return std::make_unique<sqlite::Transaction>(d.db, sqlite::Transaction::Kind::Immediate);
}

// The seqs (from fromSeq on) whose sealed card field opens to exactly text:
// a number through its hash, a secret by opening each row in turn.
std::vector<long long> sealedMatches(TableUse::Impl& d, const std::string& field, const std::string& text,
                                     long long fromSeq, bool firstOnly) {
    const bool byHash = field == cardFieldsOf(d.spec).number;
    const std::string col = sqlite::quoteIdentifier(field);
    auto q = byHash ? d.db.prepare("SELECT r.seq, r." + col +
                                   " FROM card_hash h JOIN records r ON r.seq = h.seq"
                                   " WHERE h.hash = ? AND h.seq >= ? ORDER BY h.seq")
                    : d.db.prepare("SELECT seq, " + col + " FROM records WHERE seq >= ? ORDER BY seq");
    if (byHash)
        q.bind(1, cardNumberHash(*d.seal, text)).bind(2, fromSeq);
    else
        q.bind(1, fromSeq);
    std::vector<long long> seqs;
    while (q.step() == sqlite::Statement::Step::Row) {
        const auto plain = openedCardText(d, field, q.textView(1), q.integer(0));
        if (!plain || *plain != text) continue;
        seqs.push_back(q.integer(0));
        if (firstOnly) break;
    }
    return seqs;
}

}  // namespace

std::optional<std::string> TableUse::Impl::column(const std::string& field) const {
    for (const auto& f : spec.fields)
        if (f == field) return sqlite::quoteIdentifier(f);
    return std::nullopt;
}

std::string TableUse::Impl::columnList() const {
    std::string list;
    for (std::size_t i = 0; i < spec.fields.size(); ++i)
        list += (i ? "," : "") + sqlite::quoteIdentifier(spec.fields[i]);
    return list;
}

long long TableUse::Impl::seqAt(long long n) {
    if (n < 1) return 0;
    auto q = db.prepare("SELECT seq FROM records ORDER BY seq LIMIT 1 OFFSET ?");
    q.bind(1, n - 1);
    return q.step() == sqlite::Statement::Step::Row ? q.integer(0) : 0;
}

void TableUse::Impl::moveTo(long long seq, std::optional<long long> number) {
    currentSeq = seq;
    currentNumber = seq == 0 ? std::nullopt : number;
}

RecordTableStore::RecordTableStore(std::filesystem::path dataDir) : m_dataDir(std::move(dataDir)) {}

RecordTableStore::~RecordTableStore() = default;

void RecordTableStore::noteFailure(const TableSpec& table, const std::string& damage) {
    std::lock_guard lock(m_failureMutex);
    m_lastFailure = utf8OfPath(pathOf(table)) + " " + damage;
}

std::string RecordTableStore::lastFailure() const {
    std::lock_guard lock(m_failureMutex);
    return m_lastFailure;
}

void RecordTableStore::setCardKey(std::shared_ptr<const CardKey> key) {
    std::lock_guard lock(m_keyMutex);
    m_cardKey = std::move(key);
}

std::shared_ptr<const CardKey> RecordTableStore::cardKey() const {
    std::lock_guard lock(m_keyMutex);
    return m_cardKey;
}

void RecordTableStore::setUnreadableCardListener(std::function<void(const UnreadableCard&)> listener) {
    std::lock_guard lock(m_keyMutex);
    m_unreadableListener = std::move(listener);
}

void RecordTableStore::reportUnreadable(const UnreadableCard& card) {
    std::function<void(const UnreadableCard&)> listener;
    {
        std::lock_guard lock(m_keyMutex);
        listener = m_unreadableListener;
    }
    if (listener) listener(card);
}

std::filesystem::path RecordTableStore::pathOf(const TableSpec& table) const {
    return m_dataDir / pathFromUtf8(table.fileName);
}

void RecordTableStore::keepConnection(TableUse::Impl& use) {
    if (!use.ok || !use.db.ok() || use.db.inTransaction()) return;
    const auto stamp = stampOf(use.file);
    if (!stamp) return;
    auto& kept = m_kept[use.spec.fileName];
    if (kept) return;  // a use nested in another of the same table: the outer one's connection stays
    kept = std::make_unique<KeptConnection>(
        KeptConnection{std::move(use.db), *stamp, std::move(use.unreadableStock)});
}

TableUse RecordTableStore::openTable(const TableSpec& table) {
    auto impl = std::make_unique<TableUse::Impl>();
    impl->lock = std::unique_lock<std::recursive_mutex>(m_lock);
    impl->store = this;
    impl->spec = table;
    impl->file = pathOf(table);

    auto refuse = [&](const std::string& damage) {
        noteFailure(table, damage);
        return TableUse(std::move(impl));
    };
    // Sealed codes are never read, and nothing is written beside them, without
    // the key that sealed them. Asked on every use, a kept connection's too: the
    // key may have been restored or replaced since the last one.
    auto keyFits = [&](sqlite::Database& db) {
        if (cardFieldsOf(table).number.empty()) return true;
        const auto marker = sealMarkerOf(db);
        if (!marker) return true;
        auto key = cardKey();
        if (!key || key->checkText() != marker->keyCheck) return false;
        impl->seal = std::move(key);
        impl->sealVersion = marker->version;
        return true;
    };
    static const std::string kNoKey =
        "中的卡密已加密，本机没有加密它们的密钥：请在「提醒设置」页点「导入恢复密钥」，"
        "或运行 vartelo-cli key restore，输入原来电脑上导出的恢复密钥";
    // Sealed texts in a file that does not say it is sealed: its marker was
    // lost (a tool's clean-up). Read as plain, they would go to buyers as codes.
    static const std::string kMarkerLost =
        "中的卡密是加密文本，但文件缺少加密标记（card_seal 表），数据表已损坏：程序不读写其中的卡密。"
        "有加密它们的密钥时，程序启动或运行 vartelo-cli 时会核对每一张卡并重建标记";

    // The connection of our last use, while nobody else touched the file since:
    // everything checked then still holds, but for the key.
    if (auto kept = m_kept.find(table.fileName); kept != m_kept.end() && kept->second) {
        auto connection = std::move(kept->second);
        m_kept.erase(kept);
        // Another process's commits change the log, not the table file.
        const auto stamp = stampOf(impl->file);
        if (stamp && *stamp == connection->stamp && stamp->file.size > 0) {
            if (!keyFits(connection->db)) return refuse(kNoKey);
            impl->db = std::move(connection->db);
            if (impl->seal) impl->unreadableStock = std::move(connection->unreadableStock);
            impl->ok = true;
            auto first = impl->db.prepare("SELECT seq FROM records ORDER BY seq LIMIT 1");
            if (first.step() == sqlite::Statement::Step::Row) impl->moveTo(first.integer(0), 1);
            return TableUse(std::move(impl));
        }
        retire(connection->db, connection->stamp, stamp, impl->file);
    }

    std::error_code ec;
    std::filesystem::create_directories(m_dataDir, ec);

    std::error_code existsError;
    const bool existed = std::filesystem::exists(impl->file, existsError) || existsError;
    if (auto damage = damageBeforeOpening(impl->file)) return refuse(*damage);
    if (!existed) {
        // A log without its table holds the table's last commits: a new file
        // in its place would take them up as its own pages.
        std::error_code walError;
        const auto walSize = std::filesystem::file_size(walOf(impl->file), walError);
        if (!walError && walSize > 0) return refuse("不见了，但它的日志文件（-wal）还在：数据表已被移走或删除");
        if (!provisionBeside(impl->file, table)) return refuse("无法创建");
    }
    auto db = sqlite::Database::open(impl->file, kBusyTimeoutMs);
    // Everything up to the layout check only reads, so a file that is not one
    // of our tables is left exactly as it was.
    const auto count = objectCount(db);
    if (!db.ok() || !count) return refuse("无法打开或读取（文件已损坏或被占用）");
    // With the write-ahead log, FULL syncs the log at every commit: a use that
    // returned stands after a power cut (docs/durability.md).
    db.exec("PRAGMA synchronous=FULL");
    if (*count == 0) {
        if (existed) return refuse("不含任何数据表（文件已损坏）");
        if (!provision(db, table)) return refuse("无法创建");
    }
    if (!hasExpectedLayout(db, table)) return refuse("不是本程序的数据表（缺少字段）");
    if (!keyFits(db)) return refuse(kNoKey);
    if (!impl->seal && !cardFieldsOf(table).number.empty() && holdsSealedLookingText(db, table).value_or(true))
        return refuse(kMarkerLost);
    // A write-ahead log: one sync per commit where a rollback journal costs
    // three or four. Every commit of the program writes one file only, which
    // is all the log makes atomic. A file another process holds open keeps
    // its journal until a later open finds it alone.
    db.exec("PRAGMA journal_mode=WAL");
    addMissingSchema(db, table);

    impl->db = std::move(db);
    impl->ok = true;
    auto first = impl->db.prepare("SELECT seq FROM records ORDER BY seq LIMIT 1");
    if (first.step() == sqlite::Statement::Step::Row) impl->moveTo(first.integer(0), 1);
    return TableUse(std::move(impl));
}

TableUse::TableUse(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

TableUse::TableUse(TableUse&&) noexcept = default;

TableUse::~TableUse() {
    if (d && d->store) d->store->keepConnection(*d);
}

bool TableUse::ok() const {
    return d && d->ok;
}

long long TableUse::recordCount() {
    if (!ok()) return 0;
    auto q = d->db.prepare("SELECT count(*) FROM records");
    return q.step() == sqlite::Statement::Step::Row ? q.integer(0) : 0;
}

std::string TableUse::readField(const std::string& field) {
    if (!ok() || d->currentSeq == 0) return {};
    const auto col = d->column(field);
    if (!col) return {};
    auto q = d->db.prepare("SELECT " + *col + " FROM records WHERE seq = ?");
    q.bind(1, d->currentSeq);
    if (q.step() != sqlite::Statement::Step::Row) return {};
    if (cardFieldsOf(d->spec).has(field)) return shownCardText(*d, field, q.textView(0), d->currentSeq);
    return q.text(0);
}

void TableUse::skipRecord() {
    if (!ok() || d->currentSeq == 0) return;
    auto q = d->db.prepare("SELECT seq FROM records WHERE seq > ? ORDER BY seq LIMIT 1");
    q.bind(1, d->currentSeq);
    if (q.step() == sqlite::Statement::Step::Row) {
        std::optional<long long> next;
        if (d->currentNumber) next = *d->currentNumber + 1;
        d->moveTo(q.integer(0), next);
    } else {
        d->moveTo(0, std::nullopt);
    }
}

void TableUse::goToRecord(long long n) {
    if (!ok()) return;
    d->moveTo(d->seqAt(n), n);
}

long long TableUse::currentRecordNumber() {
    if (!ok() || d->currentSeq == 0) return 0;
    if (!d->currentNumber) {
        auto q = d->db.prepare("SELECT count(*) FROM records WHERE seq <= ?");
        q.bind(1, d->currentSeq);
        if (q.step() != sqlite::Statement::Step::Row) return 0;
        d->currentNumber = q.integer(0);
    }
    return *d->currentNumber;
}

bool TableUse::findFirst(const Condition& c) {
    if (!ok() || d->currentSeq == 0) return false;
    if (c.field.empty()) {
        if (c.recordNumber < currentRecordNumber()) return false;
        const long long seq = d->seqAt(c.recordNumber);
        if (seq == 0) return false;
        d->moveTo(seq, c.recordNumber);
        return true;
    }
    const auto col = d->column(c.field);
    if (!col) return false;
    long long seq = 0;
    if (d->seal && cardFieldsOf(d->spec).has(c.field)) {
        const auto seqs = sealedMatches(*d, c.field, c.text, d->currentSeq, true);
        if (seqs.empty()) return false;
        seq = seqs.front();
    } else {
        auto q = d->db.prepare("SELECT seq FROM records WHERE seq >= ? AND " + *col + " = ? ORDER BY seq LIMIT 1");
        q.bind(1, d->currentSeq).bind(2, c.text);
        if (q.step() != sqlite::Statement::Step::Row) return false;
        seq = q.integer(0);
    }
    if (seq != d->currentSeq) d->moveTo(seq, std::nullopt);
    return true;
}

bool TableUse::addRecord(const std::vector<std::string>& values) {
    if (!ok() || values.size() > d->spec.fields.size()) return false;
    std::string params;
    for (std::size_t i = 0; i < d->spec.fields.size(); ++i) params += i ? ",?" : "?";
    const CardFieldNames cards = cardFieldsOf(d->spec);
    // The row and its number's hash together, or neither.
    auto tx = hashTransaction(*d);
    if (tx && !tx->ok()) return false;
    // A sealed value is bound to its row: the seq is chosen before the row is written.
    std::optional<long long> seq;
    if (d->seal && !(seq = nextRecordSeq(d->db))) return false;
    auto q = seq ? d->db.prepare("INSERT INTO records(seq, " + d->columnList() + ") VALUES(?," + params + ")")
                 : d->db.prepare("INSERT INTO records(" + d->columnList() + ") VALUES(" + params + ")");
    const int first = seq ? 2 : 1;
    if (seq) q.bind(1, *seq);
    std::string_view number;
    for (std::size_t i = 0; i < d->spec.fields.size(); ++i) {
        const std::string_view value = i < values.size() ? std::string_view(values[i]) : std::string_view();
        const std::string& field = d->spec.fields[i];
        if (field == cards.number) number = value;
        if (cards.has(field) && seq)
            q.bind(static_cast<int>(i) + first, storedCardText(*d, field, *seq, value));
        else
            q.bind(static_cast<int>(i) + first, value);
    }
    if (!q.run()) return false;
    if (!seq) seq = d->db.lastInsertRowId();
    if (!cards.number.empty() && !noteCardNumber(*d, *seq, number)) return false;
    if (tx && !tx->commit()) return false;
    // Like an append in a record file, the new record becomes the current one.
    d->moveTo(*seq, std::nullopt);
    return true;
}

bool TableUse::modifyRecord(const std::vector<std::optional<std::string>>& values) {
    if (!ok() || d->currentSeq == 0 || values.size() > d->spec.fields.size()) return false;
    std::string assignments;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i]) continue;
        assignments += (assignments.empty() ? "" : ",") + sqlite::quoteIdentifier(d->spec.fields[i]) + " = ?";
    }
    if (assignments.empty()) assignments = "seq = seq";  // still tells whether the record exists
    auto q = d->db.prepare("UPDATE records SET " + assignments + " WHERE seq = ?");
    const CardFieldNames cards = cardFieldsOf(d->spec);
    const std::string* number = nullptr;
    int index = 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i]) continue;
        const std::string& field = d->spec.fields[i];
        if (field == cards.number) number = &*values[i];
        if (cards.has(field))
            q.bind(index++, storedCardText(*d, field, d->currentSeq, *values[i]));
        else
            q.bind(index++, *values[i]);
    }
    q.bind(index, d->currentSeq);
    auto tx = hashTransaction(*d);
    if ((tx && !tx->ok()) || !q.run() || d->db.changes() != 1) return false;
    if (number && !noteCardNumber(*d, d->currentSeq, *number)) return false;
    return !tx || tx->commit();
}

bool TableUse::markDeleted() {
    if (!ok() || d->currentSeq == 0) return false;
    auto q = d->db.prepare("UPDATE records SET deleted = 1 WHERE seq = ?");
    q.bind(1, d->currentSeq);
    return q.run() && d->db.changes() == 1;
}

bool TableUse::markDeletedWhere(const Condition& c) {
    if (!ok()) return false;
    if (c.field.empty()) {
        const long long seq = d->seqAt(c.recordNumber);
        if (seq == 0) return true;  // no record has that number: nothing to mark
        auto q = d->db.prepare("UPDATE records SET deleted = 1 WHERE seq = ?");
        q.bind(1, seq);
        return q.run();
    }
    const auto col = d->column(c.field);
    if (!col) return false;
    if (d->seal && cardFieldsOf(d->spec).has(c.field)) {
        auto q = d->db.prepare("UPDATE records SET deleted = 1 WHERE seq = ?");
        for (long long seq : sealedMatches(*d, c.field, c.text, 0, false)) {
            q.reset();
            q.bind(1, seq);
            if (!q.run()) return false;
        }
        return true;
    }
    auto q = d->db.prepare("UPDATE records SET deleted = 1 WHERE " + *col + " = ?");
    q.bind(1, c.text);
    return q.run();
}

bool TableUse::purgeDeleted() {
    if (!ok()) return false;
    if (!d->db.exec("DELETE FROM records WHERE deleted <> 0")) return false;
    if (d->currentSeq != 0) {
        // The current record, or the first one behind it when it was removed;
        // its number changed with every removed record before it.
        auto q = d->db.prepare("SELECT seq FROM records WHERE seq >= ? ORDER BY seq LIMIT 1");
        q.bind(1, d->currentSeq);
        d->moveTo(q.step() == sqlite::Statement::Step::Row ? q.integer(0) : 0, std::nullopt);
    }
    return true;
}

long long TableUse::currentSeq() {
    return ok() ? d->currentSeq : 0;
}

}  // namespace vartelo
