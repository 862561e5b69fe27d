/*
 * Carries out the operator's overrides on today's grid through the actions and callbacks in its
 * context. Requests to the bell core are posted as queued calls, so the core acts after the click
 * handler returns. Playing by hand disables N23 and N25 until N21 enables them again. The
 * automatic switch lives in automaticPlayStopped_, and N25's tick follows it.
 */
#include "scheduler/manual_overrides.h"

#include "core/logging.h"
#include "scheduler/bell_core.h"
#include "scheduler/today_plan_model.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTableView>

ManualOverrides::ManualOverrides(ManualOverridesContext context, QObject *parent)
    : QObject(parent),
      c_(std::move(context))
{
    // Without an opener in the context, locations open with QDesktopServices.
    if (!c_.openUrl)
        c_.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    c_.N25->setCheckable(true);
    c_.N25->setChecked(false);
    connect(c_.N3, &QAction::triggered, this, &ManualOverrides::N3Click);
    connect(c_.N21, &QAction::triggered, this, &ManualOverrides::N21Click);
    connect(c_.N23, &QAction::triggered, this, &ManualOverrides::N23Click);
    connect(c_.N25, &QAction::triggered, this, &ManualOverrides::N25Click);
    if (c_.DBGrid4)
        connect(c_.DBGrid4, &QAbstractItemView::doubleClicked, this, &ManualOverrides::DBGrid4DblClick);
}

std::optional<TodayEntry> ManualOverrides::highlighted() const
{
    if (!c_.model || c_.model->rowCount() == 0)
        return std::nullopt;
    // With no grid, or no current row, the first row is taken.
    int row = c_.DBGrid4 ? c_.DBGrid4->currentIndex().row() : -1;
    if (row < 0)
        row = 0;
    if (const TodayEntry *e = c_.model->entryAt(row))
        return *e;
    return std::nullopt;
}

void ManualOverrides::setOverridesEnabled(bool enabled)
{
    c_.N23->setEnabled(enabled);
    c_.N25->setEnabled(enabled);
}

void ManualOverrides::N3Click()
{
    const std::optional<TodayEntry> entry = highlighted();
    if (!entry || !c_.core)
        return;
    setOverridesEnabled(false);
    BellCore *core = c_.core;
    // The id is copied out, so the queued call does not depend on the entry after this returns.
    const int iid = entry->iid;
    QMetaObject::invokeMethod(core, [core, iid] { core->playByHand(iid); }, Qt::QueuedConnection);
}

void ManualOverrides::N21Click()
{
    setOverridesEnabled(true);
    // Without a core, stopping falls back to the context's stopAllPlayback; the overrides are
    // enabled again either way.
    if (BellCore *core = c_.core)
        QMetaObject::invokeMethod(core, &BellCore::stopByHand, Qt::QueuedConnection);
    else if (c_.stopAllPlayback)
        c_.stopAllPlayback();
}

void ManualOverrides::N25Click()
{
    // The flag starts false, so the first trigger switches automatic playing off, tells the core
    // setAutomatic(false) and ticks the action.
    automaticPlayStopped_ = !automaticPlayStopped_;
    const bool on = !automaticPlayStopped_;
    if (BellCore *core = c_.core)
        QMetaObject::invokeMethod(core, [core, on] { core->setAutomatic(on); }, Qt::QueuedConnection);
    // The action toggles its own tick when triggered; the flag above is what counts.
    c_.N25->setChecked(automaticPlayStopped_);
}

void ManualOverrides::N23Click()
{
    // Everything that is playing is stopped before the manual player opens.
    if (c_.stopAllPlayback)
        c_.stopAllPlayback();
    if (c_.openManualPlayer)
        c_.openManualPlayer(c_.dialogParent);
    else
        qCWarning(lcScheduler).noquote() << QStringLiteral("no manual player window to open");
}

QUrl ManualOverrides::locationFor(const QString &wjpath)
{
    const QString path = wjpath.trimmed();
    if (path.isEmpty())
        return {};
    // An address with a scheme is used as it stands; a local path that does not exist gives an
    // empty URL, which the double click ignores.
    if (path.contains(QStringLiteral("://")))
        return QUrl(path);
    const QFileInfo info(path);
    if (info.isDir())
        return QUrl::fromLocalFile(info.absoluteFilePath());
    if (info.exists())
        return QUrl::fromLocalFile(info.absolutePath());
    return {};
}

void ManualOverrides::DBGrid4DblClick()
{
    const std::optional<TodayEntry> entry = highlighted();
    if (!entry)
        return;
    const QUrl url = locationFor(entry->wjpath);
    if (url.isValid() && !url.isEmpty())
        c_.openUrl(url);
}
