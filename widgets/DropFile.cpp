/*
 * Hooks a widget's desktop drops through an event filter that sits on the target widget, or on a
 * scroll area's viewport, and accepts drags that carry local files. On a drop the filter copies
 * the files aside and raises the signals from a zero-delay timer. localFiles splits each drop into
 * names that survive as text and raw byte names that do not. Text names go out between OnDropBegin
 * and OnDropEnd, and byte names afterwards through OnDropUnnamedFile. SetDropTarget moves the
 * filter and keeps the enabled state.
 */
#include "widgets/DropFile.h"

#include "platform/Paths.h"

#include "widgets/Dialogs.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace kryzel {
namespace {

// The local files of a drop: those whose names are text, and those whose names are
// bytes that no text can hold (kept apart, as the file system names them).
struct DroppedFiles
{
    QStringList paths;
    QList<QByteArray> unnamed;
    bool isEmpty() const { return paths.isEmpty() && unnamed.isEmpty(); }
};

// A URL keeps its text name only when QFile::encodeName turns that text back into exactly the
// bytes its percent-decoded path holds; otherwise the raw bytes go to unnamed. The comparison
// covers only the path, so a URL with a host is kept as text.
DroppedFiles localFiles(const QMimeData *mime)
{
    DroppedFiles files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty())
            continue;
        const QString path = url.toLocalFile();
        const QByteArray raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (QFile::encodeName(path) == raw || !url.host().isEmpty())
            files.paths.append(path);
        else
            files.unnamed.append(raw);
    }
    return files;
}

} // namespace

TDropFile::TDropFile(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
{
    InitControl();
    SetEnabled(true);
}

TDropFile::~TDropFile()
{
    DestroyControl();
}

QWidget *TDropFile::eventWidget() const
{
    // Scroll areas (lists) receive drops on their viewport.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(m_attached.data()))
        return area->viewport();
    return m_attached;
}

void TDropFile::InitControl()
{
    // A null target means the owner. The chosen widget is remembered, so DestroyControl detaches
    // from that same widget even after m_target has changed.
    m_attached = m_target ? m_target : m_owner;
    if (QWidget *w = eventWidget())
        w->installEventFilter(this);
}

void TDropFile::DestroyControl()
{
    // This must run before m_attached is cleared, because eventWidget() is derived from it.
    if (QWidget *w = eventWidget()) {
        w->setAcceptDrops(false);
        w->removeEventFilter(this);
    }
    m_attached = nullptr;
}

void TDropFile::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (QWidget *w = eventWidget())
        w->setAcceptDrops(enabled);
}

void TDropFile::SetDropTarget(QWidget *target)
{
    DestroyControl();
    m_target = target;
    InitControl();
    // InitControl only installs the filter, so the stored flag is applied again to set drop
    // acceptance on the new widget.
    SetEnabled(m_enabled);
}

void TDropFile::splitPath(const QString &fileWithPath, QString *fileName, QString *extension)
{
    // For example "/home/u/Notes.tar.KZD" gives the name "Notes.tar.KZD" and the extension "KZD".
    // A path without any "/" gives an empty name and an empty extension.
    const int slash = fileWithPath.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? QString() : fileWithPath.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (fileName)
        *fileName = name;
    if (extension)
        *extension = dot < 0 ? QString() : name.mid(dot + 1);
}

void TDropFile::DropFiles(const QStringList &paths)
{
    if (m_attached) {
        m_attached->window()->raise();
        m_attached->window()->activateWindow();
    }
    // Begin and End are raised even when the list is empty.
    Q_EMIT OnDropBegin(this);
    for (const QString &path : paths) {
        QString name, extension;
        splitPath(path, &name, &extension);
        Q_EMIT OnDropFile(this, path, name, extension);
    }
    Q_EMIT OnDropEnd(this);
}

bool TDropFile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != eventWidget())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (localFiles(drag->mimeData()).isEmpty())
            break; // not files from the desktop: the target's own business
        if (m_enabled) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // The event is consumed either way, so the widget's own drag handling never sees desktop
        // files.
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const DroppedFiles files = localFiles(drop->mimeData());
        if (files.isEmpty())
            break;
        if (!m_enabled) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Handlers may ask modal questions: let the drop return first.
        QPointer<TDropFile> self(this);
        QTimer::singleShot(0, this, [self, files] {
            if (self)
                self->DropFiles(files.paths);
            for (const QByteArray &raw : files.unnamed) {
                if (self)
                    Q_EMIT self->OnDropUnnamedFile(self, raw, QFile::decodeName(raw));
            }
        });
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void reportUnlistableName(QWidget *parent, const QByteArray &nativePath)
{
    // The bytes are turned into displayable text by describeNameBytes, then reported like a
    // chooser's text.
    reportUnlistableName(parent, describeNameBytes(nativePath));
}

void reportUnlistableName(QWidget *parent, const QString &shownPath)
{
    // The box goes through messageBox, so it is logged and tests can answer it.
    messageBox(parent,
               shownPath + QStringLiteral(" cannot be listed: its name is not valid text. The file was not added; "
                                          "rename it and add it again."),
               QMessageBox::Information);
}

} // namespace kryzel
