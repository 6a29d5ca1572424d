// appserver --db sqlite:PATH|postgresql://... | --db-file F  --listen HOST:PORT [--token-file F] [--tls-cert F --tls-key F]
//           [--workers N] [--max-connections N] [--idle-timeout S] [--log-level warning|info|debug]
#include "appserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <csignal>
#include <sys/resource.h>
#include <cstdio>

namespace {
bool parseListen(const QString &s, QHostAddress *addr, quint16 *port)
{
    const int colon = s.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return false;
    bool ok = false;
    const int p = s.mid(colon + 1).toInt(&ok);
    if (!ok || p < 0 || p > 65535) return false;
    const QString host = s.left(colon);
    *addr = host.isEmpty() || host == QLatin1String("*") ? QHostAddress::Any
            : host == QLatin1String("localhost")          ? QHostAddress::LocalHost
                                                          : QHostAddress(host);
    *port = quint16(p);
    return !addr->isNull();
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Servidor de aplicação do patrimônio."));
    p.addHelpOption();
    p.addOption({"db", "Banco: sqlite:CAMINHO ou postgresql://usuario:senha@host:porta/banco.", "URL"});
    p.addOption({"db-file", "Arquivo cuja primeira linha é a URL do banco (a senha fica fora da linha de comando).", "F"});
    p.addOption({"listen", "Endereço e porta, HOST:PORTA.", "HOST:PORT", "127.0.0.1:8211"});
    p.addOption({"token-file", "Arquivo com a credencial exigida dos clientes.", "F"});
    p.addOption({"tls-cert", "Certificado PEM.", "F"});
    p.addOption({"tls-key", "Chave privada PEM (RSA, EC ou DSA).", "F"});
    p.addOption({"workers", "Sessões de banco que atendem todas as conexões.", "N", "4"});
    p.addOption({"max-connections", "Conexões simultâneas; 0 = o que o limite de arquivos abertos permite.", "N", "0"});
    p.addOption({"idle-timeout", "Segundos sem chamada até fechar a conexão; 0 = sem limite.", "S", "600"});
    p.addOption({"require-readonly-role", "Não inicia se o papel do banco de dados puder gravar (recomendado)."});
    p.addOption({"log-level", "warning, info (uma linha por chamada) ou debug.", "LEVEL", "warning"});
    p.process(app);
    // One log format, on stderr: time, level, category, message (the journal
    // adds its own time when the server runs as a service). The line saying
    // where the server listens goes to stdout, for the scripts that start it.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddTHH:mm:ss.zzz} %{type} %{category} %{message}"));
    const QString level = p.value("log-level");
    // A rule "appserver.<level>" names the category "appserver" at that level.
    if (level == QLatin1String("info")) QLoggingCategory::setFilterRules(QStringLiteral("appserver.info=true"));
    else if (level == QLatin1String("debug"))
        QLoggingCategory::setFilterRules(QStringLiteral("appserver.info=true\nappserver.debug=true"));
    else if (level != QLatin1String("warning")) {
        std::fprintf(stderr, "appserver: --log-level inválido: %s\n", qPrintable(level));
        return 2;
    }
    appsrv::Config cfg;
    cfg.database = p.value("db");
    if (p.isSet("db-file")) {
        // The URL, password included, read from a file only the server's user
        // may read, where ps does not show it.
        QFile f(p.value("db-file"));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "appserver: não foi possível ler o arquivo da URL do banco %s\n", qPrintable(f.fileName()));
            return 2;
        }
        cfg.database = QString::fromUtf8(f.read(4096)).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    if (cfg.database.isEmpty()) {
        std::fprintf(stderr, "appserver: informe --db ou --db-file (com a URL na primeira linha)\n");
        return 2;
    }
    if (!parseListen(p.value("listen"), &cfg.address, &cfg.port)) {
        std::fprintf(stderr, "appserver: --listen inválido: %s\n", qPrintable(p.value("listen")));
        return 2;
    }
    if (p.isSet("token-file")) {
        // Authentication asked for never turns itself off: an empty, unreadable
        // or oversized credential is a start-up error.
        QFile f(p.value("token-file"));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "appserver: não foi possível ler o arquivo de credencial %s\n", qPrintable(f.fileName()));
            return 2;
        }
        const QByteArray raw = f.read(4097);
        cfg.token = QString::fromUtf8(raw).trimmed();
        if (raw.size() > 4096) {
            std::fprintf(stderr, "appserver: o arquivo de credencial %s passa de 4096 bytes\n", qPrintable(f.fileName()));
            return 2;
        }
        if (cfg.token.isEmpty()) {
            std::fprintf(stderr, "appserver: o arquivo de credencial %s está vazio; sem credencial o servidor não inicia\n",
                         qPrintable(f.fileName()));
            return 2;
        }
    }
    if (p.isSet("tls-cert") != p.isSet("tls-key")) {
        std::fprintf(stderr, "appserver: --tls-cert e --tls-key vão juntos\n");
        return 2;
    }
    cfg.requireReadOnlyRole = p.isSet("require-readonly-role");
    cfg.tlsCert = p.value("tls-cert");
    cfg.tlsKey = p.value("tls-key");
    bool okW = false, okC = false, okI = false;
    cfg.workers = p.value("workers").toInt(&okW);
    cfg.maxConnections = p.value("max-connections").toInt(&okC);
    cfg.idleTimeoutMs = p.value("idle-timeout").toInt(&okI) * 1000;
    if (!okW || cfg.workers < 1 || cfg.workers > 256 || !okC || cfg.maxConnections < 0 || !okI || cfg.idleTimeoutMs < 0) {
        std::fprintf(stderr, "appserver: --workers (1 a 256), --max-connections e --idle-timeout devem ser números válidos\n");
        return 2;
    }
    // Every connection is a descriptor: take all the process may have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    appsrv::Server server(cfg);
    appsrv::registerStandardObjects(server);
    QString why;
    if (!server.start(&why)) {
        std::fprintf(stderr, "appserver: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("appserver: escutando em %s:%d\n", qPrintable(server.serverAddress().toString()), server.serverPort());
    std::fflush(stdout);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
