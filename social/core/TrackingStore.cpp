/*
 * Keeps telemetry events in an SQLite file until they are uploaded, handing them out in priority
 * order and deleting them by row id. Public methods that touch the table first pass through Ready,
 * which settles the path and copies the bundle's database if needed, and then open a short-lived
 * connection of their own through Db. No connection is kept between calls, so the shared state is
 * the path, the sell id and the created flag. Callers learn of failures through return values and
 * log lines, as SQLite errors are not thrown.
 */
#include "social/core/TrackingStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/foundation/defaults/StoredFile.h"

namespace QZ::Social {

namespace {

// The next events to send, in their sending order: one statement text, nothing built at run time.
constexpr char kSelectEvents[] =
    "select session, eventType, step, eventKeyType01, eventValue01, eventKeyType02, eventValue02, "
    "timestamp, rowid from trackingdb order by priority asc, session asc, step asc, rowid asc limit ?";
// 64 << 20 is 67,108,864 bytes, the largest bundle file that CreateDB reads into memory.
constexpr size_t kMaxDatabaseBytes = size_t(64) << 20;

// One deleter serves both handle types. sqlite3_close refuses a connection that still has
// unfinalized statements, so a Statement must be declared after its Db: destruction runs in
// reverse and finalizes it first.
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, Closer>;
using Statement = std::unique_ptr<sqlite3_stmt, Closer>;

// A missing key and a null value both become empty text; other values are stored as their
// description.
std::string Text(const Fdn::Dictionary& record, const char* key) {
    const Fdn::Value* value = record.Find(key);
    return value && !value->IsNull() ? value->Describe() : std::string();
}

// Goes through text, so a number held as a string and one held as an integer are read the same
// way.
int64_t Number(const Fdn::Dictionary& record, const char* key) { return Fdn::LongLongValueOf(Text(record, key)); }

// SQLite turns integer columns into text here and gives a null pointer for SQL NULL, which becomes
// empty text. The copy is needed because the pointer dies with the next step or finalize.
std::string Column(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace

struct TrackingStore::Db {
    Database mDb;
    const TrackingStore& mStore;

    explicit Db(const TrackingStore& store) : mStore(store) {
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file is an error, rather than a new database that
        // lacks the table.
        if (sqlite3_open_v2(store.mPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            store.Log(std::string("Error while opening Database: '") + (db ? sqlite3_errmsg(db) : "no memory") + "'");
            // SQLite usually hands out a connection even when the open fails. It carries the error
            // text and still has to be closed; closing null does nothing.
            sqlite3_close(db);
            return;
        }
        mDb.reset(db);
    }
    explicit operator bool() const { return mDb != nullptr; }
    // Answers null after logging when the text does not compile, for instance when the table is
    // missing, so callers test the result before they bind.
    Statement Prepare(const char* sql, const char* what) const {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(mDb.get(), sql, -1, &statement, nullptr) != SQLITE_OK) {
            mStore.Log(std::string(what) + " '" + sqlite3_errmsg(mDb.get()) + "'");
            return nullptr;
        }
        return Statement(statement);
    }
    std::string Error() const { return sqlite3_errmsg(mDb.get()); }
};

TrackingStore::TrackingStore(std::string cachesPath, std::string bundleDatabase, LogSink log)
    : mCachesPath(std::move(cachesPath)), mBundleDatabase(std::move(bundleDatabase)), mLog(std::move(log)) {}

bool TrackingStore::CreateDB(int32_t sellId) {
    // Set before the copy is tried, so Ready does not repeat a failed copy on each call; later
    // methods then stop when the open fails.
    mbCreated = true;
    mSellId = sellId;
    if (sellId > 0) {
        mPath = mCachesPath + "/" + std::to_string(sellId) + "_trackingdb.sqlite";
    } else {
        Log("Warning!!!!Creating DB: App Sell Id is Not Set.");
        mPath = mCachesPath + "/trackingdb.sqlite";
    }
    struct stat info;
    if (stat(mPath.c_str(), &info) == 0) {
        if (info.st_size > 0) return true;
        // An empty file holds no table, so it makes way for a fresh copy.
        std::remove(mPath.c_str());
    }
    Fdn::Bytes empty;
    if (mBundleDatabase.empty() || !Fdn::ReadWholeFile(mBundleDatabase, kMaxDatabaseBytes, empty) ||
        !Fdn::WriteFileAtomically(mPath, empty, 0600)) {
        Log("Failed to copy the bundle's tracking database to " + mPath);
        // Clears what a failed write may have left: the size test above would accept a partial
        // file the next time.
        std::remove(mPath.c_str());
        return false;
    }
    return true;
}

bool TrackingStore::Ready() { return mbCreated || CreateDB(mSellId); }

// Answers 0 for a failure as well as for an empty table.
int32_t TrackingStore::GetCount() {
    if (!Ready()) return 0;
    Db db(*this);
    if (!db) return 0;
    Statement count = db.Prepare("select count(*) from trackingdb", "Failed to create count statement");
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW) return 0;
    return int32_t(sqlite3_column_int64(count.get(), 0));
}

// Records refused for lack of room or by SQLite come back in their order, for the caller to keep.
// If nothing could be started, the whole input comes back.
Fdn::Array TrackingStore::InsertEvents(const Fdn::Array& records) {
    if (records.empty() || !Ready()) return records;
    const int32_t stored = GetCount();
    if (stored >= kMaxRows) {
        Log("The event store is full; " + std::to_string(records.size()) + " events wait");
        return records;
    }
    Db db(*this);
    if (!db) return records;
    Statement insert = db.Prepare(
        "insert into trackingdb (session, eventType, step, priority, eventKeyType01, eventValue01, eventKeyType02, "
        "eventValue02, timestamp) values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "Failed to create insert statement");
    if (!insert) return records;
    // One transaction: one write to the file for the whole batch.
    sqlite3_exec(db.mDb.get(), "begin", nullptr, nullptr, nullptr);
    Fdn::Array refused;
    int32_t rows = stored;
    for (const Fdn::Value& value : records) {
        // A value that is not a dictionary is neither stored nor handed back.
        if (!value.IsDictionary()) continue;
        // The limit is tested again per record: with 9,998 rows stored and four good records, two
        // go in and the last two are refused.
        if (rows >= kMaxRows) {
            refused.push_back(value);
            continue;
        }
        const Fdn::Dictionary& record = value.GetDictionary();
        const std::string session = Text(record, "session"), value1 = Text(record, "eventValue01"),
                          value2 = Text(record, "eventValue02"), stamp = Text(record, "timestamp");
        sqlite3_stmt* s = insert.get();
        // Parameters count from 1, in the order of the column list above. SQLITE_TRANSIENT makes
        // SQLite take its own copy of the text.
        sqlite3_bind_text(s, 1, session.c_str(), int(session.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, Number(record, "eventType"));
        sqlite3_bind_int64(s, 3, Number(record, "step"));
        sqlite3_bind_int64(s, 4, Number(record, "priority"));
        sqlite3_bind_int64(s, 5, Number(record, "eventKeyType01"));
        sqlite3_bind_text(s, 6, value1.c_str(), int(value1.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 7, Number(record, "eventKeyType02"));
        sqlite3_bind_text(s, 8, value2.c_str(), int(value2.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 9, stamp.c_str(), int(stamp.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE) {
            Log("Error while inserting data '" + db.Error() + "'");
            refused.push_back(value);
        } else {
            ++rows;
        }
        // A stepped statement must be reset before it can be bound again for the next record.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    insert.reset();
    // A failed commit stores none of the transaction, so the whole batch goes back, not just the
    // refused records. Closing the connection rolls the open transaction back.
    if (sqlite3_exec(db.mDb.get(), "commit", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Log("Error while inserting data '" + db.Error() + "'");
        return records;
    }
    return refused;
}

// Row ids are appended to rowIds without clearing it, in step with the events. Event values come
// back as text, and priority shapes the order without being part of the event.
Fdn::Array TrackingStore::SelectEvents(int32_t count, std::vector<int64_t>* rowIds) {
    Fdn::Array events;
    if (count <= 0 || !Ready()) return events;
    Db db(*this);
    if (!db) return events;
    Statement select = db.Prepare(kSelectEvents, "Failed to create select statement");
    if (!select) return events;
    sqlite3_bind_int(select.get(), 1, count);
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
        Fdn::Dictionary event;
        event.Set("session", Column(select.get(), 0));
        event.Set("eventType", Column(select.get(), 1));
        event.Set("step", Column(select.get(), 2));
        event.Set("eventKeyType01", Column(select.get(), 3));
        event.Set("eventValue01", Column(select.get(), 4));
        event.Set("eventKeyType02", Column(select.get(), 5));
        event.Set("eventValue02", Column(select.get(), 6));
        event.Set("timestamp", Column(select.get(), 7));
        if (rowIds) rowIds->push_back(sqlite3_column_int64(select.get(), 8));
        events.push_back(Fdn::Value(std::move(event)));
    }
    return events;
}

void TrackingStore::DeleteEvents(int32_t count) {
    std::vector<int64_t> rows;
    SelectEvents(count, &rows);
    DeleteRows(rows);
}

// Each delete commits on its own, so rows removed before an error stay removed. An id that is
// already gone adds 0 to the count.
void TrackingStore::DeleteRows(const std::vector<int64_t>& rowIds) {
    if (rowIds.empty() || !Ready()) return;
    Db db(*this);
    if (!db) return;
    Statement remove = db.Prepare("delete from trackingdb where rowid=?", "Error while deleting data");
    if (!remove) return;
    int changes = 0;
    for (const int64_t row : rowIds) {
        sqlite3_bind_int64(remove.get(), 1, row);
        if (sqlite3_step(remove.get()) != SQLITE_DONE) {
            Log("Error while deleting data '" + db.Error() + "'");
            return;
        }
        changes += sqlite3_changes(db.mDb.get());
        sqlite3_reset(remove.get());
    }
    // Appended in steps: gcc 12 warns falsely (-Wrestrict) of a text that starts with a literal.
    std::string line = "'";
    line += std::to_string(changes);
    line += "' events deleted";
    Log(line);
}

// The first 1000 rows only reveal which types are disabled. The delete then goes by type over the
// whole table, so a matching row at position 5,000 goes too.
void TrackingStore::RemoveDisabledEvents(const std::function<bool(int32_t)>& enabled) {
    std::vector<int32_t> disabled;
    for (const Fdn::Value& event : SelectEvents(1000)) {
        const int32_t type = event["eventType"].IntValue();
        if (!enabled(type) && std::find(disabled.begin(), disabled.end(), type) == disabled.end()) disabled.push_back(type);
    }
    if (disabled.empty()) return;
    Db db(*this);
    if (!db) return;
    Statement remove = db.Prepare("delete from trackingdb where eventType=?", "Error while deleting data");
    if (!remove) return;
    for (const int32_t type : disabled) {
        sqlite3_bind_int(remove.get(), 1, type);
        if (sqlite3_step(remove.get()) != SQLITE_DONE) Log("Error while deleting data '" + db.Error() + "'");
        sqlite3_reset(remove.get());
    }
}

}  // namespace QZ::Social
