#pragma once

#include <QDialog>
#include <QString>

#include <exception>

class QLabel;
class QPushButton;

namespace kryzel {

// The "System Error" window: module, line and reason of an exception a handler caught.
class TExceptionForm : public QDialog
{
    Q_OBJECT
public:
    TExceptionForm(QWidget *owner, const QString &fileName, int line, const QString &reason);

    QString fileText() const;
    QString lineText() const;
    QString reasonText() const;
    QPushButton *okButton() const { return OKButton; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OKClicked();

    QLabel *File = nullptr;
    QLabel *Line = nullptr;
    QLabel *Desc = nullptr;
    QPushButton *OKButton = nullptr;
};

// Shows a caught exception in the "System Error" window. Never throws; when the window
// cannot be shown, or a report is already on screen, the user hears a beep instead.
void ReportException(const std::exception &e, const QString &fileName, int line) noexcept;
void ReportException(const QString &reason, const QString &fileName, int line) noexcept;

// Runs a handler's body; an exception it raises goes to the exception reporter with the
// handler's module and line, and the handler carries on after it.
template <typename F>
void guarded(const QString &module, int line, F &&body)
{
    try {
        body();
    } catch (const std::exception &e) {
        ReportException(e, module, line);
    }
}

} // namespace kryzel
