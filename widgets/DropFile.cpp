#include "widgets/DropFile.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace kryzel {
namespace {

QStringList localPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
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
    m_attached = m_target ? m_target : m_owner;
    if (QWidget *w = eventWidget())
        w->installEventFilter(this);
}

void TDropFile::DestroyControl()
{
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
    SetEnabled(m_enabled);
}

void TDropFile::splitPath(const QString &fileWithPath, QString *fileName, QString *extension)
{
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
    for (const QString &path : paths) {
        QString name, extension;
        splitPath(path, &name, &extension);
        Q_EMIT OnDropFile(this, path, name, extension);
    }
}

bool TDropFile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != eventWidget())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (localPaths(drag->mimeData()).isEmpty())
            break; // not files from the desktop: the target's own business
        if (m_enabled) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = localPaths(drop->mimeData());
        if (paths.isEmpty())
            break;
        if (!m_enabled) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Handlers may ask modal questions: let the drop return first.
        QPointer<TDropFile> self(this);
        QTimer::singleShot(0, this, [self, paths] {
            if (self)
                self->DropFiles(paths);
        });
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kryzel
