/*
 * Builds and tears down the running history-of-assets screen for GUI tests. setUp fills a database
 * with demo data, starts two local servers and a main window, and installs the prompter `sp`. One
 * server serves the standard objects. The other replaces the history object with a
 * `RecordingObject` that writes calls to `rec`. The helpers open the screen or its filter dialog
 * against either server, and `reset` returns the shared globals to a blank state between tests.
 */
#include "screenfixture.h"
#include "standardobjects.h"

#include <QDeadlineTimer>
#include "testguards.h"
#include "module.h"

#include "adoibquery.h"
#include "dateeditplus.h"
#include "dbgrid.h"
#include "maskedit.h"
#include "application.h"
#include "busy.h"
#include "dbconnect.h"
#include "generator.h"
#include "trq01300_methods.h"
#include "vantiro.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QMdiSubWindow>
#include <QToolButton>
#include <QTest>
#include <QTimer>

using namespace trq01300;

bool ScreenFixture::setUp(QString *why, const QString &databaseUrl)
{
    isolateSettings();
    // With no URL given, the database is a SQLite file in the fixture's own directory, so each run
    // starts from a freshly generated one.
    const QString url = databaseUrl.isEmpty() ? "sqlite:" + m_dir.filePath("demo.db") : databaseUrl;
    // The demo data goes in through its own "gen" connection, closed before the servers and the
    // shared connection open the same URL.
    demo::generate(dbconnect::open(url, "gen", dbconnect::Mode::Create), {});
    dbconnect::close("gen");
    Vantiro::SetDatabase(url);
    host::openSharedDatabase(url);
    appsrv::Config cfg;
    cfg.database = url;
    m_server = std::make_unique<appsrv::ServerThread>(cfg, appsrv::registerStandardObjects);
    if (!m_server->start(why)) return false;
    QVector<QPair<QString, QVector<wire::ArgKind>>> methods;
    for (const auto &m : methodTable()) methods.push_back({m.name, m.args});
    // The recording server registers only "Trq01300.rdmHistoricoBem", with every method from
    // `methodTable` and its argument kinds, and gives each instance the fixture's `rec`.
    m_recServer = std::make_unique<appsrv::ServerThread>(cfg, [this, methods](appsrv::Server &s) {
        s.registerObject("Trq01300.rdmHistoricoBem", [this, methods] { return std::make_unique<RecordingObject>(&rec, methods); });
    });
    if (!m_recServer->start(why)) return false;
    Vantiro::SetWebURL("127.0.0.1");
    // Clients talk to the standard server by default; `recordedScreen` swaps the port only while
    // it opens the screen.
    Vantiro::SetWebPort(m_server->port());
    main = std::make_unique<QMainWindow>();
    mdi = new QMdiArea(main.get());
    main->setCentralWidget(mdi);
    main->resize(1200, 760);
    TApplication::SetMainForm(main.get(), mdi);
    main->show();
    host::setPrompter(&sp);
    initializeUnits();
    return true;
}

void ScreenFixture::tearDown()
{
    finalizeUnits();
    host::setPrompter(nullptr);
    TApplication::SetMainForm(nullptr, nullptr);
    main.reset();
    host::closeSharedDatabase();
    if (m_recServer) m_recServer->stop();
    if (m_server) m_server->stop();
}

void ScreenFixture::reset()
{
    if (boIdCriado && frmHistoricoBem) frmHistoricoBem->CloseForm();
    // Closing the form is not immediate, so this waits until `boIdCriado` drops before the next
    // test may create it again.
    QTRY_VERIFY(!boIdCriado);
    if (frmFiltroHistOpBem && frmFiltroHistOpBem->isVisible()) frmFiltroHistOpBem->close();
    QApplication::processEvents();
    sp.clear();
    sp.onShown = nullptr;
    rec.reset();
    StCDIndice.clear();
    StTpIndice.clear();
}

TfrmHistoricoBem *ScreenFixture::screen()
{
    CriaHistoricoBem();
    TfrmHistoricoBem *f = frmHistoricoBem;
    if (!f) return nullptr;
    main->activateWindow();
    // Focus changes drive the screen's behaviour, so a main window that never becomes active gives
    // no screen at all.
    if (!QTest::qWaitForWindowActive(main.get())) return nullptr;
    mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(f->parentWidget()));
    QApplication::processEvents();
    return f;
}

bool ScreenFixture::backToMain()
{
    main->activateWindow();
    // Polls every 5 ms for up to 2 s, then reports whether activation happened.
    QDeadlineTimer deadline(2000);
    while (QApplication::activeWindow() != main.get() && !deadline.hasExpired()) QTest::qWait(5);
    return QApplication::activeWindow() == main.get();
}

TfrmHistoricoBem *ScreenFixture::recordedScreen()
{
    const int port = Vantiro::WebPort();
    // The form's services are created against the recording server while it opens; the previous
    // port is restored right after.
    Vantiro::SetWebPort(m_recServer->port());
    TfrmHistoricoBem *f = screen();
    Vantiro::SetWebPort(port);
    if (f) {
        // Each recorded answer is a packet with the shape of the dataset it will load into.
        rec.answer("GetEspecOper", packetOf(f->cdsEspecOper));
        rec.answer("GetCTBLOper", packetOf(f->cdsCTBLOper));
        rec.answer("GetHistoricoOpBem", packetOf(f->cdsHistoricoBem));
    }
    rec.clear();
    return f;
}

void ScreenFixture::cancelFilterWhenShown()
{
    // Not while a query runs behind the dialog (its wait lets timers run): the
    // dialog this was meant for has gone by then.
    QTimer::singleShot(0, [] {
        if (host::busyDepth() == 0 && frmFiltroHistOpBem && frmFiltroHistOpBem->isVisible())
            frmFiltroHistOpBem->sbtCancel->click();
    });
}

TfrmFiltroHistOpBem *ScreenFixture::filterDialog()
{
    if (!frmFiltroHistOpBem) {
        // The cancel is queued before the dialog is created, so it runs once the dialog shows, and
        // only when no dialog existed yet.
        cancelFilterWhenShown();
        CriaFiltroHistOpBem();
    }
    return frmFiltroHistOpBem;
}

void ScreenFixture::filterDefaults()
{
    TfrmFiltroHistOpBem *d = frmFiltroHistOpBem;
    if (!d) return;
    for (QRadioButton *r : d->findChildren<QRadioButton *>())
        if (r->text() != "Lista") r->setChecked(true);
    d->findChild<QCheckBox *>("ckbNContabil")->setChecked(true);
    d->findChild<QCheckBox *>("ckbContabilizada")->setChecked(false);
    d->findChild<QCheckBox *>("ckbCancela")->setChecked(false);
    d->findChild<QLineEdit *>("medNumero")->clear();
    d->findChild<QLineEdit *>("medSerieNF")->clear();
    d->CriteriosPadrao();
    d->stlVariaveis.Lines.clear();
}

TfrmHistoricoBem *ScreenFixture::headerLeft(bool recorded)
{
    TfrmHistoricoBem *f = recorded ? recordedScreen() : screen();
    if (!f) return nullptr;
    f->medCdEmpresa->setFocus();
    f->medCdEmpresa->SetText("01");
    f->depDtInicial->SetDate({});
    f->depDtFinal->SetDate({});
    // Moving focus from the header to the grid can bring up the filter dialog, so its cancel is
    // queued first.
    cancelFilterWhenShown();
    f->dbgPadrao->setFocus();
    // Calls and prompts made while the header was filled are dropped, so a test sees only what
    // follows.
    rec.clear();
    sp.clear();
    return f;
}

void ScreenFixture::loadHistory(TfrmHistoricoBem *f, const QVector<wire::Row> &rows)
{
    wire::DataPacket p = packetOf(f->cdsHistoricoBem);
    for (const wire::Row &in : rows) {
        // Columns not set below stay null; each input row needs at least six values.
        wire::Row r(p.fields.size());
        auto set = [&](const char *name, const QVariant &v) { r[p.indexOf(name)] = v; };
        set("NRSEQOPERABEM", in[0]);
        set("CDBEMATIVO", in[1]);
        set("NRSEQCAPAOPEBEM", in[2]);
        set("NRSEQITCAPAOPE", in[3]);
        set("DTAQUIBEMATIVO", in[4]);
        set("VROPERABEM", in[5]);
        set("VRJADEPROPEBEM", in[5].toDouble() / 2);
        set("VRFALDEPROPEBEM", in[5].toDouble() / 2);
        set("VROPERABEM2", 1.0);
        set("IDINDFINOK", "X");
        p.rows << r;
    }
    f->cdsHistoricoBem->LoadFromPacket(p);
}

wire::DataPacket ScreenFixture::indexValues(const TClientDataSet *table, const QVector<double> &values)
{
    wire::DataPacket p = packetOf(table);
    for (double v : values) {
        wire::Row r(p.fields.size());
        // One row per value with only VRINDICE set, e.g. {1.5, 2.0} gives two rows.
        r[p.indexOf("VRINDICE")] = v;
        p.rows << r;
    }
    return p;
}
