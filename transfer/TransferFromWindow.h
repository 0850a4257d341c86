#pragma once

#include "transfer/TransferHost.h"

#include <QDialog>

class QGroupBox;
class QKeyEvent;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kryzel {

class KeyAnimation;

// "Transfer From Clipboard": 250 ms after it is shown it takes the clipboard's text,
// decrypts the transfer text in it with the current key, shows the plain text and puts
// it back on the clipboard. Stays open until Close (result 2).
class TTransferFromForm : public QDialog
{
    Q_OBJECT
public:
    TTransferFromForm(QWidget *owner, TransferHost host);

    QPlainTextEdit *decryptText() const { return DecryptText; }
    QPushButton *cancelButton() const { return CancelButton; }
    QTimer *timer() const { return Timer1; }

public Q_SLOTS:
    void reject() override;
    void done(int result) override;

Q_SIGNALS:
    // The transfer has run (successful or not).
    void transferFinished(bool succeeded);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void TimerFired();
    void TextEntered();
    void CancelButtonClick();
    void HelpButtonClick();

    TransferHost m_host;
    QGroupBox *Box1 = nullptr;
    QPlainTextEdit *DecryptText = nullptr;
    QWidget *ButtonPanel = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *HelpButton = nullptr;
    KeyAnimation *AnimatedImage1 = nullptr;
    QTimer *Timer1 = nullptr;
};

} // namespace kryzel
