// Memory of the real appserver while slow clients hold large replies, and
// after they leave: N desktops ask for company 01's whole history of the
// large demo and read nothing for a while, then close. Prints the server's
// peak resident memory while they hold, and what stays 2 s after they left.
// bench_slowreaders [--db FILE] [--clients N] [--hold S]
#include "benchsupport.h"
#include "framing.h"
#include "messagecodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
qint64 residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const cmdline::Args a =
        cmdline::parseArgs(argc, argv, {"db", "clients", "hold"}, {}, 0, "bench_slowreaders [--db ARQUIVO] [--clients N] [--hold S]");
    const QString file = bench::largeDemo(a.value("db"));
    const int clients = a.value("clients", QStringLiteral("30")).toInt();
    const int holdMs = a.value("hold", QStringLiteral("20")).toInt() * 1000;
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    QProcess server;
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QCoreApplication::applicationDirPath() + "/appserver",
                 {"--db", "sqlite:" + file, "--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--metrics-interval", "0"});
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", port);
        up = s.waitForConnected(100);
        if (!up) QThread::msleep(100);
    }
    if (!up) return cmdline::fail("bench_slowreaders", QStringLiteral("o servidor não subiu"));
    const qint64 pid = server.processId();
    const qint64 idleKb = residentKb(pid);
    // Each client: the hello (taking pieces, as a desktop does) and the call, then nothing read.
    wire::Call call{QStringLiteral("Trq01300.rdmHistoricoBem"), QStringLiteral("GetHistoricoOpBem"), bench::wholeHistoryArgs("01")};
    std::vector<std::unique_ptr<QTcpSocket>> socks;
    for (int i = 0; i < clients; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->setReadBufferSize(64 * 1024);  // a reader that takes almost nothing
        s->connectToHost("127.0.0.1", port);
        if (!s->waitForConnected(3000)) return cmdline::fail("bench_slowreaders", QStringLiteral("conexão recusada"));
        wire::writeFrame(s.get(), wire::encodeHello({QString(), true}), 3000);
        wire::writeFrame(s.get(), wire::encodeCall(call), 3000);
        socks.push_back(std::move(s));
    }
    QElapsedTimer clock;
    clock.start();
    qint64 peakKb = 0;
    while (clock.elapsed() < holdMs) {
        peakKb = std::max(peakKb, residentKb(pid));
        QThread::msleep(200);
    }
    for (auto &s : socks) s->abort();
    socks.clear();
    QThread::msleep(2000);
    const qint64 afterKb = residentKb(pid);
    std::printf("%d slow readers of the whole history, held %d s: server resident idle %lld MB, peak %lld MB, "
                "2 s after they left %lld MB\n",
                clients, holdMs / 1000, idleKb / 1024, peakKb / 1024, afterKb / 1024);
    server.terminate();
    server.waitForFinished(20000);
    return 0;
}
