#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVariantAnimation;
class QWidget;

namespace kryzel {

// The program's message window: message n bold beside "Close", with the description
// (n+1) and the recommended action (n+2) in a lower panel rolled out on request.
class TMessageForm : public QDialog
{
    Q_OBJECT
public:
    // The two heights of the design; larger type makes them as tall as the texts need.
    static constexpr int RolledUpHeight = 85;
    static constexpr int FullHeight = 278;

    TMessageForm(QWidget *owner, int messageId, int descriptionId, int actionId);

    bool isRolledUp() const { return m_rolledUp; }
    int rolledUpHeight() const { return m_rolledUpHeight; }
    int fullHeight() const { return m_fullHeight; }
    QPushButton *closeButton() const { return CloseButton; }
    QPushButton *moreButton() const { return MoreButton; }
    QPushButton *lessButton() const { return LessButton; }

    // Shows the message triple starting at firstId modally (the program's message hook).
    static void showTriple(QWidget *owner, int firstId);

public Q_SLOTS:
    void MoreButtonClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void layOut();
    void rollTo(int height);

    QWidget *ButtonPanel = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *Message = nullptr;
    QPushButton *MoreButton = nullptr;
    QPushButton *LessButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QPlainTextEdit *Description = nullptr;
    QPlainTextEdit *Action = nullptr;
    QVariantAnimation *m_roll = nullptr;
    bool m_rolledUp = false;
    int m_rolledUpHeight = RolledUpHeight;
    int m_fullHeight = FullHeight;
};

} // namespace kryzel
