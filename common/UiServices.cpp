#include "common/UiServices.h"

#include "common/modUtils.h"

#include <QTextStream>
#include <mutex>

namespace {
std::mutex uiMutex;
std::shared_ptr<UiServices> ui;
// Set while a box is shown whose text its caller logs, or also says on standard error (one
// thread shows boxes).
thread_local bool callerLogsBox = false;
thread_local bool callerSaysBox = false;

// Sets a flag for the time of one box.
struct FlagScope {
    explicit FlagScope(bool &flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = old_; }
    bool &flag_;
    bool old_;
};
}  // namespace

MsgResult DefaultAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::OK:
        return MsgResult::OK;
    case MsgButtons::AbortRetryIgnore:
        return MsgResult::Abort;
    case MsgButtons::YesNo:
        return MsgResult::No;
    case MsgButtons::OKCancel:
    case MsgButtons::YesNoCancel:
    case MsgButtons::RetryCancel:
        break;
    }
    return MsgResult::Cancel;
}

UiServices &Ui()
{
    std::lock_guard<std::mutex> guard(uiMutex);
    if (!ui)
        ui = std::make_shared<HeadlessUiServices>();
    return *ui;
}

std::shared_ptr<UiServices> SetUi(std::shared_ptr<UiServices> services)
{
    std::lock_guard<std::mutex> guard(uiMutex);
    std::swap(ui, services);
    return services;
}

MsgResult HeadlessUiServices::MessageBox(const QString &text, MsgButtons buttons, MsgIcon, const QString &title)
{
    // One line on standard error: a line break of the box (CR LF, or CR alone as the boxes have
    // it) is a blank, as in the program log; a raw CR would send the terminal's cursor back.
    const QString line = modUtils::OneLine(title.isEmpty() ? text : title + QStringLiteral(": ") + text);
    if (!callerSaysBox)
        QTextStream(stderr) << line << Qt::endl;
    if (!callerLogsBox)
        modUtils::WriteProgramLog(line);
    return DefaultAnswer(buttons);
}

MsgResult MessageBoxLoggedByCaller(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    const FlagScope logged(callerLogsBox);
    return Ui().MessageBox(text, buttons, icon, title);
}

MsgResult MessageBoxSaidByCaller(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    const FlagScope logged(callerLogsBox);
    const FlagScope said(callerSaysBox);
    return Ui().MessageBox(text, buttons, icon, title);
}

BoxesSaidByCaller::BoxesSaidByCaller(bool active) : old_(callerSaysBox) { callerSaysBox = old_ || active; }

BoxesSaidByCaller::~BoxesSaidByCaller() { callerSaysBox = old_; }

MsgResult RecordingUiServices::MessageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    boxes.push_back(Box{text, buttons, icon, title});
    if (answers.empty())
        return DefaultAnswer(buttons);
    const MsgResult answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

void RecordingUiServices::SetStatusText(const QString &text)
{
    status = text;
    statusHistory.append(text);
}
