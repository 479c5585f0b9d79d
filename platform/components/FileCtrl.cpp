#include "platform/components/FileCtrl.h"

#include "platform/components/Dispatch.h"
#include "platform/system/Checked.h"
#include "platform/system/Errors.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWheelEvent>
#include <future>
#include <thread>

namespace {

constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kIndentPixels = 12;

// Rows of a fixed height; rows carrying a level are indented by it.
class ListDelegate : public QStyledItemDelegate {
  public:
    ListDelegate(QObject* parent, int height) : QStyledItemDelegate(parent), height_(height) {}
    void SetHeight(int height) { height_ = height; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted = option;
        shifted.rect.adjust(index.data(kLevelRole).toInt() * kIndentPixels, 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
    }

  private:
    int height_;
};

}  // namespace

// A directory read on a worker of its own: the file list's names and the directory chooser's
// subdirectories in one pass, while the window goes on making and showing itself. The lists take
// their parts on the window's thread; a read no longer wanted is stopped at its next entry and
// waited for when the last list lets it go.
class TListingRead {
  public:
    TListingRead(const QByteArray& directory, const QByteArray& mask) : directory_(directory) {
        std::packaged_task<Result(std::stop_token)> task(
            [directory, mask](const std::stop_token& stop) {
                return std::make_shared<TDirectoryListing>(ListDirectory(directory, mask, stop));
            });
        result_ = task.get_future().share();
        worker_ = std::jthread(std::move(task));
    }

    const QByteArray& Directory() const { return directory_; }
    // Waits for the read; raises its error (to each list that asks).
    TDirectoryListing& Listing() const { return *result_.get(); }

  private:
    using Result = std::shared_ptr<TDirectoryListing>;
    QByteArray directory_;
    std::shared_future<Result> result_;
    std::jthread worker_;  // last, so that it stops and ends first
};

// The rows of a list control, which it can make its view lay out again.
class RowsModel : public QAbstractListModel {
  public:
    explicit RowsModel(QObject* parent) : QAbstractListModel(parent) {}
    void Reset() {
        beginResetModel();
        endResetModel();
    }
};

// The file list's names, shown as text; the bytes stay with the list box. The view asks only
// for the rows it shows, each of the same height, so a folder of 100,000 pictures costs little
// more to show than one of ten.
class NameListModel : public RowsModel {
  public:
    NameListModel(QObject* parent, const TFileListBox& list) : RowsModel(parent), list_(list) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : list_.Count();
    }

    // The view asks for the index of every row at each layout, twice: without the base's checks
    // through rowCount and columnCount, a layout of 100,000 rows takes a third of the time.
    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        if (column != 0 || row < 0 || parent.isValid() || row >= list_.Count()) {
            return {};
        }
        return createIndex(row, 0);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= list_.Count()) {
            return {};
        }
        const QByteArrayView name = list_.Name(index.row());
        return DisplayFileName(QByteArray::fromRawData(name.data(), name.size()));
    }

  private:
    const TFileListBox& list_;
};

struct DirectoryEntry {
    QByteArray path;
    QString text;
    int level;
    bool open;
};

class DirectoryModel : public RowsModel {
  public:
    explicit DirectoryModel(QObject* parent) : RowsModel(parent) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(entries_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= entries_.size()) {
            return {};
        }
        const DirectoryEntry& entry = entries_[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
                return entry.text;
            case Qt::DecorationRole:
                return QApplication::style()->standardIcon(entry.open ? QStyle::SP_DirOpenIcon
                                                                      : QStyle::SP_DirClosedIcon);
            case kLevelRole:
                return entry.level;
            default:
                return {};
        }
    }

    void SetEntries(std::vector<DirectoryEntry> entries) {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
    }
    const std::vector<DirectoryEntry>& Entries() const { return entries_; }

  private:
    std::vector<DirectoryEntry> entries_;
};

// ---- list controls ----

TListControl::TListControl(QWidget* parent, int itemHeight)
    : QListView(parent), TControl(static_cast<QListView&>(*this)) {
    setItemDelegate(new ListDelegate(this, itemHeight));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TListControl::SetRows(RowsModel* rows) {
    rows_ = rows;
    setModel(rows);
}

void TListControl::SetItemHeight(int height) {
    static_cast<ListDelegate*>(itemDelegate())->SetHeight(height);
    ResetRows();
}

void TListControl::ResetRows() {
    rows_->Reset();
}

// ---- file list ----

TFileListBox::TFileListBox(QWidget* parent)
    : TListControl(parent, 13), model_(new NameListModel(this, *this)) {
    SetRows(model_);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { DispatchEvent(OnChange, this); });
    directory_ = CurrentDirectory();
    Dispatch([this] { SetDirectoryLater(directory_); });
}

TFileListBox::~TFileListBox() = default;

void TFileListBox::SetMask(const QByteArray& mask) {
    if (mask == mask_) {
        return;
    }
    mask_ = mask;
    // The items read with the old mask never stay: on a failed read the list is empty.
    names_.Clear();
    read_.reset();
    ResetRows();
    Dispatch([this] { SetDirectoryLater(directory_); });
}

void TFileListBox::SetDirectory(const QByteArray& directory) {
    SetDirectory(directory, ListFileNames(directory, mask_));
}

void TFileListBox::SetDirectory(const QByteArray& directory, TNameList names) {
    ChangeDirectory(directory);
    names_ = std::move(names);
    read_.reset();
    directory_ = directory;
    ResetRows();
    DispatchEvent(OnChange, this);
}

void TFileListBox::SetDirectoryLater(const QByteArray& directory) {
    CheckDirectory(directory);
    ChangeDirectory(directory);
    names_.Clear();
    read_ = std::make_shared<TListingRead>(directory, mask_);
    directory_ = directory;
    ResetRows();
    if (!takePosted_) {
        // For a list that is neither shown nor asked: its names by the next turn of the loop.
        takePosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                takePosted_ = false;
                TakeNames();
            },
            Qt::QueuedConnection);
    }
    DispatchEvent(OnChange, this);
}

void TFileListBox::TakeNames() const {
    if (read_ == nullptr) {
        return;
    }
    // No row has been seen meanwhile: the view asks through Count, which comes here first.
    const std::shared_ptr<TListingRead> read = std::exchange(read_, nullptr);
    Dispatch([&] { names_ = std::move(read->Listing().files); });
}

int TFileListBox::Count() const {
    TakeNames();
    return RangeCheck<int>(names_.Size());
}

QByteArray TFileListBox::Item(int index) const {
    if (index < 0 || index >= Count()) {
        throw EListError(index, Count());
    }
    return Name(index).toByteArray();
}

QByteArrayView TFileListBox::Name(int index) const {
    return names_.At(static_cast<std::size_t>(index));
}

int TFileListBox::ItemIndex() const {
    TakeNames();
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TFileListBox::SetItemIndex(int index) {
    if (index < 0 || index >= Count()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex item = model_->index(index, 0, {});
    selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    scrollTo(item);
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    // Only the left button double-clicks; the others press twice.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    DispatchEvent(OnDblClick, this);
}

// ---- directory chooser ----

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : TListControl(parent, 16), model_(new DirectoryModel(this)) {
    SetRows(model_);
    const QByteArray start = CurrentDirectory();
    Dispatch([&] {
        const QByteArray root = DriveOf(ListDrives(), start);
        CheckDirectory(start);
        root_ = root;
        directory_ = start;
        pending_ = true;
        // For a chooser that is neither shown nor asked: its entries by the next turn of the loop.
        const auto take = [this] { TakeEntries(); };
        QMetaObject::invokeMethod(this, take, Qt::QueuedConnection);
    });
}

TDirectoryListBox::~TDirectoryListBox() = default;

void TDirectoryListBox::SetFileList(TFileListBox* fileList) {
    fileList_ = fileList;
    if (fileList_ != nullptr && !directory_.isEmpty() && fileList_->Directory() != directory_) {
        Dispatch([this] { fileList_->SetDirectory(directory_); });
    }
    // The file list reading this directory reads the subdirectories too.
    if (pending_ && fileList_ != nullptr && fileList_->read_ != nullptr &&
        fileList_->read_->Directory() == directory_) {
        read_ = fileList_->read_;
    }
}

bool TDirectoryListBox::event(QEvent* event) {
    if (event->type() == QEvent::Show) {
        TakeEntries();
    }
    return TListControl::event(event);
}

void TDirectoryListBox::SetDirectory(const QByteArray& root, const QByteArray& directory) {
    // One read for both lists: a folder of 100,000 pictures is read once, not twice.
    std::vector<QByteArray> subdirectories;
    if (fileList_ != nullptr) {
        TDirectoryListing listing = ListDirectory(directory, fileList_->Mask());
        subdirectories = std::move(listing.subdirectories);
        fileList_->SetDirectory(directory, std::move(listing.files));
    } else {
        subdirectories = ListSubdirectories(directory);
    }
    root_ = root;
    directory_ = directory;
    pending_ = false;
    read_.reset();
    ShowEntries(subdirectories);
    if (drive_ != nullptr) {
        drive_->DirectoryChanged(root_, directory_);
    }
}

void TDirectoryListBox::ShowEntries(const std::vector<QByteArray>& subdirectories) const {
    std::vector<DirectoryEntry> entries;
    const std::vector<QByteArray> levels = PathLevels(root_, directory_);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const QByteArray& path = levels[i];
        const QByteArray text = i == 0 ? path : path.mid(path.lastIndexOf('/') + 1);
        entries.push_back({path, DisplayFileName(text), RangeCheck<int>(i), true});
    }
    const int childLevel = RangeCheck<int>(levels.size());
    for (const QByteArray& name : subdirectories) {
        entries.push_back({JoinPath(directory_, name), DisplayFileName(name), childLevel, false});
    }
    model_->SetEntries(std::move(entries));
    const QModelIndex current = model_->index(childLevel - 1);
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
}

void TDirectoryListBox::TakeEntries() const {
    if (!pending_) {
        return;
    }
    pending_ = false;
    const std::shared_ptr<TListingRead> read = std::exchange(read_, nullptr);
    Dispatch([&] {
        if (read != nullptr) {
            ShowEntries(read->Listing().subdirectories);
        } else {
            ShowEntries(ListSubdirectories(directory_));
        }
    });
}

void TDirectoryListBox::OpenEntry(int row) {
    TakeEntries();
    const auto& entries = model_->Entries();
    if (row < 0 || static_cast<std::size_t>(row) >= entries.size()) {
        return;
    }
    const QByteArray path = entries[static_cast<std::size_t>(row)].path;
    SetDirectory(root_, path);
}

int TDirectoryListBox::EntryCount() const {
    TakeEntries();
    return RangeCheck<int>(model_->Entries().size());
}

QString TDirectoryListBox::EntryText(int row) const {
    TakeEntries();
    return model_->data(model_->index(row), Qt::DisplayRole).toString();
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    const QModelIndex item = indexAt(event->position().toPoint());
    if (item.isValid() && event->button() == Qt::LeftButton) {
        const int row = item.row();
        Dispatch([this, row] { OpenEntry(row); });
    }
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const int row = currentIndex().row();
        Dispatch([this, row] { OpenEntry(row); });
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- drive chooser ----

TDriveComboBox::TDriveComboBox(QWidget* parent)
    : QComboBox(parent), TControl(static_cast<QComboBox&>(*this)), popupDelay_(new QTimer(this)) {
    // The list opens after the double-click interval, so that a double-click reaches OnDblClick.
    popupDelay_->setSingleShot(true);
    popupDelay_->setInterval(QApplication::doubleClickInterval());
    connect(popupDelay_, &QTimer::timeout, this, [this] { showPopup(); });
    connect(this, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { Dispatch([this, index] { SelectDrive(index); }); });
    SetDrives(ListDrives());
    setFixedHeight(sizeHint().height());
}

void TDriveComboBox::changeEvent(QEvent* event) {
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        setFixedHeight(sizeHint().height());
    }
}

void TDriveComboBox::SetDrives(std::vector<QByteArray> drives) {
    drives_ = std::move(drives);
    const QSignalBlocker blocker(this);
    clear();
    for (const QByteArray& drive : drives_) {
        addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), DisplayFileName(drive));
    }
    chosen_ = -1;
    if (dirList_ != nullptr) {
        DirectoryChanged(dirList_->Root(), dirList_->Directory());
    }
}

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList) {
    dirList_ = dirList;
    dirList_->SetDriveCombo(this);
    DirectoryChanged(dirList_->Root(), dirList_->Directory());
}

const QByteArray& TDriveComboBox::CurrentDirectoryOf(const QByteArray& drive) const {
    const auto found = directories_.find(drive);
    return found != directories_.end() ? found->second : drive;
}

void TDriveComboBox::SelectDrive(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= drives_.size()) {
        throw EListError(index, static_cast<std::int64_t>(drives_.size()));
    }
    // Until the new drive's directory is shown, the previous drive stays chosen.
    struct Restore {
        TDriveComboBox* combo;
        ~Restore() {
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(combo->chosen_);
        }
    } restore{this};
    if (dirList_ != nullptr) {
        const QByteArray& drive = drives_[static_cast<std::size_t>(index)];
        dirList_->SetDirectory(drive, CurrentDirectoryOf(drive));
    } else {
        chosen_ = index;
    }
}

void TDriveComboBox::DirectoryChanged(const QByteArray& drive, const QByteArray& directory) {
    directories_[drive] = directory;
    const auto found = std::find(drives_.begin(), drives_.end(), drive);
    chosen_ = found != drives_.end() ? static_cast<int>(found - drives_.begin()) : -1;
    const QSignalBlocker blocker(this);
    setCurrentIndex(chosen_);
}

void TDriveComboBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        popupDelay_->start();
        return;
    }
    QComboBox::mousePressEvent(event);
}

void TDriveComboBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QComboBox::mouseDoubleClickEvent(event);
        return;
    }
    popupDelay_->stop();
    event->accept();
    DispatchEvent(OnDblClick, this);
}

void TDriveComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}
