#pragma once
// What the lower subsystems ask of the user interface: message boxes, the status text of the
// main window, the wait cursor, and whether the main window is visible. They call only this
// interface; the application installs its Qt implementation, tests a recording double, and a
// machine without any display the headless one (boxes answered at once).
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgButtons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MsgResult { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

class UiServices {
public:
    virtual ~UiServices() = default;
    virtual MsgResult MessageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title) = 0;
    virtual void SetStatusText(const QString &text) = 0;
    virtual QString StatusText() const = 0;
    virtual void SetWaitCursor(bool on) = 0;
    virtual bool IsMainWindowVisible() const = 0;
};

// The answer a box gets when nobody can see it: the button that ends the wait
// (Cancel where there is one, else OK; No for Yes/No).
MsgResult DefaultAnswer(MsgButtons buttons);

// The implementation in use. Never null: until one is installed, the headless one answers.
UiServices &Ui();
// Installs an implementation (null: the headless one) and answers the one it replaces.
std::shared_ptr<UiServices> SetUi(std::shared_ptr<UiServices> ui);

// A box whose text the caller writes to the program log itself: where the box goes to the
// program log (no display), it adds no second line for the same failure.
MsgResult MessageBoxLoggedByCaller(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title);
// A box of a failure whose reason the caller says on standard error itself (a command-line run
// ends with its reason there): where the box would go to standard error (no display), it does
// not, so the reason is said once. The caller logs the text as well.
MsgResult MessageBoxSaidByCaller(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title);

// While it lives (when active), every box of this thread is one of a failure whose reason the
// caller says on standard error itself, as with MessageBoxSaidByCaller; the box still goes to the
// program log.
class BoxesSaidByCaller {
public:
    explicit BoxesSaidByCaller(bool active = true);
    ~BoxesSaidByCaller();
    BoxesSaidByCaller(const BoxesSaidByCaller &) = delete;
    BoxesSaidByCaller &operator=(const BoxesSaidByCaller &) = delete;

private:
    bool old_;
};

// No display at all: boxes go to standard error and the program log (one line, unless the
// caller logs the text itself) and get DefaultAnswer.
class HeadlessUiServices : public UiServices {
public:
    MsgResult MessageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title) override;
    void SetStatusText(const QString &text) override { status_ = text; }
    QString StatusText() const override { return status_; }
    void SetWaitCursor(bool) override {}
    bool IsMainWindowVisible() const override { return false; }

private:
    QString status_;
};

// Test double: records every call and answers boxes from a script (DefaultAnswer when it runs out).
class RecordingUiServices : public UiServices {
public:
    struct Box {
        QString text;
        MsgButtons buttons;
        MsgIcon icon;
        QString title;
    };
    MsgResult MessageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title) override;
    void SetStatusText(const QString &text) override;
    QString StatusText() const override { return status; }
    void SetWaitCursor(bool on) override { waitCursor = on; }
    bool IsMainWindowVisible() const override { return mainWindowVisible; }

    std::vector<Box> boxes;
    std::vector<MsgResult> answers;  // consumed front to back
    QStringList statusHistory;
    QString status;
    bool waitCursor = false;
    bool mainWindowVisible = false;
};
