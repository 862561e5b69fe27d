/*
 * Builds the main player's panel, turns its buttons, context menu and keys into calls on
 * MainPlayer, and mirrors the player's state back onto the controls. Control goes out through the
 * connections made in the constructor, and state comes back through two routes: the changed()
 * signal runs refresh(), and the play list's change callback runs refreshList(). The player
 * decides when the playback clock runs; the panel only starts and stops Timer1 on Timer1Changed
 * and feeds each timeout to Timer1Timer(). The list selection flows both ways, and the
 * syncingList_ flag keeps a refill from echoing back into the list.
 */
#include "player/main_player_panel.h"
#include "core/named_widget.h"

#include "core/item_views.h"
#include "player/main_player.h"
#include "player/system_volume.h"

#include <QAction>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Caption colours: red marks an active Play, Pause or loop mode, teal an idle Play or Pause, and
// green a loop mode that is off.
const QColor kRed(255, 0, 0);
const QColor kTeal(0, 128, 128);
const QColor kGreen(0, 128, 0);

// The play list's frame. Its caption names the programme that plays, which may be long:
// the caption is elided to the frame's width (the whole caption is its tooltip) and never
// widens the panel, so today's grid beside it keeps its room.
class CaptionBox : public QGroupBox
{
public:
    using QGroupBox::QGroupBox;

    // The height comes from the group box's own hint. The width is the larger of the layout's hint
    // (QWidget's) and the fixed "播放列表" caption plus 24 pixels, so a longer current title never
    // raises the panel's minimum width.
    QSize minimumSizeHint() const override
    {
        QSize size = QGroupBox::minimumSizeHint();
        const int caption = fontMetrics().horizontalAdvance(QStringLiteral("播放列表")) + 24;
        size.setWidth(qMax(QWidget::minimumSizeHint().width(), caption));
        return size;
    }

protected:
    // Draws the frame with the title replaced by its elided form, using the same 24 pixel
    // allowance as minimumSizeHint. The tooltip carries the whole title only while it is cut: when
    // the title fits, the tip is empty and any earlier tooltip is cleared.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const QString whole = title();
        // qMax keeps the width at 0 for a frame narrower than 24 pixels.
        option.text = fontMetrics().elidedText(whole, Qt::ElideRight, qMax(0, width() - 24));
        const QString tip = option.text == whole ? QString() : whole;
        // Setting the tooltip only when it differs keeps each repaint from rewriting it.
        if (toolTip() != tip)
            setToolTip(tip);
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
    }
};

QPushButton *button(const QString &caption, const char *name, QWidget *parent)
{
    return named(new QPushButton(caption, parent), name);
}

// Changes only the button-text role of the button's palette, so the button's other colours stay as
// they were.
void setCaptionColour(QPushButton *button, const QColor &colour)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
}

QLineEdit *timeField(const char *name, QWidget *parent)
{
    // Read-only; shows "00:00:00" until refresh() writes the player's text.
    auto *field = named(new QLineEdit(QStringLiteral("00:00:00"), parent), name);
    field->setReadOnly(true);
    return field;
}

} // namespace

// balance_ answers kBalanceCentre until setBalanceSource() replaces it.
MainPlayerPanel::MainPlayerPanel(MainPlayer &player, QTimer *timer1, QWidget *parent)
    : QWidget(parent),
      Timer1(timer1),
      player_(player),
      balance_([] { return kBalanceCentre; })
{
    setObjectName(QStringLiteral("MainPlayerPanel"));
    // With no timer handed in, the panel makes its own child timer. Either way it ends up at 1000
    // ms and stopped, because only Timer1Changed from the player starts it.
    if (!Timer1)
        Timer1 = named(new QTimer(this), "Timer1");
    Timer1->setInterval(1000);
    Timer1->stop();

    GroupBox1 = named(new CaptionBox(QStringLiteral("播放列表"), this), "GroupBox1");
    CheckListBox1 = named(new QListWidget(GroupBox1), "CheckListBox1");
    CheckListBox1->setAccessibleName(QStringLiteral("播放列表"));
    // Full paths: elided at the start, so the file name shows, never scrolled sideways.
    CheckListBox1->setItemDelegate(new ElidingItemDelegate(CheckListBox1));
    CheckListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CheckListBox1->setResizeMode(QListView::Adjust);
    auto *groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->addWidget(CheckListBox1);

    Panel1 = named(new QWidget(this), "Panel1");
    Label1 = named(new QLabel(QStringLiteral("总时间:"), Panel1), "Label1");
    Edit1 = timeField("Edit1", Panel1);
    Edit1->setAccessibleName(QStringLiteral("总时间"));
    Label1->setBuddy(Edit1);
    Label2 = named(new QLabel(QStringLiteral("播放时间:"), Panel1), "Label2");
    Edit2 = timeField("Edit2", Panel1);
    Edit2->setAccessibleName(QStringLiteral("播放时间"));
    Label2->setBuddy(Edit2);
    Label3 = named(new QLabel(QStringLiteral("进度:"), Panel1), "Label3");
    jindu = named(new QProgressBar(Panel1), "jindu");
    // A placeholder range; refresh() sets the maximum from the player's gauge.
    jindu->setRange(0, 100);
    jindu->setValue(0);
    jindu->setTextVisible(false);
    jindu->setAccessibleName(QStringLiteral("进度"));
    Label3->setBuddy(jindu);
    Label4 = named(new QLabel(QStringLiteral("音量:"), Panel1), "Label4");
    TrackBar1 = named(new QSlider(Qt::Horizontal, Panel1), "TrackBar1");
    TrackBar1->setRange(0, kVolumeSliderMax);
    TrackBar1->setValue(kVolumeSliderDefault);
    TrackBar1->setAccessibleName(QStringLiteral("音量"));
    Label4->setBuddy(TrackBar1);

    BitBtn2 = button(QStringLiteral("播放"), "BitBtn2", Panel1);
    BitBtn3 = button(QStringLiteral("暂停"), "BitBtn3", Panel1);
    BitBtn4 = button(QStringLiteral("结束"), "BitBtn4", Panel1);
    BitBtn29 = button(QStringLiteral("上一首"), "BitBtn29", Panel1);
    next = button(QStringLiteral("下一首"), "next", Panel1);
    loop = button(QStringLiteral("循环播放"), "loop", Panel1);
    BitBtn1 = button(QStringLiteral("打开"), "BitBtn1", Panel1);
    BitBtn6 = button(QStringLiteral("add"), "BitBtn6", Panel1);
    BitBtn7 = button(QStringLiteral("del"), "BitBtn7", Panel1);
    last = button(QStringLiteral("pri"), "last", Panel1);
    tiaoxingopen = button(QStringLiteral("条形"), "tiaoxingopen", Panel1);
    tiaoxingclo = button(QStringLiteral("条形"), "tiaoxingclo", GroupBox1);
    BitBtn5 = button(QStringLiteral("关闭控制"), "BitBtn5", Panel1);
    BitBtn10 = button(QStringLiteral("控制"), "BitBtn10", Panel1);
    // All eight start hidden. The keys and the context menu reach them, and the window pairs
    // become visible only through the swaps in the handlers below.
    for (QPushButton *hidden : {BitBtn1, BitBtn6, BitBtn7, last, tiaoxingopen, tiaoxingclo, BitBtn5, BitBtn10})
        hidden->setVisible(false);

    auto *grid = new QGridLayout(Panel1);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label2, 0, 2);
    grid->addWidget(Edit2, 0, 3);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(jindu, 1, 1, 1, 3);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(TrackBar1, 2, 1, 1, 3);
    auto *buttons = new QHBoxLayout;
    // The window-pair buttons sit in the row so that a shown pair takes its place there.
    // tiaoxingclo belongs to GroupBox1 and is in no layout.
    for (QPushButton *b : {BitBtn2, BitBtn3, BitBtn4, BitBtn29, next, loop, BitBtn10, BitBtn5, tiaoxingopen})
        buttons->addWidget(b);
    grid->addLayout(buttons, 3, 0, 1, 4);

    auto *layout = new QVBoxLayout(this);
    // Stretch 1 gives the list all the extra height.
    layout->addWidget(GroupBox1, 1);
    layout->addWidget(Panel1);

    listMenu = named(new QMenu(this), "listMenu");
    addFilesItem = listMenu->addAction(QStringLiteral("添加文件"));
    N16 = listMenu->addAction(QStringLiteral("添加目录"));
    listMenu->addSeparator();
    deleteItem = listMenu->addAction(QStringLiteral("删除选项"));
    N18 = listMenu->addAction(QStringLiteral("清空列表"));
    N16->setObjectName(QStringLiteral("N16"));
    N18->setObjectName(QStringLiteral("N18"));

    // The list and both time fields share one context menu and the panel's key filter.
    for (QWidget *w :
         {static_cast<QWidget *>(CheckListBox1), static_cast<QWidget *>(Edit1), static_cast<QWidget *>(Edit2)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &pos) { listMenu->popup(w->mapToGlobal(pos)); });
        w->installEventFilter(this);
    }

    connect(BitBtn2, &QPushButton::clicked, this, [this] { player_.BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { player_.BitBtn3Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { player_.BitBtn4Click(); });
    connect(BitBtn29, &QPushButton::clicked, this, [this] { player_.BitBtn29Click(); });
    connect(last, &QPushButton::clicked, this, [this] { player_.lastClick(); });
    connect(next, &QPushButton::clicked, this, [this] { player_.nextClick(); });
    connect(loop, &QPushButton::clicked, this, &MainPlayerPanel::loopClick);
    // The colour follows modesChanged rather than the click, so a loop mode set from elsewhere
    // shows too.
    connect(&player_, &MainPlayer::modesChanged, this, &MainPlayerPanel::showLoopMode);
    connect(BitBtn1, &QPushButton::clicked, this, &MainPlayerPanel::BitBtn1Click);
    connect(BitBtn6, &QPushButton::clicked, this, &MainPlayerPanel::BitBtn6Clicked);
    connect(BitBtn7, &QPushButton::clicked, this, [this] { player_.BitBtn7Click(); });
    connect(tiaoxingopen, &QPushButton::clicked, this, &MainPlayerPanel::tiaoxingopenClick);
    connect(tiaoxingclo, &QPushButton::clicked, this, &MainPlayerPanel::tiaoxingcloClick);
    connect(BitBtn10, &QPushButton::clicked, this, &MainPlayerPanel::BitBtn10Click);
    connect(BitBtn5, &QPushButton::clicked, this, &MainPlayerPanel::BitBtn5Click);
    connect(addFilesItem, &QAction::triggered, this, &MainPlayerPanel::BitBtn6Clicked);
    connect(N16, &QAction::triggered, this, &MainPlayerPanel::N16Clicked);
    connect(deleteItem, &QAction::triggered, this, [this] { player_.BitBtn7Click(); });
    connect(N18, &QAction::triggered, this, [this] { player_.N18Click(); });
    connect(TrackBar1, &QSlider::valueChanged, this, &MainPlayerPanel::TrackBar1Change);

    // A row the user picks becomes the list's index. While refreshList() sets the row itself, the
    // guard stops the list's own index from being written back to it.
    connect(CheckListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!syncingList_)
            player_.playList().setItemIndex(row);
    });
    connect(CheckListBox1, &QListWidget::itemDoubleClicked, this, [this] { player_.CheckListBox1DblClick(); });

    // The timeout goes straight to the player. The start/stop lambda has Timer1 as its context, so
    // it is dropped along with the timer.
    connect(Timer1, &QTimer::timeout, &player_, &MainPlayer::Timer1Timer);
    connect(&player_, &MainPlayer::Timer1Changed, Timer1, [this](bool active) {
        if (active)
            Timer1->start();
        else
            Timer1->stop();
    });
    connect(&player_, &MainPlayer::changed, this, &MainPlayerPanel::refresh);
    // List edits refill the widget at once, without waiting for changed().
    player_.playList().setOnChange([this] { refreshList(); });
    // Shows the player's current state before any signal arrives.
    refresh();
    showLoopMode();
}

void MainPlayerPanel::loopClick()
{
    player_.setLoopMode(!player_.loopMode());
}

void MainPlayerPanel::showLoopMode()
{
    setCaptionColour(loop, player_.loopMode() ? kRed : kGreen);
}

void MainPlayerPanel::setBalanceSource(std::function<int()> balance)
{
    balance_ = std::move(balance);
}

void MainPlayerPanel::setPositionStore(std::function<void(int)> store)
{
    storePosition_ = std::move(store);
}

void MainPlayerPanel::setFileChooser(std::function<QString()> chooser)
{
    chooseFile_ = std::move(chooser);
}

// Keeps the rows that are a prefix of the list and appends the rest; anything else rebuilds the
// widget. Example: 3 rows matching the first 3 of 5 items appends 2 rows. Emptying the list (3
// shown, 0 items) fails the prefix test, so the widget is cleared.
void MainPlayerPanel::refreshList()
{
    const PlayList &list = player_.playList();
    syncingList_ = true;
    // Fills only append: keep the rows that still match and add the rest.
    const int shown = CheckListBox1->count();
    bool prefix = shown <= list.count();
    for (int i = 0; prefix && i < shown; ++i)
        prefix = CheckListBox1->item(i)->text() == list.item(i);
    if (!prefix) {
        CheckListBox1->clear();
        CheckListBox1->addItems(list.items());
    } else if (shown < list.count()) {
        CheckListBox1->addItems(list.items().mid(shown));
    }
    // setCurrentRow emits currentRowChanged, which the syncingList_ guard ignores.
    CheckListBox1->setCurrentRow(list.itemIndex());
    syncingList_ = false;
}

void MainPlayerPanel::refresh()
{
    Edit1->setText(player_.Edit1Text());
    Edit2->setText(player_.Edit2Text());
    // A range of 0 ... 0 would turn the gauge into a busy indicator.
    jindu->setMaximum(qMax(player_.gaugeMax(), 1));
    // Example: a gauge maximum of 0 becomes 1 and the value is clamped to at most 1, so the bar
    // never stands past its end.
    jindu->setValue(qMin(player_.gaugeValue(), jindu->maximum()));
    setCaptionColour(BitBtn2, player_.playCaptionRed() ? kRed : kTeal);
    setCaptionColour(BitBtn3, player_.pauseCaptionRed() ? kRed : kTeal);
    // The latest failure text shows as the tooltip of both the gauge and the list; an empty text
    // removes it.
    jindu->setToolTip(player_.statusText());
    CheckListBox1->setToolTip(player_.statusText());
    refreshList();
}

void MainPlayerPanel::BitBtn1Click()
{
    QString path;
    if (chooseFile_) {
        path = chooseFile_();
    } else {
        path = QFileDialog::getOpenFileName(
            this, QString(), QString(),
            QStringLiteral("(*.*) (*);;*.wav（声音文件） (*.wav);;*.mid (*.mid);;*.mp3（mp3文件） (*.mp3);;"
                           "*.wma（wma文件） (*.wma);;*.qk(歌曲列表文件) (*.qk)"));
    }
    // A cancelled dialog gives an empty path, and nothing is opened.
    if (!path.isEmpty())
        player_.openFile(path);
}

// Applies the slider together with the current balance position, then hands the position to the
// store, if one is set.
void MainPlayerPanel::TrackBar1Change()
{
    const int position = TrackBar1->value();
    ProcessVolume::instance().applySlider(position, balance_ ? balance_() : kBalanceCentre);
    if (storePosition_)
        storePosition_(position);
}

// The blocker keeps valueChanged from running TrackBar1Change, and the explicit call then runs it
// exactly once. This holds even when the value did not change and no signal would have come.
void MainPlayerPanel::setVolumePosition(int position)
{
    {
        const QSignalBlocker quiet(TrackBar1);
        TrackBar1->setValue(position);
    }
    TrackBar1Change();
}

void MainPlayerPanel::tiaoxingopenClick()
{
    if (effectWindow_)
        effectWindow_->show();
    tiaoxingopen->setVisible(false);
    tiaoxingclo->setVisible(true);
    // raise() brings the layout-free button above the list in the group box.
    tiaoxingclo->raise();
}

void MainPlayerPanel::tiaoxingcloClick()
{
    if (effectWindow_)
        effectWindow_->close();
    // Swaps the buttons back even when no effect window is set.
    effectWindowClosed();
}

void MainPlayerPanel::effectWindowClosed()
{
    tiaoxingopen->setVisible(true);
    tiaoxingclo->setVisible(false);
}

void MainPlayerPanel::BitBtn10Click()
{
    if (controlWindow_)
        controlWindow_->show();
    BitBtn5->setVisible(true);
    BitBtn10->setVisible(false);
}

void MainPlayerPanel::BitBtn5Click()
{
    if (controlWindow_)
        controlWindow_->close();
    controlWindowClosed();
}

void MainPlayerPanel::controlWindowClosed()
{
    BitBtn10->setVisible(true);
    BitBtn5->setVisible(false);
}

// Delete and Return/Enter act under any modifiers. Example: Ctrl+Shift+N masks to Ctrl|Shift,
// which is not Ctrl alone, so the key is passed on.
bool MainPlayerPanel::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Delete) {
        player_.BitBtn7Click();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        player_.BitBtn2Click();
        return true;
    }
    // The letter keys act only with Ctrl alone (no Shift, no Alt).
    if ((modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
        != Qt::ControlModifier)
        return false;
    switch (key) {
    // Ctrl+A emits the refill request directly, just like the hidden "add" button and the "添加文件"
    // menu item.
    case Qt::Key_A: Q_EMIT BitBtn6Clicked(); return true;
    case Qt::Key_C: player_.BitBtn4Click(); return true;
    case Qt::Key_L: player_.lastClick(); return true;
    case Qt::Key_N: player_.nextClick(); return true;
    case Qt::Key_O: BitBtn1Click(); return true;
    case Qt::Key_P: player_.BitBtn3Click(); return true;
    case Qt::Key_T: tiaoxingopenClick(); return true;
    case Qt::Key_K: BitBtn5Click(); return true;
    default: return false;
    }
}

// Keys handled by handleKey are consumed, so the watched list or field does not also act on them;
// every other event goes on to the base filter.
bool MainPlayerPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (handleKey(key->key(), key->modifiers()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
