/*
 * Shows the history of operations on an asset for one company and period, with optional conversion
 * of values by a financial index. A header of company code, period and index is checked when focus
 * leaves it; only then are the data sources reattached and the buttons enabled, and entering the
 * header closes the three tables again. History rows, their specification items and their
 * accounting entries come from remote calls on netHistoricoBem and are loaded into client datasets
 * that the grids show. Coded columns are turned into message text through small code tables.
 * WalkHistory groups many row moves into one refresh, caches index-value replies and loads the
 * details of the final row once.
 */
#include "Cli_trq01300.h"
#include "Cli_trq01301.h"
#include "module.h"
#include "ui_Cli_trq01300.h"

#include "application.h"
#include "btnpesquisa.h"
#include "busy.h"
#include "codec.h"
#include "consiste.h"
#include "dateeditplus.h"
#include "dbcontrols.h"
#include "dbgrid.h"
#include "dispatch.h"
#include "focustracker.h"
#include "maskedit.h"
#include "messages.h"
#include "pagecontrol.h"
#include "prompter.h"
#include "trq01300_layouts.h"
#include "trq01300_methods.h"
#include "vantiro.h"

#include <QAction>
#include <QBitmap>
#include <QMainWindow>
#include <QMenu>
#include <cmath>
#include <QPainter>
#include <QToolButton>

using namespace trq01300;
namespace layout = trq01300::layout;

namespace {

// One pair of a stored column code and the message key whose text is shown for it.
struct Code {
    const char *code;
    const char *key;
};
// Used by IDSITOPERABEM; the code strings must match exactly what the server sends, with no
// padding.
const Code kSituacao[] = {{"1", "N_CONTABIL"}, {"2", "CONTABIL"}, {"3", "CANCEL"}};
// Two-digit identifiers shown through IDIDENTOPERABEM; "1" would not match "01".
const Code kIdentOper[] = {{"01", "IMOBI"},         {"02", "DEPRECIA"},      {"03", "TRANS_FISI"},
                           {"04", "BAIXA_VENDA"},   {"05", "BAIXAS_DIV"},    {"06", "REAVAL"},
                           {"07", "SUSPE_DEPRECI"}, {"08", "RET_DEPRECI"},   {"09", "TRANS_CONT"}};
// Kinds of a specification item; cdsEspecOperVALORGetText and SetText use the same three codes to
// pick which value column is used.
const Code kEspec[] = {{"01", "DATA"}, {"02", "VALOR"}, {"03", "TEXTO"}};
// Debit or credit flag of an accounting entry; it is only displayed, since no SetText is bound for
// it.
const Code kDebCred[] = {{"D", "DEBITO"}, {"C", "CREDITO"}};

// Finds a code by linear search and returns its message text; for example "2" in kSituacao gives
// Msg("CONTABIL").
template <size_t N>
QString codeText(const TMessages *m, const Code (&table)[N], const QString &value)
{
    for (const Code &c : table)
        if (value == QLatin1String(c.code)) return m->Msg(QLatin1String(c.key));
    // An unknown code, including an empty one, is shown as an empty string.
    return {};
}

// Reverse of codeText: it compares the typed text with each message text and stores the matching
// code.
template <size_t N>
void textCode(const TMessages *m, const Code (&table)[N], TField *f, const QString &text)
{
    for (const Code &c : table)
        if (text == m->Msg(QLatin1String(c.key))) {
            f->SetValue(QLatin1String(c.code));
            // The first match wins, so two keys with the same text would always store the earlier
            // code.
            return;
        }
}

// Loads an image resource and gives it a mask built from one colour.
QPixmap markPicture(const QString &res)
{
    // Olive marks the pixels outside the drawing.
    QPixmap pm(res);
    // With the default MaskInColor mode, pixels of exactly that colour become transparent and
    // every other pixel stays opaque.
    pm.setMask(pm.createMaskFromColor(QColor(128, 128, 0)));
    return pm;
}

}  // namespace

// Builds the designer UI into a hidden holder and then moves the pieces it needs onto this form
// and its header. The order of the build steps at the end matters: grids bind to data sources that
// buildTables creates, and handlers look up fields by name.
TfrmHistoricoBem::TfrmHistoricoBem(QWidget *parent)
    : TfrmPadraoGrid(parent), ui(std::make_unique<Ui::frmHistoricoBem>())
{
    setObjectName(QStringLiteral("frmHistoricoBem"));
    setWindowTitle(QStringLiteral("Histórico de Operações do Bem"));
    // Widgets that are not moved out of the holder stay hidden with it.
    auto *holder = new QWidget(this);
    holder->hide();
    ui->setupUi(holder);
    panEmpresa = ui->panEmpresa;
    medCdEmpresa = ui->medCdEmpresa;
    btnEmpresa = ui->btnEmpresa;
    edtNmEmpresa = ui->edtNmEmpresa;
    depDtInicial = ui->depDtInicial;
    depDtFinal = ui->depDtFinal;
    lblIndFin = ui->lblIndFin;
    edtSgIndice = ui->edtSgIndice;
    // Alt plus the underlined letter focuses each header box.
    ui->lblEmpresa->setText(QStringLiteral("&Empresa"));
    ui->lblEmpresa->setBuddy(medCdEmpresa);
    ui->lblPeriodo->setText(QStringLiteral("Perío&do"));
    ui->lblPeriodo->setBuddy(depDtInicial);
    lblIndFin->setText(QStringLiteral("Índice &Financeiro"));
    lblIndFin->setBuddy(edtSgIndice);
    btpIndFin = ui->btpIndFin;
    edtNmIndice = ui->edtNmIndice;
    tshDadosComp = ui->tshDadosComp;
    dbgEspecOper = ui->dbgEspecOper;
    dbgCTBLOper = ui->dbgCTBLOper;
    memObsOperacao = ui->memObsOperacao;
    imgConvertido = ui->imgConvertido;
    imgNaoConvertido = ui->imgNaoConvertido;
    // The two mark images are only pixmap sources for drawing the "Ok" column, so they are
    // reparented to the form but kept hidden.
    imgConvertido->setParent(this);
    imgNaoConvertido->setParent(this);
    imgConvertido->setPixmap(markPicture(QStringLiteral(":/TRQ01300/imgConvertido.xpm")));
    imgNaoConvertido->setPixmap(markPicture(QStringLiteral(":/TRQ01300/imgNaoConvertido.xpm")));
    imgConvertido->hide();
    imgNaoConvertido->hide();

    // The company panel becomes the form's header, so focus entering and leaving it drives
    // panEmpresaEnter and panEmpresaExit.
    headerArea()->addWidget(panEmpresa);
    panEmpresa->setStyleSheet(QStringLiteral("#panEmpresa { background: #f7f8fa; }"));
    medCdEmpresa->setStyleSheet(QStringLiteral("background: #ffffe1;"));
    medCdEmpresa->SetEditMask(QStringLiteral("!99;1; "));
    edtNmEmpresa->setFocusPolicy(Qt::NoFocus);
    edtNmIndice->setFocusPolicy(Qt::NoFocus);
    pgcPadrao->setTabText(0, QStringLiteral("Operações do Bem"));
    pgcPadrao->setAccessibleName(QStringLiteral("Páginas do Histórico"));
    dbgPadrao->setAccessibleName(QStringLiteral("Operações do Bem"));
    pgcPadrao->addTab(tshDadosComp, QStringLiteral("Dados Complementares"));
    // The details page stays disabled until a header exit finds rows.
    pgcPadrao->SetPageEnabled(tshDadosComp, false);
    lblCodTela->setText(QStringLiteral("TRQ01300"));
    msgPadrao->LoadFromFile(QStringLiteral(":/TRQ01300/Cli_trq01300.msg"));

    sbtFiltro = addToolButton(QStringLiteral("sbtFiltro"), QStringLiteral("Filtrar"), QStringLiteral("Filtrar"),
                              QStyle::SP_FileDialogListView);
    mnuFolhaDados = mnuOperacao->addAction(QStringLiteral("Operações do Bem"));
    mnuFolhaDados->setObjectName(QStringLiteral("mnuFolhaDados"));
    mnuFolhaDados->setCheckable(true);
    mnuFolhaDados->setChecked(true);
    mnuFormulario = mnuOperacao->addAction(QStringLiteral("Dados Complementares"));
    mnuFormulario->setObjectName(QStringLiteral("mnuFormulario"));
    mnuFormulario->setCheckable(true);
    mnuOperacao->addSeparator();
    // The base form's editing actions are disabled here, since nothing on this screen edits
    // records.
    for (QAction *a : {mnuIncluir, mnuAlterar, mnuExcluir, mnuCancelar, mnuConfirmar}) a->setEnabled(false);
    mnuManutencao->addSeparator();
    Filtrar1 = mnuManutencao->addAction(QStringLiteral("Filtrar"));
    Filtrar1->setObjectName(QStringLiteral("Filtrar1"));
    // Ctrl+L filters like the toolbar button; the context limits it to this form and its children.
    Filtrar1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    Filtrar1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(Filtrar1);

    netHistoricoBem = new TNetConnection(this, QStringLiteral("netHistoricoBem"));
    netHistoricoBem->ServerName = QString::fromLatin1(kObjectName);
    netHistoricoBem->Host = QStringLiteral("servidor-nao-configurado");
    // Errors from remote calls are not raised by the connection itself; each reply goes through
    // CheckResultServ instead.
    netHistoricoBem->ThrowException = false;
    // A whole year of a large company takes seconds to come: Esc gives it up
    // and the screen keeps what it showed.
    netHistoricoBem->SetStoppable(QStringLiteral("GetHistoricoOpBem"), QStringLiteral("operações"));

    // The header comes first: a new screen's focus lands in "Empresa", and Tab
    // from the index box goes on to the history grid, then the details.
    QWidget *order[] = {medCdEmpresa, depDtInicial, depDtFinal, edtSgIndice, dbgPadrao, dbgEspecOper, memObsOperacao, dbgCTBLOper};
    // Chains each widget to the next, giving seven links for eight widgets.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    buildTables();
    buildGrids();
    wireHandlers();
    wireExport();
    buildTotals();
    wirePrint();
    resize(1060, 600);
}

// Defaulted here so the unique_ptr to the generated UI class is destroyed where that class is
// complete.
TfrmHistoricoBem::~TfrmHistoricoBem() = default;

// Creates the history, detail, company and index datasets with their display labels and formats,
// plus a data source for each one shown.
void TfrmHistoricoBem::buildTables()
{
    using K = TFieldKind;
    // Display format shared by the money and rate fields below.
    const char *money = "#,##0.00";
    cdsHistoricoBem = new TClientDataSet(this, QStringLiteral("cdsHistoricoBem"));
    cdsHistoricoBem->AddFields(layout::history());
    presentFields(cdsHistoricoBem, {
        {"IDSITOPERABEM", "Situação", false},
        {"NRSEQOPERABEM", "Nr.Operação", true},
        {"DTOPERABEM", "Data Operação", true},
        {"CDBEMATIVO", "Nr.Bem", true},
        {"NMBEMATIVO", "Nome do Bem", true},
        {"NMTIPOOPERBEM", "Tipo de Operação", true},
        {"IDIDENTOPERABEM", "Ident. Operação", true},
        {"NMMOTIVOOPER", "Motivo Operação", true},
        {"NMOPERADOR", "Responsável", true},
        {"NMFANTCLIE", "Cliente", true},
        {"NRNOTAFIOPERA", "Nr. Nota Fiscal", true},
        {"CDSERIENFOPERA", "Série NF", true},
        {"VROPERABEM", "Valor Operação", false, money},
        {"NMFILIAL", "Filial", true},
        {"NMCENTCUST", "Centro de Custo", true},
        {"CDBEMATIVCRIADO", "Nr. Bem Gerado", true},
        {"NMSETOR", "Setor", true},
        {"NMGRUPOBEM", "Grupo de Bem", true},
        {"QTMESDEPOPENOVO", "Vida Útil (meses)", true, money},
        {"VRTAXDEPOPENOVO", "Taxa Anual (%)", true, money},
        {"VRJADEPROPEBEM", "Dep. Acumulada", true, money},
        {"VRFALDEPROPEBEM", "Falta Depreciar", true, money},
        {"DTINCOPERABEM", "Data Inclusão", true},
        {"CDOPEINCOPERABE", "Operador Inclusão", false},
        {"NMOPERINC", "Operador Inclusão", true},
        {"DTATUOPERABEM", "Data Alteração", true},
        {"NMOPERATU", "Operador Alteração", true},
        {"CDOPEATUOPERABE", "Operador", true},
        {"DTCANOPERABEM", "Data Cancelamento", true},
        {"CDOPECANOPERABE", "Operador Cancelamento", false},
        {"NMOPERCAN", "Operador Cancelamento", true},
        {"VRFALDEPROPEBEM2", "Falta Depreciar", true, money},
        {"VRJADEPROPEBEM2", "Dep. Acumulada", true, money},
        {"VROPERABEM2", "Valor Operação", true, money},
        {"IDINDFINOK", "Ok", false},
    });

    // Specification items of the current history row; VALOR is filled through its GetText handler
    // from one of three value columns.
    cdsEspecOper = new TClientDataSet(this, QStringLiteral("cdsEspecOper"));
    cdsEspecOper->AddFields(layout::especOper());
    presentFields(cdsEspecOper, {{"CDESPECIFICABEM", "Código", true},
                                 {"NMESPECIFICABEM", "Nome", true},
                                 {"NMABREVESPECBEM", "Abreviado", true},
                                 {"IDESPECIFICABEM", "Especificação", true},
                                 {"VALOR", "Valor", true}});

    cdsCTBLOper = new TClientDataSet(this, QStringLiteral("cdsCTBLOper"));
    cdsCTBLOper->AddFields(layout::ctblOper());
    presentFields(cdsCTBLOper, {{"NRSEQCTBLITCAPA", "Ordem", true},
                                {"IDTIPOOPERCONT", "Débito/Crédito", true},
                                {"CDCONTCTBL", "Conta Contábil", true},
                                {"NMCONTCTBL", "Nome da Conta", true},
                                {"VRCONTCTBLITC", "Valor", true, money}});

    // dtsPadrao, the base form's data source, starts on the history table; later code switches it
    // between the three tables.
    dtsHistoricoBem = new TDataSource(this, cdsHistoricoBem, QStringLiteral("dtsHistoricoBem"));
    dtsEspecOper = new TDataSource(this, cdsEspecOper, QStringLiteral("dtsEspecOper"));
    dtsCTBLOper = new TDataSource(this, cdsCTBLOper, QStringLiteral("dtsCTBLOper"));
    dtsPadrao->SetDataSet(cdsHistoricoBem);

    // Matches one company, or every company when P_TCDEMPRESA is 'T'; vd_Empresa passes an empty
    // value, so only the typed code matches.
    qryEmpresa = new TADOIBQuery(this, QStringLiteral("qryEmpresa"));
    qryEmpresa->SetSQL(QStringLiteral("SELECT CDEMPRESA, NMEMPRESA\nFROM EMPRESA\n"
                                      "WHERE ((CDEMPRESA = :P_CDEMPRESA) OR (:P_TCDEMPRESA = 'T'))\n"
                                      "ORDER BY CDEMPRESA"));
    qryEmpresa->AddField(QStringLiteral("CDEMPRESA"), K::String, 2, QStringLiteral("Código"));
    qryEmpresa->AddField(QStringLiteral("NMEMPRESA"), K::String, 50, QStringLiteral("Nome"));
    dtsEmpresa = new TDataSource(this, qryEmpresa, QStringLiteral("dtsEmpresa"));
    // Unfiltered list that feeds the company search button.
    qryListaEmpresa = new TADOIBQuery(this, QStringLiteral("qryListaEmpresa"));
    qryListaEmpresa->SetSQL(QStringLiteral("SELECT CDEMPRESA, NMEMPRESA\nFROM EMPRESA\nORDER BY CDEMPRESA"));
    qryListaEmpresa->AddField(QStringLiteral("CDEMPRESA"), K::String, 2, QStringLiteral("Código"));
    qryListaEmpresa->AddField(QStringLiteral("NMEMPRESA"), K::String, 50, QStringLiteral("Nome"));
    dtsListaEmpresa = new TDataSource(this, qryListaEmpresa, QStringLiteral("dtsListaEmpresa"));

    // Index list for the index search and for validating a typed abbreviation.
    adqIndiceFin = new TClientDataSet(this, QStringLiteral("adqIndiceFin"));
    adqIndiceFin->AddFields(layout::indiceFin());
    presentFields(adqIndiceFin, {{"SGINDICE", "Sigla", true}, {"INDICE", "Nome", true}, {"CDTPINDICE", "Tipo do Índice", true}});
    dtsIndiceFin = new TDataSource(this, adqIndiceFin, QStringLiteral("dtsIndiceFin"));
    // Both share one layout of index values.
    adqIndFin = new TClientDataSet(this, QStringLiteral("adqIndFin"));
    adqIndFin->AddFields(layout::indexValues());
    adqIndFinMes = new TClientDataSet(this, QStringLiteral("adqIndFinMes"));
    adqIndFinMes->AddFields(layout::indexValues());
}

// Defines the visible columns and binds the grids, the memo, the name label and the navigator.
void TfrmHistoricoBem::buildGrids()
{
    // The "Ok" column comes first and shows a mark drawn by dbgPadraoDrawColumnCell; the value
    // columns show the fields ending in 2, which go through cdsHistoricoBemConvertedGetText.
    dbgPadrao->SetColumns({
        {"IDINDFINOK", "Ok", 28, false, {}},
        {"IDSITOPERABEM", "Situação", 103, true, {}},
        {"NRSEQOPERABEM", "Nr. Operação", 75, true, {}},
        {"DTOPERABEM", "Data Operação", 79, true, {}},
        {"CDBEMATIVO", "Nr. Bem", 79, true, {}},
        {"NMBEMATIVO", "Nome do Bem", 252, true, {}},
        {"IDIDENTOPERABEM", "Ident. Operação", 115, true, {}},
        {"VROPERABEM2", "Valor Operação", 79, true, {}},
        {"QTMESDEPOPENOVO", "Vida Útil (meses)", 87, true, {}},
        {"VRTAXDEPOPENOVO", "Taxa Anual (%)", 79, true, {}},
        {"NMGRUPOBEM", "Grupo de Bem", 149, true, {}},
        {"NMOPERADOR", "Responsável", 220, true, {}},
        {"NMTIPOOPERBEM", "Tipo de Operação", 137, true, {}},
        {"NMMOTIVOOPER", "Motivo Operação", 143, true, {}},
        {"NMFANTCLIE", "Cliente", 181, true, {}},
        {"CDSERIENFOPERA", "Série NF", 53, true, {}},
        {"NRNOTAFIOPERA", "Nr. Nota Fiscal", 92, true, {}},
        {"NMFILIAL", "Filial", 145, true, {}},
        {"NMSETOR", "Setor", 136, true, {}},
        {"NMCENTCUST", "Centro de Custo", 129, true, {}},
        {"CDBEMATIVCRIADO", "Nr. Bem Gerado", 83, true, {}},
        {"VRJADEPROPEBEM2", "Dep. Acumulada", 86, true, {}},
        {"VRFALDEPROPEBEM2", "Falta Depreciar", 80, true, {}},
        {"DTINCOPERABEM", "Data Inclusão", 113, true, {}},
        {"NMOPERINC", "Operador Inclusão", 150, true, {}},
        {"DTATUOPERABEM", "Data Alteração", 0, true, {}},
        {"NMOPERATU", "Operador Alteração", 166, true, {}},
        {"DTCANOPERABEM", "Data Cancelamento", 0, true, {}},
        {"NMOPERCAN", "Operador Cancelamento", 162, true, {}},
    });
    dbgPadrao->SetDataSource(dtsHistoricoBem);
    dbgPadrao->SetEmptyText(QStringLiteral("Nenhuma operação encontrada para os critérios informados."));
    dbgEspecOper->SetColumns({{"CDESPECIFICABEM", "Código", 0, true, {}},
                              {"NMESPECIFICABEM", "Nome", 0, true, {}},
                              {"NMABREVESPECBEM", "Abreviado", 0, true, {}},
                              {"IDESPECIFICABEM", "Especificação", 82, true, {}},
                              {"VALOR", "Valor", 126, true, {}}});
    dbgEspecOper->SetDataSource(dtsEspecOper);
    dbgCTBLOper->SetColumns({{"NRSEQCTBLITCAPA", "Ordem", 107, true, {}},
                             {"IDTIPOOPERCONT", "Débito/Crédito", 100, true, {}},
                             {"CDCONTCTBL", "Conta Contábil", 120, true, {}},
                             {"NMCONTCTBL", "Nome da Conta", 220, true, {}},
                             {"VRCONTCTBLITC", "Valor", 117, true, {}}});
    dbgCTBLOper->SetDataSource(dtsCTBLOper);
    for (TDBGrid *g : {dbgEspecOper, dbgCTBLOper}) {
        g->setStyleSheet(QStringLiteral("TDBGrid { background: #ffffe1; }"));
        // Both detail grids route their key presses to the main grid's handler.
        g->OnKeyDown = [this](QKeyEvent *e) { return dbgPadraoKeyDown(e); };
    }
    // The memo shows the note of the current history row, so it follows every scroll of that
    // table.
    memObsOperacao->Bind(dtsHistoricoBem, QStringLiteral("DSOBSOPERABEM"));
    memObsOperacao->MaxLength = 255;
    dbtNome->Bind(dtsHistoricoBem, QStringLiteral("CAPADBTNOME"));
    dbnPadrao->SetDataSource(dtsHistoricoBem);
}

// Connects focus, text, search, menu and dataset events to the form's handlers, plus the field
// text hooks and the cell hint and drawing of the main grid.
void TfrmHistoricoBem::wireHandlers()
{
    // Leave handlers run validation when focus leaves each header box, and the panel's own enter
    // and exit drive the header transitions.
    auto *ft = host::FocusTracker::instance();
    ft->setOnExit(medCdEmpresa, [this] { medCdEmpresaExit(); });
    ft->setOnExit(depDtInicial, [this] { depDtInicialExit(); });
    ft->setOnExit(depDtFinal, [this] { depDtFinalExit(); });
    ft->setOnExit(edtSgIndice, [this] { edtSgIndiceExit(); });
    ft->setOnEnter(panEmpresa, [this] { panEmpresaEnter(); });
    ft->setOnExit(panEmpresa, [this] { panEmpresaExit(); });
    ft->setOnExit(dbgEspecOper, [this] { dbgEspecOperExit(); });

    medCdEmpresa->OnKeyPress = [this](QChar &k) { medCdEmpresaKeyPress(k); };
    // Editing the code clears the shown name, so a stale name never stays beside a changed code;
    // the handler runs through host::dispatch, not inside the signal.
    connect(medCdEmpresa, &QLineEdit::textChanged, this, [this] { host::dispatch([this] { medCdEmpresaChange(); }); });
    connect(edtSgIndice, &QLineEdit::textChanged, this, [this] { host::dispatch([this] { edtSgIndiceChange(); }); });

    // Each search button is tied to the box it fills and the data source it lists; the Before
    // handler refreshes that source first.
    btnEmpresa->Associate = medCdEmpresa;
    btnEmpresa->DataSource = dtsListaEmpresa;
    btnEmpresa->Title = QStringLiteral("Empresa");
    btnEmpresa->EmptyError = QStringLiteral("Não há Empresa cadastrada");
    btnEmpresa->OnBeforePesq = [this](TBtnPesquisa *s, bool &a) { btnEmpresaBeforePesq(s, a); };
    btnEmpresa->OnAfterPesq = [this](TBtnPesquisa *s) { btnEmpresaAfterPesq(s); };
    btpIndFin->Associate = edtSgIndice;
    btpIndFin->DataSource = dtsIndiceFin;
    btpIndFin->Title = QStringLiteral("Índice Financeiro");
    btpIndFin->EmptyError = QStringLiteral("Não há índice Financeiro Cadastrado");
    btpIndFin->OnBeforePesq = [this](TBtnPesquisa *s, bool &a) { btpIndFinBeforePesq(s, a); };
    btpIndFin->OnAfterPesq = [this](TBtnPesquisa *s) { btpIndFinAfterPesq(s); };

    connect(sbtFiltro, &QToolButton::clicked, this, [this] { host::dispatch([this] { sbtFiltroClick(); }); });
    connect(Filtrar1, &QAction::triggered, this, [this] { host::dispatch([this] { Filtrar1Click(); }); });
    connect(mnuFolhaDados, &QAction::triggered, this, [this] { host::dispatch([this] { mnuFolhaDadosClick(); }); });
    connect(mnuFormulario, &QAction::triggered, this, [this] { host::dispatch([this] { mnuFormularioClick(); }); });
    pgcPadrao->OnChange = [this] { pgcPadraoChange(); };
    netHistoricoBem->BeforeConnect = [this](TNetConnection *c) { netHistoricoBemBeforeConnect(c); };
    cdsHistoricoBem->AfterScroll = [this](TClientDataSet *ds) { cdsHistoricoBemAfterScroll(ds); };

    // Binds a member function as a field's OnGetText; the member pointer is captured by value, so
    // one lambda shape serves every field.
    auto bindText = [this](TClientDataSet *ds, const char *field, auto get) {
        ds->FieldByName(QLatin1String(field))->OnGetText = [this, get](TField *f, QString &t, bool d) { (this->*get)(f, t, d); };
    };
    bindText(cdsHistoricoBem, "IDSITOPERABEM", &TfrmHistoricoBem::cdsHistoricoBemIDSITOPERABEMGetText);
    bindText(cdsHistoricoBem, "IDIDENTOPERABEM", &TfrmHistoricoBem::cdsHistoricoBemIDIDENTOPERABEMGetText);
    bindText(cdsEspecOper, "IDESPECIFICABEM", &TfrmHistoricoBem::cdsEspecOperIDESPECIFICABEMGetText);
    bindText(cdsEspecOper, "VALOR", &TfrmHistoricoBem::cdsEspecOperVALORGetText);
    bindText(cdsCTBLOper, "IDTIPOOPERCONT", &TfrmHistoricoBem::cdsCTBLOperIDTIPOOPERCONTGetText);
    // The three value columns shown in the grid share one formatter that adds the index
    // abbreviation to converted rows.
    for (const char *f : {"VROPERABEM2", "VRJADEPROPEBEM2", "VRFALDEPROPEBEM2"})
        bindText(cdsHistoricoBem, f, &TfrmHistoricoBem::cdsHistoricoBemConvertedGetText);
    bindText(adqIndiceFin, "CDTPINDICE", &TfrmHistoricoBem::adqIndiceFinCDTPINDICEGetText);
    // Same binding for OnSetText; only the fields with a reverse mapping get one.
    auto bindSet = [this](TClientDataSet *ds, const char *field, auto set) {
        ds->FieldByName(QLatin1String(field))->OnSetText = [this, set](TField *f, const QString &t) { (this->*set)(f, t); };
    };
    bindSet(cdsHistoricoBem, "IDSITOPERABEM", &TfrmHistoricoBem::cdsHistoricoBemIDSITOPERABEMSetText);
    bindSet(cdsHistoricoBem, "IDIDENTOPERABEM", &TfrmHistoricoBem::cdsHistoricoBemIDIDENTOPERABEMSetText);
    bindSet(cdsEspecOper, "IDESPECIFICABEM", &TfrmHistoricoBem::cdsEspecOperIDESPECIFICABEMSetText);
    bindSet(cdsEspecOper, "VALOR", &TfrmHistoricoBem::cdsEspecOperVALORSetText);
    // The "Ok" column is an image: its hint says what it means, and by which
    // date's value a row was converted when it was not its own.
    dbgPadrao->OnCellHint = [this](int row, int col) -> QString {
        // Only cells of the "Ok" column get a hint, and none while the table is empty.
        if (cdsHistoricoBem->IsEmpty() || dbgPadrao->Columns().value(col).FieldName != QLatin1String("IDINDFINOK")) return {};
        // Reads the mark of the hovered row by position, not of the current record, so the hint
        // fits the cell under the pointer.
        if (cdsHistoricoBem->valueAt(row, cdsHistoricoBem->FieldByName(QStringLiteral("IDINDFINOK"))->Index()).toString() !=
            QLatin1String("S"))
            return QStringLiteral("Não convertido: o índice não tem valor na data de aquisição");
        // A row missing from peloValorAnterior yields an invalid QDate, which falls through to the
        // plain converted hint.
        if (const QDate d = conversao.peloValorAnterior.value(row); d.isValid())
            return QStringLiteral("Convertido pelo valor do índice de %1 (a data de aquisição não tem valor)")
                .arg(d.toString(QStringLiteral("dd/MM/yyyy")));
        return QStringLiteral("Convertido pelo valor do índice na data de aquisição");
    };
    // The style option is dropped; drawing needs only the painter, the cell rectangle and its row
    // and column.
    dbgPadrao->OnDrawColumnCell = [this](QPainter *p, const QRect &r, int row, int col, const QStyleOptionViewItem &) {
        dbgPadraoDrawColumnCell(p, r, row, col);
    };
}

// ---- lifecycle --------------------------------------------------------------

void TfrmHistoricoBem::FormCreate()
{
    // Base setup runs first; the screen then opens on the history page.
    TfrmPadraoGrid::FormCreate();
    pgcPadrao->SetActivePage(tshPadrao);
    // The account code field takes its mask from Vantiro::DBPict with ptContCtbl, set after the
    // table exists.
    cdsCTBLOper->FieldByName(QStringLiteral("CDCONTCTBL"))->EditMask = Vantiro::DBPict(ptContCtbl);
    // Connecting calls netHistoricoBemBeforeConnect first, through BeforeConnect.
    netHistoricoBem->Connect();
}

void TfrmHistoricoBem::netHistoricoBemBeforeConnect(TNetConnection *sender)
{
    // Vantiro::ApplyServer receives the connection right before each connect, so the Host set in
    // the constructor is not what the connect relies on.
    Vantiro::ApplyServer(sender);
}

void TfrmHistoricoBem::FormActivate()
{
    // Only the first activation sets defaults; later activations keep what the user typed.
    if (!boPrimeiraVez) return;
    // The start date is set 30 days before the end date, for example an end of 31/03 gives a start
    // of 01/03.
    depDtInicial->SetDate(depDtFinal->GetDate().addDays(-30));
    boPrimeiraVez = false;
    // Focus entering the company box also enters panEmpresa, which closes the tables until the
    // header is left.
    medCdEmpresa->setFocus();
}

void TfrmHistoricoBem::FormClose()
{
    // Disconnects before the base close runs.
    netHistoricoBem->Disconnect();
    TfrmPadraoGrid::FormClose();
    // Reset after the base close.
    boIdCriado = false;
}

void TfrmHistoricoBem::dtsPadraoStateChange()
{
    // Deliberately empty: the base's reaction to the current table does not apply here.
}

// ---- company ----------------------------------------------------------------

void TfrmHistoricoBem::medCdEmpresaKeyPress(QChar &key)
{
    // Accepts only ASCII digits and backspace; a non-ASCII digit such as an Arabic-Indic three
    // passes isDigit but is rejected by the code point test, and a rejected key is replaced by a
    // null QChar.
    if (!(key.isDigit() && key.unicode() < 128) && key != QLatin1Char('\b')) key = QChar();
}

// Deferred through host::dispatch by wireHandlers.
void TfrmHistoricoBem::medCdEmpresaChange() { edtNmEmpresa->clear(); }

// Leaving the box with no code is allowed here; an empty code is refused only when the whole
// header is left.
void TfrmHistoricoBem::medCdEmpresaExit() { vd_Empresa(false); }

// Checks that the typed company exists and shows its name. With boTestaVazio false an empty code
// passes silently; with true it is reported as EMP_INFO.
void TfrmHistoricoBem::vd_Empresa(bool boTestaVazio)
{
    if (EmptyString(medCdEmpresa->Text())) {
        if (!boTestaVazio) return;
        medCdEmpresa->setFocus();
        MensErroAborta(msgPadrao->Msg(QStringLiteral("EMP_INFO")));
    }
    // Any exception thrown inside, whatever its source, puts focus back in the code box before it
    // propagates.
    try {
        // The code is passed through Ajusta with width 2 and written back before the lookup, so
        // the box shows the form that was searched.
        medCdEmpresa->SetText(Ajusta(medCdEmpresa->Text(), 2));
        qryEmpresa->Close();
        qryEmpresa->SetParam(QStringLiteral("P_CDEMPRESA"), medCdEmpresa->Text());
        qryEmpresa->SetParam(QStringLiteral("P_TCDEMPRESA"), QString());
        qryEmpresa->Open();
        // No row means the code is not registered, reported as EMP_NCAD.
        if (qryEmpresa->IsEmpty()) {
            medCdEmpresa->setFocus();
            MensErroAborta(msgPadrao->Msg(QStringLiteral("EMP_NCAD")));
        }
        // qryEmpresa stays open on this row; later remote calls take the company code from it, not
        // from the edit box.
        edtNmEmpresa->setText(qryEmpresa->FieldByName(QStringLiteral("NMEMPRESA"))->AsString());
    } catch (...) {
        medCdEmpresa->setFocus();
        throw;
    }
}

void TfrmHistoricoBem::btnEmpresaBeforePesq(TBtnPesquisa *, bool &)
{
    // Reopened before each search so the list reflects the current table.
    qryListaEmpresa->Close();
    qryListaEmpresa->Open();
}

void TfrmHistoricoBem::btnEmpresaAfterPesq(TBtnPesquisa *)
{
    // Code and name are read before the header transition, so the row chosen in the search is what
    // gets applied.
    const QString codigo = qryListaEmpresa->FieldByName(QStringLiteral("CDEMPRESA"))->AsString();
    const QString nome = qryListaEmpresa->FieldByName(QStringLiteral("NMEMPRESA"))->AsString();
    // Runs as a header change, so when focus is outside the header the grid is closed and filled
    // again for the new company.
    mudaCabecalho([&] {
        medCdEmpresa->SetText(codigo);
        edtNmEmpresa->setText(nome);
    });
}

// ---- period -----------------------------------------------------------------

void TfrmHistoricoBem::depDtInicialExit() { depDtInicial->CheckValidDate(); }

void TfrmHistoricoBem::depDtFinalExit()
{
    // CheckValidDate runs first; the order test below is made only when both dates are valid.
    depDtFinal->CheckValidDate();
    const QDate ini = depDtInicial->GetDate(), fim = depDtFinal->GetDate();
    // A start after the end is refused, for example a start of 10/05 with an end of 01/05.
    if (ini.isValid() && fim.isValid() && ini > fim) {
        depDtFinal->setFocus();
        MensErroAborta(msgPadrao->Msg(QStringLiteral("DTINI_NMAIOR_DTFIN")));
    }
}

// The bool argument is ignored. Exactly one empty date is an error, while both empty set stDtGeral
// to "T".
void TfrmHistoricoBem::vd_Data(bool)
{
    const bool iniVazia = EmptyString(depDtInicial->Text());
    const bool fimVazia = EmptyString(depDtFinal->Text());
    if (iniVazia && !fimVazia) {
        depDtInicial->setFocus();
        MensErroAborta(msgPadrao->Msg(QStringLiteral("DTINI_INF")));
    }
    if (fimVazia && !iniVazia) {
        depDtFinal->setFocus();
        MensErroAborta(msgPadrao->Msg(QStringLiteral("DTFIN_INF")));
    }
    // "T" is sent to the server in CarregaHistorico; when both dates are filled stDtGeral is
    // empty.
    stDtGeral = iniVazia && fimVazia ? QStringLiteral("T") : QString();
}

// ---- header transitions -----------------------------------------------------

void TfrmHistoricoBem::panEmpresaEnter()
{
    // Detaching the shared data source first keeps the base form's controls off the tables being
    // closed.
    dtsPadrao->SetDataSet(nullptr);
    cdsHistoricoBem->Close();
    cdsEspecOper->Close();
    cdsCTBLOper->Close();
    pgcPadrao->SetActivePage(tshPadrao);
    pgcPadrao->SetPageEnabled(tshDadosComp, false);
    // Search, verify and filter need valid header values, so they stay disabled while the header
    // is edited.
    for (QToolButton *b : {sbtProcurar, sbtVerificar, sbtFiltro}) b->setEnabled(false);
}

void TfrmHistoricoBem::panEmpresaExit()
{
    // Both checks run before the filter; if either throws, the tables stay closed and the buttons
    // stay disabled, so the screen remains in header editing.
    vd_Empresa(true);
    vd_Data(true);
    // Called only after both checks pass; the details page below is enabled from whatever rows the
    // history table holds afterwards.
    CriaFiltroHistOpBem();
    dtsPadrao->SetDataSet(cdsHistoricoBem);
    // The details page opens only when there are rows to detail.
    pgcPadrao->SetPageEnabled(tshDadosComp, !cdsHistoricoBem->IsEmpty());
    for (QToolButton *b : {sbtProcurar, sbtVerificar, sbtFiltro}) b->setEnabled(true);
}

bool TfrmHistoricoBem::editandoCabecalho()
{
    // Header editing means focus is inside panEmpresa, or nothing in this form has focus.
    QWidget *own = host::FocusTracker::instance()->focusedIn(host::FocusTracker::formOf(this));
    return !own || panEmpresa->isAncestorOf(own);
}

void TfrmHistoricoBem::mudaCabecalho(const std::function<void()> &muda)
{
    // While editing the header, the change is applied alone and the header's exit validates it
    // later.
    if (editandoCabecalho()) {
        muda();
        return;
    }
    // Outside the header the full enter, change and exit cycle runs, so the tables are closed and
    // the new criteria are checked and applied at once; an exception in the exit leaves the change
    // applied with the tables closed.
    panEmpresaEnter();
    muda();
    panEmpresaExit();
}

void TfrmHistoricoBem::sbtFiltroClick()
{
    // Same checks and filter as leaving the header, without detaching the data source.
    vd_Empresa(true);
    vd_Data(true);
    CriaFiltroHistOpBem();
}

// The Ctrl+L action behaves exactly like the toolbar button.
void TfrmHistoricoBem::Filtrar1Click() { sbtFiltroClick(); }

// ---- pages ------------------------------------------------------------------

void TfrmHistoricoBem::mnuFolhaDadosClick()
{
    // Selecting the page in code is followed by an explicit call to pgcPadraoChange, so the menu
    // checks and the data source match.
    pgcPadrao->SetActivePage(tshPadrao);
    pgcPadraoChange();
}

void TfrmHistoricoBem::mnuFormularioClick()
{
    pgcPadrao->SetActivePage(tshDadosComp);
    pgcPadraoChange();
}

void TfrmHistoricoBem::pgcPadraoChange()
{
    // The two menu items work as a pair: exactly one is checked for either page.
    mnuFolhaDados->setChecked(pgcPadrao->ActivePage() == tshPadrao);
    mnuFormulario->setChecked(pgcPadrao->ActivePage() == tshDadosComp);
    // On the details page the shared source moves to the specification table only if its grid has
    // focus; otherwise it stays where it was.
    if (pgcPadrao->ActivePage() == tshDadosComp) {
        if (dbgEspecOper->hasFocus()) dtsPadrao->SetDataSet(cdsEspecOper);
    } else {
        dtsPadrao->SetDataSet(cdsHistoricoBem);
    }
}

void TfrmHistoricoBem::dbgEspecOperExit()
{
    // Follows focus from the specification grid to the accounting grid, so the base form's actions
    // act on the table that has focus.
    if (pgcPadrao->ActivePage() == tshDadosComp && dbgCTBLOper->hasFocus()) dtsPadrao->SetDataSet(cdsCTBLOper);
}

// ---- retrieval and details --------------------------------------------------

void TfrmHistoricoBem::CarregaHistorico()
{
    // The filter form must already exist; its criteria are appended to the call.
    TfrmFiltroHistOpBem *f = frmFiltroHistOpBem;
    if (!f) MensErroAborta(QStringLiteral("Abra o filtro antes de consultar o histórico."));
    // The company comes from the last successful lookup in vd_Empresa.
    const QString emp = qryEmpresa->FieldByName(QStringLiteral("CDEMPRESA"))->AsString();
    // Copied so the server can write it back through the by-reference argument.
    QString dtGeral = stDtGeral;
    QVector<TNetArg> args{TNetArg::Val(emp), TNetArg::Date(depDtInicial->GetDate()), TNetArg::Date(depDtFinal->GetDate()),
                          TNetArg::Ref(dtGeral)};
    // Each filter criterion goes by reference, so the server's changes come back in the filter
    // form's own strings.
    for (QString *s : f->criteriaSent()) args << TNetArg::Ref(*s);
    const wire::Reply r = netHistoricoBem->Call(QStringLiteral("GetHistoricoOpBem"), args);
    // stDtGeral takes whatever the server returned for the all-dates flag.
    stDtGeral = dtGeral;
    // CheckResultServ checks the reply before its packet replaces the whole history table.
    cdsHistoricoBem->LoadFromPacket(CheckResultServ(r, true, 0));
}

void TfrmHistoricoBem::CarregaEspecOper(const QString &nrSeqOper, const QString &cdBem)
{
    const QString emp = qryEmpresa->FieldByName(QStringLiteral("CDEMPRESA"))->AsString();
    // Arguments are the company, "R", the operation number and the asset number, in that order.
    const wire::Reply r = netHistoricoBem->Call(QStringLiteral("GetEspecOper"),
        {TNetArg::Val(emp), TNetArg::Val(QStringLiteral("R")), TNetArg::Val(nrSeqOper), TNetArg::Val(cdBem)});
    cdsEspecOper->LoadFromPacket(CheckResultServ(r, true, 0));
}

void TfrmHistoricoBem::CarregaCTBLOper(const QString &nrSeqCapa, const QString &nrSeqItem)
{
    const QString emp = qryEmpresa->FieldByName(QStringLiteral("CDEMPRESA"))->AsString();
    // Here "R" comes last, after the header and item numbers.
    const wire::Reply r = netHistoricoBem->Call(QStringLiteral("GetCTBLOper"),
        {TNetArg::Val(emp), TNetArg::Val(nrSeqCapa), TNetArg::Val(nrSeqItem), TNetArg::Val(QStringLiteral("R"))});
    cdsCTBLOper->LoadFromPacket(CheckResultServ(r, true, 0));
}


// Runs walk as one batch of row moves; nested calls share the batch. For example an outer walk
// takes the count from 0 to 1 and disables the controls, an inner one takes it to 2, ends back at
// 1 and returns early, and only the outer end clears the cache, enables the controls, updates the
// totals and loads the pending details.
void TfrmHistoricoBem::WalkHistory(const std::function<void()> &walk)
{
    // The bound controls are refreshed once, for the row the walk leaves current.
    if (m_walks++ == 0) cdsHistoricoBem->DisableControls();
    // The count is decreased on both the normal and the exception path, so a throw never leaves
    // the controls disabled.
    try {
        walk();
    } catch (...) {
        // Only the outermost walk cleans up, with the same steps as the normal path, before
        // rethrowing.
        if (--m_walks == 0) {
            m_indexValues.clear();
            cdsHistoricoBem->EnableControls();
            atualizaTotais();
            // The details shown are those of the row the walk stopped on, loaded
            // once; only when the connection itself is gone, or they cannot be
            // loaded, are they emptied, so that they never belong to another row.
            if (std::exchange(m_detailsWaiting, false) &&
                !(netHistoricoBem->Connected() && host::dispatch([this] { cdsHistoricoBemAfterScroll(cdsHistoricoBem); }))) {
                // Empty packets with each table's own layout empty the detail grids without
                // closing the tables.
                cdsEspecOper->LoadFromPacket({cdsEspecOper->Layout(), {}});
                cdsCTBLOper->LoadFromPacket({cdsCTBLOper->Layout(), {}});
            }
        }
        // The original exception is rethrown once cleanup is done.
        throw;
    }
    if (--m_walks > 0) return;
    m_indexValues.clear();
    cdsHistoricoBem->EnableControls();
    atualizaTotais();
    // Details are loaded at most once per batch, and only if a row move happened during it; the
    // flag is reset either way.
    if (std::exchange(m_detailsWaiting, false)) cdsHistoricoBemAfterScroll(cdsHistoricoBem);
}

// Calls an index method on the server, but inside a walk repeated calls with equal arguments are
// served from a cache that lives only for that walk.
wire::Reply TfrmHistoricoBem::IndexValues(const QString &method, const QVector<TNetArg> &args)
{
    // The key joins the method name with each argument's kind, text and date, separated by the
    // 0x1f control character, so different splits of the same text do not collide.
    QString key = method;
    // Seventeen significant digits keep two different date values from giving the same key.
    for (const TNetArg &a : args)
        key += QLatin1Char('\x1f') + QString::number(int(a.arg.kind)) + QLatin1Char(':') + a.arg.text + QLatin1Char(':') +
               QString::number(a.arg.date, 'g', 17);
    // Outside a walk every call goes to the server.
    if (m_walks > 0) {
        const auto known = m_indexValues.constFind(key);
        if (known != m_indexValues.constEnd()) {
            // The by-reference values come back as the first call left them.
            int k = 0;
            // By-reference arguments are refilled in order from the stored values, and never
            // beyond the number stored.
            for (const TNetArg &a : args)
                if (a.arg.kind == wire::ArgKind::TextRef && a.ref && k < known->refs.size()) *a.ref = known->refs[k++];
            return *known;
        }
    }
    wire::Reply r = netHistoricoBem->Call(method, args);
    // Only successful replies are cached, so a failed call is retried the next time.
    if (m_walks > 0 && r.ok()) m_indexValues.insert(key, r);
    return r;
}

void TfrmHistoricoBem::sbtVerificarClick()
{
    // On the history page the list is fetched and then converted inside one busy indicator.
    if (pgcPadrao->ActivePage() == tshPadrao) {
        withBusy([this] {
            CarregaHistorico();
            Converte_Valores();
        });
    } else if (pgcPadrao->ActivePage() == tshDadosComp) {
        // On the details page only the details of the current row are reloaded.
        cdsHistoricoBemAfterScroll(cdsHistoricoBem);
    }
}

void TfrmHistoricoBem::cdsHistoricoBemAfterScroll(TClientDataSet *)
{
    // Inside a walk the load is only marked as waiting; WalkHistory runs it once at the end.
    if (m_walks > 0) {
        m_detailsWaiting = true;
        return;
    }
    // Reads the current history row's fields as strings.
    const auto field = [this](const char *n) { return cdsHistoricoBem->FieldByName(QLatin1String(n))->AsString(); };
    // The two detail loads have separate busy indicators, so a failure in the first skips the
    // second.
    withBusy([&] { CarregaEspecOper(field("NRSEQOPERABEM"), field("CDBEMATIVO")); });
    // The accounting entries are found by the operation's header and item numbers, not by the
    // operation number.
    withBusy([&] { CarregaCTBLOper(field("NRSEQCAPAOPEBEM"), field("NRSEQITCAPAOPE")); });
}

// ---- financial index --------------------------------------------------------

void TfrmHistoricoBem::btpIndFinBeforePesq(TBtnPesquisa *, bool &)
{
    // An empty abbreviation with two "T" arguments asks for the full list of indices.
    const wire::Reply r = netHistoricoBem->Call(QStringLiteral("getIndiceFin"),
        {TNetArg::Val(QString()), TNetArg::Val(QStringLiteral("T")), TNetArg::Val(QStringLiteral("T"))});
    adqIndiceFin->LoadFromPacket(CheckResultServ(r, true, 0));
}

// Fills the index boxes and the code and type used for conversion from the chosen row.
void TfrmHistoricoBem::btpIndFinAfterPesq(TBtnPesquisa *)
{
    // Values shown converted by one index are never labelled with another.
    mudaCabecalho([this] {
        edtSgIndice->setText(adqIndiceFin->FieldByName(QStringLiteral("SGINDICE"))->AsString());
        edtNmIndice->setText(adqIndiceFin->FieldByName(QStringLiteral("INDICE"))->AsString());
        // StCDIndice and StTpIndice hold the index used by later conversions.
        StCDIndice = adqIndiceFin->FieldByName(QStringLiteral("CDINDICE"))->AsString();
        StTpIndice = adqIndiceFin->FieldByName(QStringLiteral("CDTPINDICE"))->AsString();
    });
}

// Editing the abbreviation clears the shown name until the index is looked up again.
void TfrmHistoricoBem::edtSgIndiceChange() { edtNmIndice->clear(); }

void TfrmHistoricoBem::edtSgIndiceExit() { carrega_Indice(); }

void TfrmHistoricoBem::carrega_Indice()
{
    // An empty abbreviation skips the lookup and leaves StCDIndice and StTpIndice as they were.
    if (edtSgIndice->text().isEmpty()) return;
    // A typed abbreviation is looked for among every kind of index: narrowing it
    // to the kind chosen last made an existing index of the other kind read as
    // one not registered.
    const wire::Reply r = netHistoricoBem->Call(QStringLiteral("getIndiceFin"),
        {TNetArg::Val(edtSgIndice->text()), TNetArg::Val(QString()), TNetArg::Val(QStringLiteral("T"))});
    // The reply replaces the index list that the search button shows.
    adqIndiceFin->LoadFromPacket(CheckResultServ(r, true, 0));
    // Nothing found is reported as N_Ind_Cad, with focus returned to the box.
    if (adqIndiceFin->IsEmpty()) {
        edtSgIndice->setFocus();
        MensErroAborta(msgPadrao->Msg(QStringLiteral("N_Ind_Cad")));
    }
    // The first row returned supplies the name, code and type.
    edtNmIndice->setText(adqIndiceFin->FieldByName(QStringLiteral("INDICE"))->AsString());
    StCDIndice = adqIndiceFin->FieldByName(QStringLiteral("CDINDICE"))->AsString();
    StTpIndice = adqIndiceFin->FieldByName(QStringLiteral("CDTPINDICE"))->AsString();
}


// ---- coded fields -----------------------------------------------------------

void TfrmHistoricoBem::cdsHistoricoBemIDSITOPERABEMGetText(TField *s, QString &t, bool)
{
    // Situation code to text, for example "3" gives Msg("CANCEL").
    t = codeText(msgPadrao, kSituacao, s->AsString());
}
// Text typed for the situation is stored as its code; text that matches no code leaves the field
// unchanged.
void TfrmHistoricoBem::cdsHistoricoBemIDSITOPERABEMSetText(TField *s, const QString &t) { textCode(msgPadrao, kSituacao, s, t); }
// Operation identifier to text.
void TfrmHistoricoBem::cdsHistoricoBemIDIDENTOPERABEMGetText(TField *s, QString &t, bool)
{
    t = codeText(msgPadrao, kIdentOper, s->AsString());
}
// Reverse mapping for the operation identifier.
void TfrmHistoricoBem::cdsHistoricoBemIDIDENTOPERABEMSetText(TField *s, const QString &t) { textCode(msgPadrao, kIdentOper, s, t); }
// Specification kind to text.
void TfrmHistoricoBem::cdsEspecOperIDESPECIFICABEMGetText(TField *s, QString &t, bool)
{
    t = codeText(msgPadrao, kEspec, s->AsString());
}
// Reverse mapping for the specification kind.
void TfrmHistoricoBem::cdsEspecOperIDESPECIFICABEMSetText(TField *s, const QString &t) { textCode(msgPadrao, kEspec, s, t); }
// Debit or credit code to text; "D" and "C" are the only codes mapped.
void TfrmHistoricoBem::cdsCTBLOperIDTIPOOPERCONTGetText(TField *s, QString &t, bool)
{
    t = codeText(msgPadrao, kDebCred, s->AsString());
}

// Shows the value of the current specification item from the column its kind selects.
void TfrmHistoricoBem::cdsEspecOperVALORGetText(TField *, QString &t, bool)
{
    // Reads the kind of the current record, not of the field passed in, which goes unused.
    const QString kind = cdsEspecOper->FieldByName(QStringLiteral("IDESPECIFICABEM"))->AsString();
    // The alignment is set for the whole VALOR column each time a value is fetched.
    const int col = IndiceCol(dbgEspecOper, QStringLiteral("VALOR"));
    // Kind "03" is text, shown left-aligned.
    if (kind == QLatin1String("03")) {
        dbgEspecOper->SetColumnAlignment(col, TAlignment::Left);
        t = cdsEspecOper->FieldByName(QStringLiteral("DSESPECITCAPAOP"))->AsString();
    } else if (kind == QLatin1String("02")) {
        dbgEspecOper->SetColumnAlignment(col, TAlignment::Right);
        t = cdsEspecOper->FieldByName(QStringLiteral("VRESPECITCAPAOP"))->AsString().trimmed();
    } else if (kind == QLatin1String("01")) {
        dbgEspecOper->SetColumnAlignment(col, TAlignment::Left);
        t = DateTimeText(cdsEspecOper->FieldByName(QStringLiteral("DTESPECITCAPAOP"))->AsDateTime());
    } else {
        t.clear();
    }
}

// Stores typed text in the one value column its kind uses and clears the other two, so one item
// never carries two values.
void TfrmHistoricoBem::cdsEspecOperVALORSetText(TField *, const QString &t)
{
    // The kind of the current record decides which column is written.
    const QString kind = cdsEspecOper->FieldByName(QStringLiteral("IDESPECIFICABEM"))->AsString();
    TField *dt = cdsEspecOper->FieldByName(QStringLiteral("DTESPECITCAPAOP"));
    TField *vr = cdsEspecOper->FieldByName(QStringLiteral("VRESPECITCAPAOP"));
    TField *ds = cdsEspecOper->FieldByName(QStringLiteral("DSESPECITCAPAOP"));
    // Text is stored as typed, even when empty.
    if (kind == QLatin1String("03")) {
        ds->SetAsString(t);
        vr->Clear();
        dt->Clear();
    } else if (kind == QLatin1String("02") && !t.isEmpty()) {
        bool ok = false;
        // Parsed with the host locale after trimming; text that does not parse raises an error
        // naming it.
        const double v = hostLocale().toDouble(t.trimmed(), &ok);
        if (!ok) throw host::EHostError(QStringLiteral("'%1' não é um valor numérico válido.").arg(t));
        QLocale loc = hostLocale();
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        // Stored with 15 significant digits and no group separator; under a comma-decimal locale
        // "1.234,5" is stored as "1234,5".
        vr->SetAsString(loc.toString(v, 'g', 15));
        ds->Clear();
        dt->Clear();
    } else if (kind == QLatin1String("01") && !t.isEmpty()) {
        const QDateTime d = DateTimeFromText(t);
        if (!d.isValid()) throw host::EHostError(QStringLiteral("'%1' não é uma data válida.").arg(t));
        dt->SetAsDateTime(d);
        ds->Clear();
        vr->Clear();
    }
}

// Formats a value column for display and prefixes converted rows with the index abbreviation.
void TfrmHistoricoBem::cdsHistoricoBemConvertedGetText(TField *s, QString &t, bool)
{
    // A value the operation does not have is shown as nothing, not as 0,00.
    if (cdsHistoricoBem->IsEmpty() || s->IsNull()) {
        t.clear();
        return;
    }
    // Formatted with FormatFloat and the pattern that starts with a space.
    t = FormatFloat(QStringLiteral(" ###,##0.00"), s->AsFloat());
    // The mark checked is that of the current record; when it is "S" the abbreviation typed in the
    // header is put in front of the number.
    if (cdsHistoricoBem->FieldByName(QStringLiteral("IDINDFINOK"))->AsString() == QLatin1String("S"))
        t = edtSgIndice->text() + t;
}

// Index type code to text: "1" is daily, "2" is monthly, anything else is empty.
void TfrmHistoricoBem::adqIndiceFinCDTPINDICEGetText(TField *s, QString &t, bool)
{
    const QString v = s->AsString();
    t = v == QLatin1String("1") ? QStringLiteral("Diário") : v == QLatin1String("2") ? QStringLiteral("Mensal") : QString();
}

// Draws the mark image into cells of the "Ok" column and leaves every other cell unchanged.
void TfrmHistoricoBem::dbgPadraoDrawColumnCell(QPainter *p, const QRect &rect, int row, int col)
{
    if (cdsHistoricoBem->IsEmpty()) return;
    if (dbgPadrao->Columns().value(col).FieldName != QLatin1String("IDINDFINOK")) return;
    // The mark is read by row position, the same way as in the cell hint.
    const QVariant mark = cdsHistoricoBem->valueAt(row, cdsHistoricoBem->FieldByName(QStringLiteral("IDINDFINOK"))->Index());
    // "S" draws the converted image, any other value draws the not-converted one.
    const QPixmap bmPict = (mark.toString() == QLatin1String("S") ? imgConvertido : imgNaoConvertido)->pixmap();
    // Placed 2 pixels from the left and 1 from the top of the cell.
    const QRect target(rect.left() + 2, rect.top() + 1, bmPict.width(), rect.height());
    // The source height is limited to the cell height, so a 16 by 20 image in an 18 pixel cell is
    // drawn 16 by 18.
    p->drawPixmap(target.topLeft(), bmPict, QRect(0, 0, bmPict.width(), std::min(rect.height(), bmPict.height())));
}
