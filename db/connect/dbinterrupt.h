#pragma once
// Stopping a statement of a session from another thread: the client it runs
// for has gone, or the server stops.
#include <QSqlDatabase>
#include <functional>

namespace dbconnect {

// A function that interrupts whatever statement the session runs when it is
// called (SQLite: sqlite3_interrupt; PostgreSQL: a cancel request on a
// connection of its own), from any thread, as often as needed. The session
// must stay open while the function may be called. Empty for another driver.
std::function<void()> interrupter(const QSqlDatabase &db);

}  // namespace dbconnect
