/*
 * Checks operator names against a fixed pattern, tells whether a PostgreSQL database holds the
 * operator table, and verifies an operator by opening a read-only session with their name and
 * password. It then checks that the server's role is a member of the operator's role. A refused
 * login is retried with the plain URL, to tell a wrong password from a database that does not
 * answer.
 */
#include "operatorlogin.h"
#include "call.h"
#include "dbconnect.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace appsrv {

bool isOperatorName(const QString &name)
{
    // Anchored at both ends and needing at least one character, so an empty name never matches.
    static const QRegularExpression code(QStringLiteral("^[A-Z0-9_]{1,%1}$").arg(wire::kOperatorNameMax));
    return code.match(name).hasMatch();
}

bool databaseHasOperators(const QSqlDatabase &db, bool *ok)
{
    if (ok) *ok = true;
    // Any other database answers false with ok still true: it was asked and has no operators.
    if (dbconnect::kind(db) != QLatin1String("postgresql")) return false;
    QSqlQuery q(db);
    // to_regclass gives NULL for an absent table instead of failing the query.
    if (q.exec(QStringLiteral("SELECT to_regclass('operadorempresa') IS NOT NULL")) && q.next()) return q.value(0).toBool();
    if (ok) *ok = false;
    return false;
}

LoginResult verifyOperator(const QString &databaseUrl, const QString &serverRole, const QString &name,
                           const QString &password, QString *detail)
{
    static QAtomicInt serial;
    // A new name per call keeps concurrent checks from sharing one connection.
    const QString connection = QStringLiteral("appserver-login-%1").arg(serial.fetchAndAddRelaxed(1));
    LoginResult result = LoginResult::Ok;
    try {
        QSqlDatabase db = dbconnect::open(dbconnect::withCredentials(databaseUrl, name, password), connection,
                                          dbconnect::Mode::ReadOnly);
        if (!serverRole.isEmpty()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT pg_has_role(:server, current_user, 'MEMBER')"));
            q.bindValue(QStringLiteral(":server"), serverRole);
            // A query that fails counts the same as a role that is not a member.
            if (!q.exec() || !q.next() || !q.value(0).toBool()) {
                *detail = QStringLiteral("the server's role %1 is not a member of %2 (db/operator.sql grants it)")
                              .arg(serverRole, name);
                result = LoginResult::NotServerRole;
            }
        }
    } catch (const dbconnect::Error &e) {
        *detail = QString::fromUtf8(e.what());
        result = LoginResult::Refused;
    }
    dbconnect::close(connection);
    if (result != LoginResult::Refused) return result;
    // A database that does not answer the server either is not a wrong password.
    try {
        // Only the URL as given, without the operator's credentials.
        dbconnect::open(databaseUrl, connection, dbconnect::Mode::ReadOnly);
    } catch (const dbconnect::Error &) {
        result = LoginResult::Unavailable;
    }
    dbconnect::close(connection);
    return result;
}

}  // namespace appsrv
