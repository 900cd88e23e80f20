#pragma once
// The telemetry event store: one SQLite table "trackingdb" in a database in Caches, made on
// first use from the bundle's empty "trackingdb.sqlite". Every value is bound as a parameter.
// The store holds at most kMaxRows rows; an upload deletes exactly the rows it carried.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

class TrackingStore {
public:
    static constexpr int32_t kMaxRows = 10000;
    using LogSink = std::function<void(const std::string&)>;

    TrackingStore(std::string cachesPath, std::string bundleDatabase, LogSink log);

    // Fixes the file ("<sellId>_trackingdb.sqlite", or "trackingdb.sqlite" without a sell id) and
    // copies the bundle's database there unless a non-empty file is there already.
    bool CreateDB(int32_t sellId);
    const std::string& Path() const { return mPath; }

    // Inserts records while the table has room; answers the records it did not take.
    Fdn::Array InsertEvents(const Fdn::Array& records);
    int32_t GetCount();
    // The first n rows of the upload order as event records, and their row ids.
    Fdn::Array SelectEvents(int32_t count, std::vector<int64_t>* rowIds = nullptr);
    // The first n rows of the upload order.
    void DeleteEvents(int32_t count);
    // Exactly these rows.
    void DeleteRows(const std::vector<int64_t>& rowIds);
    // Every row whose type the predicate refuses, judged over the first 1000 rows.
    void RemoveDisabledEvents(const std::function<bool(int32_t eventType)>& enabled);

private:
    struct Db;
    bool Ready();
    void Log(const std::string& line) const {
        if (mLog) mLog(line);
    }

    std::string mCachesPath;
    std::string mBundleDatabase;
    LogSink mLog;
    std::string mPath;
    bool mbCreated = false;
    int32_t mSellId = -1;
};

}  // namespace QZ::Social
