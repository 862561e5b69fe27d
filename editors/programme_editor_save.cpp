// "保存" and "返回" of the programme editor: the one check of a programme, the one-row write
// through the timetable store and the warnings told after it.
#include "editors/programme_editor.h"

#include "core/message_box.h"
#include "db/stores.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QTimeEdit>

#include <algorithm>

namespace {

void tell(QWidget *parent, const QString &text)
{
    qWarning().noquote() << QStringLiteral("chimecast: programme editor: %1").arg(text.trimmed());
    MessageBox::information(parent, text);
}

} // namespace

bool TFormbjjm::BitBtn3Click()
{
    if (measuring_)
        return false;
    ProgrammeDraft draft;
    draft.sjmc = Edit5->text();
    draft.jmmc = Edit1->text();
    draft.start = QTime(dtp1->time().hour(), dtp1->time().minute(), dtp1->time().second());
    draft.end = QTime(dtp2->time().hour(), dtp2->time().minute(), dtp2->time().second());
    draft.path = Edit2->text();
    draft.folderChosen = folderChosen;
    draft.duration = edit3->text();
    draft.volume = Edit4->text();
    draft.playMode = ComboBox1->currentIndex() < 0 ? QString() : ComboBox1->currentText();

    QList<TodayEntry> timetable;
    try {
        timetable = stores_.timetables.programmesForEditor(draft.sjmc);
    } catch (const DbError &e) {
        tell(this, QStringLiteral("节目保存失败：%1").arg(e.text()));
        return false;
    }
    const ProgrammeCheck check = checkProgramme(draft, timetable, replacedIid_);
    if (!check.error.isEmpty()) {
        tell(this, check.error);
        return false;
    }
    if (Edit4->text().isEmpty())
        Edit4->setText(QStringLiteral("100"));
    if (replacedIid_ > 0 && std::none_of(timetable.cbegin(), timetable.cend(), [&](const TodayEntry &p) {
            return p.iid == replacedIid_;
        })) {
        tell(this, QStringLiteral("要修改的节目已不在时间表里！"));
        return false;
    }

    try {
        stores_.timetables.saveProgramme(check.programme, replacedIid_);
    } catch (const DbError &e) {
        tell(this, QStringLiteral("节目保存失败：%1").arg(e.text()));
        return false;
    }
    qInfo().noquote() << QStringLiteral("chimecast: programme editor: saved %1 of %2, %3-%4, kind %5")
                             .arg(check.programme.jmmc, check.programme.sjmc, check.programme.kssj,
                                  check.programme.jssj, check.programme.wjbz);
    for (const QString &warning : check.warnings)
        tell(this, warning);
    if (MessageBox::askYesNo(this, QStringLiteral("询问"), QStringLiteral("保存成功，您是否要继续添加节目？"))) {
        BitBtn6Click();
        replacedIid_ = 0;
        // The next programme starts from nothing chosen, as a freshly opened add dialog.
        folderChosen = false;
    } else {
        accept();
    }
    return true;
}

void TFormbjjm::BitBtn4Click()
{
    if (measuring_)
        return;
    accept();
}

void TFormbjjm::reject()
{
    // Escape or the close box while a folder is being measured stops the measurement;
    // the dialog stays open with the folder chosen.
    if (measuring_) {
        measurement_->cancel();
        return;
    }
    QDialog::reject();
}

void TFormbjjm::closeEvent(QCloseEvent *event)
{
    if (measuring_) {
        measurement_->cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
