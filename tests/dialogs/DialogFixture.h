#pragma once
// A temporary program folder and registry (CommonFixture) and helpers to drive a dialog shown on
// the offscreen platform the way a user does: keys to the focused control, clicks on buttons.
#include "tests/common/CommonFixture.h"
#include "app/Twips.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

class DialogFixture : public CommonFixture {
protected:
    void SetUp() override
    {
        CommonFixture::SetUp();
        ResetWindowState();
    }

    static void ShowActive(QDialog &dialog)
    {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    template <class T>
    static T *Child(const QDialog &dialog, const char *name)
    {
        T *child = dialog.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // The control that holds the focus, seen from the dialog (a list's line edit counts as the list).
    static QWidget *FocusedControl()
    {
        QWidget *w = QApplication::focusWidget();
        if (w && qobject_cast<QComboBox *>(w->parentWidget()))
            return w->parentWidget();
        return w;
    }

    // Replaces the text of an editable list as a user does: focus, select all, type.
    static void TypeInto(QComboBox *list, const QString &text)
    {
        list->setFocus(Qt::TabFocusReason);
        list->lineEdit()->selectAll();
        QTest::keyClick(list->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(list->lineEdit(), text);
    }

    // A key to whatever holds the focus.
    static void KeyToFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    static QRect TwipsRect(const QWidget *w, int left, int top, int width, int height)
    {
        return QRect(qRound(left * w->logicalDpiX() / 1440.0), qRound(top * w->logicalDpiY() / 1440.0),
                     qRound(width * w->logicalDpiX() / 1440.0), qRound(height * w->logicalDpiY() / 1440.0));
    }
};
