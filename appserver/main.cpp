// appserver --db sqlite:PATH|postgresql://... --listen HOST:PORT [--token-file F] [--tls-cert F --tls-key F]
#include "appserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <csignal>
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
    p.addOption({"listen", "Endereço e porta, HOST:PORTA.", "HOST:PORT", "127.0.0.1:8211"});
    p.addOption({"token-file", "Arquivo com a credencial exigida dos clientes.", "F"});
    p.addOption({"tls-cert", "Certificado PEM.", "F"});
    p.addOption({"tls-key", "Chave privada PEM.", "F"});
    p.process(app);
    appsrv::Config cfg;
    cfg.database = p.value("db");
    if (cfg.database.isEmpty()) {
        std::fprintf(stderr, "appserver: informe --db\n");
        return 2;
    }
    if (!parseListen(p.value("listen"), &cfg.address, &cfg.port)) {
        std::fprintf(stderr, "appserver: --listen inválido: %s\n", qPrintable(p.value("listen")));
        return 2;
    }
    if (p.isSet("token-file")) {
        QFile f(p.value("token-file"));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "appserver: não foi possível ler %s\n", qPrintable(f.fileName()));
            return 2;
        }
        cfg.token = QString::fromUtf8(f.readAll()).trimmed();
    }
    if (p.isSet("tls-cert") != p.isSet("tls-key")) {
        std::fprintf(stderr, "appserver: --tls-cert e --tls-key vão juntos\n");
        return 2;
    }
    cfg.tlsCert = p.value("tls-cert");
    cfg.tlsKey = p.value("tls-key");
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
