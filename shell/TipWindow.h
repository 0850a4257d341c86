#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;

namespace kryzel {

// The tip of the day: a modeless window that stays on top, showing the string-table
// tips 10000-10017 in order, one per showing, wrapping after the last. Its state lives
// in section "TipOfTheDay" of the settings file.
class TTipForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int FirstTip = 10000;
    static constexpr int LastTip = 10017;

    // Advances to the next tip and shows it, unless the user switched tips off (force
    // switches them on again first). Returns the window, or nullptr when nothing was shown.
    static TTipForm *showNextTip(QWidget *parent, const QString &iniPath, bool force = false);
    static void closeTip();
    static TTipForm *current();

    int tipId() const { return m_tipId; }
    QString tipText() const;
    QCheckBox *showTipsBox() const { return m_showTips; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TTipForm(QWidget *parent, const QString &iniPath);
    // Out of sight while a modal window is open (it would cover that window and could
    // not be closed), back when the last one has gone.
    void followModalWindows();
    void showTip(int id);
    void nextClicked();
    void saveState();

    QString m_iniPath;
    int m_tipId = FirstTip;
    QLabel *m_text = nullptr;
    QCheckBox *m_showTips = nullptr;
    bool m_hiddenForModal = false;
    QPoint m_placeBeforeModal;
    static QPointer<TTipForm> s_current;
};

} // namespace kryzel
