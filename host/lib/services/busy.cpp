/*
 * Shows a wait overlay and a busy cursor over the form in use while a long step runs, and counts
 * nested starts so that only the outermost start and end take effect. ActiveShowAvi and
 * DeactiveShowAvi bracket a step, and RunBusy pairs them even when the step throws. Meanwhile
 * BusyProgress, BusyReceiving and BusyStage repaint the overlay's text. BusyPoll lets pending
 * events run briefly with input dropped and reports whether Esc was pressed. All of this state
 * lives in the busy member of the process-wide context, so every caller shares one overlay, one
 * depth and one cancel flag.
 */
#include "busy.h"
#include "hostcontext_p.h"
#include "hostlog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QWindow>
#include <QPointer>
#include <QWidget>

namespace {
const QString kWaitText = QStringLiteral("Aguarde, consultando o servidor…");
// Every function here reads and writes through this one shared BusyState, so nested and separate
// callers see the same depth and flags.
host::BusyState &st() { return host::context().busy; }

// While a long step lets events run, the user's input is dropped rather than
// queued: a click meant for a busy screen must not act once it is free.
class InputHold : public QObject {
protected:
    // Installed on the application only for the span of one BusyPoll. Returning true swallows the
    // event before any widget sees it; returning false lets it through.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A message box raised meanwhile must still be answerable; the dialog
        // that started the step is as busy as the rest.
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != st().modalAtStart) {
            // Events for the newer modal or any child of it pass. The modal's native window is
            // matched on the next line, because that object is a QWindow and not a QWidget.
            if (o->isWidgetType() && (o == modal || modal->isAncestorOf(static_cast<QWidget *>(o)))) return false;
            if (o->isWindowType() && o == modal->windowHandle()) return false;
        }
        switch (e->type()) {
        case QEvent::KeyPress:
            // Esc is recorded for the step to read through BusyPoll's return value, and the key is
            // still swallowed.
            if (static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) st().cancelAsked = true;
            return true;
        case QEvent::Close:
            // Ignoring the close and swallowing it keeps any window from closing while the step is
            // still running.
            e->ignore();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::Drop:
            return true;
        // Paint, timer and other non-input events go through, so the windows keep redrawing.
        default:
            return false;
        }
    }
};

// Sizes the label to its text, then centres it in form's coordinates. For example, a 600x400 form
// with a 200x30 label puts it at (200,185). The overlay must already exist.
void placeOverlay(QWidget *form)
{
    st().overlay->adjustSize();
    st().overlay->move((form->width() - st().overlay->width()) / 2, (form->height() - st().overlay->height()) / 2);
}

// This is false when ActiveShowAvi skipped the overlay because the form was hidden, and the text
// updates then do nothing.
bool overlayShown() { return st().depth > 0 && st().overlay && st().overlay->isVisible(); }

// Painted at once: the step that shows it keeps the event loop busy.
void showOverlayText(const QString &text)
{
    // The text is logged only when it changes, so repeated identical updates don't flood the debug
    // log.
    if (st().overlay->text() != text) qCDebug(lcHost).noquote() << "busy:" << text;
    st().overlay->setText(text);
    // The label is centred again because a new text changes its size.
    placeOverlay(st().overlay->parentWidget());
    st().overlay->repaint();
}
}  // namespace

namespace host {
int busyDepth() { return st().depth; }
int busyShownCount() { return st().shown; }
// With no overlay yet, the default wait text is reported, which is the first text the overlay
// would show.
QString busyText() { return st().overlay ? st().overlay->text() : kWaitText; }
void setBusyProgressDelayMs(int ms) { st().progressDelayMs = ms; }
// Turning the wait cursor off pops every override cursor on the stack, including the one
// ActiveShowAvi pushed, and not only the one this function pushed.
void setWaitCursor(bool wait)
{
    if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}
}  // namespace host

// shown counts every call and depth counts the open ones. The post-increment test means only the
// call that finds depth at 0 does the setup below; nested calls only deepen the count.
void ActiveShowAvi(QWidget *form, int)
{
    ++st().shown;
    if (st().depth++ > 0) return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The timers restart only for the outermost step. running gates BusyProgress's delay, and the
    // two invalidated timers let the first progress paint and the first poll happen at once. The
    // modal remembered here is blocked by InputHold like the rest of the screen.
    st().running.start();
    st().lastProgress.invalidate();
    st().lastPoll.invalidate();
    st().cancelAsked = false;
    st().modalAtStart = QApplication::activeModalWidget();
    // Over the dialog the step was started from, where the user looks.
    if (QWidget *modal = st().modalAtStart; modal && modal->isVisible()) form = modal;
    if (form && form->isVisible()) {
        // An overlay left over another form by an earlier step is moved here rather than made
        // again. The QPointer becomes null if the label was destroyed along with its old parent.
        if (st().overlay && st().overlay->parentWidget() != form) st().overlay->setParent(form);
        if (!st().overlay) {
            st().overlay = new QLabel(form);
            st().overlay->setStyleSheet(QStringLiteral(
                "background:#fffbe6; border:1px solid #c8a200; padding:6px 14px; color:#333;"));
        }
        // The text is reset on every start, since an earlier step may have left progress text in
        // the label.
        st().overlay->setText(kWaitText);
        placeOverlay(form);
        st().overlay->show();
        st().overlay->raise();
        st().overlay->repaint();
    }
}

// An unmatched call at depth 0 does nothing. Only the call that brings depth back to 0 hides the
// overlay and pops the single cursor ActiveShowAvi pushed.
void DeactiveShowAvi()
{
    if (st().depth == 0) return;
    if (--st().depth > 0) return;
    if (st().overlay) st().overlay->hide();
    QApplication::restoreOverrideCursor();
}

// Nothing is painted until the outermost step has run for progressDelayMs (500 by default). After
// that, paints are at least 100 ms apart unless done has reached total. With total 1000, calls at
// done=10 and done=20 within 100 ms paint only the first, but done=1000 always paints. Counts use
// Brazilian digit grouping, so 1234 shows as "1.234".
void BusyProgress(const QString &what, int done, int total)
{
    if (!overlayShown()) return;
    if (!st().running.isValid() || st().running.elapsed() < st().progressDelayMs) return;
    // Painted a few times a second, and always at the end.
    if (done < total && st().lastProgress.isValid() && st().lastProgress.elapsed() < 100) return;
    st().lastProgress.start();
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    showOverlayText(QStringLiteral("Aguarde, %1: %2 de %3 linhas…").arg(what, br.toString(done), br.toString(total)));
}

// rows of -1 means the wait has begun and no rows have come yet; that text always paints. Row
// counts after it paint at most once per 100 ms, with no start-up delay, and they share the
// lastProgress timer with BusyProgress.
void BusyReceiving(const QString &what, int rows)
{
    if (!overlayShown()) return;
    if (rows < 0) {
        showOverlayText(QStringLiteral("Aguarde, consultando o servidor… (Esc interrompe)"));
        return;
    }
    if (st().lastProgress.isValid() && st().lastProgress.elapsed() < 100) return;
    st().lastProgress.start();
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    showOverlayText(QStringLiteral("Aguarde, recebendo %1: %2 linhas… (Esc interrompe)").arg(what, br.toString(rows)));
}

void BusyStage(const QString &what)
{
    // Stage texts are never throttled.
    if (overlayShown()) showOverlayText(QStringLiteral("Aguarde, %1…").arg(what));
}

// Outside an animation this returns false without running any events. Within 50 ms of the last run
// it only reports the flag, which caps how often events run. Otherwise pending events run for up
// to 20 ms with InputHold installed, so painting and timers go on while input is dropped. The
// filter is removed before the stack object that holds it is destroyed.
bool BusyPoll()
{
    if (st().depth == 0) return false;
    if (st().lastPoll.isValid() && st().lastPoll.elapsed() < 50) return st().cancelAsked;
    InputHold hold;
    qApp->installEventFilter(&hold);
    // Never a socket's own events: a reply being read here must not be read
    // from under its reader.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers, 20);
    qApp->removeEventFilter(&hold);
    st().lastPoll.start();
    return st().cancelAsked;
}

// Start and end are paired even when step throws, and the original exception is then rethrown, so
// the depth never stays raised.
void RunBusy(QWidget *form, int kind, const std::function<void()> &step)
{
    ActiveShowAvi(form, kind);
    try {
        step();
    } catch (...) {
        DeactiveShowAvi();
        throw;
    }
    DeactiveShowAvi();
}
