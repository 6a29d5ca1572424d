// demo-db --out FILE | --db URL [--size small|large] [--seed N]
#include "cmdline.h"
#include "dbconnect.h"
#include "generator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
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
    if (p.isSet("out") == p.isSet("db")) return cmdline::fail("demo-db", QStringLiteral("informe --out ARQUIVO ou --db URL"));
    QSqlDatabase db;
    try {
        if (p.isSet("out")) {
            QFile::remove(p.value("out"));
            db = dbconnect::open("sqlite:" + p.value("out"), "demo", dbconnect::Mode::Create);
        } else {
            db = dbconnect::open(p.value("db"), "demo", dbconnect::Mode::ReadWrite);
        }
    } catch (const dbconnect::Error &e) {
        return cmdline::fail("demo-db", QString::fromUtf8(e.what()), 1);
    }
    try {
        demo::Options o;
        o.size = p.value("size");
        o.seed = p.value("seed").toUInt();
        // On stderr, so that scripts reading the counts on stdout are not disturbed.
        o.progress = [](const QString &what) { std::fprintf(stderr, "demo-db: %s\n", qPrintable(what)); };
        const demo::Counts c = demo::generate(db, o);
        std::printf("empresas %d, bens %d, operações %d, especificações %d, lançamentos %d\n", c.companies,
                    c.assets, c.operations, c.specs, c.entries);
    } catch (const std::exception &e) {
        return cmdline::fail("demo-db", QString::fromUtf8(e.what()), 1);
    }
    return 0;
}
