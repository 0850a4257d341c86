#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace kryzel {

// Lets a window accept files dropped from the desktop: raises OnDropFile once per
// dropped local path, in order, with the name and extension taken apart. The handlers
// run after the drop itself has returned, so they may ask modal questions.
class TDropFile : public QObject
{
    Q_OBJECT
public:
    explicit TDropFile(QWidget *owner);
    ~TDropFile() override;

    bool EnableDrop() const { return m_enabled; }
    void SetEnabled(bool enabled);

    QWidget *DropTarget() const { return m_target; }
    // nullptr means the owner.
    void SetDropTarget(QWidget *target);

    // Splits a path as the event does: FileName after the last "/", Extension after the
    // last "." of FileName (letter case kept, empty without one).
    static void splitPath(const QString &fileWithPath, QString *fileName, QString *extension);

    // Raises the events for these paths as a drop would (also used by tests).
    void DropFiles(const QStringList &paths);

Q_SIGNALS:
    void OnDropFile(kryzel::TDropFile *sender, const QString &FileWithPath, const QString &FileName,
                    const QString &Extension);
    // Around the events of one drop: a receiver may take its files together.
    void OnDropBegin(kryzel::TDropFile *sender);
    void OnDropEnd(kryzel::TDropFile *sender);
    // A dropped file whose name is no valid text (not UTF-8), so no OnDropFile can
    // carry it: its path as the bytes the file system holds, and as it can be shown.
    void OnDropUnnamedFile(kryzel::TDropFile *sender, const QByteArray &nativePath, const QString &shownPath);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InitControl();
    void DestroyControl();
    QWidget *eventWidget() const;

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_target;
    QPointer<QWidget> m_attached;
    bool m_enabled = true;
};

// Says that a file whose name is no valid text cannot be put on a list (or into an
// archive): the windows hold names as text. Given its bytes, the name is shown as the
// command line shows it (other bytes as \xNN); a chooser's text is shown as it came.
void reportUnlistableName(QWidget *parent, const QString &shownPath);
void reportUnlistableName(QWidget *parent, const QByteArray &nativePath);

} // namespace kryzel
