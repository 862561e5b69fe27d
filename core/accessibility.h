#pragma once
// What assistive technology (Orca through AT-SPI) is told beyond Qt's own defaults:
//
// - On Linux, Qt names a combo box after its current text and leaves the label to a
//   relation, so a screen reader's name for the weekday boxes read "无". A combo box
//   whose accessibleName is set, or that has a buddy label, is named by that here; the
//   rest of Qt's own interface for it (its value, list, actions) is unchanged.
// - A window marked with markAsDialog() has the dialog role whatever its frame.
//
// installAccessibleNames() runs once after the QApplication exists (Qt's own widget
// interfaces are registered then, and later registrations are asked first).

class QWidget;

void installAccessibleNames();

// Gives a window that is not a QDialog (a frameless box, say) the dialog role.
void markAsDialog(QWidget *window);
