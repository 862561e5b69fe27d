/*
 * Installs an accessibility factory that gives windows marked by markAsDialog the dialog role, and
 * names combo boxes after the name their program gave them. For a combo box, the factory briefly
 * removes itself to get Qt's own interface, then wraps it in NamedComboBox. The wrapper passes
 * every call to Qt's interface except the Name text, and deletes Qt's registered interface when it
 * is destroyed itself. installAccessibleNames installs the factory at most once, and markAsDialog
 * sets the property the factory reads.
 */
#include "core/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QVariant>

namespace {

// Set on a window by markAsDialog and read by programFactory.
const char kDialogProperty[] = "chimecastDialogRole";

// The name a combo box is given by its program: its accessibleName, else its buddy label.
QString givenName(const QComboBox *box)
{
    if (!box->accessibleName().isEmpty())
        return box->accessibleName();
    if (const QWidget *parent = box->parentWidget()) {
        // Only labels that share the box's parent are searched, and the first label whose buddy is
        // the box wins; for example "&Monday:" becomes "Monday".
        for (const QLabel *label : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            if (label->buddy() == box) {
                QString text = label->text();
                text.remove(QLatin1Char('&'));
                // Repeated trailing colons, ASCII or full-width, are all stripped before trimming.
                while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A))) // "：" too
                    text.chop(1);
                return text.trimmed();
            }
        }
    }
    // An empty result means no given name, so text() falls back to Qt's own name.
    return {};
}

// Qt's own combo box interface with the name the program gave the box.
class NamedComboBox final : public QAccessibleInterface
{
public:
    explicit NamedComboBox(QAccessibleInterface *qt)
        : qt_(qt)
    {}
    ~NamedComboBox() override
    {
        // Qt's interface was registered for the box first; it goes with this one.
        if (const QAccessible::Id id = QAccessible::uniqueId(qt_))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return qt_->isValid(); }
    QObject *object() const override { return qt_->object(); }
    QWindow *window() const override { return qt_->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return qt_->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return qt_->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return qt_->childAt(x, y); }
    QAccessibleInterface *parent() const override { return qt_->parent(); }
    QAccessibleInterface *child(int index) const override { return qt_->child(index); }
    int childCount() const override { return qt_->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override { return qt_->indexOfChild(child); }
    QString text(QAccessible::Text t) const override
    {
        // Only the Name text is replaced; every other text kind and every other call goes to Qt's
        // interface unchanged.
        if (t == QAccessible::Name) {
            const auto *box = qobject_cast<const QComboBox *>(qt_->object());
            const QString name = box ? givenName(box) : QString();
            if (!name.isEmpty())
                return name;
        }
        return qt_->text(t);
    }
    void setText(QAccessible::Text t, const QString &text) override { qt_->setText(t, text); }
    QRect rect() const override { return qt_->rect(); }
    QAccessible::Role role() const override { return qt_->role(); }
    QAccessible::State state() const override { return qt_->state(); }
    QColor foregroundColor() const override { return qt_->foregroundColor(); }
    QColor backgroundColor() const override { return qt_->backgroundColor(); }
    void *interface_cast(QAccessible::InterfaceType type) override { return qt_->interface_cast(type); }

private:
    QAccessibleInterface *qt_;
};

QAccessibleInterface *programFactory(const QString &className, QObject *object);

QAccessibleInterface *programFactory(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    // Returning null for non-widgets leaves them to the other installed factories.
    if (!widget)
        return nullptr;
    // Any marked top-level widget gets the Dialog role whatever its class, because this check runs
    // before the combo box check.
    if (widget->isWindow() && widget->property(kDialogProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    if (className == QLatin1String("QComboBox")) {
        // Qt's own interface first (asked with this factory out of the way), then ours
        // around it, registered in its place.
        QAccessible::removeFactory(programFactory);
        // If this factory stayed installed, the query would reach it again and recurse without
        // end.
        QAccessibleInterface *qt = QAccessible::queryAccessibleInterface(object);
        QAccessible::installFactory(programFactory);
        // If Qt gives no interface, nothing is wrapped and the box has no interface from this
        // factory.
        return qt ? new NamedComboBox(qt) : nullptr;
    }
    return nullptr;
}

} // namespace

void installAccessibleNames()
{
    // The static flag keeps repeated calls from installing the same factory more than once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(programFactory);
}

void markAsDialog(QWidget *window)
{
    window->setProperty(kDialogProperty, true);
}
