// The history screen driven offscreen against the real server object over loopback.
#include "Cli_trq01300.h"
#include "Cli_trq01301.h"
#include "module.h"

#include "adoibquery.h"
#include "appserver.h"
#include "dateeditplus.h"
#include "dbgrid.h"
#include "dbconnect.h"
#include "generator.h"
#include "maskedit.h"
#include "pagecontrol.h"
#include "prompter.h"
#include "vantiro.h"
#include "recordingserver.h"
#include "screenfixture.h"
#include "tcpconnections.h"
#include "codec.h"
#include "trq01300_methods.h"
#include "scriptedprompter.h"
#include "standardobjects.h"
#include <QCheckBox>
#include <QPainter>
#include <QRadioButton>

#include <QLineEdit>
#include <QTimer>
#include "btnpesquisa.h"
#include "consiste.h"
#include "dispatch.h"
#include <QTemporaryDir>
#include <QHeaderView>
#include "testguards.h"
#include <QTest>
#include <QRegularExpression>
#include <limits>
#include <QToolButton>

using namespace trq01300;

// Test fixture for the history screen. QtTest runs the private slots in the order declared, and
// they share one prompter, two server threads and, through the package's globals, whatever screen
// and filter dialog are still open. A test that closes the screen, or leaves a field set, changes
// what the next test starts from.
class TstScreen : public QObject {
    Q_OBJECT
private slots:
    // Builds a demo SQLite database in the temporary directory, closes the generator's connection,
    // and makes that file the package database. It then starts the real server thread on it and
    // points the client at loopback on the port the server picked. The database has to exist
    // before the server starts, and the port is known only after start().
    void initTestCase();
    // Undoes initTestCase in reverse order: the units first, then the prompter, so no dialog
    // reaches a destroyed prompter, and the server last.
    void cleanupTestCase();
    // Clears the prompter before each test, so texts() and shown report only that test's prompts
    // and the row answers left by an earlier test are gone.
    void init();
    void factoriesAndLifetime();
    void gridColumnsAndTitles();
    void companyCodeChecks();
    void leavingHeaderOpensFilterAndCancelKeepsTablesClosed();
    void indexPickAndTypedLookup();
    void conversionMarksRows();
    void codedTexts();
    void indexLookupSendsExactArguments();
    void anIndexOfAnotherKindIsFound();
    void conversionAsksTheRightDates_data();
    void conversionAsksTheRightDates();
    void dialogConversionWarnsOnce();
    void manyDatesConvertedByOneCallAsByACallEach_data();
    void manyDatesConvertedByOneCallAsByACallEach();
    void rangeCallFailingFallsBackToACallPerDate();
    void rowChangeLoadsDetailsOfNewRow();
    void filterCommandsAndPages();
    void dialogKeepsItsStateBetweenOpenings();
    void markDrawnOnlyInMarkColumn();
    void codeWordsAndSetters_data();
    void codeWordsAndSetters();
    void periodFlagFollowsTheDates_data();
    void periodFlagFollowsTheDates();
    void companyPickedFromItsList();
    void accountCodesShownByTheHostsPicture();
    void closingHangsUp();
    void failedSpecificationsKeepBothDetailTables();
    void failedRequeryKeepsTheRowsUnconverted();
    void filterCommandLeavesTheScreenAsItWas();
    void helpOpensTheScreensPage();
private:
    // A screen connected to the recording server.
    TfrmHistoricoBem *recordedScreen();
    // Fills the history table through the shared fixture, with rows shaped as id, asset,
    // operation, kind, acquisition date and value, as the calls below pass them.
    void loadHistory(TfrmHistoricoBem *f, const QVector<wire::Row> &rows);
    // Records every call the recording server receives and gives back the answers set with
    // answer(), answerSequence() or refuse(). Its clear() drops recorded calls but keeps the
    // answers, since later tests set answers before clearing and still get them.
    Recorder m_rec;
    // Started lazily by recordedScreen on the same database, serving only the screen's remote
    // object, and kept running for the rest of the run.
    std::unique_ptr<appsrv::ServerThread> m_recServer;
    TfrmHistoricoBem *screen();
    // Holds demo.db for the whole run; the database lives only as long as this directory.
    QTemporaryDir m_dir;
    std::unique_ptr<appsrv::ServerThread> m_server;
    // Stands in for every dialog: rowAnswers picks rows in lists, shown and texts() record what
    // was asked, and lastHelp keeps the last help page.
    host::ScriptedPrompter m_sp;
};

void TstScreen::initTestCase()
{
    isolateSettings();
    const QString file = m_dir.filePath("demo.db");
    demo::generate(dbconnect::open("sqlite:" + file, "gen", dbconnect::Mode::Create), {});
    dbconnect::close("gen");
    Vantiro::SetDatabase("sqlite:" + file);
    host::openSharedDatabase(Vantiro::Database());
    appsrv::Config cfg;
    cfg.database = Vantiro::Database();
    m_server = std::make_unique<appsrv::ServerThread>(cfg, appsrv::registerStandardObjects);
    QString why;
    QVERIFY2(m_server->start(&why), qPrintable(why));
    Vantiro::SetWebURL("127.0.0.1");
    Vantiro::SetWebPort(m_server->port());
    host::setPrompter(&m_sp);
    initializeUnits();
}

void TstScreen::cleanupTestCase()
{
    finalizeUnits();
    host::setPrompter(nullptr);
    m_server->stop();
}

void TstScreen::init()
{
    m_sp.clear();
    // Any dialog opened by a test is cancelled as soon as it shows.
    m_sp.onShown = nullptr;
}

// Goes through the package factory, which reuses an open screen rather than making a second one,
// then waits for the window to become active. It returns null if the window never becomes active,
// so callers that check with QVERIFY stop at once instead of driving a hidden window.
TfrmHistoricoBem *TstScreen::screen()
{
    CriaHistoricoBem();
    TfrmHistoricoBem *f = frmHistoricoBem;
    f->activateWindow();
    if (!QTest::qWaitForWindowActive(f)) return nullptr;
    return f;
}

// Checks the package flags around the first creation, the default period, reuse of an open screen
// and the lifetime after closing.
void TstScreen::factoriesAndLifetime()
{
    QVERIFY(boPrimeiraVez);
    TfrmHistoricoBem *a = screen();
    QVERIFY(a);
    QVERIFY(!boPrimeiraVez);
    // A first screen gets a 30-day period ending on the end date's default, for example 1 Jan to
    // 31 Jan.
    QCOMPARE(a->depDtInicial->GetDate(), a->depDtFinal->GetDate().addDays(-30));
    QCOMPARE(QApplication::focusWidget(), a->medCdEmpresa);
    // Calling the factory while the screen is minimized has to hand back the same window and
    // restore it.
    a->showMinimized();
    CriaHistoricoBem();
    QCOMPARE(frmHistoricoBem.data(), a);
    QVERIFY(!(a->windowState() & Qt::WindowMinimized));
    // The guard pointer turns null only when the object is deleted. close() clears boIdCriado at
    // once, but deletion is deferred, hence QTRY_VERIFY.
    QPointer<TfrmHistoricoBem> old(a);
    a->close();
    QVERIFY(!boIdCriado);
    QTRY_VERIFY(!old);
    TfrmHistoricoBem *b = screen();
    QVERIFY(b);
    // A new screen starts in its first control, "Empresa", in the header.
    QCOMPARE(QApplication::focusWidget(), b->medCdEmpresa);
    QVERIFY(!b->sbtVerificar->isEnabled());
    // The start date is defaulted once per package load only.
    QCOMPARE(b->depDtInicial->GetDate(), QDate::currentDate());
}

// Checks the main grid's layout: 29 columns, a hidden mark column first, and fixed titles and
// widths.
void TstScreen::gridColumnsAndTitles()
{
    TfrmHistoricoBem *f = screen();
    QCOMPARE(f->dbgPadrao->Columns().size(), 29);
    QCOMPARE(f->dbgPadrao->Columns().first().FieldName, QString("IDINDFINOK"));
    QVERIFY(f->dbgPadrao->isColumnHidden(0));
    QCOMPARE(f->dbgPadrao->ColumnTitle(7), QString("Valor Operação"));
    QCOMPARE(f->dbgPadrao->columnWidth(5), 252);
    // No title is cut at the font in use, on any grid, before or after rows are loaded.
    for (int pass = 0; pass < 2; ++pass) {
        for (TDBGrid *g : {f->dbgPadrao, f->dbgEspecOper, f->dbgCTBLOper}) {
            const QFontMetrics fm = g->horizontalHeader()->fontMetrics();
            for (int c = 0; c < g->Columns().size(); ++c)
                if (!g->isColumnHidden(c))
                    QVERIFY2(g->columnWidth(c) > fm.horizontalAdvance(g->ColumnTitle(c)) + 4, qPrintable(g->ColumnTitle(c)));
        }
        // The load runs through host::dispatch, as the screen's own commands do, so an error it
        // raises is caught there and not in the test.
        host::dispatch([&] { loadHistory(f, {{"1", "A", "1", "1", QVariant(), 1.0}}); });
    }
    // A width the user drags survives the next load.
    f->dbgPadrao->horizontalHeader()->resizeSection(5, 400);
    host::dispatch([&] { loadHistory(f, {{"2", "B", "1", "1", QVariant(), 2.0}}); });
    QCOMPARE(f->dbgPadrao->columnWidth(5), 400);
    m_sp.clear();
    QCOMPARE(f->dbgEspecOper->ColumnTitle(3), QString("Especificação"));
    QCOMPARE(f->dbgCTBLOper->ColumnTitle(1), QString("Débito/Crédito"));
    // Field counts of the three tables: 46 in the history, 10 in the specifications and 5 in the
    // accounting entries.
    QCOMPARE(f->cdsHistoricoBem->Fields().size(), 46);
    QCOMPARE(f->cdsEspecOper->Fields().size(), 10);
    QCOMPARE(f->cdsCTBLOper->Fields().size(), 5);
    QCOMPARE(f->pgcPadrao->tabText(1), QString("Dados Complementares"));
    QVERIFY(!f->mnuIncluir->isEnabled());
    QCOMPARE(f->Filtrar1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
}

// Checks the company box: its mask, the check made when the box is left, zero padding, and the
// name filled from the code.
void TstScreen::companyCodeChecks()
{
    TfrmHistoricoBem *f = screen();
    f->medCdEmpresa->setFocus();
    f->medCdEmpresa->clear();
    // The mask drops letters, so typing "a9b9" leaves "99", a company the demo does not have.
    QTest::keyClicks(f->medCdEmpresa, "a9b9");
    QCOMPARE(f->medCdEmpresa->Text(), QString("99"));
    f->depDtInicial->setFocus();  // leaving the box checks the code
    QCOMPARE(m_sp.texts("error"), QStringList({"Empresa não cadastrada."}));
    // A failed check sends focus back to the box, so the user cannot leave the header with a bad
    // code.
    QCOMPARE(QApplication::focusWidget(), f->medCdEmpresa);
    m_sp.clear();
    f->medCdEmpresa->clear();
    // A single "1" is padded to "01" when the box is left, and the name of company 01 is filled
    // in.
    QTest::keyClicks(f->medCdEmpresa, "1");
    f->depDtInicial->setFocus();
    QVERIFY(m_sp.shown.isEmpty());
    QCOMPARE(f->medCdEmpresa->Text(), QString("01"));
    QCOMPARE(f->edtNmEmpresa->text(), QString("Metalúrgica Aurora Ltda"));
    QTest::keyClicks(f->medCdEmpresa, "");
    f->medCdEmpresa->SetText("02");
    QCOMPARE(f->edtNmEmpresa->text(), QString());  // any change empties the name
}

// Checks what happens when focus moves from the header to the grid: the filter dialog opens and,
// on cancel, the tables stay closed.
void TstScreen::leavingHeaderOpensFilterAndCancelKeepsTablesClosed()
{
    TfrmHistoricoBem *f = screen();
    f->medCdEmpresa->setFocus();
    f->medCdEmpresa->SetText("01");
    f->depDtInicial->SetDate({});
    f->depDtFinal->SetDate({});
    // From the grid with a history shown, back into the header: the tables close.
    ScreenFixture::cancelFilterWhenShown();
    f->dbgPadrao->setFocus();
    f->activateWindow();  // back from the dialog, as the window system does it
    QTRY_COMPARE(QApplication::focusWidget(), f->dbgPadrao);
    ScreenFixture::loadHistory(f, {{"1", "A", "1", "1", QVariant(), 1.0}});
    QVERIFY(f->cdsHistoricoBem->Active());
    f->medCdEmpresa->setFocus();
    // Re-entering the header closes the history table, so a later exit starts a new query.
    QVERIFY(!f->cdsHistoricoBem->Active());
    bool opened = false;
    // The dialog is modal, so the setFocus call below blocks in its event loop. The zero timer
    // runs inside that loop, records that the dialog is visible and cancels it.
    QTimer::singleShot(0, [&] {
        if (frmFiltroHistOpBem && frmFiltroHistOpBem->isVisible()) {
            opened = true;
            frmFiltroHistOpBem->sbtCancel->click();
        }
    });
    f->dbgPadrao->setFocus();
    QVERIFY(opened);
    // With both dates empty, stDtGeral becomes "T". Cancelling still leaves the check button
    // enabled and the complementary page disabled.
    QCOMPARE(f->stDtGeral, QString("T"));
    QVERIFY(!f->cdsHistoricoBem->Active());
    QVERIFY(f->sbtVerificar->isEnabled());
    QVERIFY(!f->pgcPadrao->PageEnabled(f->tshDadosComp));
    // Only one date given: the dialog does not open.
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f));
    f->medCdEmpresa->setFocus();
    QVERIFY(!f->sbtVerificar->isEnabled());
    f->depDtFinal->SetDate(QDate(2024, 1, 31));
    m_sp.clear();
    f->dbgPadrao->setFocus();
    QCOMPARE(m_sp.texts("error"), QStringList({"Data inicial deve ser informada."}));
    QCOMPARE(QApplication::focusWidget(), f->depDtInicial);
}

// Checks the index search button and typed abbreviations, and what StCDIndice and StTpIndice hold
// after each.
void TstScreen::indexPickAndTypedLookup()
{
    TfrmHistoricoBem *f = screen();
    StCDIndice.clear();
    StTpIndice.clear();
    // The list answers with its first row; sorted by abbreviation that is CDI, code "0001", type
    // "1".
    m_sp.rowAnswers = {0};  // CDI, first by abbreviation
    f->btpIndFin->Pesquisar();
    QCOMPARE(f->edtSgIndice->text(), QString("CDI"));
    QCOMPARE(f->edtNmIndice->text(), QString("Depósito Interbancário"));
    QCOMPARE(StCDIndice, QString("0001"));
    QCOMPARE(StTpIndice, QString("1"));
    // An index not registered is said so, and the one chosen stays.
    f->edtSgIndice->setText("XPTO");
    // dispatch returns false because the lookup of an unregistered abbreviation raises. The code
    // chosen before, "0001", stays in StCDIndice.
    QVERIFY(!host::dispatch([f] { f->carrega_Indice(); }));
    QCOMPARE(m_sp.texts("error").last(), QString("Índice Finaceiro não cadastrado. "));
    QCOMPARE(StCDIndice, QString("0001"));
    // The lookup ignores case: "usd" finds code "0005", yet the box keeps the text as typed.
    f->edtSgIndice->setText("usd");
    QVERIFY(host::dispatch([f] { f->carrega_Indice(); }));
    QCOMPARE(StCDIndice, QString("0005"));
    QCOMPARE(f->edtSgIndice->text(), QString("usd"));
}

// Loads real rows from the demo, sets three acquisition dates by hand, converts, and checks the
// marks, the converted values and their display.
void TstScreen::conversionMarksRows()
{
    TfrmHistoricoBem *f = screen();
    f->medCdEmpresa->SetText("01");
    QVERIFY(host::dispatch([f] { f->vd_Empresa(true); }));
    wire::DataPacket p;
    // Rows built from a real retrieval, then acquisition dates set by hand.
    frmFiltroHistOpBem ? void() : void(CriaFiltroHistOpBem);
    StCDIndice = "0001";
    StTpIndice = "1";
    f->edtSgIndice->setText("CDI");
    f->stDtGeral = "T";
    TfrmFiltroHistOpBem *d = ScreenFixture::filterDialog();
    // Empties every criterion, sets the odd slots up to 9 and the even slots from 12 to 22 to "T",
    // and puts "_1_2_3_" in slot 10, the same set manyDatesConvertedByOneCallAsByACallEach uses.
    for (QString *s : d->criteriaSent()) s->clear();
    for (int i : {1, 3, 5, 7, 9, 12, 14, 16, 18, 20, 22}) *d->criteriaSent()[i] = "T";
    *d->criteriaSent()[10] = "_1_2_3_";
    f->depDtInicial->SetDate(QDate(2024, 1, 1));
    f->depDtFinal->SetDate(QDate(2024, 1, 10));
    // Clearing stDtGeral makes the query use the 1 to 10 January 2024 period set just above.
    f->stDtGeral.clear();
    QVERIFY(host::dispatch([f] { f->CarregaHistorico(); }));
    TClientDataSet *h = f->cdsHistoricoBem;
    QVERIFY(h->RecordCount() >= 3);
    const QVector<QDateTime> acq = {QDateTime(QDate(2020, 3, 4), QTime(0, 0), Qt::UTC),   // has a value
                                    QDateTime(QDate(2020, 3, 7), QTime(0, 0), Qt::UTC),   // a Saturday: none
                                    QDateTime(QDate(2020, 3, 2), QTime(0, 0), Qt::UTC)};  // value zero
    // Each row is edited and posted on its own, so the conversion sees committed values and not a
    // pending edit.
    for (int i = 0; i < 3; ++i) {
        h->SetRecNo(i);
        h->Edit();
        h->FieldByName("DTAQUIBEMATIVO")->SetAsDateTime(acq[i]);
        h->Post();
    }
    const double vr0 = h->valueAt(0, h->FieldByName("VROPERABEM")->Index()).toDouble();
    bool naoConv = false;
    QVERIFY(host::dispatch([&] { naoConv = ConverteValoresHistorico(f); }));
    QVERIFY(naoConv);
    // The conversion walks every row and leaves the cursor on the last one, in Browse state with
    // no edit pending.
    QCOMPARE(h->RecNo(), h->RecordCount() - 1);
    QCOMPARE(h->State(), TDataSetState::Browse);
    const int ok = h->FieldByName("IDINDFINOK")->Index(), vr2 = h->FieldByName("VROPERABEM2")->Index();
    QCOMPARE(h->valueAt(0, ok).toString(), QString("S"));
    // A converted value is the original divided by the index value, so it drops below the original
    // when the index is above 1.
    QVERIFY(h->valueAt(0, vr2).toDouble() < vr0);
    QCOMPARE(h->valueAt(1, ok).toString(), QString("N"));
    QCOMPARE(h->valueAt(2, ok).toString(), QString("N"));
    QVERIFY(!f->dbgPadrao->isColumnHidden(0));
    // An unconverted row keeps its original value in the second column and shows it with the plain
    // number format, with no index prefix.
    h->SetRecNo(1);
    const double vr1 = h->FieldByName("VROPERABEM")->AsFloat();
    QCOMPARE(h->FieldByName("VROPERABEM2")->AsFloat(), vr1);
    QCOMPARE(h->FieldByName("VROPERABEM2")->DisplayText(), FormatFloat(" ###,##0.00", vr1));
    h->SetRecNo(0);
    // A converted value is shown after the index abbreviation, as in "CDI 1.234,56".
    QVERIFY(h->FieldByName("VROPERABEM2")->DisplayText().startsWith("CDI "));
    // Without an index every row keeps its values, unmarked, the column hidden.
    f->edtSgIndice->clear();
    QVERIFY(!ConverteValoresHistorico(f));
    QVERIFY(f->dbgPadrao->isColumnHidden(0));
    QCOMPARE(h->valueAt(0, vr2).toDouble(), vr0);
}

// Checks how the specification and accounting tables turn stored codes into shown words and
// values, and how the specification setters store them back.
void TstScreen::codedTexts()
{
    TfrmHistoricoBem *f = screen();
    wire::DataPacket p;
    // Builds a packet with the same layout as the table: DateTime fields stay DateTime, and every
    // other field goes over as String.
    for (TField *fl : f->cdsEspecOper->Fields())
        p.fields.push_back({fl->FieldName(), fl->Kind() == TFieldKind::DateTime ? wire::FieldKind::DateTime : wire::FieldKind::String, fl->Size()});
    // The code at position 5 chooses the shown value: "02" shows the padded number at 7, trimmed;
    // "03" shows the text at 8; "01" shows the date at 6; and the one-digit "7" matches nothing.
    p.rows = {{"1", "1", "000002", "Valor residual", "Vl", "02", QVariant(), "  12,5  ", QVariant(), QVariant()},
              {"1", "1", "000003", "Série", "Nr", "03", QVariant(), QVariant(), "SN-1", QVariant()},
              {"1", "1", "000001", "Garantia", "G", "01", 45000.0 + 30.0 / 86400, QVariant(), QVariant(), QVariant()},
              {"1", "1", "000009", "Outro", "O", "7", QVariant(), QVariant(), QVariant(), QVariant()}};
    f->cdsEspecOper->LoadFromPacket(p);
    TClientDataSet *e = f->cdsEspecOper;
    const QStringList kinds = {"Valor", "Texto", "Data", ""};
    // The date cell 45000 + 30/86400 is day 45000 plus 30 seconds, so it shows "15/03/2023
    // 00:00:30".
    const QStringList values = {"12,5", "SN-1", "15/03/2023 00:00:30", ""};
    for (int i = 0; i < 4; ++i) {
        e->SetRecNo(i);
        QCOMPARE(e->FieldByName("IDESPECIFICABEM")->DisplayText(), kinds[i]);
        QCOMPARE(e->FieldByName("VALOR")->DisplayText(), values[i]);
    }
    // Debit and credit of the accounting entries, each its own word.
    wire::DataPacket lanc;
    for (TField *fl : f->cdsCTBLOper->Fields())
        lanc.fields.push_back({fl->FieldName(), fl->Kind() == TFieldKind::Float ? wire::FieldKind::Float : wire::FieldKind::String, fl->Size()});
    wire::Row debito(lanc.fields.size()), credito(lanc.fields.size()), outro(lanc.fields.size());
    const int dc = f->cdsCTBLOper->FieldByName("IDTIPOOPERCONT")->Index();
    // Only the operation-kind cell is filled: "D" shows "Débito", "C" shows "Crédito", and any
    // other code shows nothing.
    debito[dc] = "D";
    credito[dc] = "C";
    outro[dc] = "X";
    lanc.rows = {debito, credito, outro};
    f->cdsCTBLOper->LoadFromPacket(lanc);
    const QStringList sides = {"Débito", "Crédito", ""};
    for (int i = 0; i < 3; ++i) {
        f->cdsCTBLOper->SetRecNo(i);
        QCOMPARE(f->cdsCTBLOper->FieldByName("IDTIPOOPERCONT")->DisplayText(), sides[i]);
    }
    // Switching row 1 to "Valor" and typing "1.234,5" stores "1234,5", without the thousands dot,
    // and empties the text column.
    e->SetRecNo(1);
    e->Edit();
    e->FieldByName("IDESPECIFICABEM")->SetText("Valor");
    e->FieldByName("VALOR")->SetText("1.234,5");
    e->Post();
    QCOMPARE(e->FieldByName("VRESPECITCAPAOP")->AsString(), QString("1234,5"));
    QVERIFY(e->FieldByName("DSESPECITCAPAOP")->IsNull());
    e->Edit();
    // A non-numeric value is rejected, with dispatch reporting false, and the stored number stays
    // as it was.
    QVERIFY(!host::dispatch([e] { e->FieldByName("VALOR")->SetText("abc"); }));
    QCOMPARE(e->FieldByName("VRESPECITCAPAOP")->AsString(), QString("1234,5"));
    e->Cancel();
}

// Returns a screen whose server calls are recorded instead of executed. The recording server is
// started once, registering under the screen's object name only a RecordingObject that knows each
// method's name and argument kinds. The client port is switched to it only while the screen is
// created, then restored, so screen() keeps reaching the real server. An open screen is closed
// first so the factory builds a new one.
TfrmHistoricoBem *TstScreen::recordedScreen()
{
    if (!m_recServer) {
        QVector<QPair<QString, QVector<wire::ArgKind>>> methods;
        for (const auto &m : trq01300::methodTable()) methods.push_back({m.name, m.args});
        m_recServer = std::make_unique<appsrv::ServerThread>(appsrv::Config{Vantiro::Database()}, [this, methods](appsrv::Server &s) {
            s.registerObject("Trq01300.rdmHistoricoBem", [this, methods] { return std::make_unique<RecordingObject>(&m_rec, methods); });
        });
        QString why;
        if (!m_recServer->start(&why)) return nullptr;
    }
    if (boIdCriado) frmHistoricoBem->close();
    Vantiro::SetWebPort(m_recServer->port());
    TfrmHistoricoBem *f = screen();
    Vantiro::SetWebPort(m_server->port());
    if (f) {
        // Empty answers shaped like the screen's own detail tables, so the detail calls a row
        // change makes always load cleanly unless a test replaces them.
        m_rec.answer("GetEspecOper", packetOf(f->cdsEspecOper));
        m_rec.answer("GetCTBLOper", packetOf(f->cdsCTBLOper));
    }
    // Drops the calls made while the screen opened, so each test counts only its own calls.
    m_rec.clear();
    return f;
}

void TstScreen::loadHistory(TfrmHistoricoBem *f, const QVector<wire::Row> &rows) { ScreenFixture::loadHistory(f, rows); }

namespace {
// Builds an answer for an index-value query with the given values, in the layout of the given
// table.
wire::DataPacket indexValues(const TClientDataSet *table, QVector<double> values)
{
    return ScreenFixture::indexValues(table, values);
}
}  // namespace

// Checks the exact arguments of index lookups against the recording server: typed text, the search
// list, and an empty box.
void TstScreen::indexLookupSendsExactArguments()
{
    TfrmHistoricoBem *f = recordedScreen();
    QVERIFY(f);
    StCDIndice.clear();
    StTpIndice.clear();
    // The catalogue answer is the screen's own layout plus one monthly row, so a typed "IGPM"
    // finds it.
    wire::DataPacket cat = packetOf(f->adqIndiceFin);
    cat.rows << wire::Row{"IGPM", "Preços", "2", "0002", "M"};
    m_rec.answer("getIndiceFin", cat);
    f->edtSgIndice->setText("IGPM");
    QVERIFY(host::dispatch([f] { f->carrega_Indice(); }));
    m_sp.rowAnswers = {0};
    f->btpIndFin->Pesquisar();
    f->edtSgIndice->setText("XYZ");
    QVERIFY(host::dispatch([f] { f->carrega_Indice(); }));
    const auto calls = m_rec.calls();
    QCOMPARE(calls.size(), 3);
    // A typed lookup sends the text and an empty second argument. The search list sends an empty
    // text with "T" in both later slots.
    QCOMPARE(calls[0].args, QStringList({"IGPM", "", "T"}));
    QCOMPARE(calls[1].args, QStringList({"", "T", "T"}));
    QCOMPARE(calls[2].args, QStringList({"XYZ", "", "T"}));  // every kind, whatever was chosen before
    // The box keeps the text as typed; the picked list shows the type as a word.
    QCOMPARE(f->edtSgIndice->text(), QString("XYZ"));
    QCOMPARE(f->adqIndiceFin->FieldByName("CDTPINDICE")->DisplayText(), QString("Mensal"));
    // An empty box asks nothing.
    f->edtSgIndice->clear();
    QVERIFY(host::dispatch([f] { f->carrega_Indice(); }));
    QCOMPARE(m_rec.calls().size(), 3);
}

// Against the real server, checks that a typed lookup finds an index of either type after one of
// the other type was chosen.
void TstScreen::anIndexOfAnotherKindIsFound()
{
    // The real server: a monthly index chosen, then a daily one typed.
    if (boIdCriado) frmHistoricoBem->close();
    // The close is deferred, so the test waits until boIdCriado drops before asking for a fresh
    // screen on the real server.
    QTRY_VERIFY(!boIdCriado);
    TfrmHistoricoBem *f = screen();
    QVERIFY(f);
    StCDIndice.clear();
    StTpIndice.clear();
    // Alternates monthly, daily and monthly. Each step must set both the code and the type, with
    // no error, whatever the step before chose.
    for (const auto &[sigla, codigo, tipo] : {std::tuple{"IGPM", "0002", "2"}, std::tuple{"CDI", "0001", "1"}, std::tuple{"IGPM", "0002", "2"}}) {
        f->edtSgIndice->setText(sigla);
        QVERIFY(host::dispatch([f] { f->carrega_Indice(); }));
        QCOMPARE(m_sp.texts("error"), QStringList());
        QCOMPARE(StCDIndice, QString(codigo));
        QCOMPARE(StTpIndice, QString(tipo));
    }
}

// For each index type and acquisition date, the query method and arguments the conversion must
// send. Dates go over as dd/MM/yyyy. A monthly index asks for the whole month, so 4 March 2020
// becomes 01/03/2020 to 31/03/2020. A missing date is taken as day zero, 30/12/1899, and its month
// is December 1899. Type "3" asks nothing at all.
void TstScreen::conversionAsksTheRightDates_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("acquisition");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("args");
    const double mar4 = wire::toOleDate(QDate(2020, 3, 4));
    QTest::newRow("daily") << "1" << QVariant(mar4) << "getIndFin" << QStringList({"ref:0001", "04/03/2020"});
    QTest::newRow("monthly") << "2" << QVariant(mar4) << "getIndFinMes" << QStringList({"ref:0001", "01/03/2020", "31/03/2020"});
    QTest::newRow("daily, no acquisition date") << "1" << QVariant() << "getIndFin" << QStringList({"ref:0001", "30/12/1899"});
    QTest::newRow("monthly, no acquisition date") << "2" << QVariant() << "getIndFinMes"
                                                  << QStringList({"ref:0001", "01/12/1899", "31/12/1899"});
    QTest::newRow("foreign type") << "3" << QVariant(mar4) << "" << QStringList();
}

// Converts one loaded row with value 100 and checks the single index call made, the mark and the
// converted values.
void TstScreen::conversionAsksTheRightDates()
{
    QFETCH(QString, type);
    QFETCH(QVariant, acquisition);
    QFETCH(QString, method);
    QFETCH(QStringList, args);
    TfrmHistoricoBem *f = recordedScreen();
    QVERIFY(f);
    StCDIndice = "0001";
    StTpIndice = type;
    f->edtSgIndice->setText("IDX");
    // Both answers start with 4, so 100 / 4 gives 25, shown as "IDX 25,00".
    m_rec.answer("getIndFin", indexValues(f->adqIndFin, {4.0, 8.0}));  // only the first value counts
    m_rec.answer("getIndFinMes", indexValues(f->adqIndFinMes, {4.0}));
    loadHistory(f, {{"1", "B1", "10", "1", acquisition, 100.0}});
    m_rec.clear();
    QVERIFY(host::dispatch([f] { f->Converte_Valores(); }));
    QStringList indexCalls;
    RecordedCall call;
    for (const RecordedCall &c : m_rec.calls())
        if (c.method.startsWith("getInd")) { indexCalls << c.method; call = c; }
    TClientDataSet *h = f->cdsHistoricoBem;
    // With an unknown type nothing is asked and the row keeps the mark "X" and the value 1.0 that
    // the fixture loaded.
    if (method.isEmpty()) {
        QVERIFY(indexCalls.isEmpty());
        QCOMPARE(h->FieldByName("IDINDFINOK")->AsString(), QString("X"));  // left as loaded
        QCOMPARE(h->FieldByName("VROPERABEM2")->AsFloat(), 1.0);
        QVERIFY(!f->dbgPadrao->isColumnHidden(0));
        return;
    }
    QCOMPARE(indexCalls, QStringList({method}));
    QCOMPARE(call.args, args);
    QCOMPARE(h->FieldByName("IDINDFINOK")->AsString(), QString("S"));
    QCOMPARE(h->FieldByName("VROPERABEM2")->AsFloat(), 25.0);
    QCOMPARE(h->FieldByName("VRJADEPROPEBEM2")->AsFloat(), 12.5);
    QCOMPARE(h->FieldByName("VROPERABEM2")->DisplayText(), QString("IDX 25,00"));
}

// Index code and type pairs for which converting by one range call must give the same rows as a
// call per date.
void TstScreen::manyDatesConvertedByOneCallAsByACallEach_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("type");
    QTest::newRow("daily index") << "0001" << "1";
    QTest::newRow("monthly index, months without a value") << "0004" << "2";
    // Several values in each month: the month's first is the one a call per month gives.
    QTest::newRow("daily values asked by month") << "0001" << "2";
}

// Loads the demo's full history from the real server, sets a few edge acquisition dates, and
// converts twice. One run uses a threshold that can never be reached, so each date is asked on its
// own; the other uses 16, so one range call is made. Every row's mark and three converted values,
// plus the summary, must be identical.
void TstScreen::manyDatesConvertedByOneCallAsByACallEach()
{
    QFETCH(QString, code);
    QFETCH(QString, type);
    if (boIdCriado) frmHistoricoBem->close();  // a screen on the real server
    TfrmHistoricoBem *f = screen();
    QVERIFY(f);
    f->medCdEmpresa->SetText("01");
    QVERIFY(host::dispatch([f] { f->vd_Empresa(true); }));
    frmFiltroHistOpBem ? void() : void(CriaFiltroHistOpBem);
    TfrmFiltroHistOpBem *d = ScreenFixture::filterDialog();
    for (QString *c : d->criteriaSent()) c->clear();
    // The same criteria as conversionMarksRows; with stDtGeral at "T" the whole period is loaded,
    // giving more than 100 rows.
    for (int i : {1, 3, 5, 7, 9, 12, 14, 16, 18, 20, 22}) *d->criteriaSent()[i] = "T";
    *d->criteriaSent()[10] = "_1_2_3_";
    f->stDtGeral = "T";
    m_sp.clear();
    QVERIFY2(host::dispatch([f] { f->CarregaHistorico(); }), qPrintable(m_sp.shown.isEmpty() ? "" : m_sp.shown.last().text));
    TClientDataSet *h = f->cdsHistoricoBem;
    QVERIFY(h->RecordCount() > 100);
    // Besides the demo's acquisition dates: none at all, a Saturday, a day
    // whose value is zero, and days before and after any value.
    const int aq = h->FieldByName("DTAQUIBEMATIVO")->Index();
    const QVector<QVariant> edges = {QVariant(), wire::toOleDate(QDate(2020, 3, 7)), wire::toOleDate(QDate(2020, 3, 2)),
                                     wire::toOleDate(QDate(1990, 1, 15)), wire::toOleDate(QDate(2040, 6, 1))};
    for (int i = 0; i < edges.size(); ++i) {
        // Edge dates go on rows 0, 7, 14, 21 and 28, so they are spread through the table and not
        // bunched at its start.
        h->SetRecNo(i * 7);
        h->Edit();
        h->Fields()[aq]->SetValue(edges[i]);
        h->Post();
    }
    StCDIndice = code;
    StTpIndice = type;
    f->edtSgIndice->setText("IDX");
    // Runs one conversion with the given threshold and reports the number of server calls it made.
    // It returns the rows as "mark|value|value|value" plus a summary line. If the dispatch fails
    // it returns an empty list, which the size check below then catches.
    const auto converted = [&](int fromDates, int *calls) {
        f->DatasParaIndiceDoPeriodo = fromDates;
        const int before = f->netHistoricoBem->CallCount();
        bool naoConv = false;
        if (!host::dispatch([&] { naoConv = ConverteValoresHistorico(f); })) return QStringList();
        *calls = f->netHistoricoBem->CallCount() - before;
        QStringList rows;
        for (int r = 0; r < h->RecordCount(); ++r) {
            QStringList cells;
            for (const char *n : {"IDINDFINOK", "VROPERABEM2", "VRJADEPROPEBEM2", "VRFALDEPROPEBEM2"})
                cells << h->valueAt(r, h->FieldByName(n)->Index()).toString();
            rows << cells.join('|');
        }
        rows << (naoConv ? "some not converted" : "all converted");
        return rows;
    };
    int callsEach = 0, callsOne = 0;
    const QStringList each = converted(std::numeric_limits<int>::max(), &callsEach);
    const QStringList one = converted(16, &callsOne);
    QVERIFY(each.size() > 100);
    QCOMPARE(one, each);
    // Beside the index calls, the current row's two detail calls once the walk ends.
    QVERIFY2(callsEach > 20 + 2, qPrintable(QString::number(callsEach)));
    // One range call plus the two detail calls for the row the cursor stops on.
    QCOMPARE(callsOne, 1 + 2);
    // Both marks occur: the comparison is not of rows all alike.
    QVERIFY(each.filter(QRegularExpression("^S\\|")).size() > 10);
    QVERIFY(each.filter(QRegularExpression("^N\\|")).size() >= 3);
}

// Makes the range query fail and checks that each date is then asked on its own, with the same
// results and no extra prompt.
void TstScreen::rangeCallFailingFallsBackToACallPerDate()
{
    // The range's call failing (a server without the values, a database
    // error), each date is asked on its own: the outcome is the one it always was.
    m_rec.reset();
    TfrmHistoricoBem *f = recordedScreen();
    QVERIFY(f);
    StCDIndice = "0001";
    StTpIndice = "1";
    f->edtSgIndice->setText("CDI");
    // Three rows reach the threshold of 3, so the range query is tried first.
    f->DatasParaIndiceDoPeriodo = 3;
    m_rec.refuse("getIndFinMes", wire::ErrorCode::Database, "Erro no banco de dados. (ref. 0000abcd)");
    m_rec.answer("getIndFin", indexValues(f->adqIndFin, {2.0}));
    const auto day = [](int d) { return wire::toOleDate(QDate(2021, 5, d)); };
    loadHistory(f, {{"1", "A", "1", "1", day(3), 10.0}, {"2", "B", "1", "2", day(4), 20.0}, {"3", "C", "2", "1", day(5), 30.0}});
    m_rec.clear();
    m_sp.clear();
    QVERIFY(host::dispatch([f] { f->Converte_Valores(); }));
    QStringList calls;
    for (const RecordedCall &c : m_rec.calls())
        if (c.method.startsWith("getInd")) calls << c.method + " " + c.args.join(' ');
    // The range spans the earliest to the latest acquisition date, 03/05/2021 to 05/05/2021. After
    // it is refused, each date follows in row order.
    QCOMPARE(calls, QStringList({"getIndFinMes ref:0001 03/05/2021 05/05/2021", "getIndFin ref:0001 03/05/2021",
                                 "getIndFin ref:0001 04/05/2021", "getIndFin ref:0001 05/05/2021"}));
    TClientDataSet *h = f->cdsHistoricoBem;
    for (int r = 0; r < 3; ++r) QCOMPARE(h->valueAt(r, h->FieldByName("IDINDFINOK")->Index()).toString(), QString("S"));
    // Every date gets 2.0, so the third row's 30 becomes 15.
    QCOMPARE(h->valueAt(2, h->FieldByName("VROPERABEM2")->Index()).toDouble(), 15.0);
    QVERIFY(m_sp.shown.isEmpty());  // the failed range call says nothing of its own
    // Clears the refusal so later tests on the recording server get their range answers again.
    m_rec.refuse("getIndFinMes", wire::ErrorCode::None, {});
}

// Checks that the filter dialog's conversion warns once, listing the dates without a value, while
// the screen's own conversion stays silent.
void TstScreen::dialogConversionWarnsOnce()
{
    TfrmHistoricoBem *f = recordedScreen();
    QVERIFY(f);
    QVERIFY(ScreenFixture::filterDialog());
    StCDIndice = "0001";
    StTpIndice = "1";
    f->edtSgIndice->setText("CDI");
    // Values for the first and third rows; none for the second; zero for the fourth.
    m_rec.answerSequence("getIndFin", {indexValues(f->adqIndFin, {2.0}), indexValues(f->adqIndFin, {}),
                                       indexValues(f->adqIndFin, {5.0}), indexValues(f->adqIndFin, {0.0})});
    const auto day = [](int d) { return wire::toOleDate(QDate(2021, 5, d)); };
    loadHistory(f, {{"1", "A", "1", "1", day(3), 10.0}, {"2", "B", "1", "2", day(4), 20.0},
                    {"3", "C", "2", "1", day(5), 30.0}, {"4", "D", "2", "2", day(6), 40.0}});
    m_sp.clear();
    QVERIFY(host::dispatch([] { frmFiltroHistOpBem->Converte_Valores(); }));
    // One warning covers both failed rows: the row with no value on 04/05 and the row with value
    // zero on 06/05.
    QCOMPARE(m_sp.texts("warning"),
             QStringList({"Alguns bens não tiveram seus valores convertidos. O Índice Financeiro selecionado não possui "
                          "valor de conversão para a data de aquisição dos mesmos.  Estes bens podem ser verificados na "
                          "coluna \"OK\".\n\n2 operações sem valor do índice nas datas 04/05/2021, 06/05/2021."}));
    TClientDataSet *h = f->cdsHistoricoBem;
    const int ok = h->FieldByName("IDINDFINOK")->Index(), vr2 = h->FieldByName("VROPERABEM2")->Index();
    QCOMPARE(h->valueAt(0, ok).toString() + h->valueAt(1, ok).toString() + h->valueAt(2, ok).toString() +
                 h->valueAt(3, ok).toString(), QString("SNSN"));
    QCOMPARE(h->valueAt(1, vr2).toDouble(), 20.0);
    // The third row's 30 divided by 5 gives 6.0.
    QCOMPARE(h->valueAt(2, vr2).toDouble(), 6.0);
    QCOMPARE(h->valueAt(3, vr2).toDouble(), 40.0);  // zero never divides
    // The screen's own variant never warns; without an index nobody warns.
    m_sp.clear();
    m_rec.answerSequence("getIndFin", {indexValues(f->adqIndFin, {})});
    QVERIFY(host::dispatch([f] { f->Converte_Valores(); }));
    f->edtSgIndice->clear();
    QVERIFY(host::dispatch([] { frmFiltroHistOpBem->Converte_Valores(); }));
    QVERIFY(m_sp.texts("warning").isEmpty());
}

// Moving the grid cursor to the second row must load that row's specifications and accounting
// entries, in that order.
void TstScreen::rowChangeLoadsDetailsOfNewRow()
{
    TfrmHistoricoBem *f = recordedScreen();
    QVERIFY(f);
    f->medCdEmpresa->SetText("01");
    QVERIFY(host::dispatch([f] { f->vd_Empresa(true); }));
    loadHistory(f, {{"11", "BEM-A", "100", "1", QVariant(), 1.0}, {"12", "BEM-B", "101", "2", QVariant(), 2.0}});
    m_rec.clear();
    // Row 1, column 2 is "BEM-B". Its operation "12", asset, item "101" and kind "2" appear in the
    // two calls' arguments next to company "01".
    f->dbgPadrao->setCurrentIndex(f->dbgPadrao->dataModel()->index(1, 2));
    const auto calls = m_rec.calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0].method, QString("GetEspecOper"));
    QCOMPARE(calls[0].args, QStringList({"01", "R", "12", "BEM-B"}));
    QCOMPARE(calls[1].method, QString("GetCTBLOper"));
    QCOMPARE(calls[1].args, QStringList({"01", "101", "2", "R"}));
}

// Checks that an empty company stops the filter command, and that the page menu items switch pages
// and their check marks.
void TstScreen::filterCommandsAndPages()
{
    TfrmHistoricoBem *f = screen();
    // An empty company stops the filter command before the dialog.
    f->medCdEmpresa->clear();
    m_sp.clear();
    // The filter button may be disabled after earlier tests, and a disabled button ignores
    // click().
    f->sbtFiltro->setEnabled(true);
    f->sbtFiltro->click();
    QCOMPARE(m_sp.texts("error"), QStringList({"Empresa deve ser informada."}));
    QCOMPARE(QApplication::focusWidget(), f->medCdEmpresa);
    // The page items switch pages and their checks.
    f->pgcPadrao->SetPageEnabled(f->tshDadosComp, true);
    f->mnuFormulario->trigger();
    QCOMPARE(f->pgcPadrao->ActivePage(), f->tshDadosComp);
    QVERIFY(f->mnuFormulario->isChecked());
    QVERIFY(!f->mnuFolhaDados->isChecked());
    f->mnuFolhaDados->trigger();
    QCOMPARE(f->pgcPadrao->ActivePage(), f->tshPadrao);
    // Going back to the data sheet also puts the history table back behind the shared data source.
    QCOMPARE(f->dtsPadrao->DataSet(), f->cdsHistoricoBem);
    QVERIFY(f->mnuFolhaDados->isChecked());
}

// Checks that the filter dialog is kept between openings, and that a cancel leaves its controls as
// the user set them.
void TstScreen::dialogKeepsItsStateBetweenOpenings()
{
    screen();
    QPointer<TfrmFiltroHistOpBem> first;
    // Runs inside the dialog's modal loop: it changes one check box and the asset radio button,
    // then cancels.
    QTimer::singleShot(0, [&] {
        first = frmFiltroHistOpBem;
        frmFiltroHistOpBem->findChild<QCheckBox *>("ckbCancela")->click();
        frmFiltroHistOpBem->findChild<QRadioButton *>("rbtLsBem")->click();
        frmFiltroHistOpBem->sbtCancel->click();
    });
    CriaFiltroHistOpBem();
    QVERIFY(first);
    // After the cancel, the situation string still reflects the changed check box.
    QCOMPARE(first->stSituacao, QString("_1_3_"));
    bool same = false, kept = false;
    // The second opening must reuse the same object, with the list choice still selected and its
    // search button enabled.
    QTimer::singleShot(0, [&] {
        same = frmFiltroHistOpBem == first;
        kept = frmFiltroHistOpBem->findChild<QRadioButton *>("rbtLsBem")->isChecked() &&
               frmFiltroHistOpBem->findChild<QToolButton *>("btpBem")->isEnabled();
        frmFiltroHistOpBem->close();
    });
    CriaFiltroHistOpBem();
    QVERIFY(same);
    QVERIFY(kept);
    QVERIFY(!first->isVisible());
    // Puts the dialog back on all assets, so later tests do not query a list that is empty.
    first->findChild<QRadioButton *>("rbtTdBem")->click();
}

// Paints single cells of the main grid into an image and checks which pixels the mark column
// draws.
void TstScreen::markDrawnOnlyInMarkColumn()
{
    TfrmHistoricoBem *f = recordedScreen();
    QVERIFY(f);
    loadHistory(f, {{"1", "A", "1", "1", QVariant(), 1.0}, {"2", "B", "1", "2", QVariant(), 2.0}});
    TClientDataSet *h = f->cdsHistoricoBem;
    h->First();
    h->Edit();
    h->FieldByName("IDINDFINOK")->SetAsString("S");
    h->Post();
    // A white 40×40 image with a 30×20 cell at its corner. Pixel (4,1) sits on the mark's top
    // border.
    QImage img(40, 40, QImage::Format_ARGB32);
    auto paint = [&](int row, int col) {
        img.fill(Qt::white);
        QPainter p(&img);
        f->dbgPadraoDrawColumnCell(&p, QRect(0, 0, 30, 20), row, col);
    };
    paint(0, 0);
    // Row 0 was set to "S", so its mark is drawn with a dark blue border.
    QCOMPARE(img.pixelColor(2, 1), QColor(Qt::white));       // olive corner: transparent
    QCOMPARE(img.pixelColor(4, 1), QColor(0, 0, 0x80));      // dark blue border of the converted mark
    // Row 1 keeps the mark the fixture loaded and is drawn with a black border.
    paint(1, 0);
    QCOMPARE(img.pixelColor(4, 1), QColor(Qt::black));       // black border of the other mark
    paint(0, 1);
    QCOMPARE(img.pixelColor(4, 1), QColor(Qt::white));       // other columns: nothing drawn
    // With the table closed, drawing the mark column paints nothing.
    h->Close();
    paint(0, 0);
    QCOMPARE(img.pixelColor(4, 1), QColor(Qt::white));
}

// One row per code of each field, plus codes that must show no word: unknown ones, a single digit,
// and a code with a trailing blank.
void TstScreen::codeWordsAndSetters_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("word");
    // Every code of each table, so that two swapped codes fail.
    QTest::newRow("situation 1") << "IDSITOPERABEM" << "1" << "Não Contabilizada";
    QTest::newRow("situation 2") << "IDSITOPERABEM" << "2" << "Contabilizada";
    QTest::newRow("situation 3") << "IDSITOPERABEM" << "3" << "Cancelada";
    QTest::newRow("situation 4") << "IDSITOPERABEM" << "4" << "";
    QTest::newRow("situation empty") << "IDSITOPERABEM" << "" << "";
    const char *kinds[] = {"Imobilização", "Depreciação", "Transfência Física", "Baixa por Venda", "Baixas Diversas",
                           "Reavaliação", "Suspenção da Depreciação", "Retorno da Depreciação", "Transferência Contábil"};
    // Kinds "01" to "09" map in order to the nine words of the list.
    for (int k = 0; k < 9; ++k)
        QTest::addRow("kind 0%d", k + 1) << "IDIDENTOPERABEM" << QString("0%1").arg(k + 1) << QString::fromUtf8(kinds[k]);
    QTest::newRow("kind one digit") << "IDIDENTOPERABEM" << "7" << "";
    QTest::newRow("kind with blank") << "IDIDENTOPERABEM" << "01 " << "";
}

// Writes each code into a loaded row, checks the word shown, and checks that setting that word
// stores the code again.
void TstScreen::codeWordsAndSetters()
{
    QFETCH(QString, field);
    QFETCH(QString, code);
    QFETCH(QString, word);
    TfrmHistoricoBem *f = recordedScreen();
    QVERIFY(f);
    loadHistory(f, {{"1", "A", "1", "1", QVariant(), 1.0}});
    TClientDataSet *h = f->cdsHistoricoBem;
    TField *fl = h->FieldByName(field);
    h->Edit();
    fl->SetAsString(code);
    h->Post();
    QCOMPARE(fl->DisplayText(), word);
    QCOMPARE(fl->Text(), word);
    if (word.isEmpty()) return;
    // The setter takes back exactly the shown word, and nothing else.
    h->Edit();
    // "x" is written first, so the comparison proves that SetText wrote the code and did not just
    // leave it unchanged.
    fl->SetAsString("x");
    fl->SetText(word);
    QCOMPARE(fl->AsString(), code);
    // The word is also accepted in upper case, so the match ignores case.
    fl->SetText(word.toUpper());
    QCOMPARE(fl->AsString(), code);
    h->Post();
}


// How vd_Data sets stDtGeral: cleared when both dates are given, "T" when neither is. Here a start
// after the end raises no error.
void TstScreen::periodFlagFollowsTheDates_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("flag");
    QTest::newRow("both dates") << QDate(2024, 1, 1) << QDate(2024, 1, 31) << "T" << "";
    QTest::newRow("neither") << QDate() << QDate() << "" << "T";
    QTest::newRow("start after end, not compared here") << QDate(2024, 2, 1) << QDate(2024, 1, 1) << "T" << "";
}

// Starts each case from the flag given in "before", runs vd_Data, and requires no error and the
// expected flag.
void TstScreen::periodFlagFollowsTheDates()
{
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, before);
    QFETCH(QString, flag);
    TfrmHistoricoBem *f = screen();
    QVERIFY(f);
    f->depDtInicial->SetDate(start);
    f->depDtFinal->SetDate(end);
    f->stDtGeral = before;
    QVERIFY(host::dispatch([f] { f->vd_Data(true); }));
    QCOMPARE(m_sp.texts("error"), QStringList());
    QCOMPARE(f->stDtGeral, flag);
}

// Checks the company search: the list it shows and the code and name filled in from the picked
// row.
void TstScreen::companyPickedFromItsList()
{
    TfrmHistoricoBem *f = screen();
    QVERIFY(f);
    f->medCdEmpresa->setFocus();
    f->medCdEmpresa->SetText("01");
    f->edtNmEmpresa->setText("nome antigo");
    // The list holds all five demo companies. Row 1, the second by code, is company "02".
    m_sp.rowAnswers = {1};  // the second company by code
    f->btnEmpresa->Pesquisar();
    QCOMPARE(m_sp.texts("pickRow"), QStringList({"Empresa"}));
    QCOMPARE(m_sp.shown.first().rows, 5);  // every company
    QCOMPARE(f->medCdEmpresa->Text(), QString("02"));
    QCOMPARE(f->edtNmEmpresa->text(), QString("Transportes Serra Azul S/A"));
    // Typing another code empties the name until the code is checked.
    f->medCdEmpresa->SetText("03");
    QCOMPARE(f->edtNmEmpresa->text(), QString());
}

// Checks that the account-code picture read at screen creation becomes the field's edit mask and
// formats stored codes.
void TstScreen::accountCodesShownByTheHostsPicture()
{
    const QString kept = Vantiro::DBPict(ptContCtbl);
    // The picture is set before the screen is created, since the mask is taken then, and restored
    // right after.
    Vantiro::SetDBPict(ptContCtbl, "9.99.999.999;0;_");
    if (boIdCriado) frmHistoricoBem->close();
    TfrmHistoricoBem *f = screen();
    Vantiro::SetDBPict(ptContCtbl, kept);
    QVERIFY(f);
    TField *conta = f->cdsCTBLOper->FieldByName("CDCONTCTBL");
    QCOMPARE(conta->EditMask, QString("9.99.999.999;0;_"));
    wire::DataPacket p = packetOf(f->cdsCTBLOper);
    wire::Row r(p.fields.size());
    r[p.indexOf("CDCONTCTBL")] = "123010001";
    p.rows << r;
    f->cdsCTBLOper->LoadFromPacket(p);
    // The stored digits 123010001 fill the mask's groups 1, 23, 010 and 001.
    QCOMPARE(conta->DisplayText(), QString("1.23.010.001"));
}

// Checks that closing the screen ends its connection at once, both in the client and in the
// established TCP connections to the server's port.
void TstScreen::closingHangsUp()
{
    TfrmHistoricoBem *f = screen();
    QVERIFY(f);
    QVERIFY(f->netHistoricoBem->Connected());
    // The connection may still be settling right after creation, hence the retry.
    QTRY_VERIFY(establishedTo(m_server->port()) >= 1);
    QPointer<TfrmHistoricoBem> closing(f);
    f->close();
    // Hung up by the closing itself, not later by the screen's destruction.
    QVERIFY(closing);
    QVERIFY(!closing->netHistoricoBem->Connected());
    QTRY_COMPARE(establishedTo(m_server->port()), 0);
}

// Checks that a failed specification query leaves both detail tables with the rows they had and
// skips the accounting query.
void TstScreen::failedSpecificationsKeepBothDetailTables()
{
    TfrmHistoricoBem *f = recordedScreen();
    QVERIFY(f);
    f->medCdEmpresa->SetText("01");
    QVERIFY(host::dispatch([f] { f->vd_Empresa(true); }));
    // The first load shows one specification and one accounting row, taken from these answers.
    wire::DataPacket esp = packetOf(f->cdsEspecOper), ctb = packetOf(f->cdsCTBLOper);
    wire::Row e(esp.fields.size()), c(ctb.fields.size());
    e[esp.indexOf("NMESPECIFICABEM")] = "Data da garantia";
    c[ctb.indexOf("CDCONTCTBL")] = "123010001";
    esp.rows << e;
    ctb.rows << c;
    m_rec.answer("GetEspecOper", esp);
    m_rec.answer("GetCTBLOper", ctb);
    loadHistory(f, {{"11", "BEM-A", "100", "1", QVariant(), 1.0}, {"12", "BEM-B", "101", "2", QVariant(), 2.0}});
    QCOMPARE(f->cdsEspecOper->RecordCount(), 1);
    QCOMPARE(f->cdsCTBLOper->RecordCount(), 1);
    // A packet whose layout differs from the table's, so loading it fails.
    wire::DataPacket broken;  // refused when loaded
    broken.fields = {{"X", wire::FieldKind::String, 1}};
    m_rec.answer("GetEspecOper", broken);
    m_rec.answer("GetCTBLOper", packetOf(f->cdsCTBLOper));  // empty: would show if asked
    m_rec.clear();
    m_sp.clear();
    f->dbgPadrao->setCurrentIndex(f->dbgPadrao->dataModel()->index(1, 2));
    // Once the specification load fails, the accounting query is never sent, and only one error is
    // shown.
    QCOMPARE(m_rec.methods(), QStringList({"GetEspecOper"}));
    QCOMPARE(m_sp.texts("error").size(), 1);
    QCOMPARE(f->cdsEspecOper->RecordCount(), 1);
    QCOMPARE(f->cdsEspecOper->FieldByName("NMESPECIFICABEM")->AsString(), QString("Data da garantia"));
    QCOMPARE(f->cdsCTBLOper->RecordCount(), 1);
    QCOMPARE(f->cdsCTBLOper->FieldByName("CDCONTCTBL")->AsString(), QString("123010001"));
}

// Checks that a failed history requery leaves the loaded rows untouched and unconverted.
void TstScreen::failedRequeryKeepsTheRowsUnconverted()
{
    TfrmHistoricoBem *f = recordedScreen();
    QVERIFY(f);
    f->medCdEmpresa->SetText("01");
    QVERIFY(host::dispatch([f] { f->vd_Empresa(true); }));
    f->stDtGeral = "T";
    ScreenFixture::filterDialog();
    loadHistory(f, {{"11", "BEM-A", "100", "1", QVariant(), 1.0}, {"12", "BEM-B", "101", "2", QVariant(), 2.0}});
    f->pgcPadrao->SetActivePage(f->tshPadrao);
    wire::DataPacket broken;
    broken.fields = {{"X", wire::FieldKind::String, 1}};
    // The history query gets a packet that cannot load. Clicking the check button requeries, and
    // its one error must leave both rows as loaded.
    m_rec.answer("GetHistoricoOpBem", broken);
    m_rec.clear();
    m_sp.clear();
    f->sbtVerificar->setEnabled(true);
    f->sbtVerificar->click();
    QCOMPARE(m_rec.methods(), QStringList({"GetHistoricoOpBem"}));
    QCOMPARE(m_sp.texts("error").size(), 1);
    TClientDataSet *h = f->cdsHistoricoBem;
    QCOMPARE(h->RecordCount(), 2);
    // The conversion would have marked every row "N" (no index chosen).
    for (int r = 0; r < 2; ++r) QCOMPARE(h->valueAt(r, h->FieldByName("IDINDFINOK")->Index()).toString(), QString("X"));
}

// Checks that a cancelled filter command restores the page, the data source and the three buttons
// exactly as it found them, and sends no call.
void TstScreen::filterCommandLeavesTheScreenAsItWas()
{
    TfrmHistoricoBem *f = recordedScreen();
    QVERIFY(f);
    f->medCdEmpresa->SetText("01");
    QVERIFY(host::dispatch([f] { f->vd_Empresa(true); }));
    loadHistory(f, {{"11", "BEM-A", "100", "1", QVariant(), 1.0}});
    // Sets an unusual state on purpose: the complementary page active, the accounting table behind
    // the data source, search off, check and filter on.
    f->pgcPadrao->SetPageEnabled(f->tshDadosComp, true);
    f->pgcPadrao->SetActivePage(f->tshDadosComp);
    f->dtsPadrao->SetDataSet(f->cdsCTBLOper);
    f->sbtProcurar->setEnabled(false);
    f->sbtVerificar->setEnabled(true);
    f->sbtFiltro->setEnabled(true);
    ScreenFixture::cancelFilterWhenShown();
    m_rec.clear();
    f->sbtFiltro->click();
    QCOMPARE(m_rec.calls().size(), 0);
    QCOMPARE(f->pgcPadrao->ActivePage(), f->tshDadosComp);
    QVERIFY(f->pgcPadrao->PageEnabled(f->tshDadosComp));
    QCOMPARE(f->dtsPadrao->DataSet(), f->cdsCTBLOper);
    QVERIFY(!f->sbtProcurar->isEnabled());
    QVERIFY(f->sbtVerificar->isEnabled());
    QVERIFY(f->sbtFiltro->isEnabled());
    QCOMPARE(f->cdsHistoricoBem->RecordCount(), 1);
}

// Checks that F1 in the header and the help button both open the screen's help page, and that
// neither moves focus or warns.
void TstScreen::helpOpensTheScreensPage()
{
    TfrmHistoricoBem *f = screen();
    QVERIFY(f);
    f->medCdEmpresa->setFocus();
    m_sp.clear();
    QTest::keyClick(f->medCdEmpresa, Qt::Key_F1);
    f->sbtAjuda->click();
    // Two identical titles: one from F1, one from the button.
    QCOMPARE(m_sp.texts("help"), QStringList({"Ajuda — Histórico de Operações do Bem", "Ajuda — Histórico de Operações do Bem"}));
    // The page the package ships: what the screen is, the criteria, the
    // conversion, export, saved options, the keys and the index-type rule.
    for (const char *part : {"<h2>Histórico de Operações do Bem (TRQ01300)</h2>", "<b>Todos</b>", "<b>Lista</b>",
                             "<b>Ok</b>", "Exportar", "<b>Opções salvas</b>", "Ctrl+L", "F5", "não cadastrado"})
        QVERIFY2(m_sp.lastHelp.contains(QString::fromUtf8(part)), part);
    QCOMPARE(QApplication::focusWidget(), f->medCdEmpresa);  // no exit ran: the header is still being edited
    QCOMPARE(m_sp.texts("warning"), QStringList());
}

// Generates main(), which creates the application object and runs the slots. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstScreen)
#include "tst_screen.moc"
