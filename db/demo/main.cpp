// demo-db --out FILE | --db URL [--size small|large] [--seed N]
#include "generator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUrl>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Gera o banco de demonstração do patrimônio."));
    p.addHelpOption();
    p.addOption({"out", "Arquivo SQLite a criar.", "FILE"});
    p.addOption({"db", "Banco PostgreSQL (postgresql://usuario:senha@host:porta/banco).", "URL"});
    p.addOption({"size", "small ou large.", "SIZE", "small"});
    p.addOption({"seed", "Semente dos dados.", "N", "1300"});
    p.process(app);
    if (p.isSet("out") == p.isSet("db")) {
        std::fprintf(stderr, "demo-db: informe --out ARQUIVO ou --db URL\n");
        return 2;
    }
    QSqlDatabase db;
    if (p.isSet("out")) {
        const QString file = p.value("out");
        QFile::remove(file);
        db = QSqlDatabase::addDatabase("QSQLITE", "demo");
        db.setDatabaseName(file);
    } else {
        const QUrl u(p.value("db"));
        db = QSqlDatabase::addDatabase("QPSQL", "demo");
        db.setHostName(u.host());
        db.setPort(u.port(5432));
        db.setUserName(u.userName());
        db.setPassword(u.password());
        db.setDatabaseName(u.path().mid(1));
    }
    if (!db.open()) {
        std::fprintf(stderr, "demo-db: %s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    try {
        demo::Options o;
        o.size = p.value("size");
        o.seed = p.value("seed").toUInt();
        const demo::Counts c = demo::generate(db, o);
        std::printf("empresas %d, bens %d, operações %d, especificações %d, lançamentos %d\n", c.companies,
                    c.assets, c.operations, c.specs, c.entries);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "demo-db: %s\n", e.what());
        return 1;
    }
    return 0;
}
