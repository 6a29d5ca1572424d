/*
 * Reads the host's settings from an INI file into the shared context, and hands them out through
 * static getters and setters. ApplyServer copies the server settings onto a TNetConnection.
 * LoadChecked checks that the file can be read and that some values agree before it calls Load.
 * Load itself does no checking and keeps any value the file lacks, because every read uses the
 * current setting as its default. ResetDefaults restores the built-in values of the whole settings
 * struct.
 */
#include "vantiro.h"
#include "hostcontext_p.h"
#include "netconnection.h"

#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
host::Settings &s() { return host::context().settings; }
// The certificate trust options, over what st holds already.
void readTlsTrust(const QSettings &ini, host::Settings &st)
{
    st.tlsCaFile = ini.value(QStringLiteral("Server/TlsCaFile"), st.tlsCaFile).toString();
    st.tlsFingerprint = ini.value(QStringLiteral("Server/TlsFingerprint"), st.tlsFingerprint).toString();
    st.tlsNoVerify = ini.value(QStringLiteral("Server/TlsNoVerify"), st.tlsNoVerify).toBool();
}

// A CA file or fingerprint made only of spaces counts as not given, while tlsNoVerify counts on
// its own.
bool tlsOptionsGiven(const host::Settings &st)
{
    return !st.tlsCaFile.trimmed().isEmpty() || !st.tlsFingerprint.trimmed().isEmpty() || st.tlsNoVerify;
}

}  // namespace

// This also clears the password and the token, because the whole struct is replaced.
void Vantiro::ResetDefaults() { s() = host::Settings(); }

// The password is never read here, and an absent file leaves every value unchanged.
void Vantiro::Load(const QString &iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    host::Settings &st = s();
    st.webUrl = ini.value(QStringLiteral("Server/WebURL"), st.webUrl).toString();
    st.webPort = ini.value(QStringLiteral("Server/WebPort"), st.webPort).toInt();
    st.token = ini.value(QStringLiteral("Server/Token"), st.token).toString();
    readTlsTrust(ini, st);
    // A TLS option without "Tls" means TLS (LoadChecked refuses "Tls=false" beside one).
    st.tls = ini.value(QStringLiteral("Server/Tls"), st.tls).toBool() || tlsOptionsGiven(st);
    st.database = ini.value(QStringLiteral("Database/Url"), st.database).toString();
    st.op = ini.value(QStringLiteral("Session/Operator"), st.op).toString();
    st.dailyIndexEarlier = ini.value(QStringLiteral("Indices/ValorAnteriorDiario"), st.dailyIndexEarlier).toBool();
    st.pict[ptContCtbl] = ini.value(QStringLiteral("Pictures/ContaContabil"), st.pict[ptContCtbl]).toString();
    st.pict[ptCodBem] = ini.value(QStringLiteral("Pictures/CodigoBem"), st.pict[ptCodBem]).toString();
    st.pictF = ini.value(QStringLiteral("Pictures/PessoaFisica"), st.pictF).toString();
    st.pictJ = ini.value(QStringLiteral("Pictures/PessoaJuridica"), st.pictJ).toString();
}

// The checks run in order and stop at the first problem, filling why. Load runs only when all of
// them pass, so a rejected file leaves the current settings untouched.
bool Vantiro::LoadChecked(const QString &iniPath, QString *why)
{
    const QFileInfo fi(iniPath);
    if (!fi.exists()) {
        *why = QStringLiteral("Arquivo de configuração %1 não encontrado.").arg(iniPath);
        return false;
    }
    QFile f(iniPath);
    if (!fi.isFile() || !f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("Não foi possível ler o arquivo de configuração %1.").arg(iniPath);
        return false;
    }
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        *why = QStringLiteral("O arquivo de configuração %1 não está no formato INI.").arg(iniPath);
        return false;
    }
    // The probe starts from defaults, so only the trust options the file itself gives are counted.
    host::Settings probe;
    readTlsTrust(ini, probe);
    // Only an explicit Tls=false beside a trust option is refused; a missing Tls key is accepted.
    if (ini.contains(QStringLiteral("Server/Tls")) && !ini.value(QStringLiteral("Server/Tls")).toBool() &&
        tlsOptionsGiven(probe)) {
        *why = QStringLiteral("O arquivo de configuração %1 dá opções de TLS com Tls=false: use Tls=true ou retire-as.")
                   .arg(iniPath);
        return false;
    }
    // A yes/no setting written otherwise would silently read as "no".
    if (const QString v = ini.value(QStringLiteral("Indices/ValorAnteriorDiario")).toString().trimmed().toLower();
        !v.isEmpty() && v != QLatin1String("true") && v != QLatin1String("false") && v != QLatin1String("1") &&
        v != QLatin1String("0")) {
        *why = QStringLiteral("O arquivo de configuração %1 dá ValorAnteriorDiario=%2: use true ou false.").arg(iniPath, v);
        return false;
    }
    Load(iniPath);
    return true;
}

QString Vantiro::WebURL() { return s().webUrl; }
int Vantiro::WebPort() { return s().webPort; }
QString Vantiro::DBPict(int kind) { return s().pict.value(kind); }
QString Vantiro::PictPess(const QString &type)
{
    // Case and surrounding spaces are ignored, so " f " picks the mask for a natural person.
    const QString t = type.trimmed().toUpper();
    if (t == QLatin1String("F")) return s().pictF;
    if (t == QLatin1String("J")) return s().pictJ;
    return {};  // unknown person type: shown as stored
}
QString Vantiro::Database() { return s().database; }
QString Vantiro::Operator() { return s().op; }
QString Vantiro::Token() { return s().token; }
bool Vantiro::DailyIndexEarlierValue() { return s().dailyIndexEarlier; }
void Vantiro::SetDailyIndexEarlierValue(bool on) { s().dailyIndexEarlier = on; }
// This copies the current values once; settings changed later need another call to reach the
// connection.
void Vantiro::ApplyServer(TNetConnection *c)
{
    c->Host = s().webUrl;
    c->Port = s().webPort;
    c->Token = s().token;
    c->UseTls = s().tls;
    c->TlsCaFile = s().tlsCaFile;
    c->TlsFingerprint = s().tlsFingerprint;
    c->TlsSkipVerify = s().tlsNoVerify;
    // Only an operator who logged in is given to the server.
    c->Operator = s().password.isEmpty() ? QString() : s().op;
    c->Password = s().password;
}
QString Vantiro::Password() { return s().password; }
void Vantiro::SetPassword(const QString &p) { s().password = p; }
void Vantiro::SetWebURL(const QString &h) { s().webUrl = h; }
void Vantiro::SetWebPort(int p) { s().webPort = p; }
void Vantiro::SetDatabase(const QString &u) { s().database = u; }
void Vantiro::SetOperator(const QString &o) { s().op = o; }
void Vantiro::SetToken(const QString &t) { s().token = t; }
void Vantiro::SetDBPict(int kind, const QString &mask) { s().pict[kind] = mask; }
