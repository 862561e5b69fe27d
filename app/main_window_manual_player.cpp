/*
 * Builds one context for both the tab and the returned opener; the balance lambda reads the
 * control window's slider on each call.
 */
#include "app/main_window_manual_player.h"

#include "app/main_window.h"
#include "recorder/manual_player_window.h"
#include "windows/control_window.h"

#include <QSlider>

std::function<void(QWidget *parent)> installManualPlayer(TForm1 &main, TForm2 &control, ProgrammeGate *gate)
{
    ManualPlayerContext context;
    context.gate = gate;
    QSlider *balance = control.TrackBar1;
    context.balance = [balance] { return balance->value(); };
    new ManualPlayerTab(main.TabSheet5, context);
    // The opener keeps its own copy of the context.
    return [context](QWidget *parent) { openManualPlayer(parent, context); };
}
