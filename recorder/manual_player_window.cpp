/*
 * Provides the manual player dialog, which wraps a TKsMediaplayer hidden in Panel3. It turns the
 * component's signals into the seek knob, time text, caption and list selection, and turns
 * buttons, menus and knob drags into component calls. Volume goes through the process-wide
 * ProcessVolume word. When a programme gate is given, the dialog pauses playing music while a
 * scheduled programme sounds and resumes it afterwards, tracked by waitingForProgramme_. Timer1
 * blinks the recording indicator. ManualPlayerTab puts a button on a tab that opens the dialog
 * modally.
 */
#include "recorder/manual_player_window.h"

#include "scheduler/programme_gate.h"

#include "core/message_box.h"
#include "core/places.h"
#include "core/settings.h"
#include "player/system_volume.h"
#include "recorder/record_file_dialog.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// 10 × 256 = 2560. Shifted right by 8 this gives 10, the top of TrackBar2's range.
constexpr quint16 kUnmuteLevel = 10 * 256; // 2560 in each channel

// The indicator's two pictures: a microphone head, lit and dim.
QPixmap micPixmap(bool lit)
{
    // A 16×16 transparent pixmap: a rounded head, a stem and a base bar. Only the head's colour
    // changes between lit and dim.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? QColor(220, 0, 0) : QColor(120, 40, 40));
    p.drawRoundedRect(5, 1, 6, 9, 3, 3);
    p.setBrush(QColor(80, 80, 80));
    p.drawRect(7, 10, 2, 4);
    p.drawRect(4, 14, 8, 1);
    return pixmap;
}

QToolButton *glyphButton(QWidget *parent, const char *name, QStyle::StandardPixmap glyph, const QString &text)
{
    // The text doubles as tooltip and accessible name. It is not shown, because the buttons are
    // set to icon-only below.
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(parent->style()->standardIcon(glyph));
    b->setToolTip(text);
    b->setAccessibleName(text);
    b->setText(text);
    return b;
}

} // namespace

TfrnMyPlay::TfrnMyPlay(ManualPlayerContext context, QWidget *parent)
    : QDialog(parent),
      c_(std::move(context))
{
    setObjectName(QStringLiteral("TfrnMyPlay"));
    setWindowTitle(QStringLiteral("手工播放器"));
    resize(540, 380);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 0, 4, 4);

    // The top strip: the seek track with its fill and knob, and the time text.
    auto *strip = new QWidget(this);
    strip->setFixedHeight(22);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    auto *track = new QWidget(strip);
    track->setMinimumWidth(200);
    SeekBar1 = new QFrame(track);
    SeekBar1->setObjectName(QStringLiteral("SeekBar1"));
    SeekBar1->setAccessibleName(QStringLiteral("播放进度"));
    SeekBar1->setFrameShape(QFrame::StyledPanel);
    SeekBar1->setStyleSheet(QStringLiteral("background: #7a9cc6;"));
    SeekBar2 = new QFrame(SeekBar1);
    SeekBar2->setObjectName(QStringLiteral("SeekBar2"));
    SeekBar2->setStyleSheet(QStringLiteral("background: #e4e4e4;"));
    SeekBarSlider = new QFrame(track);
    SeekBarSlider->setObjectName(QStringLiteral("SeekBarSlider"));
    SeekBarSlider->setAccessibleName(QStringLiteral("播放位置"));
    SeekBarSlider->setFrameShape(QFrame::Panel);
    SeekBarSlider->setFrameShadow(QFrame::Raised);
    SeekBarSlider->setStyleSheet(QStringLiteral("background: #d0d0d0;"));
    // The knob starts at the strip's left edge. Its 10-pixel width sets the track's margins in
    // eventFilter.
    SeekBarSlider->setGeometry(0, 3, 10, 16);
    SeekBarSlider->installEventFilter(this);
    SeekBar2->installEventFilter(this);
    // The track's resizes lay out the bars. Filters on the knob and SeekBar2 catch their mouse
    // presses.
    track->installEventFilter(this);
    LabTime = new QLabel(QStringLiteral("00:00"), strip);
    LabTime->setObjectName(QStringLiteral("LabTime"));
    LabTime->setAccessibleName(QStringLiteral("播放时间"));
    LabTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabTime->setMinimumWidth(130);
    stripLayout->addWidget(track, 1);
    stripLayout->addWidget(LabTime);

    // Transport, volume and the recording indicator.
    auto *controls = new QHBoxLayout;
    BitBtn7 = glyphButton(this, "BitBtn7", QStyle::SP_DialogOpenButton, QStringLiteral("添加"));
    BitBtn3 = glyphButton(this, "BitBtn3", QStyle::SP_MediaPlay, QStringLiteral("播放/暂停"));
    BitBtn2 = glyphButton(this, "BitBtn2", QStyle::SP_MediaStop, QStringLiteral("停止"));
    BitBtn4 = glyphButton(this, "BitBtn4", QStyle::SP_MediaSkipBackward, QStringLiteral("上一首"));
    BitBtn5 = glyphButton(this, "BitBtn5", QStyle::SP_MediaSkipForward, QStringLiteral("下一首"));
    BtnVolume = glyphButton(this, "BtnVolume", QStyle::SP_MediaVolume, QStringLiteral("静音"));
    BtnVolume->setAutoRaise(true);
    for (QToolButton *b : {BitBtn7, BitBtn3, BitBtn2, BitBtn4, BitBtn5, BtnVolume}) {
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        controls->addWidget(b);
    }
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setAccessibleName(QStringLiteral("音量"));
    TrackBar1->setRange(0, kVolumeSliderMax);
    TrackBar1->setValue(kVolumeSliderDefault);
    TrackBar2 = new QSlider(Qt::Horizontal, this);
    TrackBar2->setObjectName(QStringLiteral("TrackBar2"));
    TrackBar2->setAccessibleName(QStringLiteral("音量标记"));
    // Ten steps, matching the channel levels in units of 256 that refreshVolumeMarker computes.
    // The slider is hidden and only carries the marker.
    TrackBar2->setRange(0, 10);
    TrackBar2->setValue(10);
    TrackBar2->hide();
    controls->addWidget(TrackBar1, 1);
    ImgRecord = new QLabel(this);
    ImgRecord->setObjectName(QStringLiteral("ImgRecord"));
    ImgRecord->setPixmap(micPixmap(true));
    ImgRecord->setAccessibleName(QStringLiteral("录音指示"));
    ImgRecord->hide();
    LabRecord = new QLabel(QStringLiteral("录音中......"), this);
    LabRecord->setObjectName(QStringLiteral("LabRecord"));
    LabRecord->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    LabRecord->hide();
    controls->addWidget(ImgRecord);
    controls->addWidget(LabRecord);

    // The list fills the lower part (PanR).
    auto *PanR = new QWidget(this);
    PanR->setObjectName(QStringLiteral("PanR"));
    auto *panLayout = new QVBoxLayout(PanR);
    panLayout->setContentsMargins(0, 0, 0, 0);
    List = new QListWidget(PanR);
    List->setObjectName(QStringLiteral("List"));
    List->setAccessibleName(QStringLiteral("乐曲列表"));
    List->setStyleSheet(QStringLiteral("QListWidget { color: red; }"));
    List->setContextMenuPolicy(Qt::ActionsContextMenu);
    panLayout->addWidget(List);

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->hide();
    // Panel3 is hidden and only parents the component. Playback and recording come from the
    // context's factories.
    KsMediaplayer1 = new TKsMediaplayer(Panel3, c_.player, c_.recorder);
    KsMediaplayer1->setObjectName(QStringLiteral("KsMediaplayer1"));
    // Without a chooser in the context, the component keeps its own file dialog.
    if (c_.chooseFiles)
        KsMediaplayer1->setFileChooser(c_.chooseFiles);

    auto *menuBar = new QMenuBar(this);
    buildMenus(menuBar);
    root->setMenuBar(menuBar);
    root->addWidget(strip);
    root->addLayout(controls);
    root->addWidget(PanR, 1);

    Timer1 = new QTimer(this);
    // Every 600 ms, used only to blink the recording indicator.
    Timer1->setInterval(600);
    connect(Timer1, &QTimer::timeout, this, &TfrnMyPlay::Timer1Timer);
    Timer1->start();

    connect(BitBtn7, &QToolButton::clicked, this, &TfrnMyPlay::addFiles);
    connect(BitBtn3, &QToolButton::clicked, this, &TfrnMyPlay::BitBtn3Click);
    connect(BitBtn2, &QToolButton::clicked, this, &TfrnMyPlay::BitBtn2Click);
    connect(BitBtn4, &QToolButton::clicked, this, &TfrnMyPlay::BitBtn4Click);
    connect(BitBtn5, &QToolButton::clicked, this, &TfrnMyPlay::BitBtn5Click);
    connect(BtnVolume, &QToolButton::clicked, this, &TfrnMyPlay::BtnVolumeClick);
    connect(TrackBar1, &QSlider::valueChanged, this, &TfrnMyPlay::TrackBar1Change);
    connect(TrackBar2, &QSlider::valueChanged, this, &TfrnMyPlay::TrackBar2Change);
    connect(List, &QListWidget::itemDoubleClicked, this, &TfrnMyPlay::ListDblClick);
    connect(KsMediaplayer1, &TKsMediaplayer::OnChange, this, &TfrnMyPlay::KsMediaplayer1Change);
    connect(KsMediaplayer1, &TKsMediaplayer::OnPlay, this, &TfrnMyPlay::KsMediaplayer1Play);
    connect(KsMediaplayer1, &TKsMediaplayer::OnResize, this, &TfrnMyPlay::KsMediaplayer1Resize);
    // Play errors from Next, Prior, PlayIndex or a track end reach the user through say.
    connect(KsMediaplayer1, &TKsMediaplayer::OnPlayError, this, &TfrnMyPlay::say);
    connect(KsMediaplayer1, &TKsMediaplayer::OnStop, this, &TfrnMyPlay::showPlayState);
    // Stopped (by the user or at the end of the list): the caption no longer says a track plays.
    connect(KsMediaplayer1, &TKsMediaplayer::OnStop, this,
            [this] { setWindowTitle(QStringLiteral("手工播放器")); });
    // Every progress tick also refreshes the play/pause icon.
    connect(KsMediaplayer1, &TKsMediaplayer::OnPlay, this, &TfrnMyPlay::showPlayState);
    connect(KsMediaplayer1, &TKsMediaplayer::OnRecordFailed, this, &TfrnMyPlay::recordingEnded);
    // Without a gate the player never pauses for programmes.
    if (c_.gate)
        connect(c_.gate, &ProgrammeGate::changed, this, &TfrnMyPlay::programmeRunning);

    // Record options are set once the component exists, since they live in it.
    FormCreate();
}

TfrnMyPlay::~TfrnMyPlay()
{
    // Any wait is released so the gate no longer holds the player as waiting.
    setWaiting(false);
    // The component goes first, while the window it reports to is whole; what it says
    // on the way out (OnStop) is no longer shown.
    KsMediaplayer1->disconnect(this);
    // Deleted by hand, before the dialog's child widgets go, so nothing it does on the way out
    // touches a half-destroyed window.
    delete KsMediaplayer1;
}

void TfrnMyPlay::buildMenus(QWidget *host)
{
    // The host must be a QMenuBar; the cast is unchecked.
    auto *bar = static_cast<QMenuBar *>(host);
    QMenu *file = bar->addMenu(QStringLiteral("文件"));
    fileOpen = file->addAction(QStringLiteral("打开"), this, &TfrnMyPlay::addFiles);
    fileExit = file->addAction(QStringLiteral("退出"), this, &QDialog::close);
    QMenu *play = bar->addMenu(QStringLiteral("播放"));
    playNext = play->addAction(QStringLiteral("下一首"), this, &TfrnMyPlay::BitBtn5Click);
    playPrior = play->addAction(QStringLiteral("上一首"), this, &TfrnMyPlay::BitBtn4Click);
    QMenu *modes = play->addMenu(QStringLiteral("循环控制"));
    // The group makes the four modes exclusive. Order is checked to match the component's default
    // of pmOrder.
    auto *group = new QActionGroup(this);
    auto addMode = [this, modes, group](const QString &text, TPlayMode mode) {
        QAction *a = modes->addAction(text);
        a->setCheckable(true);
        group->addAction(a);
        // Choosing a mode only sets the field. TrackEnded reads it at the next track end.
        connect(a, &QAction::triggered, this, [this, mode] { KsMediaplayer1->PlayMode = mode; });
        return a;
    };
    modeOrder = addMode(QStringLiteral("顺序播放"), TPlayMode::pmOrder);
    modeSingleLoop = addMode(QStringLiteral("单曲循环"), TPlayMode::pmSingleLoop);
    modeLoop = addMode(QStringLiteral("循环播放"), TPlayMode::pmLoop);
    modeRandom = addMode(QStringLiteral("随机播放"), TPlayMode::pmRandom);
    modeOrder->setChecked(true);
    QMenu *record = bar->addMenu(QStringLiteral("录音"));
    NStart = record->addAction(QStringLiteral("开始"), this, &TfrnMyPlay::NStartClick);
    NStart->setObjectName(QStringLiteral("NStart"));
    NStop = record->addAction(QStringLiteral("停止"), this, &TfrnMyPlay::NStopClick);
    NStop->setObjectName(QStringLiteral("NStop"));
    // NAdd belongs to List and shows in its context menu, because the list uses
    // ActionsContextMenu.
    NAdd = new QAction(QStringLiteral("添加"), List);
    NAdd->setObjectName(QStringLiteral("NAdd"));
    connect(NAdd, &QAction::triggered, this, &TfrnMyPlay::addFiles);
    List->addAction(NAdd);
}

void TfrnMyPlay::say(const QString &text)
{
    // Every message shown is also logged.
    qInfo().noquote() << QStringLiteral("chimecast: manual player: %1").arg(text);
    MessageBox::information(this, text);
}

void TfrnMyPlay::FormCreate()
{
    TRecordOption &o = KsMediaplayer1->RecordOption();
    // Defaults to 16-bit mono at 11025 Hz into test.wav. NStartClick overrides the name and folder
    // for each recording.
    o.setResolution(TResolution::re16bit);
    o.setChannel(TChannel::chSingleMono);
    o.setRate(11025);
    o.setFileName(QStringLiteral("test.wav"));
    try {
        o.setFilePath(TRecordOption::defaultFolder());
    } catch (const FolderMissingError &e) {
        // A missing default folder is reported but does not stop the window from opening.
        say(QString::fromUtf8(e.what()));
    }
}

void TfrnMyPlay::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // shown_ keeps this to the first show. Later shows do not reset the knob or the volume.
    if (!shown_) {
        shown_ = true;
        placeKnob(0, 0);
        FormShow();
    }
}

void TfrnMyPlay::FormShow()
{
    bool ok = false;
    // The saved slider position is restored. A value that is not a number falls back to the
    // default.
    const int position = appSettings().strposr.toInt(&ok);
    // The blocker stops setValue from calling TrackBar1Change, so it runs once, explicitly, even
    // when the value is unchanged.
    const QSignalBlocker block(TrackBar1);
    TrackBar1->setValue(ok ? position : kVolumeSliderDefault);
    TrackBar1Change();
}

void TfrnMyPlay::addFiles()
{
    // The visible list is rebuilt from the component's list. It follows its order and carries no
    // duplicates.
    List->clear();
    KsMediaplayer1->AddFiles();
    const TDList &list = KsMediaplayer1->list();
    for (int i = 0; i < list.Count(); ++i)
        List->addItem(static_cast<TMusicList *>(list.Items(i))->name);
}

void TfrnMyPlay::ListDblClick(QListWidgetItem *line)
{
    if (line)
        KsMediaplayer1->PlayByName(line->text());
}

void TfrnMyPlay::setWaiting(bool waiting)
{
    // The caption is saved only on entering the wait, before the waiting caption overwrites it. It
    // is restored only on leaving.
    if (waiting && !waitingForProgramme_)
        captionBeforeWaiting_ = windowTitle();
    else if (!waiting && waitingForProgramme_)
        setWindowTitle(captionBeforeWaiting_);
    waitingForProgramme_ = waiting;
    // The gate is told every time, even when the state does not change.
    if (c_.gate)
        c_.gate->setWaiting(waiting);
    if (waiting)
        setWindowTitle(QStringLiteral("手工播放器（定时节目播放中，节目结束后继续）"));
}

void TfrnMyPlay::programmeRunning(bool running)
{
    if (running) {
        // A bell goes out alone: the music pauses while it sounds.
        if (KsMediaplayer1->playState() == 1) {
            KsMediaplayer1->Pause();
            showPlayState();
            setWaiting(true);
            qInfo().noquote() << QStringLiteral("chimecast: manual player: paused for the scheduled programme");
        }
        return;
    }
    // A programme end with nothing waiting changes nothing.
    if (!waitingForProgramme_)
        return;
    setWaiting(false);
    // The component is in state 2 here, so Play resumes the paused file.
    if (!KsMediaplayer1->Play())
        say(KsMediaplayer1->lastError());
    showPlayState();
    qInfo().noquote() << QStringLiteral("chimecast: manual player: goes on after the scheduled programme");
}

void TfrnMyPlay::BitBtn3Click()
{
    // With an empty list the button does nothing.
    if (KsMediaplayer1->list().Count() == 0)
        return;
    if (waitingForProgramme_) {
        // Pressed while it waits for a programme: it stays paused and no longer goes on.
        setWaiting(false);
        // setWaiting has just restored the saved caption, which may name a track. It is replaced
        // with the plain title.
        setWindowTitle(QStringLiteral("手工播放器"));
        showPlayState();
        return;
    }
    // Play asked for while a programme sounds is deferred: the window waits and programmeRunning
    // starts it later.
    if (c_.gate && c_.gate->running() && KsMediaplayer1->playState() != 1) {
        // Music asked for while a programme sounds starts when it has ended.
        setWaiting(true);
        return;
    }
    if (KsMediaplayer1->playState() == 1)
        KsMediaplayer1->Pause();
    else if (!KsMediaplayer1->Play())
        say(KsMediaplayer1->lastError());
    showPlayState();
    refreshVolumeMarker();
}

void TfrnMyPlay::showPlayState()
{
    const bool playing = KsMediaplayer1->playState() == 1;
    BitBtn3->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

void TfrnMyPlay::BitBtn2Click()
{
    // Stop is skipped when already stopped. This avoids an extra OnStop and the caption reset it
    // triggers.
    if (KsMediaplayer1->playState() != 3)
        KsMediaplayer1->Stop();
}

void TfrnMyPlay::BitBtn4Click()
{
    if (!KsMediaplayer1->atFirst())
        KsMediaplayer1->Prior();
}

void TfrnMyPlay::BitBtn5Click()
{
    if (!KsMediaplayer1->atLast())
        KsMediaplayer1->Next();
}

void TfrnMyPlay::refreshVolumeMarker()
{
    const quint32 word = KsMediaplayer1->GetVolume();
    // Takes the larger channel in steps of 256, bounded to 0..10. Channels of 2560 and 1280 give
    // max(10, 5) = 10.
    const int marker = qBound(0, qMax(leftLevel(word) >> 8, rightLevel(word) >> 8), 10);
    TrackBar2->setValue(marker); // runs TrackBar2Change when the position changes
}

void TfrnMyPlay::TrackBar2Change()
{
    // Any marker change writes the unmute level to both channels.
    KsMediaplayer1->SetVolume(volumeWord(kUnmuteLevel, kUnmuteLevel));
}

void TfrnMyPlay::TrackBar1Change()
{
    // The balance comes from the context when given, else centre. The slider and balance then set
    // the shared word.
    const int balance = c_.balance ? c_.balance() : kBalanceCentre;
    ProcessVolume::instance().applySlider(TrackBar1->value(), balance);
}

void TfrnMyPlay::BtnVolumeClick()
{
    KsMediaplayer1->SetMute(!KsMediaplayer1->mute());
    if (KsMediaplayer1->mute()) {
        BtnVolume->setIcon(style()->standardIcon(QStyle::SP_MediaVolumeMuted));
        BtnVolume->setAccessibleName(QStringLiteral("取消静音"));
    } else {
        BtnVolume->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
        BtnVolume->setAccessibleName(QStringLiteral("静音"));
        // Unmuting sets both channels to 2560.
        KsMediaplayer1->SetVolume(volumeWord(kUnmuteLevel, kUnmuteLevel));
    }
}

void TfrnMyPlay::KsMediaplayer1Change()
{
    showPlayState();
    const QString name = KsMediaplayer1->CurrentName();
    setWindowTitle(QStringLiteral("正在播放 ") + name);
    // The selection is cleared first, so no row stays selected when no name matches. The
    // comparison is case-insensitive, and the first match wins.
    List->setCurrentRow(-1);
    for (int i = 0; i < List->count(); ++i) {
        if (List->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
            List->setCurrentRow(i);
            break;
        }
    }
}

void TfrnMyPlay::placeKnob(quint32 position, quint32 length)
{
    // Zero length puts the knob at the start. Example: 30000 of 120000 ms on a 200-pixel track
    // gives 50, plus the knob's 10-pixel width, so 60.
    const double ratio = length > 0 ? double(position) / double(length) : 0.0;
    const int left = int(roundHalfEven(ratio * SeekBar1->width())) + SeekBarSlider->width();
    SeekBarSlider->move(left, SeekBarSlider->y());
    SeekBar2->move(left, SeekBar2->y());
}

void TfrnMyPlay::KsMediaplayer1Play(quint32 position, quint32 length)
{
    // Ticks are ignored while the knob is dragged, so the clock does not pull it from under the
    // mouse.
    if (FDragging)
        return;
    placeKnob(position, length);
    LabTime->setText(KsMediaplayer1->PositionText());
}

void TfrnMyPlay::KsMediaplayer1Resize()
{
    if (KsMediaplayer1->opened())
        placeKnob(KsMediaplayer1->Position(), KsMediaplayer1->Length());
}

void TfrnMyPlay::knobPressed()
{
    FDragging = true;
}

void TfrnMyPlay::knobMoved(int dx)
{
    // dx is measured from the press point inside the knob. Since the knob moves with the mouse,
    // each step adds only the new movement.
    if (FDragging)
        SeekBarSlider->move(SeekBarSlider->x() + dx, SeekBarSlider->y());
}

void TfrnMyPlay::knobReleased()
{
    FDragging = false;
    // With nothing open there is nothing to seek in.
    if (!KsMediaplayer1->opened())
        return;
    // Pause puts the component in state 2, so the Play below resumes after the seek.
    KsMediaplayer1->Pause();
    // At least 1 pixel keeps the division defined while the track has no width yet. Example:
    // 120000 ms over 200 pixels with the knob at 50 gives 30000 ms.
    const double width = qMax(1, SeekBar1->width());
    KsMediaplayer1->SetPosition(
        quint32(qMax<qint64>(0, roundHalfEven(KsMediaplayer1->Length() / width * SeekBarSlider->x()))));
    KsMediaplayer1->Play();
}

bool TfrnMyPlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SeekBar1->parent() && event->type() == QEvent::Resize) {
        // The track spans its strip after the knob's own width, so the knob's left edge
        // sits on the position it shows.
        auto *track = static_cast<QWidget *>(watched);
        // The track is inset by the knob's width on each side. The filled bar keeps its own x and
        // follows SeekBar1's width.
        SeekBar1->setGeometry(SeekBarSlider->width(), 7, qMax(1, track->width() - 2 * SeekBarSlider->width()), 8);
        SeekBar2->setGeometry(SeekBar2->x(), 1, SeekBar1->width(), 6);
        // After the layout, the knob is re-placed for the open track.
        KsMediaplayer1Resize();
    } else if (watched == SeekBarSlider) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            pressX_ = int(mouse->position().x());
            knobPressed();
            // Knob events are consumed so the frame itself never handles them.
            return true;
        }
        if (event->type() == QEvent::MouseMove && FDragging) {
            knobMoved(int(mouse->position().x()) - pressX_);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            knobReleased();
            return true;
        }
    } else if (watched == SeekBar2 && event->type() == QEvent::MouseButtonPress) {
        say(QString::number(int(static_cast<QMouseEvent *>(event)->position().x())));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrnMyPlay::setIndicatorVisible(bool on)
{
    ImgRecord->setVisible(on);
    LabRecord->setVisible(on);
}

void TfrnMyPlay::NStartClick()
{
    // A second recording cannot start over a running one.
    if (KsMediaplayer1->recording()) {
        say(QStringLiteral("正在录音，请先停止！"));
        return;
    }
    QString name;
    QString place;
    {
        // The dialog is scoped, so it is gone before any message box. The context's runner, when
        // given, replaces exec.
        TFormlyts dialog(this);
        const bool confirmed = c_.runRecordDialog ? c_.runRecordDialog(dialog) : dialog.exec() == QDialog::Accepted;
        if (!confirmed)
            return;
        name = dialog.Edit1->text().trimmed();
        place = dialog.ComboBox1->currentText();
    }
    // A cancelled or empty name or folder ends silently.
    if (name.isEmpty() || place.isEmpty())
        return;
    // The name becomes a file inside the chosen folder, so a slash is refused.
    if (name.contains(QLatin1Char('/'))) {
        say(QStringLiteral("文件名不能包含“/”！"));
        return;
    }
    TRecordOption &o = KsMediaplayer1->RecordOption();
    o.setFileName(name);
    try {
        o.setFilePath(place);
    } catch (const FolderMissingError &e) {
        say(QString::fromUtf8(e.what()));
        return;
    }
    if (!KsMediaplayer1->StartRecord()) {
        say(QStringLiteral("录音无法开始：%1！").arg(KsMediaplayer1->lastError()));
        return;
    }
    // The folder is remembered only once recording has started.
    rememberFolder(place);
    setIndicatorVisible(true);
}

void TfrnMyPlay::NStopClick()
{
    if (!KsMediaplayer1->recording()) {
        say(QStringLiteral("没有正在进行的录音！"));
        return;
    }
    const bool saved = KsMediaplayer1->StopRecord();
    // The indicator goes off whether or not the file was saved.
    setIndicatorVisible(false);
    if (saved)
        say(QStringLiteral("录音文件保存到：") + KsMediaplayer1->recordPath());
    else
        say(QStringLiteral("录音文件保存失败：%1！").arg(KsMediaplayer1->lastError()));
}

void TfrnMyPlay::recordingEnded(const QString &reason, const QString &path)
{
    // The component has already stopped polling; this only updates the window and reports the
    // saved file.
    setIndicatorVisible(false);
    say(QStringLiteral("录音已中断（%1），已录下的声音保存到：%2").arg(reason, path));
}

void TfrnMyPlay::Timer1Timer()
{
    // The counter runs on every tick, and the picture alternates lit and dim only while the
    // indicator shows.
    ++blinkCount_;
    if (ImgRecord->isVisible())
        ImgRecord->setPixmap(micPixmap(blinkCount_ % 2 == 0));
}

void TfrnMyPlay::closeEvent(QCloseEvent *event)
{
    // Order matters: the wait is released, then a running recording is finished and its result
    // shown, then playback stops.
    setWaiting(false);
    // A recording still running is finished and saved, never cut off.
    if (KsMediaplayer1->recording())
        NStopClick();
    if (KsMediaplayer1->playState() != 3)
        KsMediaplayer1->Stop();
    QDialog::closeEvent(event);
}

void openManualPlayer(QWidget *parent, const ManualPlayerContext &context)
{
    // Modal and on the stack: the window and its component are gone when this returns.
    TfrnMyPlay window(context, parent);
    window.exec();
}

ManualPlayerTab::ManualPlayerTab(QWidget *tab, ManualPlayerContext context)
    : QObject(tab),
      tab_(tab),
      c_(std::move(context))
{
    // The tab parents the button and layout, and this object as well.
    BitBtn28 = new QPushButton(QStringLiteral("打开播放器"), tab);
    BitBtn28->setObjectName(QStringLiteral("BitBtn28"));
    auto *layout = new QVBoxLayout(tab);
    layout->addWidget(BitBtn28, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch();
    connect(BitBtn28, &QPushButton::clicked, this, &ManualPlayerTab::BitBtn28Click);
}

void ManualPlayerTab::BitBtn28Click()
{
    // Opens over the tab's top-level window with a copy of the stored context.
    openManualPlayer(tab_->window(), c_);
}
