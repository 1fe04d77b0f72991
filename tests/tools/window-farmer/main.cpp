// window-farmer: OrvexLink itself (the same start-up, single instance and window) with a farmer
// at its window who clicks Check once the window shows, and leaves the box that Check ends with
// open until a file "click-ok" appears in the program folder. What happens goes to standard
// output, a line each: "box: " and the box's text when a box is open, "closing box" when the
// farmer clicks its OK, "check done" when Check has returned; then the farmer closes the window.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>

#include "app/frmMain.h"
#include "app/modAppWrapper.h"
#include "common/modCommon.h"

namespace {

void Say(const QString &line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

frmMain *ShownMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<frmMain *>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    return modAppWrapper::Run(argc, argv, [] {
        auto *farmer = new QTimer(qApp);
        QObject::connect(farmer, &QTimer::timeout, [clicked = false]() mutable {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                if (box->property("seen").isNull()) {
                    box->setProperty("seen", true);
                    Say(QStringLiteral("box: ") + box->text().simplified());
                }
                if (QFile::exists(modCommon::GetAppFolder() + QStringLiteral("click-ok"))) {
                    Say(QStringLiteral("closing box"));
                    box->button(QMessageBox::Ok)->click();
                }
                return;
            }
            frmMain *window = ShownMainWindow();
            if (clicked || !window || window->Busy())
                return;
            clicked = true;
            // Clicked from a timer of its own: this one goes on watching while Check runs.
            QTimer::singleShot(0, window, [window] {
                window->ToolbarButton(QStringLiteral("Check"))->trigger();
                Say(QStringLiteral("check done"));
                window->close();
            });
        });
        farmer->start(50);
    });
}
