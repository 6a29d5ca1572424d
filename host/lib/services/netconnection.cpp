/*
 * A client connection to one of a list of application servers that sends one call at a time and
 * reads its reply over a plain or TLS socket. TNetArg wraps each argument; a TextRef argument
 * keeps a pointer to the caller's string, so that CallObject can write the server's returned value
 * back into it. CallObject checks whether an idle socket is still open, reconnects through
 * ensureConnected and connectTo when it is not, writes the frame and reads the answer through
 * readAnswer. readAnswer ties the wait to the busy overlay's polling and to Esc. CheckResultServ
 * turns a failed reply into a notice or an error message, and throws when asked to abort.
 */
#include "netconnection.h"
#include "codec.h"
#include "dispatch.h"
#include "busy.h"
#include "hostlog.h"
#include "prompter.h"
#include "tlstrust.h"

#include <QDate>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSslSocket>

TNetArg TNetArg::Val(const QString &text)
{
    TNetArg a;
    a.arg.kind = wire::ArgKind::Text;
    a.arg.text = text;
    return a;
}

// The current value of var is sent, and var's address is kept. var must therefore outlive the
// call, because CallObject writes the returned value through that pointer.
TNetArg TNetArg::Ref(QString &var)
{
    TNetArg a;
    a.arg.kind = wire::ArgKind::TextRef;
    a.arg.text = var;
    a.ref = &var;
    return a;
}

// An invalid date is sent flagged as empty, with a date value of 0. A valid date is converted by
// wire::toOleDate.
TNetArg TNetArg::Date(const QDate &d)
{
    TNetArg a;
    a.arg.kind = wire::ArgKind::Date;
    a.arg.dateEmpty = !d.isValid();
    a.arg.date = d.isValid() ? wire::toOleDate(d) : 0;
    return a;
}

// The value is taken as already converted, and dateEmpty keeps its default.
TNetArg TNetArg::DateOle(double ole)
{
    TNetArg a;
    a.arg.kind = wire::ArgKind::Date;
    a.arg.date = ole;
    return a;
}

TNetConnection::TNetConnection(QObject *parent, const QString &name) : QObject(parent)
{
    setObjectName(name);
}

TNetConnection::~TNetConnection() { Disconnect(); }

bool TNetConnection::Connected() const
{
    return m_sock && m_sock->state() == QAbstractSocket::ConnectedState;
}

// BeforeConnect runs first, so it can still set the host, the port or the credentials. A failure
// becomes an EHostError carrying the reason.
void TNetConnection::Connect()
{
    if (BeforeConnect) BeforeConnect(this);
    QString why;
    if (!ensureConnected(&why)) throw host::EHostError(why);
}

// abort drops the connection without flushing, and reset destroys the socket. Calling this again
// with no socket does nothing.
void TNetConnection::Disconnect()
{
    if (!m_sock) return;
    m_sock->abort();
    m_sock.reset();
}

// Host is a comma-separated list of host or host:port entries. An entry without a valid port from
// 1 to 65535 after its last colon uses Port. For example, Host "a:9000, b" with Port 8000 gives
// a:9000 and b:8000.
bool TNetConnection::ensureConnected(QString *why)
{
    if (Connected()) return true;
    struct Endpoint {
        QString host;
        quint16 port;
    };
    QVector<Endpoint> endpoints;
    for (const QString &entry : Host.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString e = entry.trimmed();
        const int colon = e.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const int port = colon > 0 ? e.mid(colon + 1).toInt(&ok) : 0;
        if (ok && port > 0 && port < 65536) endpoints.push_back({e.left(colon), quint16(port)});
        else endpoints.push_back({e, quint16(Port)});
    }
    // An empty Host, or one made only of separators, still yields one endpoint: Host itself with
    // Port.
    if (endpoints.isEmpty()) endpoints.push_back({Host, quint16(Port)});
    // After a loss the next server is tried first; one message when none answers.
    const int start = m_current < 0 ? 0 : (m_current + 1) % endpoints.size();
    QString first;
    for (int i = 0; i < endpoints.size(); ++i) {
        const int at = (start + i) % endpoints.size();
        QString reason;
        if (connectTo(endpoints[at].host, endpoints[at].port, &reason)) {
            // A warning is logged when the server that answers is not the first one tried, or
            // differs from the one used last.
            if (i > 0 || (m_current >= 0 && m_current != at))
                qCWarning(lcHost) << "now served by" << endpoints[at].host << endpoints[at].port;
            m_current = at;
            return true;
        }
        if (first.isEmpty()) first = reason;
    }
    // The next attempt then starts again from the first endpoint.
    m_current = -1;
    *why = endpoints.size() == 1 ? first : QStringLiteral("Nenhum servidor de aplicação respondeu (%1).").arg(Host);
    return false;
}

// Each attempt builds a fresh socket that replaces any earlier one. On every failure the socket is
// reset, so Connected() reports false afterwards. Connecting and the handshake each wait for at
// most 10 s, and block.
bool TNetConnection::connectTo(const QString &host, quint16 port, QString *why)
{
    m_sock = std::make_unique<QSslSocket>();
    m_sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString unreachable = QStringLiteral("Não foi possível conectar ao servidor de aplicação %1:%2.").arg(host).arg(port);
    if (useTls()) {
        const wire::TlsTrust trust{TlsCaFile, TlsFingerprint, TlsSkipVerify};
        if (TlsSkipVerify) qCWarning(lcHost) << "TLS without verifying the server's certificate";
        if (!wire::prepareTls(m_sock.get(), host, trust, why)) {
            m_sock.reset();
            return false;
        }
        m_sock->connectToHostEncrypted(host, port);
        if (!m_sock->waitForEncrypted(10000)) {
            qCWarning(lcHost) << "TLS connection to" << host << port << "failed:" << m_sock->errorString();
            // Certificate errors from the handshake mean the server was not trusted. Otherwise, a
            // handshake failure or a remote close leads to a 3 s probe by wire::mismatchMessage,
            // and its text, when not empty, replaces the generic unreachable message.
            const bool untrusted = !m_sock->sslHandshakeErrors().isEmpty();
            const bool handshake = m_sock->error() == QAbstractSocket::SslHandshakeFailedError ||
                                   m_sock->error() == QAbstractSocket::RemoteHostClosedError;
            const QString mismatch = !untrusted && handshake ? wire::mismatchMessage(host, port, true, 3000) : QString();
            *why = untrusted ? QStringLiteral("O certificado do servidor de aplicação %1:%2 não é confiável.").arg(host).arg(port)
                   : !mismatch.isEmpty() ? mismatch
                                         : unreachable;
            m_sock.reset();
            return false;
        }
        // The pinned-certificate check runs only after a completed handshake.
        if (!wire::checkPinnedCertificate(m_sock.get(), trust, why)) {
            m_sock->abort();
            m_sock.reset();
            return false;
        }
    } else {
        m_sock->connectToHost(host, port);
        if (!m_sock->waitForConnected(10000)) {
            qCWarning(lcHost) << "connection to" << host << port << "failed:" << m_sock->errorString();
            *why = unreachable;
            m_sock.reset();
            return false;
        }
    }
    m_sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const bool login = !Operator.isEmpty();
    // Over plain TCP, a login is allowed only to a loopback peer. In any other case the socket is
    // dropped before the hello is written, so the password never goes out.
    if (login && !useTls() && !m_sock->peerAddress().isLoopback()) {
        *why = QStringLiteral("A senha do operador só pode ir ao servidor de aplicação por TLS; configure Tls=true.");
        m_sock->abort();
        m_sock.reset();
        return false;
    }
    wire::Reply answer;
    // The hello carries the token, plus the operator and password only when there is an operator
    // to log in.
    if (!wire::writeFrame(m_sock.get(), wire::encodeHello({Token, true, login ? Operator : QString(), login ? Password : QString()}), TimeoutMs) ||
        !readAnswer(&answer, why)) {
        // This fallback is used when the write or read failed without giving its own reason.
        if (why->isEmpty()) *why = QStringLiteral("O servidor de aplicação não respondeu.");
        m_sock.reset();
        // A plain hello to a server that speaks TLS gets no frame back.
        if (!useTls()) {
            const QString mismatch = wire::mismatchMessage(host, port, false, 3000);
            if (!mismatch.isEmpty()) *why = mismatch;
        }
        return false;
    }
    // The server refused the hello, and its message becomes the reason.
    if (!answer.ok()) {
        *why = answer.message;
        m_sock.reset();
        return false;
    }
    return true;
}

bool TNetConnection::useTls() const
{
    // Trust settings without UseTls still mean TLS: never a plain connection in its place.
    return UseTls || !TlsCaFile.isEmpty() || !TlsFingerprint.isEmpty() || TlsSkipVerify;
}

// Marks a method whose reply Esc may stop; rowsName is the word shown with the row count in the
// overlay. A later call for the same method replaces the earlier name.
void TNetConnection::SetStoppable(const QString &method, const QString &rowsName) { m_stoppable.insert(method, rowsName); }

// Outside the busy animation, readReply gets no callbacks. Inside it, keepWaiting runs BusyPoll
// between reads. For a call that is not stoppable, keepWaiting always returns true, so Esc is
// recorded but ignored; for a stoppable call, a pending Esc makes it return false.
bool TNetConnection::readAnswer(wire::Reply *answer, QString *why, const QString &stoppableRows, bool *stopped)
{
    QString unreadable;
    // Inside the busy animation the window keeps painting while the answer
    // comes; a stoppable call shows its rows so far and gives up on Esc.
    const bool busy = host::busyDepth() > 0;
    const bool stoppable = busy && !stoppableRows.isEmpty();
    // The waiting text is shown before the first piece of the reply arrives.
    if (stoppable) BusyReceiving(stoppableRows, -1);
    std::function<void(wire::Reply &)> onPiece;
    // The lambda captures stoppableRows by reference, which holds only because readReply calls it
    // before this function returns.
    if (stoppable) onPiece = [&stoppableRows](wire::Reply &soFar) { BusyReceiving(stoppableRows, int(soFar.packet.rows.size())); };
    std::function<bool()> keepWaiting;
    if (busy) keepWaiting = [stoppable] { return !BusyPoll() || !stoppable; };
    const auto st = wire::readReply(m_sock.get(), answer, TimeoutMs, &unreadable, onPiece, keepWaiting);
    if (st == wire::ReadStatus::Ok) return true;
    // What arrives later belongs to this call: the connection cannot serve another.
    m_sock->abort();
    if (st == wire::ReadStatus::Unreadable) qCWarning(lcHost) << "unreadable reply:" << unreadable;
    // *stopped lets CallObject label the reply with ErrorCode::Stopped instead of a transport
    // failure.
    if (st == wire::ReadStatus::Stopped) {
        qCInfo(lcHost) << "call stopped by the user; connection dropped";
        *why = QStringLiteral("Consulta interrompida.");
        if (stopped) *stopped = true;
        return false;
    }
    *why = st == wire::ReadStatus::Unreadable ? QStringLiteral("Resposta inválida do servidor de aplicação: %1.").arg(unreadable)
           : st == wire::ReadStatus::TooLarge ? QStringLiteral("Resposta do servidor de aplicação grande demais.")
           : st == wire::ReadStatus::Timeout
               ? QStringLiteral("Tempo esgotado aguardando o servidor de aplicação (%1 s).").arg(TimeoutMs / 1000)
               : QStringLiteral("O servidor de aplicação encerrou a conexão.");
    return false;
}

// When wire::idleState cannot tell, a zero-timeout wait makes the socket take in any pending close
// or data. Unread bytes in either path abort the socket, so a stale reply is never taken as the
// answer to the next call.
bool TNetConnection::stillOpen()
{
    if (!Connected()) return false;
    // A close the server made while we were idle shows up only when the socket
    // is looked at: on a plain connection one peek at its descriptor.
    switch (wire::idleState(m_sock.get())) {
    case wire::IdleState::Open: return true;
    case wire::IdleState::Closed: return false;
    case wire::IdleState::Unread: m_sock->abort(); return false;
    case wire::IdleState::Unknown: break;
    }
    m_sock->waitForReadyRead(0);
    if (m_sock->state() != QAbstractSocket::ConnectedState) return false;
    if (m_sock->bytesAvailable() > 0) {
        // Bytes nobody asked for (a reply to a call given up on): start afresh.
        m_sock->abort();
        return false;
    }
    return true;
}

wire::Reply TNetConnection::Call(const QString &method, const QVector<TNetArg> &args)
{
    // The object name sent is ServerName.
    return CallObject(ServerName, method, args);
}

wire::Reply TNetConnection::CallObject(const QString &object, const QString &method,
                                       const QVector<TNetArg> &args)
{
    // Tally's destructor adds the elapsed time to m_callNs on every return path, including refused
    // and failed calls.
    ++m_calls;
    QElapsedTimer clock;
    clock.start();
    struct Tally {
        QElapsedTimer &clock;
        qint64 &total;
        ~Tally() { total += clock.nsecsElapsed(); }
    } tally{clock, m_callNs};
    wire::Call c{object, method, {}};
    for (const TNetArg &a : args) c.args << a.arg;
    const QByteArray payload = wire::encodeCall(c);
    wire::Reply fail;
    // fail is preset as a transport error, and each early return fills in its message.
    fail.error = wire::ErrorCode::Transport;
    // A call made while another waits for its answer (a timer run by the
    // painting meanwhile) would write into the middle of that answer.
    if (m_inCall) {
        qCWarning(lcHost) << "call" << method << "refused: another call of this connection is waiting for its answer";
        fail.message = QStringLiteral("Aguarde o fim da consulta em andamento.");
        return fail;
    }
    // The scope guard clears m_inCall on every return after this point.
    m_inCall = true;
    const auto leave = qScopeGuard([this] { m_inCall = false; });
    wire::Reply answer;
    // A connection closed while idle is opened again; once the call's bytes
    // went out it is never sent again, whatever happens to the answer.
    if (!stillOpen()) {
        // The old socket is dropped and BeforeConnect runs, just as in Connect, before the
        // reconnection.
        m_sock.reset();
        if (BeforeConnect) BeforeConnect(this);
        if (!ensureConnected(&fail.message)) return fail;
    }
    // A write that fails is tried once more on a new connection. A second failure gives up with
    // its own message.
    if (!wire::writeFrame(m_sock.get(), payload, TimeoutMs)) {
        qCWarning(lcHost) << "sending" << method << "failed:" << m_sock->errorString();
        m_sock->abort();
        m_sock.reset();
        if (BeforeConnect) BeforeConnect(this);
        if (!ensureConnected(&fail.message)) return fail;
        if (!wire::writeFrame(m_sock.get(), payload, TimeoutMs)) {
            m_sock->abort();
            fail.message = QStringLiteral("Falha ao enviar a chamada ao servidor de aplicação.");
            return fail;
        }
    }
    // On failure, readAnswer has already put the reason into fail.message.
    if (bool stopped = false; !readAnswer(&answer, &fail.message, m_stoppable.value(method), &stopped)) {
        if (stopped) fail.error = wire::ErrorCode::Stopped;
        return fail;
    }
    // Returned values map to the TextRef arguments in order: k counts only the TextRef arguments,
    // so if the third argument is the first reference it reads refs[0]. A reference with no
    // matching value keeps its old content. Nothing is written back when the answer is not ok.
    if (answer.ok()) {
        int k = 0;
        for (const TNetArg &a : args) {
            if (a.arg.kind != wire::ArgKind::TextRef) continue;
            if (a.ref && k < answer.refs.size()) *a.ref = answer.refs[k];
            ++k;
        }
    }
    qCDebug(lcHost).noquote() << "call" << method << (answer.ok() ? "answered:" : "refused:") << answer.packet.rows.size()
                              << "row(s) in" << clock.elapsed() << "ms";
    return answer;
}

// Returns the packet on success. A call stopped with Esc is shown as a notice, not an error; it
// then throws EAbort when abort is set and otherwise returns an empty packet. Any other failure
// goes to MensErro with abort passed on, and an empty packet comes back if MensErro returns.
wire::DataPacket CheckResultServ(const wire::Reply &result, bool abort, int)
{
    if (result.ok()) return result.packet;
    if (result.error == wire::ErrorCode::Stopped) {
        host::prompter()->notice(result.message);
        if (abort) throw host::EAbort();
        return {};
    }
    MensErro(result.message.isEmpty() ? QStringLiteral("Falha na chamada ao servidor de aplicação.") : result.message,
             abort);
    return {};
}
