// appserver --db sqlite:PATH|postgresql://... | --db-file F  --listen HOST:PORT [--token-file F] [--tls-cert F --tls-key F]
//           [--workers N] [--max-connections N] [--idle-timeout S] [--log-level warning|info|debug]
#include "standardobjects.h"
#include "codec.h"
#include "cmdline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/resource.h>
#include <cstdio>

namespace {
constexpr const char *kTool = "appserver";
Q_LOGGING_CATEGORY(lcMain, "appserver.main", QtWarningMsg)

// Whether a server answers at the address: its hello accepted (with the token
// given) and a call answered, whatever the answer; for monitors and scripts.
int check(const QString &address, const QString &token)
{
    QString host;
    quint16 port = 0;
    if (!cmdline::parseHostPort(address, &host, &port)) return cmdline::fail(kTool, QStringLiteral("--check inválido: %1").arg(address));
    QTcpSocket sock;
    sock.connectToHost(host, port);
    if (!sock.waitForConnected(5000)) return cmdline::fail(kTool, QStringLiteral("%1 não responde: %2").arg(address, sock.errorString()), 1);
    // The hello must be accepted; the call (to no object) may get any answer.
    const QByteArray frames[] = {wire::encodeHello({token}), wire::encodeCall({QString(), QString(), {}})};
    for (int i = 0; i < 2; ++i) {
        QByteArray answer;
        if (!wire::writeFrame(&sock, frames[i], 5000) ||
            wire::readFrame(&sock, &answer, wire::kMaxFrameBytes, 5000) != wire::ReadStatus::Ok)
            return cmdline::fail(kTool, QStringLiteral("%1 não respondeu").arg(address), 1);
        const auto reply = wire::decodeReply(answer);
        if (!reply) return cmdline::fail(kTool, QStringLiteral("%1 deu uma resposta inválida").arg(address), 1);
        if (i == 0 && !reply->ok()) return cmdline::fail(kTool, QStringLiteral("%1: %2").arg(address, reply->message), 1);
    }
    std::printf("appserver: %s responde\n", qPrintable(address));
    return 0;
}

// Tells a service manager that started the server with Type=notify that it
// is ready (the database checked, the socket listening), or that it stops.
// The protocol is one datagram to the socket NOTIFY_SOCKET names; without it,
// nothing is sent.
void notifyServiceManager(const char *state)
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    if (path.isEmpty() || path.size() >= qsizetype(sizeof(sockaddr_un::sun_path))) return;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';  // an abstract socket
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));
    if (::sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&addr), len) < 0)
        qCWarning(lcMain) << "could not notify the service manager:" << std::strerror(errno);
    ::close(fd);
}

bool parseListen(const QString &s, QHostAddress *addr, quint16 *port)
{
    QString host;
    if (!cmdline::parseHostPort(s, &host, port)) return false;
    *addr = host.isEmpty() || host == QLatin1String("*") ? QHostAddress::Any
            : host == QLatin1String("localhost")          ? QHostAddress::LocalHost
                                                          : QHostAddress(host);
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
    p.addOption({"check", "Só verifica se um servidor responde em HOST:PORTA (com --token-file) e sai: 0 se responde.", "HOST:PORT"});
    p.addOption({"metrics-interval", "Segundos entre as linhas de resumo da carga (nível info); 0 = nenhuma.", "S", "60"});
    p.addOption({"stop-timeout", "Segundos que as chamadas em curso têm para terminar quando o servidor para.", "S", "10"});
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
    else if (level != QLatin1String("warning"))
        return cmdline::fail(kTool, QStringLiteral("--log-level inválido: %1").arg(level));
    QString why;
    if (p.isSet("check")) {
        QString token;
        if (p.isSet("token-file") && !cmdline::readSmallFile(p.value("token-file"), 4096, &token, &why))
            return cmdline::fail(kTool, QStringLiteral("credencial: %1").arg(why));
        return check(p.value("check"), token);
    }
    appsrv::Config cfg;
    cfg.database = p.value("db");
    // The URL, password included, may come from a file only the server's user
    // may read, where ps does not show it.
    if (p.isSet("db-file") && !cmdline::readSmallFile(p.value("db-file"), 4096, &cfg.database, &why))
        return cmdline::fail(kTool, why);
    cfg.database = cfg.database.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (cfg.database.isEmpty()) return cmdline::fail(kTool, QStringLiteral("informe --db ou --db-file (com a URL na primeira linha)"));
    if (!parseListen(p.value("listen"), &cfg.address, &cfg.port))
        return cmdline::fail(kTool, QStringLiteral("--listen inválido: %1").arg(p.value("listen")));
    if (p.isSet("token-file")) {
        // Authentication asked for never turns itself off: an empty, unreadable
        // or oversized credential is a start-up error.
        if (!cmdline::readSmallFile(p.value("token-file"), 4096, &cfg.token, &why))
            return cmdline::fail(kTool, QStringLiteral("credencial: %1").arg(why));
        if (cfg.token.isEmpty())
            return cmdline::fail(kTool, QStringLiteral("o arquivo de credencial %1 está vazio; sem credencial o servidor não inicia")
                                            .arg(p.value("token-file")));
    }
    if (p.isSet("tls-cert") != p.isSet("tls-key")) return cmdline::fail(kTool, QStringLiteral("--tls-cert e --tls-key vão juntos"));
    cfg.requireReadOnlyRole = p.isSet("require-readonly-role");
    cfg.tlsCert = p.value("tls-cert");
    cfg.tlsKey = p.value("tls-key");
    bool okW = false, okC = false, okI = false, okS = false;
    const int stopMs = p.value("stop-timeout").toInt(&okS) * 1000;
    bool okM = false;
    cfg.metricsIntervalMs = p.value("metrics-interval").toInt(&okM) * 1000;
    if (!okM || cfg.metricsIntervalMs < 0) return cmdline::fail(kTool, QStringLiteral("--metrics-interval deve ser um número de segundos"));
    if (!okS || stopMs < 0 || stopMs > 3600 * 1000) return cmdline::fail(kTool, QStringLiteral("--stop-timeout deve ser um número de segundos (0 a 3600)"));
    cfg.workers = p.value("workers").toInt(&okW);
    cfg.maxConnections = p.value("max-connections").toInt(&okC);
    cfg.idleTimeoutMs = p.value("idle-timeout").toInt(&okI) * 1000;
    if (!okW || cfg.workers < 1 || cfg.workers > 256 || !okC || cfg.maxConnections < 0 || !okI || cfg.idleTimeoutMs < 0)
        return cmdline::fail(kTool, QStringLiteral("--workers (1 a 256), --max-connections e --idle-timeout devem ser números válidos"));
    // Every connection is a descriptor: take all the process may have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    appsrv::Server server(cfg);
    appsrv::registerStandardObjects(server);
    if (!server.start(&why)) return cmdline::fail(kTool, why, 1);
    std::printf("appserver: escutando em %s:%d\n", qPrintable(server.serverAddress().toString()), server.serverPort());
    std::fflush(stdout);
    notifyServiceManager("READY=1");
    // SIGTERM and SIGINT stop cleanly (below); SIGHUP, which a terminal or a
    // service manager may send, never stops the server: it has nothing to
    // reload, and says so.
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    static volatile std::sig_atomic_t hangups = 0;
    std::signal(SIGHUP, [](int) { hangups = hangups + 1; });
    QTimer hangupWatch;
    std::sig_atomic_t seen = 0;
    QObject::connect(&hangupWatch, &QTimer::timeout, [&seen] {
        if (hangups == seen) return;
        seen = hangups;
        qCWarning(lcMain) << "SIGHUP received: nothing to reload; the server goes on";
    });
    hangupWatch.start(250);
    app.exec();
    notifyServiceManager("STOPPING=1");
    server.drain(stopMs);
    return 0;
}
