// The host component library: data sets, masks, focus events, the abort, the grid.
#include "btnpesquisa.h"
#include "consiste.h"
#include "dataset.h"
#include "dbcontrols.h"
#include "dbgrid.h"
#include "dispatch.h"
#include "editmask.h"
#include "focustracker.h"
#include "netconnection.h"
#include "maskedit.h"
#include "messages.h"
#include "prompter.h"
#include "stringlist.h"
#include "vantiro.h"
#include "scriptedprompter.h"

#include <QAbstractItemModelTester>
#include <QFrame>
#include <QLocale>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>
#include <QVBoxLayout>

using wire::FieldKind;

namespace {
// Builds a packet laid out like table(): CODE (text, width 4), VALUE (float), DT (date-time). Row
// i gets CODE rows-i, VALUE i*1.5 and DT 45000+i, so packet(3) gives codes "3","2","1". The codes
// fall, so any sorting on load would show.
wire::DataPacket packet(int rows)
{
    wire::DataPacket p;
    p.fields = {{"CODE", FieldKind::String, 4}, {"VALUE", FieldKind::Float, 0}, {"DT", FieldKind::DateTime, 0}};
    // For example, packet(4) row 3 has VALUE 3*1.5 = 4.5, which the grid test reads back as
    // "4,50".
    for (int i = 0; i < rows; ++i) p.rows.push_back({QString::number(rows - i), i * 1.5, 45000.0 + i});
    return p;
}
// Declares the table that packets must match in name, kind and width. CODE's label "Código" is
// what a grid header shows when its column has no title. VALUE's "#,##0.00" format drives its
// DisplayText.
TClientDataSet *table(QObject *parent)
{
    auto *ds = new TClientDataSet(parent, "cdsTest");
    ds->AddField("CODE", TFieldKind::String, 4, "Código");
    ds->AddField("VALUE", TFieldKind::Float, 0, "Valor", true, "#,##0.00");
    ds->AddField("DT", TFieldKind::DateTime);
    return ds;
}
}  // namespace

// Each private slot runs as one QTest case, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TstHost : public QObject {
    Q_OBJECT
private slots:
    void dataSetLoadKeepsRowOrderAndScrolls();
    void dataSetRefusesIncompletePacketAndKeepsRows_data();
    void dataSetRefusesIncompletePacketAndKeepsRows();
    void editPostAndTexts();
    void editGoesThroughTheFieldMap();
    void maskFilterAndText_data();
    void maskFilterAndText();
    void maskedEditAcceptsOnlyDigits();
    void formatMaskTextAndFloats_data();
    void formatMaskTextAndFloats();
    void moneyRoundsHalfAwayFromZeroAsItReads_data();
    void moneyRoundsHalfAwayFromZeroAsItReads();
    void helpers();
    void dateTextsOfTheLocale_data();
    void dateTextsOfTheLocale();
    void memoShowsTheWholeText();
    void readmeIniLoadsAsWritten();
    void messagesAndStringList();
    void abortEndsHandlerSilently();
    void focusExitOrderAndCancel();
    void gridAndCursorStayInStep();
    void disabledControlsHearOnceWhenEnabled();
    void lookupButtonPicksRow();
};

// Loading runs AfterScroll once. First on the row that is already current adds no call, and each
// Next that moves adds one.
void TstHost::dataSetLoadKeepsRowOrderAndScrolls()
{
    QObject owner;
    TClientDataSet *ds = table(&owner);
    int scrolls = 0;
    ds->AfterScroll = [&](TClientDataSet *) { ++scrolls; };
    ds->LoadFromPacket(packet(3));
    QCOMPARE(ds->RecordCount(), 3);
    QCOMPARE(ds->FieldByName("CODE")->AsString(), QString("3"));  // packet order, no sorting
    QCOMPARE(scrolls, 1);
    QStringList seen;
    for (ds->First(); !ds->Eof(); ds->Next()) seen << ds->FieldByName("CODE")->AsString();
    QCOMPARE(seen, QStringList({"3", "2", "1"}));
    QCOMPARE(scrolls, 3);  // first (no move) + two moves
    QCOMPARE(ds->RecNo(), 2);  // walking to the end leaves the last row current
    // Close drops the rows as well as deactivating the table.
    ds->Close();
    QVERIFY(ds->IsEmpty());
    QVERIFY(!ds->Active());
}

// Each row damages one aspect of packet(5), with -1 meaning no change. drop removes that field
// from the layout and from every row. retype 0 widens CODE to 5, 1 sends VALUE as text, 2 sends DT
// as float, and 3 makes CODE fixed text of width 3.
void TstHost::dataSetRefusesIncompletePacketAndKeepsRows_data()
{
    QTest::addColumn<int>("drop");
    QTest::addColumn<int>("retype");
    QTest::newRow("missing field") << 1 << -1;
    QTest::newRow("float sent as text") << -1 << 1;
    QTest::newRow("date sent as float") << -1 << 2;
    QTest::newRow("text of another width") << -1 << 0;
    QTest::newRow("text as fixed text of another width") << -1 << 3;
}

// Two good rows are loaded first so that the refusal can be shown to leave them, and the current
// row, exactly as they were.
void TstHost::dataSetRefusesIncompletePacketAndKeepsRows()
{
    QFETCH(int, drop);
    QFETCH(int, retype);
    QObject owner;
    TClientDataSet *ds = table(&owner);
    ds->LoadFromPacket(packet(2));
    wire::DataPacket bad = packet(5);
    if (drop >= 0) {
        bad.fields.remove(drop);
        // Each row is copied, shortened and put back so that rows stay as long as the field list.
        // The only fault left is then the missing field itself.
        for (qsizetype i = 0; i < bad.rows.size(); ++i) {
            wire::Row r = bad.rows[i];
            r.remove(drop);
            bad.rows.replace(i, r);
        }
    }
    if (retype == 0) bad.fields[0].width = 5;
    if (retype == 3) {
        bad.fields[0].kind = FieldKind::FixedString;
        bad.fields[0].width = 3;
    }
    if (retype == 1) bad.fields[1].kind = FieldKind::String;
    if (retype == 2) bad.fields[2].kind = FieldKind::Float;
    // A mismatch must raise host::EHostError rather than load partly.
    QVERIFY_THROWS_EXCEPTION(host::EHostError, ds->LoadFromPacket(bad));
    QCOMPARE(ds->RecordCount(), 2);
    // The current row is still packet(2)'s first row, whose CODE is "2".
    QCOMPARE(ds->FieldByName("CODE")->AsString(), QString("2"));
}

void TstHost::editPostAndTexts()
{
    QObject owner;
    TClientDataSet *ds = table(&owner);
    ds->LoadFromPacket(packet(2));
    // Row 0 has VALUE 0*1.5 = 0, shown as "0,00" through the field format with a decimal comma.
    QCOMPARE(ds->FieldByName("VALUE")->DisplayText(), QString("0,00"));
    // Moves to row 1, whose CODE is "1", before editing.
    ds->Next();
    ds->Edit();
    ds->FieldByName("VALUE")->SetAsFloat(1234567.891);
    ds->FieldByName("DT")->SetAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(0, 0, 30), Qt::UTC));
    ds->Post();
    QCOMPARE(ds->State(), TDataSetState::Browse);
    // DisplayText rounds to the format's two places and groups thousands with dots, so 1234567.891
    // gives "1.234.567,89". Text keeps every digit with a decimal comma.
    QCOMPARE(ds->FieldByName("VALUE")->DisplayText(), QString("1.234.567,89"));
    QCOMPARE(ds->FieldByName("VALUE")->Text(), QString("1234567,891"));
    // A time of day that is not midnight is shown with seconds. At midnight, as in the next edit,
    // only the date is shown.
    QCOMPARE(ds->FieldByName("DT")->DisplayText(), QString("29/02/2024 00:00:30"));
    ds->Edit();
    ds->FieldByName("DT")->SetAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC));
    ds->Post();
    QCOMPARE(ds->FieldByName("DT")->DisplayText(), QString("29/02/2024"));
    // Moving off a row in edit state posts it.
    ds->Edit();
    ds->FieldByName("CODE")->SetAsString("X");
    // First is called while CODE is still pending in edit state. The move must post it and return
    // the table to Browse.
    ds->First();
    QCOMPARE(ds->State(), TDataSetState::Browse);
    // valueAt takes row, then column in the table's declared field order, so (1, 0) is CODE of the
    // row that was edited, not of the new current row.
    QCOMPARE(ds->valueAt(1, 0).toString(), QString("X"));
}

// A packet whose fields come in another order: the table reads and writes
// each field's own cell, an edit changes only what was set, Cancel changes
// nothing, and the packet given keeps its values.
void TstHost::editGoesThroughTheFieldMap()
{
    QObject owner;
    TClientDataSet *ds = table(&owner);
    wire::DataPacket p;
    // The packet adds an EXTRA field the table never declares and orders the rest differently. The
    // load still succeeds, so extra fields are accepted where a missing one (see above) is
    // refused.
    p.fields = {{"DT", FieldKind::DateTime, 0}, {"EXTRA", FieldKind::String, 3}, {"CODE", FieldKind::String, 4},
                {"VALUE", FieldKind::Float, 0}};
    // Row 0's VALUE is a null QVariant, so the edit below fills a cell that held nothing.
    p.rows << wire::Row{45000.0, "a", "X1", QVariant()} << wire::Row{45001.0, "b", "X2", 2.5};
    ds->LoadFromPacket(p);
    QCOMPARE(ds->FieldByName("CODE")->AsString(), QString("X1"));
    ds->Edit();
    ds->FieldByName("VALUE")->SetAsFloat(9.75);
    QCOMPARE(ds->FieldByName("CODE")->AsString(), QString("X1"));  // not set: read from the row
    QCOMPARE(ds->FieldByName("VALUE")->AsFloat(), 9.75);
    ds->Post();
    // Columns here follow the table's order (CODE 0, VALUE 1, DT 2), not the packet's (DT, EXTRA,
    // CODE, VALUE). The matching values prove that reads and writes go through the field map.
    QCOMPARE(ds->valueAt(0, 1).toDouble(), 9.75);
    QCOMPARE(ds->valueAt(0, 0).toString(), QString("X1"));
    QCOMPARE(ds->valueAt(0, 2).toDouble(), 45000.0);
    ds->Edit();
    ds->FieldByName("CODE")->SetAsString("ZZ");
    // Cancel discards the pending CODE, so the row still reads "X1".
    ds->Cancel();
    QCOMPARE(ds->FieldByName("CODE")->AsString(), QString("X1"));
    QCOMPARE(p.rows.at(0), wire::Row({45000.0, "a", "X1", QVariant()}));
}

void TstHost::maskFilterAndText_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    // With "!" the digits sit at the right and the blank character fills the left: "1" gives " 1",
    // and "1234" in ten places gives six blanks then 1234. Digits past the mask's length are cut
    // from the end, and letters in digit places are dropped.
    QTest::newRow("company untouched") << "!99;1; " << "" << "  ";
    QTest::newRow("company one digit") << "!99;1; " << "1" << " 1";
    QTest::newRow("company letters dropped") << "!99;1; " << "a1b2c3" << "12";
    QTest::newRow("invoice untouched") << "!9999999999;1; " << "" << "          ";
    QTest::newRow("invoice short") << "!9999999999;1; " << "1234" << "      1234";
    QTest::newRow("invoice too long") << "!9999999999;1; " << "123456789012" << "1234567890";
    // With ">" the typed letters come out in upper case, and the one place left unfilled shows the
    // mask's '_'.
    QTest::newRow("upper case") << ">LLL;1;_" << "ab" << "AB_";
}

void TstHost::maskFilterAndText()
{
    QFETCH(QString, mask);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    const EditMask m(mask);
    // filter keeps only what the mask accepts, and text lays that out with the blank character.
    QCOMPARE(m.text(m.filter(typed)), text);
    // EmptyString must agree with whether the text holds anything besides blanks and underscores.
    // "  " counts as empty, and "AB_" does not.
    QCOMPARE(EmptyString(m.text(m.filter(typed))), text.trimmed().remove('_').isEmpty());
}

void TstHost::maskedEditAcceptsOnlyDigits()
{
    TMaskEdit e;
    e.SetEditMask("!99;1; ");
    e.show();
    // x, - and y are refused, 7 and 3 fill both places, and 9 finds no place left.
    QTest::keyClicks(&e, "x7-3y9");
    QCOMPARE(e.text(), QString("73"));
    QCOMPARE(e.Text(), QString("73"));
    // Text set from code keeps its leading blank, just as typing the single digit would.
    e.SetText(" 5");
    QCOMPARE(e.Text(), QString(" 5"));
    // Ajusta turns the blank-padded " 5" into the two-digit "05".
    QCOMPARE(Ajusta(e.Text(), 2), QString("05"));
}

void TstHost::formatMaskTextAndFloats_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // The literals of the mask from PictPess("J") are inserted between the digits, so 14 digits
    // become "12.345.678/0001-99".
    QTest::newRow("cnpj") << "mask" << PictPess("J") << "12345678000199" << "12.345.678/0001-99";
    QTest::newRow("cpf") << "mask" << PictPess("F") << "12345678901" << "123.456.789-01";
    QTest::newRow("account") << "mask" << QString("9.9.99.99.999;0;_") << "123010001" << "1.2.30.10.001";
    QTest::newRow("money") << "float" << "#,##0.00" << "1234.5" << "1.234,50";
    // 0.005 becomes "0,01": a half cent rounds away from zero.
    QTest::newRow("money rounding") << "float" << "#,##0.00" << "0.005" << "0,01";
    // The pattern's leading blank passes through to the result.
    QTest::newRow("converted") << "float" << " ###,##0.00" << "1234.5" << " 1.234,50";
    QTest::newRow("negative") << "float" << "#,##0.00" << "-98765.432" << "-98.765,43";
    // -0.001 rounds to zero and is shown without a minus sign.
    QTest::newRow("negative zero") << "float" << "#,##0.00" << "-0.001" << "0,00";
}

void TstHost::formatMaskTextAndFloats()
{
    QFETCH(QString, kind);
    QFETCH(QString, pattern);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    if (kind == "mask") QCOMPARE(FormatMaskText(pattern, value), expected);
    else QCOMPARE(FormatFloat(pattern, value.toDouble()), expected);
}

// Takes the first ```ini block of README.md beside the test sources, writes it to a temporary
// backoffice.ini and checks the settings Vantiro loads from it. A README example that no longer
// loads fails here.
void TstHost::readmeIniLoadsAsWritten()
{
    QFile readme(QStringLiteral(QT_TESTCASE_SOURCEDIR) + "/../README.md");
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // The 7 skips the characters of "```ini\n", so the closing fence is searched for only after
    // the opening one.
    const int start = text.indexOf("```ini\n"), end = text.indexOf("```", start + 7);
    QVERIFY(start >= 0 && end > start);
    QTemporaryDir dir;
    QFile ini(dir.filePath("backoffice.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // end - start - 7 is the block's length without either fence.
    ini.write(text.mid(start + 7, end - start - 7).toUtf8());
    ini.close();
    QString why;
    // On failure, LoadChecked returns false and leaves the reason in why, which QVERIFY2 prints.
    QVERIFY2(Vantiro::LoadChecked(ini.fileName(), &why), qPrintable(why));
    QCOMPARE(Vantiro::DBPict(ptContCtbl), QString("9.9.99.99.999;0;_"));
    QCOMPARE(Vantiro::PictPess("F"), QString("999.999.999-99;0;_"));
    QCOMPARE(Vantiro::PictPess("J"), QString("99.999.999/9999-99;0;_"));
    QCOMPARE(Vantiro::WebPort(), 8211);
    QCOMPARE(Vantiro::Operator(), QString("ADMIN"));
    // A missing file is an error and changes nothing.
    QVERIFY(!Vantiro::LoadChecked(dir.filePath("nao-existe.ini"), &why));
    QCOMPARE(why, QString("Arquivo de configuração %1 não encontrado.").arg(dir.filePath("nao-existe.ini")));
    // Still 8211 from the README load: the failed load changed nothing.
    QCOMPARE(Vantiro::WebPort(), 8211);
    // A TLS option means TLS; beside "Tls=false" it is a contradiction, refused.
    auto iniWith = [&](const QByteArray &server) {
        QFile f(dir.filePath("tls.ini"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("[Server]\nWebURL=srv\nWebPort=8211\n" + server);
        return f.fileName();
    };
    // Resets the defaults so that values from the README load do not decide the cases below.
    Vantiro::ResetDefaults();
    // Only a fingerprint is given, with no Tls key at all, and ApplyServer then turns UseTls on.
    QVERIFY(Vantiro::LoadChecked(iniWith("TlsFingerprint=AA:BB\n"), &why));
    TNetConnection c(nullptr, "netTeste");
    Vantiro::ApplyServer(&c);
    QVERIFY(c.UseTls);
    // Tls=false beside a CA file is refused, and the reason names the Tls=false setting.
    QVERIFY(!Vantiro::LoadChecked(iniWith("Tls=false\nTlsCaFile=/etc/ca.pem\n"), &why));
    QVERIFY2(why.contains("Tls=false"), qPrintable(why));
    Vantiro::ResetDefaults();
    // With TlsCaFile empty, Tls=false loads, and ApplyServer turns UseTls off on the same
    // connection that had it on.
    QVERIFY(Vantiro::LoadChecked(iniWith("Tls=false\nTlsCaFile=\n"), &why));
    Vantiro::ApplyServer(&c);
    QVERIFY(!c.UseTls);
    // A yes/no setting with another word is refused, not read as "no".
    auto indices = [&](const QByteArray &value) {
        QFile f(dir.filePath("indices.ini"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("[Indices]\nValorAnteriorDiario=" + value + "\n");
        return f.fileName();
    };
    // "sim" is refused with a message naming key and value, and the setting stays false rather
    // than being read as a no.
    QVERIFY(!Vantiro::LoadChecked(indices("sim"), &why));
    QVERIFY2(why.contains("ValorAnteriorDiario=sim: use true ou false"), qPrintable(why));
    QVERIFY(!Vantiro::DailyIndexEarlierValue());
    QVERIFY(Vantiro::LoadChecked(indices("true"), &why));
    QVERIFY(Vantiro::DailyIndexEarlierValue());
    // Vantiro's settings are reached through the class and not through an instance, so they are
    // reset here to keep this case from leaking into later ones.
    Vantiro::ResetDefaults();
}

void TstHost::dateTextsOfTheLocale_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime at(QDate(2023, 3, 15), QTime(10, 30));
    // Texts are read day first, as "15/03/2023". A text that does not parse must give a null
    // QDateTime.
    QTest::newRow("short date") << "15/03/2023" << QDateTime(QDate(2023, 3, 15), QTime(0, 0));
    QTest::newRow("no leading zeros") << "5/3/2023" << QDateTime(QDate(2023, 3, 5), QTime(0, 0));
    QTest::newRow("date and time") << "15/03/2023 10:30" << at;
    QTest::newRow("with seconds") << "15/03/2023 10:30:45" << QDateTime(QDate(2023, 3, 15), QTime(10, 30, 45));
    QTest::newRow("blanks around") << "  15/03/2023 10:30 " << at;
    // The long date comes from the pt-BR QLocale, so the parser must accept that locale's
    // spelled-out form too.
    QTest::newRow("long date") << QLocale(QLocale::Portuguese, QLocale::Brazil).toString(QDate(2023, 3, 15), QLocale::LongFormat)
                               << QDateTime(QDate(2023, 3, 15), QTime(0, 0));
    // 31/02 is no real day, and "03/15" fails because a month cannot be 15, since the order is
    // never American.
    QTest::newRow("no such day") << "31/02/2023" << QDateTime();
    QTest::newRow("american order") << "03/15/2023" << QDateTime();
    QTest::newRow("not a date") << "ontem" << QDateTime();
}

void TstHost::dateTextsOfTheLocale()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    // The "blanks around" row shows that blanks around the text are ignored.
    QCOMPARE(DateTimeFromText(text), expected);
}

void TstHost::memoShowsTheWholeText()
{
    QWidget w;
    TClientDataSet *ds = new TClientDataSet(&w, "cdsObs");
    ds->AddField("OBS", TFieldKind::String, 2000);
    wire::DataPacket p;
    // Layout() returns the table's own fields, so the packet matches by construction.
    p.fields = ds->Layout();
    // left(2000) keeps the text within the field's declared width of 2000 whatever the repeat
    // yields.
    const QString whole = QString("Observação longa. ").repeated(100).left(2000);
    p.rows = {{whole}};
    ds->LoadFromPacket(p);
    TDataSource src(&w, ds);
    TDBMemo memo(&w);
    memo.MaxLength = 255;  // what a user could type, had the memo not been read-only
    memo.Bind(&src, "OBS");
    // The memo shows every character even though MaxLength is 255.
    QCOMPARE(memo.toPlainText(), whole);
    QVERIFY(memo.isReadOnly());
}

void TstHost::moneyRoundsHalfAwayFromZeroAsItReads_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("shown");
    // Halves whose doubles lie just below them (1,005 is 1.00499999…) and just above.
    QTest::newRow("1,005") << 1.005 << qint64(101) << "1,01";
    QTest::newRow("2,675") << 2.675 << qint64(268) << "2,68";
    QTest::newRow("0,125 exact") << 0.125 << qint64(13) << "0,13";
    // 1234567.895 becomes 123456790 cents, and the carry reaches the units.
    QTest::newRow("1.234.567,895") << 1234567.895 << qint64(123456790) << "1.234.567,90";
    QTest::newRow("negative half") << -2.675 << qint64(-268) << "-2,68";
    // -0.005 becomes -1 cent: halves round away from zero on the negative side too.
    QTest::newRow("minus half a cent") << -0.005 << qint64(-1) << "-0,01";
    // 1.0049999 is truly below a half, so it stays at 100 cents.
    QTest::newRow("below a half") << 1.0049999 << qint64(100) << "1,00";
    // 0.1 + 0.2 is slightly above 0.3 as a double, yet it gives exactly 30 cents.
    QTest::newRow("a sum's binary tail") << 0.1 + 0.2 << qint64(30) << "0,30";
    QTest::newRow("nothing to round") << 42.0 << qint64(4200) << "42,00";
}

void TstHost::moneyRoundsHalfAwayFromZeroAsItReads()
{
    QFETCH(double, value);
    QFETCH(qint64, cents);
    QFETCH(QString, shown);
    // MoneyCents, RoundMoney and FormatFloat must all agree on the same rounded cents for each
    // value.
    QCOMPARE(MoneyCents(value), cents);
    QCOMPARE(RoundMoney(value), double(cents) / 100);
    QCOMPARE(FormatFloat("#,##0.00", value), shown);
}

void TstHost::helpers()
{
    QCOMPARE(Ajusta("1", 2), QString("01"));
    // Ajusta drops the blank of " 10" rather than padding it, so the width-2 result is "10".
    QCOMPARE(Ajusta(" 10", 2), QString("10"));
    QCOMPARE(PriDiaMes(QDate(2024, 2, 17)), QDate(2024, 2, 1));
    // 2024 is a leap year, so February ends on the 29th.
    QCOMPARE(UltimoDiaMes(QDate(2024, 2, 17)), QDate(2024, 2, 29));
    QCOMPARE(UltimoDiaMes(QDate(2023, 12, 5)), QDate(2023, 12, 31));
    // Mask text made only of blanks, underscores and separators counts as empty, but a single
    // digit does not.
    QVERIFY(EmptyString("  /  /    "));
    QVERIFY(EmptyString("__/__/____"));
    QVERIFY(!EmptyString(" 0"));
    // An unknown person kind gives an empty mask.
    QCOMPARE(PictPess("X"), QString());
}

void TstHost::messagesAndStringList()
{
    TMessages m;
    // Each line is a key, a '|', then the text, and a trailing blank in the text is kept. An
    // unknown key gives an empty string.
    m.SetLines({"EMP|Empresa", "EMP_NCAD|Empresa não cadastrada.", "N_Ind_Cad|Índice Finaceiro não cadastrado. "});
    QCOMPARE(m.Msg("EMP"), QString("Empresa"));
    QCOMPARE(m.Msg("EMP_NCAD"), QString("Empresa não cadastrada."));
    QCOMPARE(m.Msg("N_Ind_Cad"), QString("Índice Finaceiro não cadastrado. "));
    QCOMPARE(m.Msg("NADA"), QString());
    TStringList l;
    l.Lines = {"outro=1", "stA=x"};
    // SetValue replaces an existing "name=value" in place, appends a new name at the end, and
    // removes the line when the value is empty.
    l.SetValue("stA", "y");
    l.SetValue("stB", "T");
    l.SetValue("outro", "");
    // stA kept its place, stB was appended, and outro was removed by its empty value.
    QCOMPARE(l.Lines, QStringList({"stA=y", "stB=T"}));
    QCOMPARE(l.Value("absent"), QString());
}

void TstHost::abortEndsHandlerSilently()
{
    host::ScriptedPrompter sp;
    // The scripted prompter records what would be shown. It is detached at the end so that no
    // later code reaches this local object after it is gone.
    host::setPrompter(&sp);
    bool after = false;
    // dispatch returns false when the handler ended by an exception, and true when it ran to the
    // end, as the empty handler below shows.
    QVERIFY(!host::dispatch([&] {
        // With true as the second argument, MensErro shows the message and then ends the handler,
        // so after is never set.
        MensErro("Pare.", true);
        after = true;
    }));
    QVERIFY(!after);
    QCOMPARE(sp.texts("error"), QStringList({"Pare."}));
    // Any other exception is reported and the program goes on.
    QVERIFY(!host::dispatch([] { throw std::runtime_error("falhou"); }));
    // Its technical text goes to the log, not to the user.
    QCOMPARE(sp.texts("error").last(), QString("Erro inesperado. Os detalhes foram registrados no log."));
    QVERIFY(host::dispatch([] {}));
    host::setPrompter(nullptr);
}

void TstHost::focusExitOrderAndCancel()
{
    host::ScriptedPrompter sp;
    host::setPrompter(&sp);
    QWidget form;
    auto *lay = new QVBoxLayout(&form);
    auto *pan = new QFrame(&form);
    auto *pl = new QVBoxLayout(pan);
    auto *code = new QLineEdit(pan);
    auto *date = new QLineEdit(pan);
    pl->addWidget(code);
    pl->addWidget(date);
    auto *outside = new QLineEdit(&form);
    lay->addWidget(pan);
    lay->addWidget(outside);
    QStringList log;
    bool refuse = false;
    // One tracker serves the whole application, with handlers registered per widget.
    auto *ft = host::FocusTracker::instance();
    ft->setOnEnter(pan, [&] { log << "panEnter"; });
    ft->setOnExit(pan, [&] {
        log << "panExit";
        if (refuse) {
            // Focus moves to date before the abort. Ending the exit handler then cancels the move
            // to outside, so outsideEnter is never logged and date keeps focus.
            date->setFocus();
            MensErro("inválido", true);
        }
    });
    ft->setOnEnter(code, [&] { log << "codeEnter"; });
    ft->setOnExit(code, [&] { log << "codeExit"; });
    ft->setOnEnter(outside, [&] { log << "outsideEnter"; });
    form.show();
    form.activateWindow();
    // setFocus only produces focus events once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    code->setFocus();
    // The log is cleared after the first focus, so only the transitions under test are compared.
    log.clear();
    outside->setFocus();
    // Leaving code for outside runs code's exit, then the panel's exit, then outside's enter.
    QCOMPARE(log, QStringList({"codeExit", "panExit", "outsideEnter"}));
    log.clear();
    code->setFocus();
    // Coming back enters the panel before the control. Nothing leaves outside, since it has no
    // exit handler.
    QCOMPARE(log, QStringList({"panEnter", "codeEnter"}));
    // An exit handler that ends its action cancels the move.
    refuse = true;
    log.clear();
    outside->setFocus();
    QCOMPARE(log, QStringList({"codeExit", "panExit"}));
    QCOMPARE(QApplication::focusWidget(), date);
    // Exactly one message was shown: the abort's error.
    QCOMPARE(sp.shown.size(), 1);
    // Within the panel nothing of the panel fires.
    refuse = false;
    log.clear();
    // Moving from date to code stays inside the panel, so neither panExit nor panEnter fires.
    code->setFocus();
    QCOMPARE(log, QStringList({"codeEnter"}));
    host::setPrompter(nullptr);
}

void TstHost::disabledControlsHearOnceWhenEnabled()
{
    QWidget w;
    TClientDataSet *ds = table(&w);
    TDataSource src(&w, ds);
    TDBGrid grid(&w);
    // The second entry is the header title, and empty means the field's label. The fourth entry
    // says whether the column shows.
    grid.SetColumns({{"CODE", {}, 40, true, {}}, {"VALUE", {}, 0, true, {}}});
    grid.SetDataSource(&src);
    ds->LoadFromPacket(packet(4));
    QSignalSpy current(ds, &TClientDataSet::currentChanged), rows(ds, &TClientDataSet::rowChanged),
        states(ds, &TClientDataSet::stateChanged), resets(ds, &TClientDataSet::contentReset);
    int scrolls = 0;
    ds->AfterScroll = [&](TClientDataSet *) { ++scrolls; };
    ds->DisableControls();
    // Two disables must be matched by two enables before the controls hear anything.
    ds->DisableControls();  // nested
    // Four rows, each given VALUE = RecNo * 10, so row 2 gets 20.
    for (ds->First(); !ds->Eof(); ds->Next()) {
        ds->Edit();
        ds->FieldByName("VALUE")->SetAsFloat(ds->RecNo() * 10);
        ds->Post();
    }
    QCOMPARE(scrolls, 3);  // the cursor's own handler still runs on every move
    ds->EnableControls();
    // One level of disable is still active, so no signal has gone out and the grid still shows row
    // 0.
    QCOMPARE(current.count() + rows.count() + states.count() + resets.count(), 0);
    QCOMPARE(grid.currentIndex().row(), 0);
    ds->EnableControls();
    // The final enable sends one reset for all the edits and one currentChanged carrying row 3,
    // the row where the loop stopped.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.first().first().toInt(), 3);
    QCOMPARE(grid.currentIndex().row(), 3);
    // After the reset the grid reads the new values: row 2's 20 shows as "20,00".
    QCOMPARE(grid.dataModel()->data(grid.dataModel()->index(2, 1), Qt::DisplayRole).toString(), QString("20,00"));
    // Enabling with nothing missed tells nothing; an extra enable is harmless.
    ds->DisableControls();
    ds->EnableControls();
    ds->EnableControls();
    QCOMPARE(resets.count(), 1);
    QVERIFY(!ds->ControlsDisabled());
    ds->SetRecNo(1);
    // The controls are listening again, so moving the cursor moves the grid at once.
    QCOMPARE(grid.currentIndex().row(), 1);
}

void TstHost::gridAndCursorStayInStep()
{
    QWidget w;
    TClientDataSet *ds = table(&w);
    TDataSource src(&w, ds);
    TDBGrid grid(&w);
    grid.SetColumns({{"CODE", {}, 40, true, {}}, {"VALUE", "Valor R$", 0, true, {}}, {"DT", {}, 0, false, {}}});
    grid.SetDataSource(&src);
    // The tester checks the model's contract on every change: the load, the edits and the close.
    QAbstractItemModelTester tester(grid.dataModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    ds->LoadFromPacket(packet(4));
    QCOMPARE(grid.dataModel()->rowCount(), 4);
    // Column 0 has no title, so it takes the field label "Código". Column 1 uses its own title,
    // and the DT column, marked not to show, is hidden.
    QCOMPARE(grid.dataModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Código"));
    QCOMPARE(grid.dataModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Valor R$"));
    QVERIFY(grid.isColumnHidden(2));
    ds->SetRecNo(2);
    QCOMPARE(grid.currentIndex().row(), 2);
    // Selecting a row in the grid moves the table's cursor as well.
    grid.setCurrentIndex(grid.dataModel()->index(3, 1));
    QCOMPARE(ds->RecNo(), 3);
    QCOMPARE(grid.dataModel()->data(grid.dataModel()->index(3, 1), Qt::DisplayRole).toString(), QString("4,50"));
    ds->Edit();
    ds->FieldByName("VALUE")->SetAsFloat(7);
    ds->Post();
    QCOMPARE(grid.dataModel()->data(grid.dataModel()->index(3, 1), Qt::DisplayRole).toString(), QString("7,00"));
    // Cells are not editable in the grid, so edits go through the table.
    QVERIFY(!(grid.dataModel()->flags(grid.dataModel()->index(0, 0)) & Qt::ItemIsEditable));
    ds->Close();
    // Closing the table empties the grid's model.
    QCOMPARE(grid.dataModel()->rowCount(), 0);
}

void TstHost::lookupButtonPicksRow()
{
    host::ScriptedPrompter sp;
    host::setPrompter(&sp);
    QObject owner;
    TClientDataSet *ds = table(&owner);
    TDataSource src(&owner, ds);
    TBtnPesquisa b;
    b.DataSource = &src;
    b.Title = "Empresa";
    b.EmptyError = "Não há Empresa cadastrada";
    QString picked;
    bool allowed = true;
    // OnBeforePesq can veto the lookup through allow. Here it also loads the rows to pick from.
    b.OnBeforePesq = [&](TBtnPesquisa *, bool &allow) { allow = allowed; if (allowed) ds->LoadFromPacket(packet(3)); };
    b.OnAfterPesq = [&](TBtnPesquisa *) { picked = ds->FieldByName("CODE")->AsString(); };
    // The prompter answers row index 1, which in packet(3) holds CODE "2". OnAfterPesq then reads
    // it from the current row.
    sp.rowAnswers = {1};
    b.click();
    QCOMPARE(picked, QString("2"));
    // The prompt was shown with all three rows.
    QCOMPARE(sp.shown.last().rows, 3);
    allowed = false;
    b.click();
    // With allow false no prompt is shown, so the count stays at 1.
    QCOMPARE(sp.shown.size(), 1);
    allowed = true;
    // This handler leaves allow unchanged and closes the table, so no rows remain to pick from.
    b.OnBeforePesq = [&](TBtnPesquisa *, bool &) { ds->Close(); };
    b.click();
    // An empty table shows EmptyError instead of a prompt, and it is the only error of the whole
    // case.
    QCOMPARE(sp.texts("error"), QStringList({"Não há Empresa cadastrada"}));
    QCOMPARE(b.focusPolicy(), Qt::NoFocus);
    host::setPrompter(nullptr);
}

QTEST_MAIN(TstHost)
#include "tst_host.moc"
