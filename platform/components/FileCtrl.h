// The chained file-system controls: the drive chooser sets the directory chooser, which sets the
// file list, which makes its directory the process's current directory.
#pragma once

#include "platform/base/Classes.h"
#include "platform/components/Controls.h"
#include "platform/system/FileSystem.h"

#include <QByteArray>
#include <QComboBox>
#include <QListView>
#include <map>
#include <memory>
#include <vector>

class NameListModel;
class RowsModel;
class QTimer;
class TListingRead;

// A list of rows of one height, at most one selected, none editable: the file list and the
// directory chooser.
class TListControl : public QListView, public TControl {
  public:
    // Every row takes the height (in window units) and the list lays its rows out again.
    void SetItemHeight(int height);

  protected:
    TListControl(QWidget* parent, int itemHeight);
    // The rows shown; the derived list makes them and calls this once, in its constructor.
    void SetRows(RowsModel* rows);
    // Lays the rows out again after they or their height changed.
    void ResetRows();

  private:
    RowsModel* rows_ = nullptr;
};

// The list of the current directory's files that match the mask, by bare name.
//
// Made, and given a mask, the list checks its directory at once (an error shows then, as a read's
// would) and reads the names on a worker meanwhile; they are taken when first wanted: by the calls
// below, when the list is shown, or at the next turn of the event loop. The directory chooser of
// the same directory takes its subdirectories from the same read. So a folder of 100,000 pictures
// is read once at the start, while the window makes and shows itself, not once for the list's
// making, once for its mask and once for the chooser.
class TFileListBox : public TListControl {
    Q_OBJECT
  public:
    explicit TFileListBox(QWidget* parent);
    ~TFileListBox() override;

    const QByteArray& Mask() const { return mask_; }
    // Sets the mask and reads the directory again with it, as setting the directory does. When
    // the directory cannot be read, the error is shown and the list is left empty.
    void SetMask(const QByteArray& mask);

    const QByteArray& Directory() const { return directory_; }
    // Reads directory's matching files, makes it the current directory and shows the list.
    // Raises EInOutError and leaves list, directory and current directory as they were.
    void SetDirectory(const QByteArray& directory);
    // Reads the current directory again.
    void Update() { SetDirectory(directory_); }

    int Count() const;
    // The bare name of item index, as the file system's bytes; raises EListError outside the list.
    QByteArray Item(int index) const;
    // The selected item, -1 when none.
    int ItemIndex() const;
    void SetItemIndex(int index);

    TNotifyEvent OnDblClick;
    // Raised after the selection or the items changed.
    TNotifyEvent OnChange;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    friend class TDirectoryListBox;
    friend class NameListModel;
    // SetDirectory with directory's files already read with the list's mask.
    void SetDirectory(const QByteArray& directory, TNameList names);
    // What setting directory does, its names read on a worker.
    void SetDirectoryLater(const QByteArray& directory);
    // The names of the worker's read, waited for now (its error shown, the list left empty).
    void TakeNames() const;
    // The name at index (inside the list), its bytes in the list.
    QByteArrayView Name(int index) const;

    QByteArray mask_ = QByteArrayLiteral("*");
    QByteArray directory_;
    mutable TNameList names_;
    // The worker's read of directory_ while its names are still to be taken.
    mutable std::shared_ptr<TListingRead> read_;
    bool takePosted_ = false;
    NameListModel* model_;
};

class DirectoryModel;

// The path from the drive's root down to the current directory, then its subdirectories. Made,
// it checks the current directory at once and reads the subdirectories when they are first
// wanted, as the file list does; given the file list while that reads the same directory, it
// takes them from the file list's read.
class TDirectoryListBox : public TListControl {
    Q_OBJECT
  public:
    explicit TDirectoryListBox(QWidget* parent);
    ~TDirectoryListBox() override;

    // The file list this chooser sets; it is set to the chooser's directory at once.
    void SetFileList(TFileListBox* fileList);
    // Called by the drive chooser to be told of directory changes.
    void SetDriveCombo(class TDriveComboBox* drive) { drive_ = drive; }

    const QByteArray& Directory() const { return directory_; }
    const QByteArray& Root() const { return root_; }
    // Shows directory below root and sets the file list to it. Raises EInOutError and leaves
    // everything as it was when the directory or its files cannot be read.
    void SetDirectory(const QByteArray& root, const QByteArray& directory);
    // Opens the entry at row (as a double-click or Enter does).
    void OpenEntry(int row);
    int EntryCount() const;
    QString EntryText(int row) const;

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Takes the entries as the chooser is shown, before the view lays out its rows.
    bool event(QEvent* event) override;

  private:
    // The entries of directory below root from its subdirectories, the current one chosen.
    void ShowEntries(const std::vector<QByteArray>& subdirectories) const;
    // The subdirectories still to be read, read now, or taken from the file list's read of the
    // same directory (its error shown, the entries left empty).
    void TakeEntries() const;

    QByteArray root_;
    QByteArray directory_;
    TFileListBox* fileList_ = nullptr;
    TDriveComboBox* drive_ = nullptr;
    DirectoryModel* model_;
    mutable bool pending_ = false;
    mutable std::shared_ptr<TListingRead> read_;  // the file list's, when it reads directory_
};

// The mounted file systems; each remembers its own current directory. Like the system's drop-down
// list its height follows its font, whatever height it is given.
class TDriveComboBox : public QComboBox, public TControl {
    Q_OBJECT
  public:
    explicit TDriveComboBox(QWidget* parent);

    // The directory chooser this drive chooser sets.
    void SetDirList(TDirectoryListBox* dirList);
    // Replaces the drives (tests use this; the constructor reads the machine's).
    void SetDrives(std::vector<QByteArray> drives);
    // Chooses a drive: the directory chooser goes to the drive's current directory. On an error
    // the previous drive stays chosen.
    void SelectDrive(int index);
    // The directory chooser reports the directory it now shows below drive.
    void DirectoryChanged(const QByteArray& drive, const QByteArray& directory);
    const QByteArray& CurrentDirectoryOf(const QByteArray& drive) const;

    TNotifyEvent OnDblClick;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The wheel chooses another drive only while the chooser has the focus, so that scrolling
    // past it does not change the directory.
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    std::vector<QByteArray> drives_;
    std::map<QByteArray, QByteArray> directories_;
    TDirectoryListBox* dirList_ = nullptr;
    int chosen_ = -1;
    QTimer* popupDelay_;
};
