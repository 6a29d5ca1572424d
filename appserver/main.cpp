// appserver [--config F] --db sqlite:PATH|postgresql://... | --db-file F  --listen HOST:PORT [--token-file F]
//           [--tls-cert F --tls-key F] [--workers N] [--max-connections N] [--idle-timeout S]
//           [--log-level warning|info|debug] ...   (appserver --help lists them all)
#include "standardobjects.h"
#include "codec.h"
#include "cmdline.h"
#include "statusobject.h"
#include "tlstrust.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>
#include <csignal>
#include <optional>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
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
// With TLS the certificate is verified as a desktop would (trust), never
// skipped for a plain connection.
int check(const QString &address, const QString &token, const std::optional<wire::TlsTrust> &tls)
{
    QString host, why;
    quint16 port = 0;
    if (!cmdline::parseHostPort(address, &host, &port)) return cmdline::fail(kTool, QStringLiteral("--check inválido: %1").arg(address));
    QSslSocket sock;
    if (tls) {
        if (!wire::prepareTls(&sock, host, *tls, &why)) return cmdline::fail(kTool, why, 1);
        sock.connectToHostEncrypted(host, port);
        if (!sock.waitForEncrypted(5000))
            return cmdline::fail(kTool, QStringLiteral("%1 não responde com TLS: %2").arg(address, sock.errorString()), 1);
        if (!wire::checkPinnedCertificate(&sock, *tls, &why)) return cmdline::fail(kTool, why, 1);
        // A pin holds whatever the dates: an expired certificate is a server
        // that desktops verifying it refuse, never a healthy one.
        const QSslCertificate peer = sock.peerCertificate();
        if (!peer.isNull() && peer.expiryDate() < QDateTime::currentDateTimeUtc())
            return cmdline::fail(kTool,
                                 QStringLiteral("%1: certificado expirado em %2")
                                     .arg(address, peer.expiryDate().toUTC().toString(QStringLiteral("dd/MM/yyyy HH:mm 'UTC'"))),
                                 1);
    } else {
        sock.connectToHost(host, port);
        if (!sock.waitForConnected(5000)) return cmdline::fail(kTool, QStringLiteral("%1 não responde: %2").arg(address, sock.errorString()), 1);
    }
    // The hello must be accepted, then the server's status call answered (on
    // a worker's database session: a server whose database is gone fails).
    wire::Arg ref;
    ref.kind = wire::ArgKind::TextRef;
    const QByteArray frames[] = {wire::encodeHello({token}),
                                 wire::encodeCall({QString::fromLatin1(appsrv::kStatusObject), QString::fromLatin1(appsrv::kStatusMethod), {ref, ref}})};
    wire::Reply status;
    for (int i = 0; i < 2; ++i) {
        QByteArray answer;
        if (!wire::writeFrame(&sock, frames[i], 5000) ||
            wire::readFrame(&sock, &answer, wire::kMaxFrameBytes, 10000) != wire::ReadStatus::Ok)
            return cmdline::fail(kTool, QStringLiteral("%1 não respondeu").arg(address), 1);
        auto reply = wire::decodeReply(answer);
        if (!reply) return cmdline::fail(kTool, QStringLiteral("%1 deu uma resposta inválida").arg(address), 1);
        if (!reply->ok()) return cmdline::fail(kTool, QStringLiteral("%1: %2").arg(address, reply->message), 1);
        status = std::move(*reply);
    }
    const QString kind = status.refs.value(0), lag = status.refs.value(1);
    QString database = kind == QLatin1String("replica") ? QStringLiteral("réplica, atraso %1 s").arg(lag)
                       : kind == QLatin1String("primario") ? QStringLiteral("primário")
                                                           : kind;
    std::printf("appserver: %s responde%s; banco: %s\n", qPrintable(address), tls ? " (TLS)" : "", qPrintable(database));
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

// A rule "appserver.<level>" names the category "appserver" at that level.
bool applyLogLevel(const QString &level)
{
    if (level == QLatin1String("info")) QLoggingCategory::setFilterRules(QStringLiteral("appserver.info=true"));
    else if (level == QLatin1String("debug"))
        QLoggingCategory::setFilterRules(QStringLiteral("appserver.info=true\nappserver.debug=true"));
    else if (level == QLatin1String("warning")) QLoggingCategory::setFilterRules(QString());
    else return false;
    return true;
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
    // SIGTERM and SIGINT stop cleanly (below); SIGHUP, which a terminal or a
    // service manager's reload sends, never stops the server: it reads the
    // options file again and takes its log level (unless a flag set it);
    // the rest takes effect at the next start.
    // A signal handler may not call into Qt: it writes a byte to a pipe the
    // event loop watches, and the loop quits.
    // Installed before anything else: a stop or a hangup during the start is
    // kept for the event loop, never the signal's default (death).
    static int stopPipe[2] = {-1, -1};
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return cmdline::fail(kTool, QStringLiteral("pipe: %1").arg(qt_error_string(errno)), 1);
    QSocketNotifier stopRequested(stopPipe[0], QSocketNotifier::Read);
    // Once: the byte stays in the pipe, and the drain after exec() runs an event loop of its own.
    QObject::connect(&stopRequested, &QSocketNotifier::activated, &app, [&stopRequested] {
        stopRequested.setEnabled(false);
        QCoreApplication::quit();
    });
    const auto requestStop = [](int) {
        const int saved = errno;
        (void)!::write(stopPipe[1], "x", 1);
        errno = saved;
    };
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    static volatile std::sig_atomic_t hangups = 0;
    std::signal(SIGHUP, [](int) { hangups = hangups + 1; });
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Servidor de aplicação do patrimônio."));
    p.addHelpOption();
    // What a server is started with: the same names on the command line and
    // in the options file.
    const QList<QCommandLineOption> serverOptions = {
        {"db", "Banco: sqlite:CAMINHO ou postgresql://usuario:senha@host:porta/banco.", "URL"},
        {"db-file", "Arquivo cuja primeira linha é a URL do banco (a senha fica fora da linha de comando).", "F"},
        {"listen", "Endereço e porta, HOST:PORTA.", "HOST:PORT", "127.0.0.1:8211"},
        {"token-file", "Arquivo com a credencial exigida dos clientes.", "F"},
        {"tls-cert", "Certificado PEM.", "F"},
        {"tls-key", "Chave privada PEM (RSA, EC ou DSA).", "F"},
        {"workers", "Sessões de banco que atendem todas as conexões.", "N", "4"},
        {"max-connections", "Conexões simultâneas; 0 = o que o limite de arquivos abertos permite.", "N", "0"},
        {"idle-timeout", "Segundos sem chamada até fechar a conexão; 0 = sem limite.", "S", "600"},
        {"require-readonly-role", "Não inicia se o papel do banco de dados puder gravar (recomendado)."},
        {"log-level", "warning, info (uma linha por chamada) ou debug.", "LEVEL", "warning"},
        {"metrics-interval", "Segundos entre as linhas de resumo da carga (nível info); 0 = nenhuma.", "S", "60"},
        {"stop-timeout", "Segundos que as chamadas em curso têm para terminar quando o servidor para.", "S", "10"},
    };
    p.addOptions(serverOptions);
    p.addOption({"check", "Só verifica se um servidor responde em HOST:PORTA (com --token-file) e sai: 0 se responde. "
                          "Com --tls-cert (o do próprio servidor, por exemplo do --config) usa TLS e confere esse certificado.", "HOST:PORT"});
    p.addOption({"check-tls-ca", "Com --check: TLS, verificando com estas autoridades (PEM) além das do sistema.", "F"});
    p.addOption({"check-tls-fingerprint", "Com --check: TLS, conferindo a impressão SHA-256 do certificado.", "HEX"});
    p.addOption({"config", "Arquivo de opções, uma \"nome = valor\" por linha com os nomes acima; as da linha de comando prevalecem.", "F"});
    p.process(app);
    // One log format, on stderr: time, level, category, message (the journal
    // adds its own time when the server runs as a service). The line saying
    // where the server listens goes to stdout, for the scripts that start it.
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN"))
        qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddTHH:mm:ss.zzz} %{type} %{category} %{message}"));
    // The options file holds what the flags hold; a flag given wins over it.
    QStringList fileOptions;
    for (const QCommandLineOption &o : serverOptions) fileOptions << o.names().constFirst();
    const QString configPath = p.value("config");
    QHash<QString, QString> file;
    QString why;
    if (!configPath.isEmpty() && !cmdline::readOptionsFile(configPath, fileOptions, &file, &why)) return cmdline::fail(kTool, why);
    const auto value = [&](const QString &name) { return p.isSet(name) || !file.contains(name) ? p.value(name) : file.value(name); };
    const auto isSet = [&](const QString &name) { return p.isSet(name) || file.contains(name); };
    bool requireReadOnly = p.isSet("require-readonly-role");
    if (!requireReadOnly && file.contains("require-readonly-role") && !cmdline::parseSwitch(file.value("require-readonly-role"), &requireReadOnly))
        return cmdline::fail(kTool, QStringLiteral("%1: require-readonly-role deve ser true ou false").arg(configPath));
    const QString level = value("log-level");
    if (!applyLogLevel(level)) return cmdline::fail(kTool, QStringLiteral("--log-level inválido: %1").arg(level));
    if (p.isSet("check")) {
        // A check is a short blocking call: Ctrl+C ends it at once.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        QString token;
        if (isSet("token-file") && !cmdline::readSmallFile(value("token-file"), 4096, &token, &why))
            return cmdline::fail(kTool, QStringLiteral("credencial: %1").arg(why));
        // TLS when asked for, or when the server's own certificate is known
        // (the options file of the server on this machine): then that very
        // certificate is the one expected.
        std::optional<wire::TlsTrust> tls;
        if (p.isSet("check-tls-ca") || p.isSet("check-tls-fingerprint")) {
            tls = wire::TlsTrust{p.value("check-tls-ca"), p.value("check-tls-fingerprint"), false};
        } else if (isSet("tls-cert")) {
            const auto certs = QSslCertificate::fromPath(value("tls-cert"), QSsl::Pem);
            if (certs.isEmpty()) return cmdline::fail(kTool, QStringLiteral("não foi possível ler o certificado %1").arg(value("tls-cert")));
            tls = wire::TlsTrust{QString(), QString::fromLatin1(certs.constFirst().digest(QCryptographicHash::Sha256).toHex()), false};
        }
        return check(p.value("check"), token, tls);
    }
    appsrv::Config cfg;
    cfg.database = value("db");
    // The URL, password included, may come from a file only the server's user
    // may read, where ps does not show it.
    if (!p.isSet("db") && isSet("db-file") && !cmdline::readSmallFile(value("db-file"), 4096, &cfg.database, &why))
        return cmdline::fail(kTool, why);
    cfg.database = cfg.database.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (cfg.database.isEmpty()) return cmdline::fail(kTool, QStringLiteral("informe --db ou --db-file (com a URL na primeira linha)"));
    if (!parseListen(value("listen"), &cfg.address, &cfg.port))
        return cmdline::fail(kTool, QStringLiteral("--listen inválido: %1").arg(value("listen")));
    if (isSet("token-file")) {
        // Authentication asked for never turns itself off: an empty, unreadable
        // or oversized credential is a start-up error.
        if (!cmdline::readSmallFile(value("token-file"), 4096, &cfg.token, &why))
            return cmdline::fail(kTool, QStringLiteral("credencial: %1").arg(why));
        if (cfg.token.isEmpty())
            return cmdline::fail(kTool, QStringLiteral("o arquivo de credencial %1 está vazio; sem credencial o servidor não inicia")
                                            .arg(value("token-file")));
    }
    if (isSet("tls-cert") != isSet("tls-key")) return cmdline::fail(kTool, QStringLiteral("--tls-cert e --tls-key vão juntos"));
    // TLS asked for never turns itself off: empty names stop the start, as an empty credential does.
    if (isSet("tls-cert") && (value("tls-cert").trimmed().isEmpty() || value("tls-key").trimmed().isEmpty()))
        return cmdline::fail(kTool, QStringLiteral("--tls-cert e --tls-key não podem ser vazios; sem eles o servidor não inicia"));
    cfg.requireReadOnlyRole = requireReadOnly;
    cfg.tlsCert = value("tls-cert");
    cfg.tlsKey = value("tls-key");
    bool okW = false, okC = false, okI = false, okS = false;
    const int stopMs = value("stop-timeout").toInt(&okS) * 1000;
    bool okM = false;
    cfg.metricsIntervalMs = value("metrics-interval").toInt(&okM) * 1000;
    if (!okM || cfg.metricsIntervalMs < 0) return cmdline::fail(kTool, QStringLiteral("--metrics-interval deve ser um número de segundos"));
    if (!okS || stopMs < 0 || stopMs > 3600 * 1000) return cmdline::fail(kTool, QStringLiteral("--stop-timeout deve ser um número de segundos (0 a 3600)"));
    cfg.workers = value("workers").toInt(&okW);
    cfg.maxConnections = value("max-connections").toInt(&okC);
    cfg.idleTimeoutMs = value("idle-timeout").toInt(&okI) * 1000;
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
    QTimer hangupWatch;
    std::sig_atomic_t seen = 0;
    QObject::connect(&hangupWatch, &QTimer::timeout, [&] {
        if (hangups == seen) return;
        seen = hangups;
        if (configPath.isEmpty()) {
            qCWarning(lcMain) << "SIGHUP received: no options file to reload; the server goes on";
            return;
        }
        QHash<QString, QString> again;
        QString whyNot;
        if (!cmdline::readOptionsFile(configPath, fileOptions, &again, &whyNot)) {
            qCWarning(lcMain).noquote() << "SIGHUP received: options file not reloaded:" << whyNot << "; the server goes on as it was";
            return;
        }
        const QString now = p.isSet("log-level") ? p.value("log-level") : again.value("log-level", p.value("log-level"));
        if (!applyLogLevel(now)) {
            qCWarning(lcMain).noquote() << "SIGHUP received: log-level" << now << "is not valid; the level stays";
            return;
        }
        qCWarning(lcMain).noquote() << "SIGHUP received: options file" << configPath << "reloaded; log level" << now
                                    << "(other options take effect at the next start)";
    });
    hangupWatch.start(250);
    app.exec();
    notifyServiceManager("STOPPING=1");
    server.drain(stopMs);
    return 0;
}
