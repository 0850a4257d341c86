#include "archive/ArchiveWindow.h"

#include "archive/ArchiveFrameHost.h"
#include "archive/ArchiveSort.h"
#include "archive/OpenedCopy.h"
#include "crypto/EncryptedContainer.h"
#include "platform/DesktopOpener.h"
#include "widgets/Dialogs.h"
#include "platform/Files.h"
#include "platform/ProgressPhase.h"
#include "wipe/Wipe.h"
#include "platform/EventLog.h"
#include "platform/MessageHook.h"
#include "platform/Paths.h"
#include "resources/Strings.h"
#include "widgets/DropFile.h"
#include "widgets/ExceptionWindow.h"
#include "widgets/SubWindowCaption.h"
#include "widgets/WholeCellDelegate.h"
#include "platform/Settings.h"
#include "widgets/BusyHost.h"
#include "widgets/KeyHost.h"
#include "widgets/SoundEffect.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include <unistd.h>

namespace kryzel {
namespace {

const QString kModule = QStringLiteral("ArchiveWindow");

// Files shorter than this are read or written before a progress bar would be seen.
constexpr qint64 kLongWork = qint64(8) << 20;

qint64 &longWorkBytes()
{
    static qint64 bytes = kLongWork;
    return bytes;
}

// The work of a change and of the list's rebuild after it, in bytes written: an entry
// of the directory read and written counts as this many, one row read and matched with
// the shown ones (only the changed rows are sorted in and shown) as kRowWork.
constexpr double kDirectoryEntryWork = 2048;
constexpr double kRowWork = 2048;
// The share of a rebuild of the list that reading the zip takes; the sort and the
// refill take the rest.
constexpr double kListReadShare = 0.5;

// The share of a step's bar that the list's rebuild after a change takes.
double relistShare(std::size_t rows, double changedBytes)
{
    const double listing = double(rows) * kRowWork;
    const double changing = changedBytes + double(rows) * kDirectoryEntryWork + 1.0;
    return listing / (listing + changing);
}

TArchiveForm::FileOpener &fileOpener()
{
    static TArchiveForm::FileOpener opener;
    return opener;
}

// Every archive window alive, by serial number (for the private drag type).
QHash<quint64, QPointer<TArchiveForm>> &liveWindows()
{
    static QHash<quint64, QPointer<TArchiveForm>> windows;
    return windows;
}

quint64 nextSerial()
{
    static quint64 serial = 0;
    return ++serial;
}

QString folderOf(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return ArchiveFolder(absolute);
}

} // namespace

// While a command runs it processes events: the window's commands are off, closing the
// window (or the main window) waits for the command's end.
class BusyScope
{
public:
    explicit BusyScope(TArchiveForm *form)
        : m_form(form)
        , m_operation(form->m_busyHost)
    {
        if (++m_form->m_busy == 1)
            m_form->UpdateMenuItems();
    }
    ~BusyScope()
    {
        if (--m_form->m_busy == 0)
            m_form->finishBusy();
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    TArchiveForm *m_form;
    BusyHost::Operation m_operation;
};

// Progress within one long file: the zip engine's, the container's and (within a
// change's or save's phases) the wipe's reports move the bar between item i and item
// i + 1 of n while it lives.
class ProgressSpan
{
public:
    explicit ProgressSpan(BusyHost *host)
        : m_host(host)
    {
        const auto sink = [this](double done) { report(ProgressPhase::map(done)); };
        setZipProgress(sink);
        setContainerProgress(sink);
        // A wipe shows only as a part of a change or a save (the old copy's passes).
        setWipeProgress([this](double done) {
            if (ProgressPhase::active())
                report(ProgressPhase::map(done));
        });
        ProgressPhase::setSink([this](double share) { report(share); });
    }
    ~ProgressSpan()
    {
        setZipProgress({});
        setContainerProgress({});
        setWipeProgress({});
        ProgressPhase::setSink({});
    }
    ProgressSpan(const ProgressSpan &) = delete;
    ProgressSpan &operator=(const ProgressSpan &) = delete;

    // The item now worked on: the bar rises through its share.
    void item(int i, int n)
    {
        m_item = i;
        m_count = qMax(1, n);
        m_from = -1;
        report(0.0);
    }
    // The part now worked on stands for [from, from + width) of the bar (shares of 1),
    // which is set to where it starts.
    void range(double from, double width)
    {
        m_from = qBound(0.0, from, 1.0);
        m_width = qBound(0.0, width, 1.0 - m_from);
        report(0.0);
    }

private:
    void report(double done)
    {
        const double part = qBound(0.0, done, 1.0);
        const double share = m_from >= 0 ? m_from + part * m_width : (m_item + part) / m_count;
        const int percent = int(share * 100.0);
        if (percent == m_last)
            return;
        m_last = percent;
        m_host->SetProgress(percent);
    }

    BusyHost *m_host;
    int m_item = 0;
    int m_count = 1;
    int m_last = -1;
    double m_from = -1;   // >= 0: the part's place on the bar (range)
    double m_width = 0;
};

const char *const TArchiveForm::DragMimeType = "application/x-kryzel-archive-entries";

// ---- the list ---------------------------------------------------------------------

ArchiveListView::ArchiveListView(TArchiveForm *form)
    : QTreeWidget(form)
    , m_form(form)
{
}

void ArchiveListView::startDrag(Qt::DropActions)
{
    if (selectedItems().isEmpty() || m_form->isBusy())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(m_form->dragMimeData());
    drag->exec(Qt::MoveAction);
}

void ArchiveListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_form->ListDragOver(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ArchiveListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_form->ListDragOver(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool ArchiveListView::viewportEvent(QEvent *event)
{
    const bool handled = QTreeWidget::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        m_form->fitColumns();
    return handled;
}

void ArchiveListView::dropEvent(QDropEvent *event)
{
    TArchiveForm *source = TArchiveForm::dragSource(event->mimeData());
    if (!source || !m_form->ListDragOver(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The move asks questions and shows messages: let the drag end first.
    QPointer<TArchiveForm> target(m_form), from(source);
    QTimer::singleShot(0, m_form, [target, from] {
        if (target && from)
            target->ListDragDrop(from);
    });
}

// ---- construction -----------------------------------------------------------------

TArchiveForm::TArchiveForm(ArchiveFrameHost *owner, const QString &path)
    : QWidget(nullptr)
{
    guarded(kModule, 101, [&] { construct(owner, path); });
    FormShow();
}

TArchiveForm::TArchiveForm(ArchiveFrameHost *owner, const QString &path, const SecretBytes &key)
    : QWidget(nullptr)
{
    guarded(kModule, 112, [&] {
        m_key = key;
        construct(owner, path);
    });
    FormShow();
}

TArchiveForm::~TArchiveForm()
{
    liveWindows().remove(m_serial);
    m_key.clear();
}

void TArchiveForm::construct(ArchiveFrameHost *owner, const QString &path)
{
    m_main = owner;
    m_busyHost = busyHost();
    m_keyHost = keyHost();
    m_serial = nextSerial();
    liveWindows().insert(m_serial, this);
    setObjectName(QStringLiteral("ArchiveForm"));
    buildLayout();

    m_session = std::make_unique<ArchiveSession>(path);

    m_sub = m_main->mdiArea()->addSubWindow(this);
    m_sub->setAttribute(Qt::WA_DeleteOnClose);
    m_sub->setObjectName(QStringLiteral("ArchiveSubWindow"));
    m_sub->setProperty("archivePath", path);
    m_sub->setWindowTitle(QStringLiteral("Archive"));
    elideCaptionInTheMiddle(m_sub);
    m_sub->resize(641, 311);
    m_sub->show();
}

void TArchiveForm::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ListView = new ArchiveListView(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setColumnCount(5);
    ListView->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("TimeStamp"), QStringLiteral("Uncompressed"),
                               QStringLiteral("Compressed"), QStringLiteral("Saved")});
    for (int c = 2; c <= 4; ++c)
        ListView->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    // The sizes and the time stamp show whole or not at all; a long name keeps its
    // start and its end.
    ListView->setItemDelegate(new WholeCellDelegate(ListView, {1, 2, 3, 4}));
    fitColumns();
    ListView->setTextElideMode(Qt::ElideMiddle);
    ListView->header()->setStretchLastSection(false);
    ListView->setRootIsDecorated(false);
    ListView->setUniformRowHeights(true);
    ListView->setSortingEnabled(false);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setDragEnabled(true);
    ListView->setAcceptDrops(true);
    ListView->viewport()->setAcceptDrops(true);
    ListView->setDragDropMode(QAbstractItemView::DragDrop);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView->header()->setSectionsClickable(true);
    ListView->header()->setSortIndicatorShown(false);
    layout->addWidget(ListView);

    connect(ListView->header(), &QHeaderView::sectionClicked, this, &TArchiveForm::ListColumnClicked);
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateMenuItems(); });
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!isBusy())
            ExtractAndOpen();
    });
    connect(ListView, &QWidget::customContextMenuRequested, this, &TArchiveForm::ListMouseDown);
    ListView->installEventFilter(this);

    Archive1 = new QMenu(QStringLiteral("&Archive"), this);
    Archive1->setObjectName(QStringLiteral("Archive1"));
    Archive1->menuAction()->setStatusTip(QStringLiteral("Archive operations..."));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TArchiveForm::ListBoxSelChange);

    struct Command
    {
        QAction **main;
        QAction **popup;
        const char *mainCaption;
        const char *popupCaption;
        const char *hint;
        void (TArchiveForm::*handler)();
        const char *mainName;
        const char *popupName;
    };
    const Command commands[] = {
        {&Add1, &Add2, "&Add...", "Add", "Add a file to the current archive...", &TArchiveForm::AddClicked, "Add1", "Add2"},
        {&Extract1, &Extract2, "&Extract...", "Extract", "Extract a file from within the archive...",
         &TArchiveForm::ExtractClicked, "Extract1", "Extract2"},
        {&ExtractOpen1, &ExtractOpen2, "Extract && &Open...", "Extract && Open",
         "Extract a file from within the archive and launch its associated application...",
         &TArchiveForm::ExtractAndOpen, "ExtractOpen1", "ExtractOpen2"},
        {&Delete1, &Delete2, "&Delete...", "Delete",
         "Securely wipe and delete the currently selected file(s) from the archive...", &TArchiveForm::DeleteClicked,
         "Delete1", "Delete2"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "N2", "N1"},
        {&All1, &All2, "A&ll", "All", "Select all files in the current archive...", &TArchiveForm::SelectAll, "All1",
         "All2"},
        {&None2, &None1, "&None", "None", "De-select all files in the current archive...", &TArchiveForm::SelectNone,
         "None2", "None1"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "N3", "N4"},
        {&Properties1, &Properties2, "&Properties...", "Properties", "View archive information...",
         &TArchiveForm::PropertiesClicked, "Properties1", "Properties2"},
    };
    for (const Command &c : commands) {
        if (!c.main) {
            Archive1->addSeparator()->setObjectName(QString::fromLatin1(c.mainName));
            PopupMenu1->addSeparator()->setObjectName(QString::fromLatin1(c.popupName));
            continue;
        }
        const auto handler = c.handler;
        *c.main = Archive1->addAction(QString::fromLatin1(c.mainCaption), this, [this, handler] {
            if (!isBusy())
                (this->*handler)();
        });
        *c.popup = PopupMenu1->addAction(QString::fromLatin1(c.popupCaption), this, [this, handler] {
            if (!isBusy())
                (this->*handler)();
        });
        (*c.main)->setObjectName(QString::fromLatin1(c.mainName));
        (*c.popup)->setObjectName(QString::fromLatin1(c.popupName));
        (*c.main)->setStatusTip(QString::fromLatin1(c.hint));
        (*c.popup)->setStatusTip(QString::fromLatin1(c.hint));
    }

    DropFile1 = new TDropFile(this);
    DropFile1->setObjectName(QStringLiteral("DropFile1"));
    DropFile1->SetDropTarget(ListView);
    connect(DropFile1, &TDropFile::OnDropFile, this, &TArchiveForm::ExplorerDroppedFile);
    // The files of one drop go in together, in one change of the archive.
    connect(DropFile1, &TDropFile::OnDropBegin, this, [this] {
        m_collectingDrops = true;
        m_drops.clear();
    });
    connect(DropFile1, &TDropFile::OnDropEnd, this, [this] {
        m_collectingDrops = false;
        const QStringList dropped = std::exchange(m_drops, QStringList());
        if (!dropped.isEmpty())
            addDropped(dropped);
    });
    // A name the window cannot hold as text is told, not skipped.
    connect(DropFile1, &TDropFile::OnDropUnnamedFile, this,
            [this](TDropFile *, const QByteArray &nativePath, const QString &) { reportUnlistableName(this, nativePath); });
}

// ---- opening ----------------------------------------------------------------------

void TArchiveForm::FormShow()
{
    if (!m_main || !m_busyHost || !m_sub)
        return;
    bool failed = false;
    guarded(kModule, 240, [&] {
        BusyScope busy(this);
        m_busyHost->BeginBusy();
        // One bar for the opening (decryption, listing) and the list's showing. Within a
        // caller's bar (several archives opened) this window's opening is its part.
        const bool ownBar = !ProgressPhase::active() && (Encrypted() ? !m_key.empty() : true)
            && QFileInfo(archivePath()).size() > longWorkBytes();
        if (ownBar)
            m_busyHost->ShowProgress();
        {
            ProgressSpan progress(m_busyHost);
            {
                const ProgressPhase opening(0.0, 1.0 - kListReadShare / 2);
                failed = !m_session->open(m_key, m_rows);
            }
            if (!failed) {
                const ProgressPhase showing(1.0 - kListReadShare / 2, kListReadShare / 2);
                SortList();
                showing.complete();
            }
        }
        if (ownBar)
            m_busyHost->HideProgress();
        if (!failed) {
            m_main->MRUAdd(archivePath());
            m_sub->setWindowTitle(archivePath());
            SaveOnClose = true;
        }
        if (!failed) {
            m_opened = true;
            logEvent(QStringLiteral("archive-opened"), archivePath());
        }
        m_busyHost->EndBusy();
    });
    if (!m_opened)
        failed = true;
    if (failed) {
        SaveOnClose = false;
        logEvent(QStringLiteral("archive-not-opened"), archivePath());
        m_sub->close();
    } else {
        UpdateMenuItems();
        m_main->archiveWindowOpened(this);
    }
}

// ---- activation -------------------------------------------------------------------

void TArchiveForm::FormActivate()
{
    guarded(kModule, 300, [&] {
        for (QAction *a : {m_main->tileAction(), m_main->cascadeAction(), m_main->arrangeIconsAction()})
            a->setEnabled(true);
        m_main->archiveAddAction()->setEnabled(!isBusy());
        UpdateMenuItems();
    });
}

void TArchiveForm::FormDeactivate()
{
    guarded(kModule, 310, [&] {
        UpdateMenuItems();
        for (QAction *a : {m_main->archiveAddAction(), m_main->archiveExtractAction(),
                           m_main->archiveExtractOpenAction(), m_main->archiveDeleteAction()})
            a->setEnabled(false);
    });
}

// ---- closing ----------------------------------------------------------------------

void TArchiveForm::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (isBusy()) {
        // A command is running: it stops at its next step and the window closes then.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    m_closing = true;
    if (m_sub)
        m_sub->setProperty("archivePath", QString());
    FormClose();
    event->accept();
}

void TArchiveForm::finishBusy()
{
    UpdateMenuItems();
    if (m_main && m_main->activeArchiveWindow() == this)
        m_main->archiveAddAction()->setEnabled(true);
    if (m_closeRequested && !m_closing && m_sub) {
        QPointer<QMdiSubWindow> sub(m_sub);
        QTimer::singleShot(0, sub, [sub] {
            if (sub)
                sub->close();
        });
    }
}

// Tells the user where the contents of an archive that could not be saved are.
void TArchiveForm::reportSave(const SaveReport &report)
{
    if (report.outcome != SaveOutcome::Recovered && report.outcome != SaveOutcome::KeptWorkingZip
        && report.outcome != SaveOutcome::NotKept)
        return;
    const QString archive = QDir::toNativeSeparators(OriginalPath());
    const QString kept = QDir::toNativeSeparators(report.keptPath);
    QString text = report.outcome == SaveOutcome::Recovered
        ? QStringLiteral("The archive %1 could not be saved; it is unchanged.\n"
                         "Your changes are kept in %2, which opens with the same key.")
              .arg(archive, kept)
        : report.outcome == SaveOutcome::NotKept
        ? QStringLiteral("The archive %1 could not be saved; it is unchanged.\n"
                         "Your changes could not be kept: the archive's working copy was damaged. "
                         "The files you added were left where they were.")
              .arg(archive)
        : QStringLiteral("The archive %1 could not be saved; it is unchanged.\n"
                         "Its contents could not be kept in your Recovered folder either; the working zip "
                         "stays in %2 until you remove it.")
              .arg(archive, kept);
    if (report.cause != 0)
        text += QStringLiteral("\n(%1.)").arg(causeText(report.cause));
    if (m_busyHost && m_busyHost->closingUnattended()) {
        // Nobody is there to answer a box: say it where the session's log gets it.
        qWarning("Kryzel: %s", qPrintable(text));
        return;
    }
    messageBox(this, text, QMessageBox::Warning);
}

void TArchiveForm::FormClose()
{
    if (!m_main || !m_busyHost)
        return;
    BusyHost::Operation operation(m_busyHost);
    m_main->archiveWindowClosing(this);
    guarded(kModule, 400, [&] {
        m_main->MRURemove(Encrypted() ? OriginalPath() : WorkingPath());
        // The close's work (a save, the wipes of the working zip and of the private
        // copies) is all on one bar; what follows it takes no time worth showing.
        m_busyHost->BeginBusy();
        const bool longWork = m_session->closingSize() > longWorkBytes();
        if (longWork)
            m_busyHost->ShowProgress();
        SaveReport report;
        {
            ProgressSpan progress(m_busyHost);
            report = m_session->close(m_key, SaveOnClose);
        }
        if (longWork)
            m_busyHost->HideProgress();
        m_key.clear();
        m_busyHost->EndBusy();
        reportSave(report);
    });
    guarded(kModule, 450, [&] {
        m_session->dropPrivateFolder();
        for (QAction *a : {m_main->tileAction(), m_main->cascadeAction(), m_main->arrangeIconsAction()})
            a->setEnabled(false);
        if (m_keyHost && !m_keyHost->keyRingPassword().isEmpty() && !m_busyHost->closingUnattended()) {
            const QString question = QStringLiteral(
                "Your keyring access password is currently set. If you leave this work station unauthorised "
                "users could access your keys.\nDo you want to clear your password now?");
            if (messageBox(this, question, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No)
                == QMessageBox::Yes)
                m_keyHost->FilePasswordClear();
        }
        if (m_keyHost)
            m_keyHost->FileClearKey();
        PlaySoundEffect(Close);
    });
    m_key.clear();
    logEvent(QStringLiteral("archive-closed"), archivePath());
}

// ---- the list ---------------------------------------------------------------------

namespace {

QTreeWidgetItem *listItem(const ArchiveItem &row, const QIcon &icon)
{
    auto *item = new QTreeWidgetItem;
    item->setText(0, row.Name);
    item->setIcon(0, icon);
    item->setText(1, row.TimeStamp);
    item->setText(2, row.Uncompressed);
    item->setText(3, row.Compressed);
    if (row.HasSaved)
        item->setText(4, row.Saved);
    for (int c = 2; c <= 4; ++c)
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Rows that show the same: what a listing gives for an entry that stayed as it was.
struct SameRow
{
    bool operator()(const ArchiveItem *a, const ArchiveItem *b) const
    {
        return a->Name == b->Name && a->TimeStamp == b->TimeStamp && a->UncompressedSize == b->UncompressedSize
            && a->CompressedSize == b->CompressedSize && a->Uncompressed == b->Uncompressed
            && a->Compressed == b->Compressed && a->Saved == b->Saved && a->HasSaved == b->HasSaved;
    }
};

struct RowHash
{
    std::size_t operator()(const ArchiveItem *row) const
    {
        return qHashMulti(0, row->Name, row->TimeStamp, row->UncompressedSize, row->CompressedSize);
    }
};

} // namespace

void TArchiveForm::fillList()
{
    // Within a step's bar (after the sort's part) the refill moves it a hundredth at a time.
    const bool onTheBar = ProgressPhase::active();
    const std::size_t step = std::max<std::size_t>(m_rows.size() / 100, 1);
    ListView->setUpdatesEnabled(false);
    ListView->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(m_rows.size()));
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (onTheBar && i % step == 0)
            ProgressPhase::report(0.2 + 0.8 * double(i) / double(m_rows.size()));
        items.append(listItem(m_rows[i], icon));
    }
    ListView->addTopLevelItems(items);
    measureColumns();
    ListView->setUpdatesEnabled(true);
}

void TArchiveForm::measureColumns()
{
    for (int c = 2; c <= 4; ++c)
        m_longestSize[c] = 0;
    for (const ArchiveItem &row : m_rows) {
        m_longestSize[2] = qMax(m_longestSize[2], int(row.Uncompressed.size()));
        m_longestSize[3] = qMax(m_longestSize[3], int(row.Compressed.size()));
        m_longestSize[4] = qMax(m_longestSize[4], int(row.Saved.size()));
    }
    fitColumns();
}

bool TArchiveForm::updateList(std::vector<ArchiveItem> &fresh)
{
    // The list as sorted last, by the order asked for now, without a row that cannot be
    // compared (such a sort beeps: it is done whole).
    const int column = settings().SortColumn;
    if (!m_sorted || m_sortFailed || m_sortedColumn != column || m_sortedReverse != bool(settings().ReverseSort)
        || ListView->topLevelItemCount() != int(m_rows.size()))
        return false;
    const std::size_t count = m_rows.size();
    // Every shown row is matched with the entry of the same content in the fresh listing,
    // entries of one content in the order of the zip: both sides ordered by the content's
    // hash, then by their place in the zip, and walked side by side.
    struct Keyed
    {
        std::size_t hash;
        qint64 place;
        std::size_t row;
    };
    const auto keyed = [](const std::vector<ArchiveItem> &rows) {
        std::vector<Keyed> keys(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            keys[i] = {RowHash()(&rows[i]), rows[i].Index, i};
        std::sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
            return a.hash != b.hash ? a.hash < b.hash : a.place < b.place;
        });
        return keys;
    };
    const std::vector<Keyed> shownKeys = keyed(m_rows);
    const std::vector<Keyed> freshKeys = keyed(fresh);
    constexpr std::size_t kNone = std::size_t(-1);
    constexpr std::size_t kLongestRun = 64;   // rows of one hash; more are sorted whole
    std::vector<std::size_t> freshOf(count, kNone);   // shown row -> fresh entry
    std::vector<char> matched(fresh.size(), 0);
    for (std::size_t a = 0, b = 0; a < shownKeys.size() && b < freshKeys.size();) {
        if (shownKeys[a].hash != freshKeys[b].hash) {
            ++(shownKeys[a].hash < freshKeys[b].hash ? a : b);
            continue;
        }
        const std::size_t hash = shownKeys[a].hash;
        std::size_t aEnd = a, bEnd = b;
        while (aEnd < shownKeys.size() && shownKeys[aEnd].hash == hash)
            ++aEnd;
        while (bEnd < freshKeys.size() && freshKeys[bEnd].hash == hash)
            ++bEnd;
        if (aEnd - a > kLongestRun || bEnd - b > kLongestRun)
            return false;
        for (std::size_t x = a; x < aEnd; ++x) {
            for (std::size_t y = b; y < bEnd; ++y) {
                const std::size_t j = freshKeys[y].row;
                if (!matched[j] && SameRow()(&m_rows[shownKeys[x].row], &fresh[j])) {
                    matched[j] = 1;
                    freshOf[shownKeys[x].row] = j;
                    break;
                }
            }
        }
        a = aEnd;
        b = bEnd;
    }
    std::vector<std::size_t> added;   // fresh entries not shown, in the zip's order
    for (std::size_t j = 0; j < fresh.size(); ++j) {
        if (!matched[j])
            added.push_back(j);
    }
    std::size_t removed = 0;
    for (std::size_t i = 0; i < count; ++i)
        removed += freshOf[i] == kNone ? 1 : 0;
    // Many changes: a refill costs less than as many single ones.
    if (added.size() + removed > std::max<std::size_t>(64, fresh.size() / 8))
        return false;
    // The order a whole sort of the fresh listing gives: by the column, then by the place
    // in the zip (the listing is in that order and the sort keeps it among equals).
    bool failed = false;
    const auto before = [&](const ArchiveItem &a, const ArchiveItem &b) {
        const int order = CompareArchiveItems(&a, &b, column, &failed);
        return order != 0 ? order < 0 : a.Index < b.Index;
    };
    std::vector<std::size_t> kept;   // fresh entries of the shown rows, in their order
    kept.reserve(count - removed);
    for (std::size_t i = 0; i < count; ++i) {
        if (freshOf[i] != kNone)
            kept.push_back(freshOf[i]);
    }
    for (std::size_t k = 1; k < kept.size(); ++k) {
        if (!before(fresh[kept[k - 1]], fresh[kept[k]]))
            return false;   // the change moved entries about: sorted whole
    }
    std::stable_sort(added.begin(), added.end(),
                     [&](std::size_t a, std::size_t b) { return before(fresh[a], fresh[b]); });
    if (failed)
        return false;
    std::vector<std::size_t> order;
    order.reserve(fresh.size());
    std::merge(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(order),
               [&](std::size_t a, std::size_t b) { return before(fresh[a], fresh[b]); });
    if (failed)
        return false;

    // The list follows: the rows that went, from the last up, then the new ones at their
    // places, from the first down. The rows that stayed keep their items.
    ListView->setUpdatesEnabled(false);
    for (std::size_t i = count; i-- > 0;) {
        if (freshOf[i] == kNone)
            delete ListView->takeTopLevelItem(int(i));
    }
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    std::vector<ArchiveItem> rows;
    rows.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!matched[order[k]])
            ListView->insertTopLevelItem(int(k), listItem(fresh[order[k]], icon));
        rows.push_back(std::move(fresh[order[k]]));
    }
    m_rows = std::move(rows);
    measureColumns();
    ListView->setUpdatesEnabled(true);
    return true;
}

// TimeStamp and the sizes always fit their content and their caption; Name takes what is
// left, but never less than a width at which long names that differ late still differ
// (their ends show). A list narrower than that scrolls sideways.
void TArchiveForm::fitColumns()
{
    const int available = ListView->viewport()->width();
    if (available <= 0)
        return;
    const QFontMetrics fm(ListView->font());
    const int pad = 2 * ListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView) + 16;
    const int icon = ListView->iconSize().isValid() ? ListView->iconSize().width()
                                                    : ListView->style()->pixelMetric(QStyle::PM_SmallIconSize);
    int width[5] = {icon + fm.horizontalAdvance(QString(24, QLatin1Char('n'))) + pad,
                    fm.horizontalAdvance(QStringLiteral("00/00/00 00:00:00")) + pad};
    for (int c = 2; c <= 4; ++c)
        width[c] = fm.horizontalAdvance(QString(m_longestSize[c], QLatin1Char('0'))) + pad;
    // The header's own measure of each caption with its margins.
    QHeaderView *header = ListView->header();
    int others = 0;
    for (int c = 0; c < 5; ++c) {
        width[c] = qMax(width[c], header->sectionSizeHint(c));
        if (c > 0)
            others += width[c];
    }
    width[0] = qMax(width[0], available - others);
    for (int c = 0; c < 5; ++c) {
        if (ListView->columnWidth(c) != width[c])
            ListView->setColumnWidth(c, width[c]);
    }
}

void TArchiveForm::SortList()
{
    const QList<int> selected = selectedRows();
    std::vector<char> flags(m_rows.size(), 0);
    for (int r : selected)
        flags[std::size_t(r)] = 1;
    std::vector<int> order(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    bool failed = false;
    const int column = settings().SortColumn;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return CompareArchiveItems(&m_rows[std::size_t(a)], &m_rows[std::size_t(b)], column, &failed) < 0;
    });
    std::vector<ArchiveItem> sorted;
    sorted.reserve(m_rows.size());
    QList<int> reselect;
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(m_rows[std::size_t(order[i])]));
        if (flags[std::size_t(order[i])])
            reselect.append(int(i));
    }
    m_rows = std::move(sorted);
    fillList();
    noteSorted(column, failed);
    selectRows(reselect);
    if (failed)
        QApplication::beep();
}

void TArchiveForm::noteSorted(int column, bool failed)
{
    m_sorted = true;
    m_sortedColumn = column;
    m_sortedReverse = settings().ReverseSort;
    m_sortFailed = failed;
}

void TArchiveForm::Relist()
{
    // Within a step's bar: the reading of the zip, then the sort and the refill.
    const bool onTheBar = ProgressPhase::active();
    std::optional<ProgressPhase> part;
    if (onTheBar)
        part.emplace(0.0, kListReadShare);
    std::vector<ArchiveItem> fresh;
    const bool listed = m_session && m_session->list(fresh);
    part.reset();
    if (listed) {
        if (onTheBar)
            part.emplace(kListReadShare, 1.0 - kListReadShare);
        ListView->clearSelection();
        // What changed is changed in the list; a list sorted otherwise, or changed much,
        // is sorted and filled whole.
        if (!updateList(fresh)) {
            m_rows = std::move(fresh);
            SortList();
        }
        if (part)
            part->complete();
    }
    UpdateMenuItems();
}

QList<int> TArchiveForm::selectedRows() const
{
    QList<int> rows;
    if (!ListView->selectionModel())
        return rows;
    for (const QModelIndex &index : ListView->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TArchiveForm::selectRows(const QList<int> &rows)
{
    QItemSelection selection;
    QAbstractItemModel *model = ListView->model();
    for (int r : rows) {
        if (r >= 0 && r < model->rowCount())
            selection.select(model->index(r, 0), model->index(r, model->columnCount() - 1));
    }
    ListView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TArchiveForm::UpdateMenuItems()
{
    guarded(kModule, 600, [&] {
        const bool free = !isBusy();
        const bool rowsPresent = !m_rows.empty();
        const bool selection = ListView->selectionModel() && ListView->selectionModel()->hasSelection();
        for (QAction *a : {All1, All2, None1, None2})
            a->setEnabled(free && rowsPresent);
        for (QAction *a : {Extract1, Extract2, ExtractOpen1, ExtractOpen2, Delete1, Delete2})
            a->setEnabled(free && selection);
        for (QAction *a : {Add1, Add2})
            a->setEnabled(free);
        if (DropFile1)
            DropFile1->SetEnabled(free);
        if (m_main && m_main->activeArchiveWindow() == this) {
            for (QAction *a : {m_main->archiveExtractAction(), m_main->archiveExtractOpenAction(),
                               m_main->archiveDeleteAction()})
                a->setEnabled(free && selection);
            m_main->archiveAddAction()->setEnabled(free);
        }
    });
}

void TArchiveForm::SelectAll()
{
    ListView->selectAll();
    UpdateMenuItems();
}

void TArchiveForm::SelectNone()
{
    ListView->clearSelection();
    UpdateMenuItems();
}

void TArchiveForm::ListColumnClicked(int column)
{
    if (isBusy())
        return;
    guarded(kModule, 640, [&] {
        BusyScope busy(this);
        settings().ReverseSort = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
        m_busyHost->BeginBusy();
        settings().SortColumn = column;
        SortList();
        m_busyHost->EndBusy();
    });
}

void TArchiveForm::ListMouseDown(const QPoint &pos)
{
    guarded(kModule, 660, [&] {
        QTreeWidgetItem *item = ListView->itemAt(pos);
        if (!item && ListView->topLevelItemCount() > 0) {
            item = ListView->itemAt(QPoint(1, 1));
            if (!item)
                item = ListView->topLevelItem(0);
        }
        if (item && !item->isSelected())
            ListView->setCurrentItem(item, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        UpdateMenuItems();
        PopupMenu1->popup(ListView->viewport()->mapToGlobal(pos));
    });
}

void TArchiveForm::ListBoxSelChange()
{
    if (m_sub && m_main)
        m_main->mdiArea()->setActiveSubWindow(m_sub);
    UpdateMenuItems();
}

bool TArchiveForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListView && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        FormKeyDown(key->key(), key->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}

void TArchiveForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (isBusy() || !isOpen())
        return;
    UpdateMenuItems();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (Delete1->isEnabled())
            ExtractAndOpen();
        break;
    case Qt::Key_Insert:
        AddClicked();
        break;
    case Qt::Key_Delete:
        if (Delete1->isEnabled())
            DeleteClicked();
        break;
    case Qt::Key_Plus:
        if (modifiers & Qt::KeypadModifier)
            SelectAll();
        break;
    case Qt::Key_Minus:
        if (modifiers & Qt::KeypadModifier)
            SelectNone();
        break;
    default:
        break;
    }
}

// ---- adding -----------------------------------------------------------------------

bool TArchiveForm::AddSingleFile(const QString &path, bool wipeAfter)
{
    bool added = false;
    guarded(kModule, 700, [&] {
        if (!FileIsPresent(path) || !m_session)
            return;
        if (m_session->add(path) != ArchiveSession::AddResult::Added)
            return;     // not written (or the archive's own file): the file stays as it is
        added = true;
        afterAdded(path, wipeAfter);
    });
    return added;
}

namespace {

// Whether a file of this name may go in: asked when the archive holds an entry of that
// name, or when an earlier chosen file has it (that one then stays out, and is not wiped:
// the later one takes the name).
bool askReplaceEntry(QWidget *parent, const std::vector<ArchiveItem> &rows, QStringList &chosen, const QString &name)
{
    const auto sameName = [&name](const QString &path) { return QFileInfo(path).fileName() == name; };
    const bool chosenBefore = std::any_of(chosen.begin(), chosen.end(), sameName);
    const bool held = std::any_of(rows.begin(), rows.end(), [&name](const ArchiveItem &row) { return row.Name == name; });
    if (!chosenBefore && !held)
        return true;
    if (messageBox(parent, name + loadString(1300), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes)
        == QMessageBox::No)
        return false;
    chosen.removeIf(sameName);
    return true;
}

} // namespace

int TArchiveForm::AddFiles(const QStringList &paths)
{
    int added = 0;
    if (!m_session || paths.isEmpty() || isBusy() || !isOpen() || m_closeRequested)
        return added;
    guarded(kModule, 710, [&] {
        BusyScope busy(this);
        QStringList chosen;
        for (const QString &path : paths) {
            if (askReplaceEntry(this, {}, chosen, QFileInfo(path).fileName()))
                chosen.append(path);
        }
        ProgressSpan progress(m_busyHost);
        progress.range(0.0, 1.0);
        bool failed = false;
        added = addChosen(chosen, failed);
    });
    return added;
}

int TArchiveForm::addChosen(const QStringList &chosen, bool &failed)
{
    int added = 0;
    if (chosen.isEmpty())
        return added;
    const std::vector<ArchiveSession::AddResult> results = m_session->add(chosen);
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        if (results[std::size_t(i)] != ArchiveSession::AddResult::Added) {
            failed = true;     // not written: the file stays as it is
            continue;
        }
        ++added;
        guarded(kModule, 700, [&] { afterAdded(chosen[i], false); });
    }
    return added;
}

// What follows a successful add of the file: its wipe when asked for or set, else the
// one offer of the run to set it.
void TArchiveForm::afterAdded(const QString &path, bool wipeAfter)
{
    Settings &s = settings();
    if (wipeAfter || s.DeleteAfterUse) {
        m_session->wipeSourceWhenSafe(path);
    } else if (!m_keyHost->deleteAfterUseAsked()) {
        const auto answer = messageBox(this, loadString(1309).replace(QLatin1String("\r\n"), QLatin1String("\n")),
                                       QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
                                       QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            s.DeleteAfterUse = true;
            m_session->wipeSourceWhenSafe(path);
        }
        m_keyHost->setDeleteAfterUseAsked(true);
    }
}

namespace {

} // namespace

void TArchiveForm::AddClicked()
{
    if (isBusy() || !isOpen())
        return;
    guarded(kModule, 740, [&] {
        PlaySoundEffect(Click);
        BusyScope busy(this);
        m_busyHost->BeginBusy();
        QString folder;
        if (!m_history.isEmpty()) {
            folder = ArchiveFolder(m_history.last());
            m_history.clear();
        } else {
            folder = QDir::homePath();
        }
        const QStringList files = fileChooser().openFiles(this, QStringLiteral("Add file(s) to current archive..."),
                                                          folder, QStringLiteral("All files (*)"), true);
        if (files.isEmpty()) {
            m_busyHost->EndBusy();
            return;
        }
        m_history.append(files.first());
        bool added = false;
        bool failed = false;
        m_busyHost->ShowProgress();
        ProgressSpan progress(m_busyHost);
        // The questions first, then every chosen file in one change of the archive.
        QStringList chosen;
        for (const QString &path : files) {
            if (m_closeRequested)
                break;      // the window is closing: nothing more is added or wiped
            if (m_session->isOwnFile(path)) {
                showMessage(msg::AddToArchive);
                failed = true;
                continue;
            }
            if (FileIsPresent(path) && askReplaceEntry(this, m_rows, chosen, QFileInfo(path).fileName()))
                chosen.append(path);
        }
        if (!chosen.isEmpty() && !m_closeRequested) {
            // One bar for the change and the list's rebuild after it.
            progress.range(0.0, 1.0);
            double bytes = 0;
            for (const QString &path : chosen)
                bytes += double(std::max<qint64>(QFileInfo(path).size(), 0));
            const double listShare = relistShare(m_rows.size(), bytes);
            {
                const ProgressPhase changing(0.0, 1.0 - listShare);
                added = addChosen(chosen, failed) > 0;
                changing.complete();
            }
            const ProgressPhase listing(1.0 - listShare, listShare);
            Relist();
            listing.complete();
        } else {
            Relist();
        }
        m_busyHost->HideProgress();
        if (added && !failed)
            m_busyHost->NotifyCompleted();
        m_busyHost->EndBusy();
    });
}

void TArchiveForm::ExplorerDroppedFile(TDropFile *, const QString &fileWithPath, const QString &, const QString &)
{
    if (m_collectingDrops)
        m_drops.append(fileWithPath);
    else
        addDropped({fileWithPath});
}

void TArchiveForm::addDropped(const QStringList &paths)
{
    if (isBusy() || !isOpen() || m_closeRequested)
        return;
    guarded(kModule, 790, [&] {
        BusyScope busy(this);
        m_busyHost->BeginBusy();
        // Each file's message or question in turn, then the chosen ones in one change.
        QStringList chosen;
        for (const QString &path : paths) {
            if (m_closeRequested)
                break;
            if (FolderIsPresent(path)) {
                showMessage(msg::AddFolder);
            } else if (m_session->isOwnFile(path)) {
                showMessage(msg::AddToArchive);
            } else if (FileIsPresent(path) && askReplaceEntry(this, m_rows, chosen, QFileInfo(path).fileName())) {
                chosen.append(path);
            }
        }
        qint64 bytes = 0;
        for (const QString &path : chosen)
            bytes += QFileInfo(path).size();
        if (!chosen.isEmpty() && !m_closeRequested) {
            const bool longWork = bytes > longWorkBytes();
            if (longWork)
                m_busyHost->ShowProgress();
            {
                // One bar for the change and the list's rebuild after it.
                ProgressSpan progress(m_busyHost);
                progress.range(0.0, 1.0);
                const double listShare = relistShare(m_rows.size(), double(bytes));
                bool added = false;
                {
                    const ProgressPhase changing(0.0, 1.0 - listShare);
                    bool failed = false;
                    added = addChosen(chosen, failed) > 0;
                    changing.complete();
                }
                const ProgressPhase listing(1.0 - listShare, listShare);
                if (added)
                    Relist();
                listing.complete();
            }
            if (longWork)
                m_busyHost->HideProgress();
        }
        UpdateMenuItems();
        m_busyHost->EndBusy();
    });
}

// ---- extracting -------------------------------------------------------------------

void TArchiveForm::setLongWork(qint64 bytes)
{
    longWorkBytes() = bytes > 0 ? bytes : kLongWork;
}

void TArchiveForm::setFileOpener(FileOpener opener)
{
    fileOpener() = std::move(opener);
}

void TArchiveForm::setOpenerProgram(const QString &program)
{
    setDesktopOpenerProgram(program);
}

namespace {

// Starts the file's program and goes on. When the opener ends without a program having
// taken the copy, the copy goes again (unless it changed) and the user is told; the
// window may be gone by then.
void openWithProgram(QWidget *window, const QString &path)
{
    logEvent(QStringLiteral("open-file"), path);
    const OpenedCopy copy(path);
    QPointer<QWidget> parent(window);
    auto ended = [copy, parent](bool programTook) {
        if (copy.openerEnded(programTook) == OpenedCopy::Outcome::Kept)
            return;
        logEvent(QStringLiteral("open-failed"), copy.path());
        messageBox(parent,
                   QStringLiteral("No program could open %1.\nThe extracted copy has been wiped; the entry "
                                  "stays in the archive.")
                       .arg(QDir::toNativeSeparators(copy.path())),
                   QMessageBox::Warning);
    };
    if (fileOpener())
        fileOpener()(path, std::move(ended));
    else
        startDesktopOpener(path, std::move(ended));
}

// Asks before an extracted entry replaces a file of its name; true to go on. The
// archive's own file is never replaced by one of its entries.
bool mayReplace(QWidget *parent, const QString &target, const QString &archive, bool exists)
{
    if (!exists)
        return true;
    if (comparablePath(target) == comparablePath(archive)) {
        showMessage(msg::ExtractFromArchive);
        return false;
    }
    return messageBox(parent, target + loadString(1307), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::Yes)
        != QMessageBox::No;
}

// Entries the zip library cannot read: one box for each cause, naming the first few in
// the order of the list they were chosen from (rows are taken from the last up).
void reportUnreadable(QWidget *parent, const std::vector<UnreadableEntries> &groups,
                      const std::vector<ArchiveItem> &rows)
{
    constexpr qsizetype kNamed = 5;
    QHash<QString, int> place;
    for (int k = int(rows.size()) - 1; k >= 0; --k)
        place.insert(rows[std::size_t(k)].Name, k);   // the first row of a name
    const auto listed = [&](const QString &name) { return place.value(name, int(rows.size())); };
    for (const UnreadableEntries &group : groups) {
        QStringList names = group.names;
        std::stable_sort(names.begin(), names.end(),
                         [&](const QString &a, const QString &b) { return listed(a) < listed(b); });
        QString list = names.mid(0, kNamed).join(QStringLiteral(", "));
        if (names.size() > kNamed)
            list += QStringLiteral(" and %1 more").arg(names.size() - kNamed);
        const QString why = group.cause == UnreadableCause::OwnPassword
            ? QStringLiteral("These entries have a password of their own, which Kryzel does not know: %1.")
            : QStringLiteral("These entries use a compression method that Kryzel cannot read: %1.");
        messageBox(parent, loadString(msg::ExtractFromArchive) + QLatin1Char('\n') + why.arg(list),
                   QMessageBox::Warning);
    }
}

} // namespace

void TArchiveForm::runWithProgress(int line, const std::function<bool()> &body)
{
    if (isBusy() || !isOpen())
        return;
    guarded(kModule, line, [&] {
        PlaySoundEffect(Click);
        BusyScope busy(this);
        m_busyHost->BeginBusy();
        m_busyHost->ShowProgress();
        const bool completed = body();
        m_busyHost->HideProgress();
        m_busyHost->EndBusy();
        if (completed)
            m_busyHost->NotifyCompleted();
    });
}

void TArchiveForm::forSelectedRising(const QList<int> &selected,
                                     const std::function<bool(const QString &name, qint64 index)> &visit)
{
    ProgressSpan progress(m_busyHost);
    const QSet<int> chosen(selected.begin(), selected.end());
    const int count = int(m_rows.size());
    // The bar follows the bytes of the rows visited (each row counts at least one byte).
    double total = 0;
    for (int k : chosen) {
        if (k >= 0 && k < count)
            total += double(m_rows[std::size_t(k)].UncompressedSize) + 1.0;
    }
    double done = 0;
    for (int k = count - 1; k >= 0; --k) {
        if (m_closeRequested)
            break;
        if (!chosen.contains(k))
            continue;
        const ArchiveItem &row = m_rows[std::size_t(k)];
        const double bytes = double(row.UncompressedSize) + 1.0;
        progress.range(done / total, bytes / total);
        done += bytes;
        const QString name = row.Name;
        if (!visit(name, row.Index))
            break;
        // Its whole share, also for a row that writes nothing (a folder entry).
        progress.range(done / total, 0.0);
    }
}

void TArchiveForm::ExtractClicked()
{
    runWithProgress(820, [&] {
        bool extracted = false;
        bool failed = false;
        // Entries land beside the archive file, written there through a temporary file,
        // all flushed once at the end. A refused or failed entry is reported and the
        // others are still extracted.
        const QString targetFolder = folderOf(archivePath());
        const QString archive = comparablePath(archivePath());
        ExtractionRun run;
        forSelectedRising(selectedRows(), [&](const QString &name, qint64 index) {
            // A folder entry makes or keeps its folder: nothing is replaced.
            const bool folderEntry = name.endsWith(QLatin1Char('/'));
            if (!folderEntry
                && !mayReplace(this, targetFolder + name, archive, ExtractionTargetExists(targetFolder, name)))
                return true;
            if (m_session->extract(name, targetFolder, index)) {
                extracted = true;
                return true;
            }
            failed = true;
            // A failure of the target (a full disk, an I/O error) would meet the others
            // too: one message tells it.
            return lastZipFailureCause() == 0;
        });
        if (!run.finish())
            failed = true;
        reportUnreadable(this, run.unreadable(), m_rows);
        UpdateMenuItems();
        return extracted && !failed;
    });
}

void TArchiveForm::ExtractAndOpen()
{
    runWithProgress(860, [&] {
        bool extracted = false;
        const QString targetFolder = folderOf(archivePath());
        const QList<int> selected = selectedRows();
        if (selected.size() == 1)
            messageBox(this, loadString(1308), QMessageBox::Information);
        // The last selected row only; the bar follows its bytes.
        const QList<int> last = selected.isEmpty() ? selected : QList<int>{*std::max_element(selected.begin(), selected.end())};
        QString target;
        ExtractionRun run;
        forSelectedRising(last, [&](const QString &name, qint64 index) {
            target = targetFolder + name;
            extracted = mayReplace(this, target, archivePath(), pathExists(target))
                && m_session->extract(name, targetFolder, index);
            return false;
        });
        if (!run.finish())
            extracted = false;
        reportUnreadable(this, run.unreadable(), m_rows);
        // Started, not waited on: the window and the program go on while it is open.
        if (extracted)
            openWithProgram(this, target);
        UpdateMenuItems();
        return extracted;
    });
}

// ---- deleting ---------------------------------------------------------------------

void TArchiveForm::DeleteClicked()
{
    // The completion notice comes once the bar is gone.
    runWithProgress(900, [&] { return deleteSelected(false); });
}

void TArchiveForm::DeleteSelected(bool silent)
{
    if (deleteSelected(silent))
        m_busyHost->NotifyCompleted();
}

bool TArchiveForm::deleteSelected(bool silent)
{
    bool completed = false;
    guarded(kModule, 920, [&] {
        BusyScope busy(this);
        const QList<int> selected = selectedRows();
        if (selected.isEmpty())
            return;
        QString question = loadString(1301);
        if (selected.size() == 1)
            question += m_rows[std::size_t(selected.first())].Name;
        else
            question += loadString(1302) + QString::number(selected.size()) + loadString(1303);
        question += loadString(1304);
        if (!silent
            && messageBox(this, question, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                != QMessageBox::Yes)
            return;
        bool failed = false;
        {
            // The selected entries, from the last row up, in one change of the archive;
            // each by its place in the zip, as two entries may share a name. One bar for
            // the change and the list's rebuild after it.
            ProgressSpan progress(m_busyHost);
            const QSet<int> chosen(selected.begin(), selected.end());
            QStringList names;
            std::vector<qint64> places;
            double bytes = 0;
            for (int k = int(m_rows.size()) - 1; k >= 0; --k) {
                if (chosen.contains(k)) {
                    names.append(m_rows[std::size_t(k)].Name);
                    places.push_back(m_rows[std::size_t(k)].Index);
                    bytes += double(m_rows[std::size_t(k)].CompressedSize);
                }
            }
            progress.range(0.0, 1.0);
            const double listShare = relistShare(m_rows.size(), bytes);
            {
                const ProgressPhase changing(0.0, 1.0 - listShare);
                const std::vector<bool> removed = m_session->remove(names, places);
                failed = std::find(removed.begin(), removed.end(), false) != removed.end();
                changing.complete();
            }
            const ProgressPhase listing(1.0 - listShare, listShare);
            Relist();
            listing.complete();
        }
        completed = !failed;
    });
    return completed;
}

// ---- moving between windows -------------------------------------------------------

QMimeData *TArchiveForm::dragMimeData() const
{
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(DragMimeType),
                  QByteArray::number(qint64(::getpid())) + ':' + QByteArray::number(m_serial));
    return mime;
}

TArchiveForm *TArchiveForm::dragSource(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(QString::fromLatin1(DragMimeType)))
        return nullptr;
    const QList<QByteArray> parts = mime->data(QString::fromLatin1(DragMimeType)).split(':');
    if (parts.size() != 2 || parts[0].toLongLong() != qint64(::getpid()))
        return nullptr;
    bool ok = false;
    const quint64 serial = parts[1].toULongLong(&ok);
    if (!ok)
        return nullptr;
    return liveWindows().value(serial).data();
}

bool TArchiveForm::ListDragOver(const QMimeData *mime) const
{
    const TArchiveForm *source = dragSource(mime);
    return source && source != this && source->isOpen() && isOpen() && !source->isBusy() && !isBusy()
        && !m_closeRequested && !source->m_closeRequested;
}

void TArchiveForm::ListDragDrop(TArchiveForm *source)
{
    if (!source || source == this || !source->isOpen() || !isOpen() || source->isBusy() || isBusy())
        return;
    guarded(kModule, 1000, [&] {
        BusyScope targetBusy(this);
        BusyScope sourceBusy(source);
        PlaySoundEffect(Click);
        m_busyHost->BeginBusy();
        m_busyHost->ShowProgress();
        const auto stopped = [&] { return m_closeRequested || source->m_closeRequested; };

        // The selected entries, from the last row up, keep their stored names (folders
        // included); an entry of that name here is replaced only after the question.
        const QList<int> selected = source->selectedRows();
        QStringList names;
        std::vector<qint64> places;
        for (int k = int(source->m_rows.size()) - 1; k >= 0; --k) {
            if (selected.contains(k)) {
                names.append(source->m_rows[std::size_t(k)].Name);
                places.push_back(source->m_rows[std::size_t(k)].Index);
            }
        }
        ProgressSpan progress(m_busyHost);
        const ArchiveSession::MoveReport report = m_session->moveFrom(
            *source->m_session, names, m_key,
            [&](const QString &name) {
                return messageBox(this, name + loadString(1300), QMessageBox::Question,
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                    != QMessageBox::No;
            },
            stopped,
            [&](int done, int count) {
                progress.item(done, count);
            },
            places);
        const QStringList &moved = report.moved;
        reportUnreadable(this, report.unreadable, source->m_rows);
        source->Relist();
        logEvent(QStringLiteral("archive-moved"), QString::number(moved.size()));
        Relist();
        m_busyHost->HideProgress();
        m_busyHost->EndBusy();
        if (!moved.isEmpty() && report.failed.isEmpty())
            m_busyHost->NotifyCompleted();
    });
}

} // namespace kryzel
