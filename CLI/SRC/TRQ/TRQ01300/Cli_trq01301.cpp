/*
 * The filter dialog of the asset-operations history keeps each criterion as a pair of strings: a
 * selection, and a flag that holds kT for "all" or is empty for "Lista". The radio handlers, list
 * buttons and validators keep each pair in step with the controls. The pick lists come either from
 * SQL queries or from server calls over the main screen's connection, and both take the company
 * from the main screen's header. Confirmation validates every criterion and settles the situation
 * and invoice criteria. It then has the main screen load the history, convert its values and load
 * the details of the current row. CriterionKeys adds the keyboard route to each list.
 */
#include "Cli_trq01301.h"
#include "ui_Cli_trq01301.h"
#include "Cli_trq01300.h"
#include "module.h"

#include "adoibquery.h"
#include "btnpesquisa.h"
#include "consiste.h"
#include "dateeditplus.h"
#include "dispatch.h"
#include "listpicker.h"
#include "maskedit.h"
#include "messages.h"
#include "netconnection.h"
#include "pagecontrol.h"
#include "prompter.h"
#include "trq01300_layouts.h"

#include <QCheckBox>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>

namespace layout = trq01300::layout;
using trq01300::frmHistoricoBem;
using trq01300::withBusy;

namespace {
// The list buttons take no focus: from the keyboard, F4 on either radio of a
// criterion, or Enter on its "Lista" radio, chooses the list and opens it, as
// choosing "Lista" and pressing the button do.
class CriterionKeys : public QObject {
public:
    using QObject::QObject;
    // Both radios of a criterion map to the same group, so a key on either one reaches the same
    // "Lista" radio and button.
    void add(QRadioButton *all, QRadioButton *list, TBtnPesquisa *button)
    {
        // Only these two radios get the filter. Keys on any other widget are never looked at here.
        for (QRadioButton *r : {all, list}) {
            m_groups.insert(r, {list, button});
            r->installEventFilter(this);
        }
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Only key presses are handled. Every other event goes on to the radio unchanged, because
        // false is returned.
        if (e->type() != QEvent::KeyPress) return false;
        auto *k = static_cast<QKeyEvent *>(e);
        const auto g = m_groups.constFind(o);
        // Any modifier other than the keypad's disqualifies the key, so Shift+F4 or Ctrl+Enter
        // reach the radio as usual. Enter on the numeric keypad carries KeypadModifier and still
        // counts.
        if (g == m_groups.cend() || k->modifiers() & ~Qt::KeypadModifier) return false;
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // F4 works on either radio, but Enter works only on the "Lista" radio. Enter on the "all"
        // radio keeps its ordinary meaning.
        if (k->key() != Qt::Key_F4 && !(enter && o == g->list)) return false;
        // The click must come before the button test. Checking "Lista" emits toggled, and the
        // connection made in wireHandlers runs the radio's handler, which enables the button.
        // Without the click, the button would still be disabled and the list would never open.
        if (!g->list->isChecked()) g->list->click();
        g->list->setFocus(Qt::OtherFocusReason);
        // Returning true consumes the key, so the radio does not also act on it.
        if (g->button->isEnabled()) g->button->click();
        return true;
    }

private:
    struct Group {
        QRadioButton *list;
        TBtnPesquisa *button;
    };
    // Keyed by the radio that received the event, whether it is the "all" one or the "Lista" one.
    QHash<QObject *, Group> m_groups;
};
}  // namespace

TfrmFiltroHistOpBem::TfrmFiltroHistOpBem(QWidget *parent)
    : TfrmFiltroPadrao(parent), ui(std::make_unique<Ui::frmFiltroHistOpBem>())
{
    setObjectName(QStringLiteral("frmFiltroHistOpBem"));
    setWindowTitle(QStringLiteral("Filtro de Histórico de Operações do Bem"));
    // The generated form is built inside a plain widget placed in the base dialog's filter group
    // box. The aliases below then expose its controls under the names the handlers use.
    auto *content = new QWidget(grbFiltroPadrao);
    ui->setupUi(content);
    rbtTdGrupoBem = ui->rbtTdGrupoBem;
    rbtListaGrupoBem = ui->rbtListaGrupoBem;
    rbtTdBem = ui->rbtTdBem;
    rbtLsBem = ui->rbtLsBem;
    rbtTdTipoOper = ui->rbtTdTipoOper;
    rbtLsTipoOper = ui->rbtLsTipoOper;
    rbtTdMotivoOp = ui->rbtTdMotivoOp;
    rbtLsMotivoOp = ui->rbtLsMotivoOp;
    rbtTdRsponsavel = ui->rbtTdRsponsavel;
    rbtLsResponsavel = ui->rbtLsResponsavel;
    rbtTdFilial = ui->rbtTdFilial;
    rbtLsFilial = ui->rbtLsFilial;
    rbtTdCentCust = ui->rbtTdCentCust;
    rbtLsCentCust = ui->rbtLsCentCust;
    rbtTdSetor = ui->rbtTdSetor;
    rbtLsSetor = ui->rbtLsSetor;
    rbtTdCliente = ui->rbtTdCliente;
    rbtLsCliente = ui->rbtLsCliente;
    rbtTdFornec = ui->rbtTdFornec;
    rbtLsFornec = ui->rbtLsFornec;
    btpGrupoBem = ui->btpGrupoBem;
    btpBem = ui->btpBem;
    btpTipoOper = ui->btpTipoOper;
    btpMotivoOp = ui->btpMotivoOp;
    btpResponsavel = ui->btpResponsavel;
    btpFilial = ui->btpFilial;
    btpCCusto = ui->btpCCusto;
    btpSetor = ui->btpSetor;
    btpCliente = ui->btpCliente;
    btpFornecedor = ui->btpFornecedor;
    btpNumero = ui->btpNumero;
    btpSerieNF = ui->btpSerieNF;
    ckbNContabil = ui->ckbNContabil;
    ckbContabilizada = ui->ckbContabilizada;
    ckbCancela = ui->ckbCancela;
    medNumero = ui->medNumero;
    medSerieNF = ui->medSerieNF;
    edtSerieNF = ui->edtSerieNF;
    content->setGeometry(0, 0, 440, 349);
    lblCodTela->setText(QStringLiteral("Trq01301"));
    medNumero->SetEditMask(QStringLiteral("!9999999999;1; "));
    medSerieNF->setMaxLength(5);
    // The series boxes lie below the visible part of the panel: what cannot be
    // seen takes no focus and no typing, so it never holds a series unseen.
    medSerieNF->setFocusPolicy(Qt::NoFocus);
    setFixedSize(495, 349);
    // The messages belong to this dialog, and titulo, the validators and the list captions all
    // read from them.
    msgPadrao = new TMessages(this);
    msgPadrao->LoadFromFile(QStringLiteral(":/TRQ01300/Cli_trq01301.msg"));
    // The lists and data sources must exist before wireHandlers, whose list-button handlers refer
    // to them.
    buildLists();
    buildInvoiceLists();
    wireHandlers();
    buildSelectionCounts();
    wireInvoiceHandlers();
    // Runs after the controls exist and are wired, because situacaoMarcada reads the initial state
    // of the three situation boxes.
    CriteriosPadrao();
}

void TfrmFiltroHistOpBem::CriteriosPadrao()
{
    // As the controls start: every list "all", the situation as its boxes, no
    // invoice; so a re-query before any confirmation asks what the dialog shows.
    for (QString *s : criteriaFields()) s->clear();
    // All twelve flags that have an "all" meaning start as kT. This includes the invoice series
    // and number, which confirmation later decides from their edit boxes.
    for (QString *flag : {&stTGrupoBem, &stTCdBem, &stTCdTpOper, &stTCdMotivoOp, &stTOperador, &stTFilial, &stTCCusto,
                          &stTSetor, &stTCliente, &stTSerieNF, &stTCdNF, &stTFornecedor})
        *flag = kT;
    // With no situation box checked this is the empty string, as situacaoMarcada returns.
    stSituacao = situacaoMarcada();
}

TfrmFiltroHistOpBem::~TfrmFiltroHistOpBem() = default;

void TfrmFiltroHistOpBem::buildLists()
{
    using K = TFieldKind;
    // The group query takes its company as a parameter. It either matches one group code or, when
    // P_TCDGRUPOBEM is 'T', matches every group of that company.
    qryGrupoBem = new TADOIBQuery(this, QStringLiteral("qryGrupoBem"));
    qryGrupoBem->SetSQL(QStringLiteral("SELECT CDEMPRESA, CDGRUPOBEM,NMGRUPOBEM\n"
                                       "  FROM GRUPOBEM\n"
                                       " WHERE :P_CDEMPRESA = CDEMPRESA\n"
                                       "   AND (:P_CDGRUPOBEM = CDGRUPOBEM OR :P_TCDGRUPOBEM = 'T')\n"
                                       " ORDER BY CDEMPRESA, CDGRUPOBEM"));
    qryGrupoBem->AddField(QStringLiteral("CDGRUPOBEM"), K::String, 6);
    qryGrupoBem->AddField(QStringLiteral("NMGRUPOBEM"), K::String, 50);
    qryGrupoBem->AddField(QStringLiteral("CDEMPRESA"), K::String, 2);
    presentFields(qryGrupoBem, {{"CDGRUPOBEM", "Código", true, nullptr, 8}, {"NMGRUPOBEM", "Nome", true},
                                {"CDEMPRESA", "Empresa", false}});

    // The asset, operation-type, reason, cost-centre and sector lists are client tables with fixed
    // layouts. They are filled by server calls in their button handlers rather than by SQL here.
    cdsBem = new TClientDataSet(this, QStringLiteral("cdsBem"));
    cdsBem->AddFields(layout::bem());
    presentFields(cdsBem, {{"CDBEMATIVO", "Código", true}, {"CDPATRIBEMATIVO", "Patrimônio", true},
                           {"NMBEMATIVO", "Nome", true}});
    cdsTipoOper = new TClientDataSet(this, QStringLiteral("cdsTipoOper"));
    cdsTipoOper->AddFields(layout::tipoOper());
    presentFields(cdsTipoOper, {{"CDTIPOOPERBEM", "Código", true}, {"NMTIPOOPERBEM", "Nome", true}});
    cdsMotivoOper = new TClientDataSet(this, QStringLiteral("cdsMotivoOper"));
    cdsMotivoOper->AddFields(layout::motivoOper());
    // CHAVE is hidden, yet it is the field the reason list is picked by in btpMotivoOpClick.
    presentFields(cdsMotivoOper, {{"CDTIPOOPERBEM", "Tipo", true}, {"CDMOTIVOOPER", "Código", true},
                                  {"NMMOTIVOOPER", "Nome", true}, {"CHAVE", "", false}});

    qryOperador = new TADOIBQuery(this, QStringLiteral("qryOperador"));
    // Only operators with IDOPERATIVO 'A' appear. The operator parameter or the 'T' flag narrows
    // the list or lets all of them through.
    qryOperador->SetSQL(QStringLiteral("SELECT CDOPERADOR, NMOPERADOR\n"
                                       "  FROM OPERADOR\n"
                                       " WHERE ((:P_CDOPERADOR = CDOPERADOR) OR (:P_TCDOPERADOR = 'T'))\n"
                                       "   AND IDOPERATIVO = 'A'\n"
                                       "ORDER BY CDOPERADOR"));
    qryOperador->AddField(QStringLiteral("CDOPERADOR"), K::String, 12);
    qryOperador->AddField(QStringLiteral("NMOPERADOR"), K::String, 40);
    presentFields(qryOperador, {{"CDOPERADOR", "Código", true, nullptr, 14}, {"NMOPERADOR", "Nome", true}});

    qryFilial = new TADOIBQuery(this, QStringLiteral("qryFilial"));
    qryFilial->SetSQL(QStringLiteral("SELECT CDFILIAL, NMFILIAL\n  FROM FILIAL\n ORDER BY CDFILIAL"));
    qryFilial->AddField(QStringLiteral("CDFILIAL"), K::String, 4);
    qryFilial->AddField(QStringLiteral("NMFILIAL"), K::String, 30);
    presentFields(qryFilial, {{"CDFILIAL", "Código", true, nullptr, 6}, {"NMFILIAL", "Nome", true, nullptr, 60}});

    cdsCentCust = new TClientDataSet(this, QStringLiteral("cdsCentCust"));
    cdsCentCust->AddFields(layout::centCusto());
    presentFields(cdsCentCust, {{"CDCENTCUST", "Código", true}, {"NMCENTCUST", "Nome", true}});
    cdsSetor = new TClientDataSet(this, QStringLiteral("cdsSetor"));
    cdsSetor->AddFields(layout::setor());
    presentFields(cdsSetor, {{"CDSETOR", "Código", true}, {"SGSETOR", "Sigla", true}, {"NMSETOR", "Nome", true}});

    qryCliente = new TADOIBQuery(this, QStringLiteral("qryCliente"));
    // The client and supplier queries keep their codes hidden and show the registration number
    // first. The codes are what the list picks by.
    qryCliente->SetSQL(QStringLiteral("SELECT NRINSJURCLIE, NMRAZSOCCLIE, NMFANTCLIE, IDTPIJURCLIE, CDCLIENTE\n"
                                      "  FROM CLIENTE\nORDER BY NRINSJURCLIE"));
    qryCliente->AddField(QStringLiteral("NRINSJURCLIE"), K::String, 20);
    qryCliente->AddField(QStringLiteral("NMRAZSOCCLIE"), K::String, 50);
    qryCliente->AddField(QStringLiteral("NMFANTCLIE"), K::String, 50);
    qryCliente->AddField(QStringLiteral("IDTPIJURCLIE"), K::String, 1);
    qryCliente->AddField(QStringLiteral("CDCLIENTE"), K::String, 21);
    presentFields(qryCliente, {{"NRINSJURCLIE", "Inscrição", true, nullptr, 27}, {"NMRAZSOCCLIE", "Razão Social", true},
                               {"NMFANTCLIE", "Nome", true, nullptr, 55}, {"IDTPIJURCLIE", "", false},
                               {"CDCLIENTE", "", false}});

    qryFornecedor = new TADOIBQuery(this, QStringLiteral("qryFornecedor"));
    qryFornecedor->SetSQL(QStringLiteral("SELECT NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN,IDTPIJURFORN, CDFORNECED\n"
                                         "  FROM FORNECEDOR\nORDER BY NRINSJURFORN"));
    qryFornecedor->AddField(QStringLiteral("NRINSJURFORN"), K::String, 20);
    qryFornecedor->AddField(QStringLiteral("NMRAZSOCFORN"), K::String, 40);
    qryFornecedor->AddField(QStringLiteral("NMFANTFORN"), K::String, 40);
    qryFornecedor->AddField(QStringLiteral("IDTPIJURFORN"), K::String, 1);
    qryFornecedor->AddField(QStringLiteral("CDFORNECED"), K::String, 21);
    presentFields(qryFornecedor, {{"NRINSJURFORN", "Inscrição", true, nullptr, 27},
                                  {"NMRAZSOCFORN", "Razão Social", true, nullptr, 42},
                                  {"NMFANTFORN", "Nome", true, nullptr, 42}, {"IDTPIJURFORN", "", false},
                                  {"CDFORNECED", "", false}});

    // Each source binds one list's data set. PesquisaLista is handed the source, not the data set.
    dtsGrupoBem = new TDataSource(this, qryGrupoBem, QStringLiteral("dtsGrupoBem"));
    dtsBem = new TDataSource(this, cdsBem, QStringLiteral("dtsBem"));
    dtsTipoOper = new TDataSource(this, cdsTipoOper, QStringLiteral("dtsTipoOper"));
    dtsMotivoOper = new TDataSource(this, cdsMotivoOper, QStringLiteral("dtsMotivoOper"));
    dtsOperador = new TDataSource(this, qryOperador, QStringLiteral("dtsOperador"));
    dtsFilial = new TDataSource(this, qryFilial, QStringLiteral("dtsFilial"));
    dtsCCusto = new TDataSource(this, cdsCentCust, QStringLiteral("dtsCCusto"));
    dtsSetor = new TDataSource(this, cdsSetor, QStringLiteral("dtsSetor"));
    dtsCliente = new TDataSource(this, qryCliente, QStringLiteral("dtsCliente"));
    dtsFornecedor = new TDataSource(this, qryFornecedor, QStringLiteral("dtsFornecedor"));
}

void TfrmFiltroHistOpBem::wireHandlers()
{
    using Fn = void (TfrmFiltroHistOpBem::*)();
    // Each "all" radio disables its list button, each "Lista" radio enables it;
    // the handlers run when the radio becomes checked.
    const QList<std::tuple<QRadioButton *, Fn, QRadioButton *, Fn, TBtnPesquisa *, Fn>> groups = {
        {rbtTdGrupoBem, &TfrmFiltroHistOpBem::rbtTdGrupoBemClick, rbtListaGrupoBem,
         &TfrmFiltroHistOpBem::rbtListaGrupoBemClick, btpGrupoBem, &TfrmFiltroHistOpBem::btpGrupoBemClick},
        {rbtTdBem, &TfrmFiltroHistOpBem::rbtTdBemClick, rbtLsBem, &TfrmFiltroHistOpBem::rbtLsBemClick,
         btpBem, &TfrmFiltroHistOpBem::btpBemClick},
        {rbtTdTipoOper, &TfrmFiltroHistOpBem::rbtTdTipoOperClick, rbtLsTipoOper,
         &TfrmFiltroHistOpBem::rbtLsTipoOperClick, btpTipoOper, &TfrmFiltroHistOpBem::btpTipoOperClick},
        {rbtTdMotivoOp, &TfrmFiltroHistOpBem::rbtTdMotivoOpClick, rbtLsMotivoOp,
         &TfrmFiltroHistOpBem::rbtLsMotivoOpClick, btpMotivoOp, &TfrmFiltroHistOpBem::btpMotivoOpClick},
        {rbtTdRsponsavel, &TfrmFiltroHistOpBem::rbtTdRsponsavelClick, rbtLsResponsavel,
         &TfrmFiltroHistOpBem::rbtLsResponsavelClick, btpResponsavel, &TfrmFiltroHistOpBem::btpResponsavelClick},
        {rbtTdFilial, &TfrmFiltroHistOpBem::rbtTdFilialClick, rbtLsFilial, &TfrmFiltroHistOpBem::rbtLsFilialClick,
         btpFilial, &TfrmFiltroHistOpBem::btpFilialClick},
        {rbtTdCentCust, &TfrmFiltroHistOpBem::rbtTdCentCustClick, rbtLsCentCust,
         &TfrmFiltroHistOpBem::rbtLsCentCustClick, btpCCusto, &TfrmFiltroHistOpBem::btpCCustoClick},
        {rbtTdSetor, &TfrmFiltroHistOpBem::rbtTdSetorClick, rbtLsSetor, &TfrmFiltroHistOpBem::rbtLsSetorClick,
         btpSetor, &TfrmFiltroHistOpBem::btpSetorClick},
        {rbtTdCliente, &TfrmFiltroHistOpBem::rbtTdClienteClick, rbtLsCliente,
         &TfrmFiltroHistOpBem::rbtLsClienteClick, btpCliente, &TfrmFiltroHistOpBem::btpClienteClick},
        {rbtTdFornec, &TfrmFiltroHistOpBem::rbtTdFornecClick, rbtLsFornec, &TfrmFiltroHistOpBem::rbtLsFornecClick,
         btpFornecedor, &TfrmFiltroHistOpBem::btpFornecedorClick}};
    // Parented to the dialog, so the filter and its group table live exactly as long as the
    // dialog.
    auto *keys = new CriterionKeys(this);
    for (const auto &[td, tdFn, ls, lsFn, btn, btnFn] : groups) {
        keys->add(td, ls, btn);
        // The initial enabled state comes from the "Lista" radio. The toggled handlers below only
        // run on a later change, so they would not set it for the starting state.
        btn->setEnabled(ls->isChecked());
        // toggled fires on both radios of a pair whenever the choice moves: false for the one left
        // and true for the one chosen. The criterion's handler runs only for the chosen one.
        // mostraSelecoes runs on both signals, so the shown selections are refreshed either way.
        connect(td, &QRadioButton::toggled, this, [this, fn = tdFn](bool on) {
            if (on) runHandler([this, fn] { (this->*fn)(); });
            mostraSelecoes();
        });
        connect(ls, &QRadioButton::toggled, this, [this, fn = lsFn](bool on) {
            if (on) runHandler([this, fn] { (this->*fn)(); });
            mostraSelecoes();
        });
        // The list buttons use TBtnPesquisa's own click callback rather than a Qt signal. The
        // member handler is bound per button.
        btn->OnClick = [this, fn = btnFn](TBtnPesquisa *) {
            const auto tell = qScopeGuard([this] { mostraSelecoes(); });  // also after a failed list
            (this->*fn)();
        };
    }
    // clicked fires only when the user acts, not on setChecked from code. A programmatic change of
    // a box therefore leaves stSituacao as it was.
    connect(ckbNContabil, &QCheckBox::clicked, this, [this] { runHandler([this] { ckbNContabilClick(); }); });
    connect(ckbContabilizada, &QCheckBox::clicked, this, [this] { runHandler([this] { ckbContabilizadaClick(); }); });
    connect(ckbCancela, &QCheckBox::clicked, this, [this] { runHandler([this] { ckbCancelaClick(); }); });
}

QVector<QString *> TfrmFiltroHistOpBem::criteriaFields()
{
    // Every criterion string, including the two chosen lists stValBem and stValMotivo.
    // CriteriosPadrao clears all of them before restoring the flags.
    return {&stGrupoBem, &stTGrupoBem, &stCdBem,   &stTCdBem,   &stCdTpOper, &stTCdTpOper, &stCdMotivoOp,
            &stTCdMotivoOp, &stOperador, &stTOperador, &stSituacao, &stFilial, &stTFilial, &stCCusto,
            &stTCCusto, &stTSetor, &stSetor, &stCliente, &stTCliente, &stSerieNF, &stTSerieNF,
            &stCdNF, &stTCdNF, &stFornecedor, &stTFornecedor, &stValBem, &stValMotivo};
}

QVector<QString *> TfrmFiltroHistOpBem::criteriaSent()
{
    // The sector goes selection first, like every other pair.
    return {&stGrupoBem, &stTGrupoBem, &stCdBem,   &stTCdBem,   &stCdTpOper, &stTCdTpOper,
            &stCdMotivoOp, &stTCdMotivoOp, &stOperador, &stTOperador, &stSituacao, &stFilial,
            &stTFilial,  &stCCusto,    &stTCCusto, &stSetor,    &stTSetor,   &stCliente,
            &stTCliente, &stSerieNF,   &stTSerieNF, &stCdNF,    &stTCdNF};
}

void TfrmFiltroHistOpBem::FormCreate()
{
    // The base class's creation runs first. The edit masks below are then set on the fields it
    // prepared.
    TfrmFiltroPadrao::FormCreate();
    // The lists are still closed: the person type read is empty.
    qryCliente->FieldByName(QStringLiteral("NRINSJURCLIE"))->EditMask =
        PictPess(qryCliente->FieldByName(QStringLiteral("IDTPIJURCLIE"))->AsString());
    qryFornecedor->FieldByName(QStringLiteral("NRINSJURFORN"))->EditMask =
        PictPess(qryFornecedor->FieldByName(QStringLiteral("IDTPIJURFORN"))->AsString());
}

QString TfrmFiltroHistOpBem::titulo(const char *caption, const char *naoCadastrado) const
{
    // Joins two messages of this dialog with a '|'. For example, titulo("BEM", "BEM_NCAD") gives
    // the BEM message, a '|', then the BEM_NCAD message, which is the caption pair each list is
    // opened with.
    return msgPadrao->Msg(QLatin1String(caption)) + QLatin1Char('|') + msgPadrao->Msg(QLatin1String(naoCadastrado));
}

// The company code as typed in the main screen's header, which the server calls take as it stands.
QString TfrmFiltroHistOpBem::empresaTexto() const { return frmHistoricoBem->medCdEmpresa->Text(); }

QString TfrmFiltroHistOpBem::empresaLinha() const
{
    // The company of the row the main screen validated, read from qryEmpresa. This is what the
    // group query is bound to, not the typed text.
    return frmHistoricoBem->qryEmpresa->FieldByName(QStringLiteral("CDEMPRESA"))->AsString();
}

// ---- situation ----------------------------------------------------------------

QString TfrmFiltroHistOpBem::situacaoMarcada() const
{
    // An underscore, then each checked code followed by an underscore; empty
    // when no box is checked.
    QString situacao = QStringLiteral("_");
    if (ckbNContabil->isChecked()) situacao += QStringLiteral("1_");
    if (ckbContabilizada->isChecked()) situacao += QStringLiteral("2_");
    if (ckbCancela->isChecked()) situacao += QStringLiteral("3_");
    // For example, with only the first and third boxes checked the result is "_1_3_". With none
    // checked the string is just "_", which has size 1, so the empty string comes back.
    return situacao.size() > 1 ? situacao : QString();
}

// A click on any box (checking or unchecking) sends every box as it stands, as
// the confirmation does: a re-query after Cancel then shows what the boxes
// show. With none checked the criterion keeps its last value.
void TfrmFiltroHistOpBem::situacaoClicada()
{
    const QString situacao = situacaoMarcada();
    // Because an empty result is ignored, unchecking the last box keeps the previous value, for
    // example "_2_". Only the confirmation, through Vd_Situacao, refuses an empty situation.
    if (!situacao.isEmpty()) stSituacao = situacao;
}

void TfrmFiltroHistOpBem::ckbNContabilClick() { situacaoClicada(); }
void TfrmFiltroHistOpBem::ckbContabilizadaClick() { situacaoClicada(); }
void TfrmFiltroHistOpBem::ckbCancelaClick() { situacaoClicada(); }

// ---- list buttons ---------------------------------------------------------------

void TfrmFiltroHistOpBem::btpGrupoBemClick()
{
    // The query is closed before its parameters change, so the Open below runs with the new
    // company and group parameters.
    qryGrupoBem->Close();
    qryGrupoBem->SetParam(QStringLiteral("P_CDEMPRESA"), empresaLinha());
    if (stGrupoBem == kT) {
        qryGrupoBem->SetParam(QStringLiteral("P_CDGRUPOBEM"), stGrupoBem);
        qryGrupoBem->SetParam(QStringLiteral("P_TCDGRUPOBEM"), QString());
    } else {
        qryGrupoBem->SetParam(QStringLiteral("P_CDGRUPOBEM"), QString());
        qryGrupoBem->SetParam(QStringLiteral("P_TCDGRUPOBEM"), kT);
    }
    qryGrupoBem->Open();
    // The chosen group codes go into stGrupoBem. stBemClick later lends them to the asset call
    // when the group criterion is "Lista".
    PesquisaLista(dtsGrupoBem, QStringLiteral("CDGRUPOBEM"), msgPadrao->Msg(QStringLiteral("GRUPBEM")), false, stGrupoBem);
}

void TfrmFiltroHistOpBem::btpBemClick()
{
    // The asset pair lends itself to the list call; a call that fails gives it
    // back as it was, so the criterion still sends what the dialog shows.
    auto restore = qScopeGuard([this, cd = stCdBem, flag = stTCdBem] {
        stCdBem = cd;
        stTCdBem = flag;
    });
    // With every group allowed, the asset call asks for every asset: an empty code and the flag
    // kT.
    if (rbtTdGrupoBem->isChecked()) {
        stCdBem.clear();
        stTCdBem = kT;
    }
    // With a group list, the chosen group codes are sent as the asset code, and the flag is
    // emptied so the server does not read them as "all".
    if (rbtListaGrupoBem->isChecked()) {
        stCdBem = stGrupoBem;
        stTCdBem.clear();
    }
    const wire::Reply r = frmHistoricoBem->netHistoricoBem->Call(
        QStringLiteral("getBem"), {TNetArg::Val(empresaTexto()), TNetArg::Ref(stCdBem), TNetArg::Ref(stTCdBem)});
    cdsBem->LoadFromPacket(CheckResultServ(r, true, 0));
    // The load succeeded, so the lent values are no longer restored. From here the list decides
    // the criterion.
    restore.dismiss();
    PesquisaLista(dtsBem, QStringLiteral("CDBEMATIVO"), titulo("BEM", "BEM_NCAD"), false, stValBem);
    // The list is the criterion now ("Lista" is chosen while its button is
    // enabled): the group's "all" lent to the call does not stay in its flag.
    stCdBem = stValBem;
    stTCdBem.clear();
}

void TfrmFiltroHistOpBem::btpTipoOperClick()
{
    // The operation types are always listed in full, whatever the asset or group criteria say.
    const wire::Reply r = frmHistoricoBem->netHistoricoBem->Call(QStringLiteral("getTipoDeOperacao"),
                                                                 {TNetArg::Val(empresaTexto()), TNetArg::Val(kT)});
    cdsTipoOper->LoadFromPacket(CheckResultServ(r, true, 0));
    PesquisaLista(dtsTipoOper, QStringLiteral("CDTIPOOPERBEM"), titulo("TIPOOPER", "OPER_NCAD"), false, stCdTpOper);
}

void TfrmFiltroHistOpBem::btpMotivoOpClick()
{
    // The reason code is lent to the call and given back if the call or its check leaves early.
    // The dismiss below keeps the result once the load has succeeded.
    auto restore = qScopeGuard([this, cd = stCdMotivoOp] { stCdMotivoOp = cd; });
    // The reasons asked for follow the operation-type criterion. With "all" types the flag kT is
    // sent; otherwise the chosen type codes are sent.
    stCdMotivoOp = rbtTdTipoOper->isChecked() ? kT : stCdTpOper;
    const wire::Reply r = frmHistoricoBem->netHistoricoBem->Call(QStringLiteral("getMotivoOper"),
                                                                 {TNetArg::Val(empresaTexto()), TNetArg::Ref(stCdMotivoOp)});
    cdsMotivoOper->LoadFromPacket(CheckResultServ(r, true, 0));
    restore.dismiss();
    stValMotivo = motivosComChaveAtual(stValMotivo);
    PesquisaLista(dtsMotivoOper, QStringLiteral("CHAVE"), titulo("MOTIVOOPER", "MOTIVO_NCAD"), false, stValMotivo);
    // The chosen reasons, picked by CHAVE, become the reason criterion.
    stCdMotivoOp = stValMotivo;
}

void TfrmFiltroHistOpBem::btpResponsavelClick()
{
    qryOperador->Close();
    if (stOperador == kT) {
        qryOperador->SetParam(QStringLiteral("P_CDOPERADOR"), stOperador);
        qryOperador->SetParam(QStringLiteral("P_TCDOPERADOR"), QString());
    } else {
        qryOperador->SetParam(QStringLiteral("P_CDOPERADOR"), QString());
        qryOperador->SetParam(QStringLiteral("P_TCDOPERADOR"), kT);
    }
    qryOperador->Open();
    PesquisaLista(dtsOperador, QStringLiteral("CDOPERADOR"), titulo("OPERADOR", "OPERADOR_NCAD"), false, stOperador);
}

void TfrmFiltroHistOpBem::btpFilialClick()
{
    // The filial, client and supplier queries are reopened on every click, so each list shows the
    // rows as they stand at that moment, with no parameters.
    qryFilial->Close();
    qryFilial->Open();
    PesquisaLista(dtsFilial, QStringLiteral("CDFILIAL"), titulo("FILIAL", "FILIAL_NCAD"), false, stFilial);
}

void TfrmFiltroHistOpBem::btpCCustoClick()
{
    // The cost centres and sectors are asked with kT, so every one of them is listed.
    const wire::Reply r = frmHistoricoBem->netHistoricoBem->Call(QStringLiteral("getCentCusto"), {TNetArg::Val(kT)});
    cdsCentCust->LoadFromPacket(CheckResultServ(r, true, 0));
    PesquisaLista(dtsCCusto, QStringLiteral("CDCENTCUST"), titulo("CENTCUST", "CENTCUST_NCAD"), false, stCCusto);
}

void TfrmFiltroHistOpBem::btpSetorClick()
{
    const wire::Reply r = frmHistoricoBem->netHistoricoBem->Call(QStringLiteral("getSetor"), {TNetArg::Val(kT)});
    cdsSetor->LoadFromPacket(CheckResultServ(r, true, 0));
    PesquisaLista(dtsSetor, QStringLiteral("CDSETOR"), titulo("SETOR", "SETOR_NCAD"), false, stSetor);
}

void TfrmFiltroHistOpBem::btpClienteClick()
{
    qryCliente->Close();
    qryCliente->Open();
    PesquisaLista(dtsCliente, QStringLiteral("CDCLIENTE"), titulo("CLIENTE", "CLIENTE_NCAD"), false, stCliente);
}

void TfrmFiltroHistOpBem::btpFornecedorClick()
{
    qryFornecedor->Close();
    qryFornecedor->Open();
    PesquisaLista(dtsFornecedor, QStringLiteral("CDFORNECED"), titulo("FORNECEDOR", "FORNEC_NCAD"), false, stFornecedor);
}

// ---- radio buttons --------------------------------------------------------------

// "Todos" always sends "all" for its criterion (selection empty, flag "T"), so
// that a re-query after Cancel never sends a criterion that matches nothing.
void TfrmFiltroHistOpBem::rbtTdGrupoBemClick()
{
    btpGrupoBem->setEnabled(false);
    stGrupoBem.clear();
    stTGrupoBem = kT;
}

void TfrmFiltroHistOpBem::rbtListaGrupoBemClick()
{
    // Only the flag is emptied. The earlier selection stays, so returning to "Lista" after "all"
    // sends the same codes again.
    btpGrupoBem->setEnabled(true);
    stTGrupoBem.clear();
}

void TfrmFiltroHistOpBem::rbtTdBemClick()
{
    btpBem->setEnabled(false);
    stCdBem.clear();
    // The asset's chosen list is dropped as well, so the next asset list starts with nothing
    // chosen.
    stValBem.clear();
    stTCdBem = kT;
}

void TfrmFiltroHistOpBem::rbtLsBemClick()
{
    btpBem->setEnabled(true);
    stTCdBem.clear();
}

void TfrmFiltroHistOpBem::rbtTdTipoOperClick()
{
    btpTipoOper->setEnabled(false);
    stCdTpOper.clear();
    stTCdTpOper = kT;
}

void TfrmFiltroHistOpBem::rbtLsTipoOperClick()
{
    btpTipoOper->setEnabled(true);
    stTCdTpOper.clear();
}

void TfrmFiltroHistOpBem::rbtTdMotivoOpClick()
{
    btpMotivoOp->setEnabled(false);
    stCdMotivoOp.clear();
    // As with the asset, the chosen reasons are forgotten when "all" is picked.
    stValMotivo.clear();
    stTCdMotivoOp = kT;
}

void TfrmFiltroHistOpBem::rbtLsMotivoOpClick()
{
    btpMotivoOp->setEnabled(true);
    stTCdMotivoOp.clear();
}

// The criteria without dependencies: "Todos" (or "Todas") sends "all" and
// "Lista" the list, as the dialog shows them. The list itself is kept, so that
// going back to "Lista" finds it again; "all" does not read it.
void TfrmFiltroHistOpBem::escolheTodos(TBtnPesquisa *botao, QString &flag)
{
    botao->setEnabled(false);
    // The selection is left as it is. validaLista clears it only at confirmation, when "all" is
    // still chosen.
    flag = kT;
}

void TfrmFiltroHistOpBem::escolheLista(TBtnPesquisa *botao, QString &flag)
{
    botao->setEnabled(true);
    flag.clear();
}

void TfrmFiltroHistOpBem::rbtTdRsponsavelClick() { escolheTodos(btpResponsavel, stTOperador); }
void TfrmFiltroHistOpBem::rbtLsResponsavelClick() { escolheLista(btpResponsavel, stTOperador); }
void TfrmFiltroHistOpBem::rbtTdFilialClick() { escolheTodos(btpFilial, stTFilial); }
void TfrmFiltroHistOpBem::rbtLsFilialClick() { escolheLista(btpFilial, stTFilial); }
void TfrmFiltroHistOpBem::rbtTdCentCustClick() { escolheTodos(btpCCusto, stTCCusto); }
void TfrmFiltroHistOpBem::rbtLsCentCustClick() { escolheLista(btpCCusto, stTCCusto); }
void TfrmFiltroHistOpBem::rbtTdSetorClick() { escolheTodos(btpSetor, stTSetor); }
void TfrmFiltroHistOpBem::rbtLsSetorClick() { escolheLista(btpSetor, stTSetor); }
void TfrmFiltroHistOpBem::rbtTdClienteClick() { escolheTodos(btpCliente, stTCliente); }
void TfrmFiltroHistOpBem::rbtLsClienteClick() { escolheLista(btpCliente, stTCliente); }
void TfrmFiltroHistOpBem::rbtTdFornecClick() { escolheTodos(btpFornecedor, stTFornecedor); }
void TfrmFiltroHistOpBem::rbtLsFornecClick() { escolheLista(btpFornecedor, stTFornecedor); }

// ---- validators -------------------------------------------------------------------

void TfrmFiltroHistOpBem::validaLista(QRadioButton *todos, QRadioButton *lista, QString &selecao, QString &flag,
                                      const char *msgInf)
{
    // If neither radio is checked, the pair is left untouched. If "all" is checked, the selection
    // is emptied, so any stale codes are never sent alongside kT.
    if (todos->isChecked()) {
        selecao.clear();
        flag = kT;
    } else if (lista->isChecked()) {
        // A "Lista" with nothing chosen puts the focus on that radio before showing the
        // criterion's message, so the user lands where the list is chosen.
        if (EmptyString(selecao)) {
            lista->setFocus();
            MensErroAborta(msgPadrao->Msg(QLatin1String(msgInf)));
        }
        flag.clear();
    }
}

void TfrmFiltroHistOpBem::Vd_GrupoBem()
{
    if (rbtListaGrupoBem->isChecked()) {
        // The flag is left as it is, and the focus does not move.
        if (EmptyString(stGrupoBem)) MensErroAborta(msgPadrao->Msg(QStringLiteral("Grupo_Info")));
    } else if (rbtTdGrupoBem->isChecked()) {
        // Unlike the other criteria, "all" groups is checked against the company itself. The group
        // query is reopened with the flag 'T', and a company with no groups at all is reported
        // with Grupo_NCad.
        stTGrupoBem = kT;
        qryGrupoBem->Close();
        qryGrupoBem->SetParam(QStringLiteral("P_CDEMPRESA"), empresaLinha());
        qryGrupoBem->SetParam(QStringLiteral("P_CDGRUPOBEM"), QString());
        qryGrupoBem->SetParam(QStringLiteral("P_TCDGRUPOBEM"), kT);
        qryGrupoBem->Open();
        if (qryGrupoBem->IsEmpty()) MensErroAborta(msgPadrao->Msg(QStringLiteral("Grupo_NCad")));
    }
}

void TfrmFiltroHistOpBem::Vd_Bem() { validaLista(rbtTdBem, rbtLsBem, stCdBem, stTCdBem, "BEM_INF"); }
void TfrmFiltroHistOpBem::Vd_TipoOper()
{
    validaLista(rbtTdTipoOper, rbtLsTipoOper, stCdTpOper, stTCdTpOper, "TIPOOPER_INF");
}
void TfrmFiltroHistOpBem::Vd_MotivoOp()
{
    validaLista(rbtTdMotivoOp, rbtLsMotivoOp, stCdMotivoOp, stTCdMotivoOp, "MOTIVOOP_INF");
}
void TfrmFiltroHistOpBem::Vd_Operador()
{
    validaLista(rbtTdRsponsavel, rbtLsResponsavel, stOperador, stTOperador, "OPERADOR_INF");
}

// At least one of the three boxes must be checked. This is the one check that keeps
// situacaoMarcada from returning empty in sbtConfirmaClick.
void TfrmFiltroHistOpBem::Vd_Situacao()
{
    if (!ckbNContabil->isChecked() && !ckbContabilizada->isChecked() && !ckbCancela->isChecked())
        MensErroAborta(msgPadrao->Msg(QStringLiteral("SITUACAO_INFO")));
}

void TfrmFiltroHistOpBem::Vd_Filial() { validaLista(rbtTdFilial, rbtLsFilial, stFilial, stTFilial, "FILIAL_INF"); }
void TfrmFiltroHistOpBem::Vd_CentCust()
{
    validaLista(rbtTdCentCust, rbtLsCentCust, stCCusto, stTCCusto, "CENTCUST_INF");
}
void TfrmFiltroHistOpBem::Vd_Setor() { validaLista(rbtTdSetor, rbtLsSetor, stSetor, stTSetor, "SETOR_INF"); }
void TfrmFiltroHistOpBem::Vd_Cliente()
{
    validaLista(rbtTdCliente, rbtLsCliente, stCliente, stTCliente, "CLIENTE_INF");
}
void TfrmFiltroHistOpBem::Vd_Fornecedor()
{
    validaLista(rbtTdFornec, rbtLsFornec, stFornecedor, stTFornecedor, "FORNEC_INF");
}

// ---- confirmation -----------------------------------------------------------------

void TfrmFiltroHistOpBem::sbtConfirmaClick()
{
    // The validators run in the order of the dialog's criteria. Each one settles its pair from the
    // radios, so every pair matches what the dialog shows before the history is asked for.
    Vd_GrupoBem();
    Vd_Bem();
    Vd_TipoOper();
    Vd_MotivoOp();
    Vd_Operador();
    Vd_Situacao();
    Vd_Filial();
    Vd_CentCust();
    Vd_Setor();
    Vd_Cliente();
    Vd_Fornecedor();

    // Vd_Situacao has already required a checked box, so this is never empty. For example, the
    // second box alone gives "_2_".
    stSituacao = situacaoMarcada();

    // An empty series box means every series: an empty selection with the flag kT. Typed text
    // becomes the selection, and the flag is emptied.
    if (EmptyString(medSerieNF->Text())) {
        stSerieNF.clear();
        stTSerieNF = kT;
    } else {
        stSerieNF = medSerieNF->Text();
        stTSerieNF.clear();
    }
    // The invoice number follows the same rule as the series, through its masked edit.
    if (EmptyString(medNumero->Text())) {
        stCdNF.clear();
        stTCdNF = kT;
    } else {
        stCdNF = medNumero->Text();
        stTCdNF.clear();
    }

    TfrmHistoricoBem *frm = frmHistoricoBem;
    // The load and the conversion share one busy wrapper. The values shown are therefore already
    // converted, or copied when no index is chosen, before the details are loaded.
    withBusy([this, frm] {
        frm->CarregaHistorico();
        Converte_Valores();
    });
    RequestClose();
    TClientDataSet *h = frm->cdsHistoricoBem;
    // Reads the field of whichever history row is current once the conversion's walk has finished.
    // That row's keys choose the details loaded next.
    const auto campo = [h](const char *n) { return h->FieldByName(QLatin1String(n))->AsString(); };
    withBusy([&] { frm->CarregaEspecOper(campo("NRSEQOPERABEM"), campo("CDBEMATIVO")); });
    RequestClose();
    // The accounting entries follow the current operation's own keys, so they
    // are shown even when the operation has no specifications.
    withBusy([&] { frm->CarregaCTBLOper(campo("NRSEQCAPAOPEBEM"), campo("NRSEQITCAPAOPE")); });
    RequestClose();
    // Brings the main screen back to its grid page, where the new history is shown.
    frm->pgcPadrao->SetActivePage(frm->tshPadrao);
}

void TfrmFiltroHistOpBem::sbtCancelClick() { RequestClose(); }

void TfrmFiltroHistOpBem::Converte_Valores()
{
    TfrmHistoricoBem *frm = frmHistoricoBem;
    // stIndNConv is reset only when an index is chosen. Without an index, ConverteValoresHistorico
    // only copies the values and returns false, so the flag keeps its last value and no warning is
    // shown.
    const bool comIndice = !frm->edtSgIndice->text().isEmpty();
    if (comIndice) stIndNConv.clear();
    // The whole conversion is one walk, so the warning comes at most once. It appears only when
    // some row was left unconverted, and its text lists how many rows were affected and which
    // acquisition dates had no index value, as built by avisoSemConversao.
    if (ConverteValoresHistorico(frm)) stIndNConv = QStringLiteral("S");
    // Only a conversion by an index warns, once, after the last row.
    if (comIndice && stIndNConv == QLatin1String("S"))
        host::prompter()->warning(frm->avisoSemConversao());
}
