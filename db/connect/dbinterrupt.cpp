#include "dbinterrupt.h"

#include <QSqlDriver>
#include <QVariant>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>

namespace dbconnect {

std::function<void()> interrupter(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid()) return {};
    if (qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3 *h = *static_cast<sqlite3 *const *>(handle.constData());
        if (!h) return {};
        return [h] { sqlite3_interrupt(h); };
    }
    // PGconn is a typedef of struct pg_conn: the handle carries the struct's name.
    if (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0) {
        PGconn *conn = *static_cast<PGconn *const *>(handle.constData());
        // Made now, on the session's own thread: PQcancel itself may be called from any.
        std::shared_ptr<PGcancel> cancel(conn ? PQgetCancel(conn) : nullptr, [](PGcancel *c) {
            if (c) PQfreeCancel(c);
        });
        if (!cancel) return {};
        return [cancel] {
            char why[256];
            PQcancel(cancel.get(), why, int(sizeof why));
        };
    }
    return {};
}

}  // namespace dbconnect
