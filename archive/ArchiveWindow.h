#pragma once

#include "archive/ArchiveSession.h"
#include "archive/ZipAdapter.h"
#include "platform/SecretBytes.h"
#include "wipe/Wipe.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMdiSubWindow;
class QMenu;
class QMimeData;

namespace kryzel {

class ArchiveFrameHost;
class BusyHost;
class KeyHost;
class TDropFile;
class TArchiveForm;

// The archive window's list: report style, several rows selectable, drags its selected
// rows to other archive windows with a private drag type, takes them from there.
class ArchiveListView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit ArchiveListView(TArchiveForm *form);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    TArchiveForm *m_form;
};

// One open archive inside the main window: a ".kzd" archive (a container around a zip,
// worked on through a private working zip) or a plain ".zip" archive (worked on in
// place). Created by TMainForm::OpenArchiveWindow; it lives in its own QMdiSubWindow,
// opens while it is constructed and frees itself when it is closed.
class TArchiveForm : public QWidget
{
    Q_OBJECT
public:
    // Both open in the frame `owner`; the busy state and the current key are those of
    // busyHost() and keyHost().
    // A zip window (no key).
    TArchiveForm(ArchiveFrameHost *owner, const QString &path);
    // An archive window with a copy of the given key.
    TArchiveForm(ArchiveFrameHost *owner, const QString &path, const SecretBytes &key);
    ~TArchiveForm() override;

    // The archive as its session holds it: the zip the engine works on, the ".kzd" file
    // (empty for a zip archive), and whether it is encrypted.
    QString WorkingPath() const { return m_session ? m_session->workingPath() : QString(); }
    QString OriginalPath() const { return m_session ? m_session->originalPath() : QString(); }
    bool Encrypted() const { return m_session && m_session->encrypted(); }
    bool SaveOnClose = false;
    // The window's own copy of its archive's key (the current key may change while it
    // is open); empty for none.
    const SecretBytes &KeyBytes() const { return m_key; }
    int KeyLength() const { return int(m_key.size()); }

    ArchiveListView *ListView = nullptr;
    // The listed entries in the list's order.
    const std::vector<ArchiveItem> &rows() const { return m_rows; }

    QMdiSubWindow *subWindow() const { return m_sub; }
    // The archive's path: the window's caption once it is open.
    QString archivePath() const { return Encrypted() ? OriginalPath() : WorkingPath(); }
    // Opened, and not closing.
    bool isOpen() const { return m_opened && !m_closing; }
    bool isBusy() const { return m_busy > 0; }
    // The archive without its window; null only while the window is constructed.
    ArchiveSession *session() const { return m_session.get(); }
    bool closeRequested() const { return m_closeRequested; }
    QMenu *archiveMenu() const { return Archive1; }
    QMenu *popupMenu() const { return PopupMenu1; }
    TDropFile *dropFile() const { return DropFile1; }

    // Shared operations.
    void UpdateMenuItems();
    // Adds an existing file; wipes it afterwards when asked, or as DeleteAfterUse says
    // (offered once per run): a copy of this window's own at once, any other file once
    // it is safe in the archive file. The archive's own file is refused. True when the
    // file was added.
    bool AddSingleFile(const QString &path, bool wipeAfter);
    // Adds the files in one change of the archive, each followed as AddSingleFile's is
    // (wipeAfter false); a later file of an earlier one's name is asked about as an entry
    // of that name would be. The number added.
    int AddFiles(const QStringList &paths);
    // Deletes the selected entries, asking first unless silent.
    void DeleteSelected(bool silent);
    // Reads the zip again into the list and sorts it (selections are dropped).
    void Relist();
    // Sorts the list by SortColumn, keeping selections.
    void SortList();
    void selectRows(const QList<int> &rows);
    QList<int> selectedRows() const;

    // Commands.
    void AddClicked();
    void ExtractClicked();
    void ExtractAndOpen();
    void DeleteClicked();
    void SelectAll();
    void SelectNone();
    void ListColumnClicked(int column);
    void PropertiesClicked();
    void ExplorerDroppedFile(TDropFile *sender, const QString &fileWithPath, const QString &fileName,
                             const QString &extension);

    // The move between archive windows: the drag's data, whether this window takes it,
    // and the move itself (on the receiving window).
    static const char *const DragMimeType;
    QMimeData *dragMimeData() const;
    static TArchiveForm *dragSource(const QMimeData *mime);
    bool ListDragOver(const QMimeData *mime) const;
    void ListDragDrop(TArchiveForm *source);

    // Activation by the main window's frame.
    void FormActivate();
    void FormDeactivate();

    // The bytes of work above which a step shows the progress bar; tests set a small
    // one (0 or less puts the usual one back).
    static void setLongWork(qint64 bytes);

    // How an extracted file is opened with its program: started, never waited on;
    // `ended` is called once the opener has ended, with whether a program took the
    // file. Tests put a recorder here; an empty function puts the desktop's opener back.
    using FileOpener = std::function<void(const QString &path, std::function<void(bool programTook)> ended)>;
    static void setFileOpener(FileOpener opener);
    // The desktop's opener: a program run with the path as its one argument ("xdg-open"
    // on PATH; empty puts it back).
    static void setOpenerProgram(const QString &program);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class BusyScope;
    friend class ArchiveListView;
    void construct(ArchiveFrameHost *owner, const QString &path);
    void buildLayout();
    void FormShow();
    void FormClose();
    void reportSave(const SaveReport &report);
    void fillList();
    // The widest size texts, then the columns' widths.
    void measureColumns();
    // Brings the list from its rows to a fresh listing by changing only the rows that
    // changed; false (nothing changed) when the list must be sorted and filled whole.
    bool updateList(std::vector<ArchiveItem> &fresh);
    void noteSorted(int column, bool failed);
    void fitColumns();
    void ListMouseDown(const QPoint &pos);
    void ListBoxSelChange();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void finishBusy();
    // A command with the progress bar: unless busy or closed, a click, this window and
    // the main window busy and the bar shown while `body` runs; when it returns true
    // the main window reports the work complete. `line` tells a failure's place.
    void runWithProgress(int line, const std::function<bool()> &body);
    // Adds dropped files: the messages and questions of each, then one change.
    void addDropped(const QStringList &paths);
    // DeleteSelected without its completion notice: true when every selected entry went.
    bool deleteSelected(bool silent);
    // After a successful add of the file: its wipe when asked for or set, or the offer.
    void afterAdded(const QString &path, bool wipeAfter);
    // Adds the chosen files in one change and follows each that went in; failed is set
    // when one did not. The number added.
    int addChosen(const QStringList &chosen, bool &failed);
    // Visits the selected rows (name and place in the zip) from the last row up, the
    // progress bar rising with the bytes of the rows visited; stops when the window is
    // asked to close or `visit` returns false.
    void forSelectedRising(const QList<int> &selected,
                           const std::function<bool(const QString &name, qint64 index)> &visit);

    ArchiveFrameHost *m_main = nullptr;
    BusyHost *m_busyHost = nullptr;
    KeyHost *m_keyHost = nullptr;
    QMdiSubWindow *m_sub = nullptr;
    std::vector<ArchiveItem> m_rows;
    SecretBytes m_key;
    int m_longestSize[5] = {};   // the most characters in each size column
    // How the list was sorted last: the column, the direction, whether a row could not
    // be compared.
    bool m_sorted = false;
    int m_sortedColumn = 0;
    bool m_sortedReverse = false;
    bool m_sortFailed = false;
    std::unique_ptr<ArchiveSession> m_session;
    QStringList m_history;
    quint64 m_serial = 0;
    int m_busy = 0;
    bool m_opened = false;
    bool m_closing = false;
    bool m_closeRequested = false;
    bool m_collectingDrops = false;   // between the begin and the end of a drop
    QStringList m_drops;              // the files of that drop so far

    TDropFile *DropFile1 = nullptr;
    QMenu *Archive1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Add1 = nullptr, *Extract1 = nullptr, *ExtractOpen1 = nullptr, *Delete1 = nullptr;
    QAction *All1 = nullptr, *None2 = nullptr;
    QAction *Add2 = nullptr, *Extract2 = nullptr, *ExtractOpen2 = nullptr, *Delete2 = nullptr;
    QAction *All2 = nullptr, *None1 = nullptr;
    QAction *Properties1 = nullptr, *Properties2 = nullptr;
};

} // namespace kryzel
