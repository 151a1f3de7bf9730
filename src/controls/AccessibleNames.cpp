/*
 * Derives spoken names from spaced-out captions and hands them to the accessibility layer in two
 * ways. An application-wide event filter names the widgets of each window when it is shown, while
 * menu items, which are actions and not widgets, get an interface of their own that works out the
 * name when asked. Both ways go through AccessibleCaption, and InstallAccessibleNames sets both up
 * once.
 */
#include "AccessibleNames.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Marks a name this code gave, so that a name set by hand is never replaced.
const char* const kGivenName = "x01GivenAccessibleName";

// Blanks of a caption; a line end stays.
bool isBlank(QChar c) { return c == u' ' || c == QChar(0x3000); }

// A character of the Chinese (wide) scripts, between which no blank is read.
bool isWide(QChar c) { return c.unicode() >= 0x2E80; }

// A name is written if there is none yet or if the present one equals the name recorded in the
// property. So a changed caption is picked up at the next showing, while a name that differs from
// the record counts as set by hand and stays.
void giveName(QWidget* widget, const QString& caption)
{
    if (!widget->accessibleName().isEmpty() && widget->property(kGivenName).toString() != widget->accessibleName())
        return;
    const QString name = AccessibleCaption(caption);
    widget->setAccessibleName(name);
    // Must be stored together with the name; without it the next call would take this name for one
    // set by hand and never refresh it.
    widget->setProperty(kGivenName, name);
}

// findChildren searches all levels, so widgets in nested panels are reached too. Running it again
// on the same window is harmless, which the second pass after showing relies on.
void nameWindow(QWidget* window)
{
    if (!window->windowTitle().isEmpty())
        giveName(window, window->windowTitle());
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        giveName(button, button->text());
    // Only a spaced-out caption is named: a label whose text changes as work goes on (the wait window's)
    // keeps being read as it is.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (!label->text().isEmpty() && AccessibleCaption(label->text()) != label->text())
            giveName(label, label->text());
    for (QGroupBox* group : window->findChildren<QGroupBox*>())
        giveName(group, group->title());
    for (QMenu* menu : window->findChildren<QMenu*>())
        if (!menu->title().isEmpty())
            giveName(menu, menu->title());
}

// Names every window as it is shown.
class TNamer : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Child widgets send Show events as well; only top-level windows start a pass, as that
        // pass covers their children. The isWidgetType test is what permits the static_cast.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) {
                nameWindow(widget);
                // Again once the window has filled in what it fills when shown.
                QMetaObject::invokeMethod(
                    this,
                    [window = QPointer<QWidget>(widget)] {
                        // The queued call runs from the event loop, by which time the window may
                        // have been deleted; the QPointer is then null.
                        if (window)
                            nameWindow(window);
                    },
                    Qt::QueuedConnection);
            }
        }
        // False lets the event travel on to the window; this filter only watches.
        return false;
    }
};

// A menu item: what Qt's own item says, with the caption turned into words.
class TAccessibleMenuItem : public QAccessibleInterface
{
public:
    // Owner and action are held in QPointers because a screen reader may keep the interface after
    // either is deleted; the methods below test them before use.
    TAccessibleMenuItem(QWidget* owner, QAction* action) : m_owner(owner), m_action(action) {}

    bool isValid() const override { return m_owner && m_action; }
    QObject* object() const override { return m_action; }
    QWindow* window() const override { return m_owner ? m_owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_owner); }
    // A submenu is the item's single child, at index 0; a plain item has none.
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && m_action && m_action->menu() ? QAccessible::queryAccessibleInterface(m_action->menu())
                                                          : nullptr;
    }
    int childCount() const override { return m_action && m_action->menu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Comparing pointers works because Qt keeps one cached interface per object.
        return child && child == this->child(0) ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!m_action)
            return {};
        if (t == QAccessible::Name)
            return AccessibleCaption(m_action->text());
        if (t == QAccessible::Accelerator)
            return m_action->shortcut().toString(QKeySequence::NativeText);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        QRect r;
        if (auto* menu = qobject_cast<QMenu*>(m_owner))
            r = menu->actionGeometry(m_action);
        else if (auto* bar = qobject_cast<QMenuBar*>(m_owner))
            r = bar->actionGeometry(m_action);
        // actionGeometry is relative to the menu, while accessibility wants screen coordinates: an
        // item at (10, 40) in a menu whose corner is at (200, 100) is reported at (210, 140).
        return m_owner ? QRect(m_owner->mapToGlobal(r.topLeft()), r.size()) : QRect();
    }
    QAccessible::Role role() const override
    {
        return m_action && m_action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!m_owner || !m_action)
            return s;
        s.disabled = !m_action->isEnabled();
        // An item in a closed menu counts as invisible even though its action is visible.
        s.invisible = !m_action->isVisible() || !m_owner->isVisible();
        s.focusable = !m_action->isSeparator();
        s.checkable = m_action->isCheckable();
        s.checked = m_action->isChecked();
        s.hasPopup = m_action->menu() != nullptr;
        return s;
    }

private:
    QPointer<QWidget> m_owner;
    QPointer<QAction> m_action;
};

// Qt calls the factory with class names; null leaves the object to other factories. An action in
// several menus is described by the first menu or menu bar found, and one in neither gets no item
// from here.
QAccessibleInterface* menuItemFactory(const QString& key, QObject* object)
{
    if (key != QStringLiteral("QAction"))
        return nullptr;
    auto* action = static_cast<QAction*>(object);
    for (QObject* shown : action->associatedObjects())
        if (qobject_cast<QMenu*>(shown) || qobject_cast<QMenuBar*>(shown))
            return new TAccessibleMenuItem(static_cast<QWidget*>(shown), action);
    return nullptr;
}

} // namespace

QString AccessibleCaption(const QString& caption)
{
    QString text = caption;
    // Must come before the marks are removed: "Save (&S)" would otherwise turn into "Save (S)",
    // which no longer looks like an access key.
    text.remove(QRegularExpression(QStringLiteral("\\(&[^&]\\)")));
    // "&&" stands for "&"; a single "&" marks the access key.
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&') {
            // The extra step of i consumes the second "&", so "A && B" gives "A & B". A lone "&"
            // is dropped, also at the very end.
            if (i + 1 < text.size() && text.at(i + 1) == u'&')
                plain += text.at(++i);
            continue;
        }
        plain += text.at(i);
    }
    QString out;
    for (qsizetype i = 0; i < plain.size();) {
        if (!isBlank(plain.at(i))) {
            out += plain.at(i++);
            continue;
        }
        qsizetype end = i;
        while (end < plain.size() && isBlank(plain.at(end)))
            ++end;
        // Evaluated first because out.back() needs a non-empty text and plain.at(end) an index
        // inside it. In "前  端 &Verify" the first run lies between two wide characters and
        // vanishes; the second has a Latin letter after it and becomes one space.
        const bool atEdge = out.isEmpty() || end == plain.size();
        if (!atEdge && !(isWide(out.back()) && isWide(plain.at(end))))
            out += u' ';
        i = end;
    }
    return out;
}

void InstallAccessibleNames()
{
    static bool installed = false;
    // Without an application the call returns before the flag is set, so a later call can still
    // install. Once set, the flag prevents a second filter and factory.
    if (installed || !qApp)
        return;
    installed = true;
    // The application owns the filter and deletes it at its own end.
    qApp->installEventFilter(new TNamer(qApp));
    QAccessible::installFactory(menuItemFactory);
}
