// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/directory_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include "gui/window_kit.h"
#include "platform/volumes.h"

namespace merpsion::gui {

namespace {

// Runs a modal directory picker and hands its text back as a path. The constructor, a drive choice
// and an opened list entry all go through setPath, which sets path_, rebuilds the directory list,
// relists the files and overwrites the text field. The user may then type over that text, and it
// is the text, not path_, that is returned. DirectoryBrowser keeps one dialog across calls, gives
// it the pattern before each showing and drops it once its close box was used.
constexpr int kPathRole = Qt::UserRole;

// The drives of this system: on Windows its drive letters; elsewhere the
// root and the mounted volumes that hold files. No volume is asked anything
// here (a silent palmtop mount would hold the window for ever).
QStringList driveRoots() {
  QStringList roots;
  for (const std::string& root : platform::volumeRoots()) roots << QString::fromStdString(root);
  return roots;
}

QString driveOf(const QString& dir, const QStringList& roots) {
  QString best = roots.isEmpty() ? QString() : roots.first();
  for (const QString& root : roots) {
    // The added separator makes a root match whole path parts only: /mnt/usb matches /mnt/usb/a
    // but not /mnt/usb2.
    const QString withSlash = root.endsWith('/') || root.endsWith('\\') ? root : root + '/';
    if ((dir == root || QDir::fromNativeSeparators(dir).startsWith(
                            QDir::fromNativeSeparators(withSlash), Qt::CaseInsensitive)) &&
        root.size() > best.size())
      best = root;
  }
  return best;
}

}  // namespace

DirectoryDialog::DirectoryDialog(const QString& startDir, QWidget* parent) : QDialog(parent) {
  setObjectName("MERDIR");
  setWindowTitle("Browse directory");
  setWindowIcon(programIcon());
  useLightGreyBackground(this);

  files_ = new QListWidget(this);
  files_->setObjectName("File1");
  files_->setGeometry(twips(840, 720, 1815, 2370));

  drives_ = new QComboBox(this);
  drives_->setObjectName("Drive1");
  drives_->setGeometry(twips(3120, 240, 2895, 315));

  dirs_ = new QListWidget(this);
  dirs_->setObjectName("Dir1");
  dirs_->setGeometry(twips(3360, 720, 2655, 2505));
  dirs_->installEventFilter(this);

  auto* label = new QLabel("Directory", this);
  label->setObjectName("Label1");
  label->setGeometry(twips(360, 3480, 1095, 255));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  text_ = new QLineEdit(this);
  text_->setObjectName("Text1");
  text_->setGeometry(twips(1560, 3480, 4935, 285));

  auto* ok = new QPushButton("&OK", this);
  ok->setObjectName("Command1");
  ok->setGeometry(twips(1800, 4200, 1335, 375));
  ok->setDefault(true);

  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("Command2");
  cancel->setGeometry(twips(3720, 4200, 1335, 375));

  iconPicture(this, "Image2", twips(6000, 4080, 480, 480));

  setTabOrder(files_, drives_);
  setTabOrder(drives_, dirs_);
  setTabOrder(dirs_, text_);
  setTabOrder(text_, cancel);
  setTabOrder(cancel, ok);

  connect(ok, &QPushButton::clicked, this, &DirectoryDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &DirectoryDialog::reject);
  connect(text_, &QLineEdit::returnPressed, this, &DirectoryDialog::accept);
  connect(files_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem*) { text_->setText(QDir::toNativeSeparators(path_)); });
  connect(dirs_, &QListWidget::itemActivated, this, &DirectoryDialog::openDirItem);
  // A click leaves path_ alone, so the files relisted are still those of the open directory;
  // opening an entry takes an activation.
  connect(dirs_, &QListWidget::itemClicked, this, [this](QListWidgetItem*) { refreshFiles(); });
  connect(drives_, &QComboBox::activated, this, &DirectoryDialog::chooseDrive);

  fillDrives();
  setPath(startDir);
  const int drive = drives_->findText(QDir::toNativeSeparators(driveOf(path_, driveRoots())));
  // Setting the index in code does not emit activated, so chooseDrive does not run and the start
  // directory stays open.
  if (drive >= 0) drives_->setCurrentIndex(drive);

  placeInScreenCentre(this, twipsSize(6855, 4830), controlsExtent(this));
}

void DirectoryDialog::setPattern(const QString& pattern) {
  pattern_ = pattern;
  refreshFiles();
}

// The text as it stands: it may have been typed by hand and name no existing directory.
QString DirectoryDialog::chosenText() const {
  return text_->text();
}

void DirectoryDialog::fillDrives() {
  drives_->clear();
  for (const QString& root : driveRoots()) drives_->addItem(QDir::toNativeSeparators(root), root);
}

void DirectoryDialog::chooseDrive(int index) {
  if (index < 0) return;
  setPath(drives_->itemData(index).toString());
}

void DirectoryDialog::setPath(const QString& dir) {
  const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
  path_ = clean;
  dirs_->clear();
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

  // The open directories from the root down to this one, then its
  // subdirectories, indented one step further.
  QStringList chain;
  // The walk also ends where cdUp fails because the parent does not exist. For /usr/share the
  // chain becomes /, /usr, /usr/share, shown with indents of 0, 2 and 4 spaces.
  for (QDir up(clean);;) {
    chain.prepend(up.absolutePath());
    if (up.isRoot() || !up.cdUp()) break;
  }
  int depth = 0;
  for (const QString& part : chain) {
    // fileName is empty for a root, so the first entry shows its whole path.
    const QString name = depth == 0 ? QDir::toNativeSeparators(part) : QFileInfo(part).fileName();
    auto* item = new QListWidgetItem(openIcon, QString(depth * 2, ' ') + name, dirs_);
    item->setData(kPathRole, part);
    ++depth;
  }
  // Has to come before the subdirectories are added: here the last row is still the open
  // directory.
  dirs_->setCurrentRow(dirs_->count() - 1);
  const QStringList subdirs =
      QDir(clean).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& sub : subdirs) {
    auto* item = new QListWidgetItem(closedIcon, QString(depth * 2, ' ') + sub, dirs_);
    item->setData(kPathRole, QDir(clean).filePath(sub));
  }
  refreshFiles();
  text_->setText(QDir::toNativeSeparators(path_));
}

void DirectoryDialog::openDirItem(QListWidgetItem* item) {
  if (!item) return;
  // Copied out of the item first, because setPath clears the list and so deletes item.
  const QString dir = item->data(kPathRole).toString();
  // An entry whose directory has gone since the list was filled is ignored, and the list stays as
  // it was.
  if (QFileInfo(dir).isDir()) setPath(dir);
}

void DirectoryDialog::refreshFiles() {
  files_->clear();
  QDir dir(path_);
#ifdef _WIN32
  const QDir::Filters caseRule = QDir::NoFilter;
#else
  // Without this flag QDir matches name filters regardless of case; with it, a file whose name
  // differs from the pattern only in case is left out.
  const QDir::Filters caseRule = QDir::CaseSensitive;
#endif
  dir.setNameFilters({pattern_});
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | caseRule, QDir::Name))
    files_->addItem(name);
}

bool DirectoryDialog::eventFilter(QObject* watched, QEvent* event) {
  // A key in Dir1 sets File1 again to Dir1's directory.
  if (watched == dirs_ && event->type() == QEvent::KeyRelease) refreshFiles();
  return QDialog::eventFilter(watched, event);
}

void DirectoryDialog::closeEvent(QCloseEvent* event) {
  // Tells the close box from Cancel, which also ends in a rejection. Nothing sets it back, so a
  // dialog closed this way cannot be shown again as a fresh one.
  closedByFrame_ = true;
  QDialog::closeEvent(event);  // rejects: the showing counts as cancelled
}

// startDir is held by reference, so the caller's string must outlive this object.
DirectoryBrowser::DirectoryBrowser(QWidget* parent, const std::string& startDir)
    : parent_(parent), startDir_(startDir) {}

DirectoryBrowser::~DirectoryBrowser() = default;

std::optional<std::string> DirectoryBrowser::browseDirectory(const std::string& pattern) {
  if (!dialog_) dialog_ = std::make_unique<DirectoryDialog>(pathText(startDir_), parent_);
  dialog_->setPattern(pathText(pattern));
  const bool confirmed = dialog_->exec() == QDialog::Accepted;
  // Checked before the result, since the dialog must go whenever its flag is set; the next call
  // then builds a new one at startDir_. After Cancel it is kept, with its directory and typed
  // text.
  if (dialog_->closedByFrame()) {
    dialog_.reset();
    return std::nullopt;
  }
  if (!confirmed) return std::nullopt;
  return pathBytes(dialog_->chosenText());
}

}  // namespace merpsion::gui
